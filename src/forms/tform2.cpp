#include "tform2.h"

#include "editoraccess.h"
#include "ui_tform2.h"

#include "formsetup.h"
#include "quiz/testfolder.h"
#include "quiz/testtables.h"
#include "tables/clientdataset.h"
#include "tables/datasource.h"
#include "widgets/application.h"
#include "widgets/fonts.h"

#include <QKeyEvent>

TForm2 *Form2 = nullptr;

TForm2::TForm2(QWidget *parent)
    : TForm2(parent, nullptr, nullptr)
{}

TForm2::TForm2(QWidget *parent,
               const TClientDataSet &readHeader,
               const TClientDataSet &readQuestions)
    : TForm2(parent, &readHeader, &readQuestions)
{}

TForm2::TForm2(QWidget *parent,
               const TClientDataSet *readHeader,
               const TClientDataSet *readQuestions)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TForm2>())
    , m_readHeader(readHeader)
    , m_readQuestions(readQuestions)
{
    // A sizeable frame with the minimise and maximise boxes.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);

    const FormSetup::Tables tables = FormSetup::createTables(this);
    ClientDataSet1 = tables.header;
    ClientDataSet2 = tables.questions;
    DataSource1 = tables.headerSource;
    DataSource2 = tables.questionSource;

    Form2 = this;
    Application->run([this] { FormCreate(this); });
    m_readHeader = m_readQuestions = nullptr;
}

void TForm2::setVisible(bool visible)
{
    if (visible) {
        setUpControls();
    }
    QDialog::setVisible(visible);
}

void TForm2::setUpControls()
{
    if (m_controlsSetUp) {
        return;
    }
    m_controlsSetUp = true;
    Ui::TForm2 &ui = *m_ui;
    ui.setupUi(this);
    Fonts::usePixelHeights(this);
    // Labels size themselves to their captions.
    for (QLabel *label : findChildren<QLabel *>()) {
        label->adjustSize();
    }
    // The question number's label stands left of the question memo; with a wider stand-in font
    // its last letter would run under it. A pixel apart.
    Fonts::fitLabel(ui.Label7, ui.DBMemo1->x() - ui.Label7->x() - 1);
    resize(896, 599);

    ui.DBEdit5->setDataSource(DataSource1);
    ui.DBEdit6->setDataSource(DataSource1);
    ui.DBNavigator2->setDataSource(DataSource1);
    // The grid binds its panel's DBEdit7 and DBMemo1 itself.
    ui.DBCtrlGrid1->setDataSource(DataSource2);
    ui.DBNavigator1->setDataSource(DataSource2);
    for (TDBEdit *edit : {ui.DBEdit1, ui.DBEdit2, ui.DBEdit3, ui.DBEdit4}) {
        edit->setDataSource(DataSource2);
    }
    for (TDBMemo *memo : {ui.DBMemo2, ui.DBMemo3, ui.DBMemo4, ui.DBMemo5, ui.DBMemo6}) {
        memo->setDataSource(DataSource2);
    }
    EditorAccess::describe(*this);
}

TForm2::~TForm2()
{
    TClientDataSet &header = *ClientDataSet1;
    TClientDataSet &questions = *ClientDataSet2;
    if (header.Active() && questions.Active()) {
        // A record still in editing is not written, as when a table closes.
        for (TClientDataSet *table : {&header, &questions}) {
            if (table->State() == TDataSetState::Edit || table->State() == TDataSetState::Insert) {
                Application->run([table] { table->Cancel(); });
            }
        }
        const WriteBack::Prompts prompts = m_prompts ? *m_prompts : WriteBack::dialogs(nullptr);
        // There is no window to go back to: asked again until saved or given up (a few times
        // at most, then the edits go as a write that fails at the end goes).
        for (int round = 0; round < 3 && (header.needsWrite() || questions.needsWrite()); ++round) {
            WriteBack::Outcome outcome = WriteBack::Outcome::Editing;
            Application->run([&] { outcome = WriteBack::save(header, questions, prompts); });
            if (outcome != WriteBack::Outcome::Editing) {
                break;
            }
        }
        // Whatever is still unsaved was asked about: closing must not write it over unseen.
        header.closeWithoutWriting();
        questions.closeWithoutWriting();
    }
    FormSetup::closeTables(ClientDataSet1, ClientDataSet2);
    if (Form2 == this) {
        Form2 = nullptr;
    }
}

void TForm2::FormCreate(QObject *)
{
    const TestFolder folder = TestFolder::current();
    if (!m_readHeader
        || !folder.openAsRead(*ClientDataSet1, *ClientDataSet2, *m_readHeader, *m_readQuestions)) {
        folder.open(*ClientDataSet1, *ClientDataSet2);
    }
    ClientDataSet2->First();
}

void TForm2::done(int result)
{
    bool stored = true;
    for (TClientDataSet *table : {ClientDataSet1, ClientDataSet2}) {
        bool done = false;
        Application->run([table, &done] {
            if (table->Active()) {
                table->CheckBrowseMode();
            }
            done = true;
        });
        stored = stored && done;
    }
    // A record that can't be stored keeps the window open: closing would lose what was typed.
    if (stored && m_closeCheck) {
        bool close = false;
        Application->run([this, &close] { close = m_closeCheck(); });
        stored = close;
    }
    if (stored) {
        QDialog::done(result);
    }
}

void TForm2::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Embedded in the teacher's workbench it is no window of its own: its parent places it.
    if (isWindow()) {
        FormSetup::centreOnce(this, m_centred);
    }
}

void TForm2::keyPressEvent(QKeyEvent *event)
{
    // The window has no cancel button: Esc does not close it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
