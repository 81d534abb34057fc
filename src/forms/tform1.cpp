#include "tform1.h"

#include "testwindowaccess.h"
#include "ui_tform1.h"

#include "desktop/shell.h"
#include "formsetup.h"
#include "questionpicture.h"
#include "quiz/grading.h"
#include "quiz/results.h"
#include "quiz/testtables.h"
#include "studentdialog.h"
#include "tables/clientdataset.h"
#include "tables/datasource.h"
#include "tables/exception.h"
#include "tables/numbers.h"
#include "tables/textfile.h"
#include "tform2.h"
#include "widgets/application.h"
#include "widgets/focusmark.h"
#include "widgets/fonts.h"

#include <QDir>
#include <QMessageBox>

TForm1 *Form1 = nullptr;

namespace {

const QString SetupScript = QStringLiteral("RegMidasDll.bat");

// A memo's whole text, line breaks as CR LF.
QString memoText(const QPlainTextEdit *memo)
{
    return TDBMemo::fromDisplay(TDBMemo::plainText(memo));
}

} // namespace

TForm1::TForm1(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::TForm1>())
{
    m_ui->setupUi(this);
    Fonts::usePixelHeights(this);
    // Dialog frame: fixed size, close box only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(655, 553);

    const FormSetup::Tables tables = FormSetup::createTables(this);
    ClientDataSet1 = tables.header;
    ClientDataSet2 = tables.questions;
    ClientDataSet2->setFiltered(true);
    DataSource1 = tables.headerSource;
    DataSource2 = tables.questionSource;

    Ui::TForm1 &ui = *m_ui;
    for (TDBEdit *edit : {ui.DBEdit1, ui.DBEdit5}) {
        edit->setDataSource(DataSource1);
    }
    for (TDBEdit *edit : {ui.DBEdit2, ui.DBEdit3, ui.DBEdit4, ui.DBEdit6}) {
        edit->setDataSource(DataSource2);
    }
    for (TDBMemo *memo : {ui.DBMemo1, ui.DBMemo2, ui.DBMemo3, ui.DBMemo4, ui.DBMemo5, ui.DBMemo6}) {
        memo->setDataSource(DataSource2);
    }
    m_picture = new QuestionPicture(ui.DBMemo1);
    connect(ClientDataSet2, &TClientDataSet::dataChanged, this, [this](const QString &field) {
        if (!field.isEmpty() && field.compare(QLatin1String("dop"), Qt::CaseInsensitive) != 0) {
            return;
        }
        const bool any = ClientDataSet2->Active() && !ClientDataSet2->IsEmpty();
        m_picture->showFor(QDir::currentPath(),
                           any ? ClientDataSet2->fieldText(QStringLiteral("dop")) : QString());
    });

    const auto bind = [this](QPushButton *button, void (TForm1::*handler)(QObject *)) {
        connect(button, &QPushButton::clicked, this, [this, button, handler] {
            Application->run([&] { (this->*handler)(button); });
            focusScreen();
        });
    };
    bind(ui.Button1, &TForm1::Button1Click);
    bind(ui.Button2, &TForm1::Button2Click);
    bind(ui.Button3, &TForm1::Button3Click);
    // With the journal on, the walk starts once the student has given a name.
    connect(ui.Button4, &QPushButton::clicked, this, [this] {
        if (m_options.journal) {
            askStudent();
            return;
        }
        Application->run([this] { Button4Click(m_ui->Button4); });
        focusScreen();
    });
    bind(ui.Button5, &TForm1::Button5Click);
    bind(ui.Button6, &TForm1::Button6Click);
    // A handler runs when the student checks a button that was not checked (mouse or keyboard);
    // the program only ever unchecks, which runs none.
    const auto bindRadio = [this](QRadioButton *radio, void (TForm1::*handler)(QObject *)) {
        connect(radio, &QRadioButton::toggled, this, [this, radio, handler](bool checked) {
            if (checked) {
                Application->run([&] { (this->*handler)(radio); });
            }
        });
    };
    bindRadio(ui.RadioButton1, &TForm1::RadioButton1Click);
    bindRadio(ui.RadioButton2, &TForm1::RadioButton2Click);
    bindRadio(ui.RadioButton3, &TForm1::RadioButton3Click);
    bindRadio(ui.RadioButton4, &TForm1::RadioButton4Click);

    Form1 = this;
    Application->run([this] { FormCreate(this); });
    // A damaged options file leaves the test as it always was; the teacher's tools report it.
    m_options = TestOptions::load(QDir::currentPath()).options;
    FocusMark::install(this);
    TestWindowAccess::describe(*this);
    focusScreen();
}

TForm1::~TForm1()
{
    FormSetup::closeTables(ClientDataSet1, ClientDataSet2);
    if (Form1 == this) {
        Form1 = nullptr;
    }
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FormSetup::centreOnce(this, m_centred);
}

void TForm1::FormCreate(QObject *Sender)
{
    m_ui->Button1->hide();
    setAlign(m_ui->Panel5, TAlign::alClient);
    Button6Click(Sender);
    TestTables::open(*ClientDataSet1, *ClientDataSet2);
    showQuestion(m_ui->Edit1->text());
    Form1->setWindowTitle(m_ui->DBEdit1->Text());
}

void TForm1::Button6Click(QObject *)
{
    const QString dir = QDir::currentPath();
    const QString marker = dir + QLatin1Char('/') + TestTables::MarkerFile;
    const TextFile::Text loaded = TextFile::load(marker);
    m_ui->Memo1->setPlainText(loaded.text);
    if (memoText(m_ui->Memo1) != QLatin1String("0")) {
        return;
    }
    Shell::execute(SetupScript);
    m_ui->Memo1->setPlainText(QStringLiteral("1"));
    TextFile::save(marker, memoText(m_ui->Memo1), loaded.encoding);
}

void TForm1::Button4Click(QObject *)
{
    m_ui->Button1->show();
    m_ui->Panel3->show();
    m_ui->Panel5->hide();
}

void TForm1::chooseAnswer(const QString &flag)
{
    m_ui->Edit2->setText(flag == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0"));
}

void TForm1::RadioButton1Click(QObject *)
{
    chooseAnswer(m_ui->DBEdit2->Text());
}

void TForm1::RadioButton2Click(QObject *)
{
    chooseAnswer(m_ui->DBEdit3->Text());
}

void TForm1::RadioButton3Click(QObject *)
{
    chooseAnswer(m_ui->DBEdit4->Text());
}

void TForm1::RadioButton4Click(QObject *)
{
    chooseAnswer(m_ui->DBMemo6->Text());
}

void TForm1::Button1Click(QObject *)
{
    Ui::TForm1 &ui = *m_ui;
    if (ui.DBEdit6->Text() == QLatin1String("0")) {
        noteAnswer();
        ui.Edit1->setText(Numbers::incremented(ui.Edit1->text()));
        showQuestion(ui.Edit1->text());
        ui.Button1->show();
        ui.Button2->hide();
        if (ui.Edit2->text() == QLatin1String("1")) {
            ui.Edit3->setText(Numbers::incremented(ui.Edit3->text()));
        }
    }
    // Read again: the question on screen may have changed above.
    if (ui.DBEdit6->Text() == QLatin1String("1")) {
        ui.Button1->hide();
        ui.Button2->show();
    }
    ui.Edit2->setText(QStringLiteral("0"));
    uncheckAnswers();
}

void TForm1::Button2Click(QObject *)
{
    Ui::TForm1 &ui = *m_ui;
    if (ui.Edit2->text() == QLatin1String("1")) {
        ui.Edit3->setText(Numbers::incremented(ui.Edit3->text()));
    }
    ui.Panel3->hide();
    setAlign(ui.Panel4, TAlign::alClient);
    QFont font = ui.Panel4->font();
    font.setPixelSize(19); // 14 points at 96 dpi
    ui.Panel4->setFont(font);
    const int count = Numbers::StrToInt(ui.Edit3->text());
    const int questions = Numbers::StrToInt(ui.DBEdit5->Text());
    ui.Panel4->setCaption(Grading::message(Grading::percent(count, questions)));
    ui.Panel4->show();
    ui.Button2->hide();
    ui.Button5->setVisible(m_options.retake);
    keepAttempt();
}

void TForm1::Button5Click(QObject *)
{
    Ui::TForm1 &ui = *m_ui;
    ui.Panel3->hide();
    ui.Panel4->hide();
    ui.Panel5->show();
    ui.Button5->hide();
    ui.Edit1->setText(QStringLiteral("1"));
    ui.Edit2->setText(QStringLiteral("0"));
    ui.Edit3->setText(QStringLiteral("0"));
    uncheckAnswers();
    showQuestion(ui.Edit1->text());
}

void TForm1::Button3Click(QObject *)
{
    Form2->exec();
}

void TForm1::uncheckAnswers()
{
    // Exclusive buttons can't be unchecked one by one; this runs no handler (checked stays false).
    for (QRadioButton *radio :
         {m_ui->RadioButton1, m_ui->RadioButton2, m_ui->RadioButton3, m_ui->RadioButton4}) {
        radio->setAutoExclusive(false);
        radio->setChecked(false);
        radio->setAutoExclusive(true);
    }
}

void TForm1::focusScreen()
{
    // The control the student needs next on the screen now shown: the start button, the first
    // answer (so a second Enter can't leave a question unanswered), then the bottom strip's.
    Ui::TForm1 &ui = *m_ui;
    for (QWidget *next : std::initializer_list<QWidget *>{ui.Button4,
                                                          ui.RadioButton1,
                                                          ui.Button5,
                                                          ui.Panel4, // the grade, with no retake
                                                          ui.Button2,
                                                          ui.Button1}) {
        if (next->isVisibleTo(this)) {
            next->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void TForm1::showQuestion(const QString &number)
{
    ClientDataSet2->setFilter(TestTables::questionFilter(number));
}

void TForm1::askStudent()
{
    auto *dialog = new StudentDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setKnownClasses(Results::knownClasses(QDir::currentPath()));
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        Attempts::Attempt attempt;
        attempt.name = dialog->name();
        attempt.className = dialog->className();
        attempt.started = QDateTime::currentDateTime();
        attempt.computer = Attempts::computerName();
        m_attempt = attempt;
        Application->run([this] { Button4Click(m_ui->Button4); });
        focusScreen();
    });
    dialog->open();
}

void TForm1::noteAnswer()
{
    if (!m_attempt) {
        return;
    }
    Ui::TForm1 &ui = *m_ui;
    const QRadioButton *radios[]
        = {ui.RadioButton1, ui.RadioButton2, ui.RadioButton3, ui.RadioButton4};
    const TDBMemo *texts[] = {ui.DBMemo2, ui.DBMemo3, ui.DBMemo4, ui.DBMemo5};
    Attempts::Answer answer;
    answer.number = ui.Edit1->text().toInt();
    answer.question = ui.DBMemo1->Text().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (int i = 0; i < 4; ++i) {
        if (radios[i]->isChecked()) {
            answer.chosen = i + 1;
            answer.chosenText = texts[i]->Text().replace(QStringLiteral("\r\n"),
                                                         QStringLiteral("\n"));
        }
    }
    answer.correct = ui.Edit2->text() == QLatin1String("1");
    m_attempt->answers.append(answer);
}

void TForm1::keepAttempt()
{
    if (!m_attempt) {
        return;
    }
    noteAnswer();
    Attempts::Attempt attempt = std::move(*m_attempt);
    m_attempt.reset();
    Ui::TForm1 &ui = *m_ui;
    attempt.topic = ui.DBEdit1->Text();
    attempt.finished = QDateTime::currentDateTime();
    attempt.correct = Numbers::StrToInt(ui.Edit3->text());
    attempt.total = Numbers::StrToInt(ui.DBEdit5->Text());
    attempt.grade = Grading::grade(Grading::percent(attempt.correct, attempt.total));
    QString notice;
    try {
        Attempts::write(attempt, QDir::currentPath());
        return;
    } catch (const Exception &error) {
        notice = QStringLiteral("Результат не сохранён в папке теста.\n%1.").arg(error.message());
    }
    // The student keeps the grade on screen; the result is kept on this computer instead.
    try {
        const QString kept = Attempts::writeInto(attempt, Attempts::fallbackFolder());
        notice += QStringLiteral("\n\nОн сохранён на этом компьютере в файле «%1»: передайте его "
                                 "учителю.")
                      .arg(QDir::toNativeSeparators(kept));
    } catch (const Exception &error) {
        notice += QStringLiteral("\n\nСохранить его на этом компьютере тоже не удалось: %1. "
                                 "Сообщите учителю оценку с экрана.")
                      .arg(error.message());
    }
    auto *box
        = new QMessageBox(QMessageBox::Warning, Application->Title, notice, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("journalNotice"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}
