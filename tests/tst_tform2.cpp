// The test editor window: its layout, its creation over the two files, editing through real keys
// and clicks (insert, type, move away, delete, Esc, refused keys, focus keys), the mended close,
// the write-back when it is destroyed, and the teacher's program end to end.

#include "dbcontrols_support.h"
#include "editorwindow.h"
#include "quizfixtures.h"
#include "windowtest.h"

#include "formcontrols.h"
#include "forms/tform1.h"
#include "forms/tform2.h"
#include "tables/datasource.h"
#include "tables/xmlpacket.h"
#include "widgets/application.h"
#include "widgets/messagebox.h"
#include "widgets/syscolors.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>

#include <memory>

// Qt wants this macro outside any namespace, so it stands before the anonymous one. It makes the
// state enum a type that Qt's variants can carry.
Q_DECLARE_METATYPE(TDataSetState)

namespace {

// The fixture writes this text into the header file and the tests expect it back in DBEdit5, so
// both sides compare against one constant.
const QString Topic = QStringLiteral("Проверка знаний");

// Question fields as the tables hold them, in their declared order (`dop` left out).
const QStringList QuestionFields = TestTables::questionFieldNames().mid(0, 11);

// A record of the question file as the program's reader gives it back.
QStringList questionAt(const QString &dir, int recNo)
{
    // A table object of its own, opened on the file, so the result is what was stored on disk and
    // not what an editor still holds in memory. Callers destroy the editor first, because that is
    // when changed tables are written.
    TClientDataSet table;
    TestTables::declareQuestionFields(table);
    table.setFileName(dir + QLatin1Char('/') + TestFolder::QuestionFile);
    table.Open();
    QStringList values;
    for (const QString &field : QuestionFields) {
        // Records count from 1. The values come out in the order of QuestionFields, so index 0 is
        // the question number and index 1 the question text, which callers rely on when they use
        // first() and at(1).
        values.append(table.fieldTextAt(recNo, field));
    }
    return values;
}

// Counts what is stored on disk, through a fresh table as in questionAt(), so it also has to run
// after the editor has written its changes.
int questionCount(const QString &dir)
{
    TClientDataSet table;
    TestTables::declareQuestionFields(table);
    table.setFileName(dir + QLatin1Char('/') + TestFolder::QuestionFile);
    table.Open();
    return table.RecordCount();
}

// The visible rows of a table file as `cdstool dump` prints them.
QJsonArray dumpedRows(const QString &path)
{
    // A failed run gives an empty array after a warning with the tool's own error text. The
    // caller's row count check then fails, and the log tells why.
    const ToolRun tool = runTool({QStringLiteral("dump"), path});
    if (tool.exitCode != 0) {
        qWarning("cdstool failed: %s", qPrintable(tool.err));
        return {};
    }
    return QJsonDocument::fromJson(tool.out).object().value(QStringLiteral("visible_rows")).toArray();
}

// Gives the exact bytes a text must have in a table file, for searching the raw file. Reading the
// text back through a table would not show which encoding was stored.
QByteArray cp1251(const QString &text)
{
    QStringEncoder encoder("windows-1251");
    // encode() returns a lazy object that refers to the encoder. The conversion to QByteArray
    // happens in this return, while the encoder is still alive.
    return encoder.encode(text);
}

// Focuses a control by a click and types into it, replacing what it held.
void typeInto(QWidget *control, const QString &text)
{
    // A real click moves the focus, so the control used before is left just as a user would leave
    // it. Ctrl+A then selects the old text and the first typed character replaces it: typing 9
    // over 1 gives 9, not 19.
    QTest::mouseClick(control, Qt::LeftButton);
    QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
    typeText(control, text);
}

// A click on the free corner of a grid panel, away from its controls.
void clickPanel(TDBCtrlGrid *grid, int row)
{
    // `row` is the visible panel counted from 0, not the record number; after scrolling they
    // differ. The click lands 8 pixels above the panel's lower edge: with panels 100 high, row 1
    // is clicked at y = 100 + 100 - 8 = 192.
    clickAt(grid, QPoint(10, row * grid->panelSize().height() + grid->panelSize().height() - 8));
}

} // namespace

class TestTForm2 : public WindowTest
{
    Q_OBJECT

private:
    // An editor over a fresh test of `count` numbered questions in its own working folder.
    struct Editor
    {
        // The bytes of both files are kept before the form is created, so a later comparison shows
        // whether the editor wrote anything. The form gets no path: it opens the files of the
        // working folder while it is constructed, so the folder has to be filled first.
        explicit Editor(int count = 3)
            : dir({.topic = Topic, .questions = count, .marker = QByteArray()})
        {
            header = dir.read(TestFolder::HeaderFile);
            questions = dir.read(TestFolder::QuestionFile);
            form = std::make_unique<TForm2>();
        }

        // Separate from the constructor, since some checks need no visible window. Tests that send
        // keys or look at visibility have to call it and check its result first.
        bool show() { return showActive(form.get()); }

        EditorControls ui() const { return EditorControls(form.get()); }
        TClientDataSet &questionTable() { return *form->ClientDataSet2; }
        void destroy() { form.reset(); }

        // Members are destroyed in reverse order, so with the folder declared first and the form
        // last, a form still alive at the end of a test writes into a folder that still exists.
        TestDir dir;
        QByteArray header;
        QByteArray questions;
        std::unique_ptr<TForm2> form;
    };

private slots:
    // Every control of the window: kind, place and size in its parent, and what it shows or is
    // bound to (-1: the label sizes itself to its caption).
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("content");
        // Tags each row with the control's object name, so a failure says which control is wrong.
        // The content stays empty for the panel and the splitter, which show no text and have no
        // field.
        const auto row =
            [](const char *name, const char *kind, QRect place, const QString &content) {
                QTest::newRow(name)
                    << QString::fromLatin1(name) << QString::fromLatin1(kind) << place << content;
            };
        // The places add up to the window's 896 x 599: the top panel's 73 plus the groups' 526 in
        // height, and 441 + 3 + 452 across for left group, splitter and right group.
        row("Panel1", "TPanel", {0, 0, 896, 73}, {});
        row("Label2", "QLabel", {11, 13, -1, -1}, QStringLiteral("Тема теста"));
        row("DBEdit5", "TDBEdit", {73, 10, 371, 21}, "name_test");
        row("Label3", "QLabel", {19, 37, -1, -1}, QStringLiteral("Кол-во вопросов в данном тесте"));
        row("DBEdit6", "TDBEdit", {191, 33, 56, 21}, "id");
        row("DBNavigator2", "TDBNavigator", {450, 7, 78, 25}, "nbInsert nbDelete nbPost");
        row("GroupBox2", "TGroupBox", {0, 73, 441, 526}, QStringLiteral("Добавить вопросы"));
        row("DBNavigator1", "TDBNavigator", {9, 10, 224, 25}, "nbInsert nbDelete nbEdit nbPost");
        // Places are relative to the control's direct parent, so this label and the two controls
        // after it are measured inside a grid panel, not in the window.
        row("Label7", "QLabel", {4, 8, -1, -1}, QStringLiteral("№ вопр"));
        row("DBEdit7", "TDBEdit", {4, 24, 33, 21}, "id");
        row("DBMemo1", "TDBMemo", {40, 6, 377, 91}, "vopros");
        row("Splitter1", "TSplitter", {441, 73, 3, 526}, {});
        row("GroupBox1", "TGroupBox", {444, 73, 452, 526}, QStringLiteral("Ответы"));
        row("Label5", "QLabel", {6, 15, -1, -1}, QStringLiteral("0 не правильно"));
        row("Label6", "QLabel", {6, 32, -1, -1}, QStringLiteral("1 правильно"));
        row("DBEdit1", "TDBEdit", {3, 51, 33, 21}, "otv_on_pr");
        row("DBMemo2", "TDBMemo", {55, 51, 386, 89}, "otw_on");
        // The four answers repeat every 95 pixels: 51, 146, 241, 336. The control names do not
        // follow that order: the second answer is DBEdit3 with DBMemo4, the third DBEdit2 with
        // DBMemo3. Keep this in mind when filling answers by name.
        row("DBEdit3", "TDBEdit", {6, 146, 30, 21}, "otv_tw_pr");
        row("DBMemo4", "TDBMemo", {55, 146, 386, 89}, "otv_tw");
        row("DBEdit2", "TDBEdit", {6, 241, 30, 21}, "otv_fr_pr");
        row("DBMemo3", "TDBMemo", {55, 241, 386, 89}, "otv_fr");
        // The flag of the fourth answer is a memo, unlike the edits of the other three, so it has
        // its own size here and other key limits in refusedKeys().
        row("DBMemo6", "TDBMemo", {6, 336, 43, 28}, "otv_fo_pr");
        row("DBMemo5", "TDBMemo", {55, 336, 386, 89}, "otv_fo");
        row("Label1", "QLabel", {6, 434, -1, -1}, QStringLiteral("0 если не последний вопрос "));
        row("Label4", "QLabel", {6, 449, -1, -1}, QStringLiteral("1 если последний вопрос "));
        row("DBEdit4", "TDBEdit", {154, 438, 33, 21}, "stop_v");
    }

    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QRect, place);
        QFETCH(QString, content);
        Editor editor;
        QVERIFY(editor.show());
        QWidget *control = editor.form->findChild<QWidget *>(name);
        QVERIFY(control);
        // className() gives the exact class, so a plain QGroupBox in place of a TGroupBox would
        // fail here, although the casts below would accept it.
        QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
        QCOMPARE(control->pos(), place.topLeft());
        // A width of -1 marks a label that sizes itself; its size depends on the font, so only its
        // position is compared.
        if (place.width() >= 0) {
            QCOMPARE(control->size(), place.size());
        }
        if (auto *label = qobject_cast<QLabel *>(control)) {
            QCOMPARE(label->text(), content);
        } else if (auto *edit = qobject_cast<TDBEdit *>(control)) {
            QCOMPARE(edit->DataField(), content);
        } else if (auto *memo = qobject_cast<TDBMemo *>(control)) {
            QCOMPARE(memo->DataField(), content);
        } else if (auto *group = qobject_cast<QGroupBox *>(control)) {
            QCOMPARE(group->title(), content);
        } else if (auto *navigator = qobject_cast<TDBNavigator *>(control)) {
            // Joins the object names of the visible buttons in the order findChildren() gives
            // them, so the expected string fixes both which buttons are shown and their order.
            QStringList shown;
            for (auto *button : navigator->findChildren<QToolButton *>()) {
                // isVisible() is true only when every ancestor is shown too, which is why the
                // editor has to be on screen before this check.
                if (button->isVisible()) {
                    shown.append(button->objectName());
                }
            }
            QCOMPARE(shown.join(QLatin1Char(' ')), content);
        }
    }

    // Caption, size, frame, fonts (pixel heights), colours and bevels.
    void windowLook()
    {
        Editor editor;
        QVERIFY(editor.show());
        const EditorControls ui = editor.ui();
        TForm2 &form = *editor.form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Добавление теста"));
        QCOMPARE(form.size(), QSize(896, 599));
        QVERIFY(form.windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(form.minimumSize() != form.maximumSize());
        QCOMPARE(form.font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(form.font().pixelSize(), 11);
        QCOMPARE(form.palette().color(QPalette::Window), SysColors::BtnFace);
        QCOMPARE(ui.DBEdit5->font().pixelSize(), 11);
        for (TDBMemo *memo : {ui.DBMemo1, ui.DBMemo2, ui.DBMemo3, ui.DBMemo4, ui.DBMemo5}) {
            QCOMPARE(memo->font().pixelSize(), 16);
            QVERIFY(memo->font().bold());
            QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        }
        QCOMPARE(ui.DBMemo6->font().pixelSize(), 11);
        QVERIFY(!ui.DBMemo6->font().bold());
        QCOMPARE(ui.Panel1->color(), SysColors::ActiveCaption);
        QVERIFY(ui.Panel1->bevelInnerLowered());
        QVERIFY(ui.Panel2->bevelInnerLowered());
        QCOMPARE(ui.GroupBox2->color(), QColor(166, 202, 240));
        QCOMPARE(ui.GroupBox1->color(), QColor(192, 220, 192));
    }

    // As drawn: each group box filled with its own colour, not a shade darker.
    void groupBoxColours()
    {
        Editor editor;
        QVERIFY(editor.show());
        const EditorControls ui = editor.ui();
        const QImage shot = editor.form->grab().toImage();
        const auto at = [&](QWidget *w, QPoint p) {
            return QColor(shot.pixel(w->mapTo(editor.form.get(), p)));
        };
        // Beside the caption, in the band above the navigator's panel.
        QCOMPARE(at(ui.GroupBox2, QPoint(400, ui.Panel2->y() - 3)), QColor(166, 202, 240));
        // Right of the answers.
        QCOMPARE(at(ui.GroupBox1, QPoint(446, 470)), QColor(192, 220, 192));
    }

    // No tooltips on the navigator bars: the window asks for no hints.
    void navigatorsShowNoHints()
    {
        // The window is not shown: tooltips are properties and can be read right after creation.
        // The loop takes in hidden buttons as well.
        Editor editor;
        for (TDBNavigator *bar : {editor.ui().DBNavigator1, editor.ui().DBNavigator2}) {
            for (QToolButton *button : bar->findChildren<QToolButton *>()) {
                QVERIFY2(button->toolTip().isEmpty(), qPrintable(button->toolTip()));
            }
        }
    }

    // "№ вопр" shows whole left of the question memo, measured in a grab: every pixel of the
    // label's own text is on screen.
    void questionNumberLabelWhole()
    {
        Editor editor;
        QVERIFY(editor.show());
        const EditorControls ui = editor.ui();
        QLabel *label = ui.Label7;
        QCOMPARE(label->text(), QStringLiteral("№ вопр"));
        QVERIFY(label->geometry().right() < ui.DBMemo1->x());
        QImage own(label->size(), QImage::Format_ARGB32);
        own.fill(Qt::transparent);
        label->render(&own, QPoint(), QRegion(), QWidget::DrawChildren);
        const QImage shot = editor.form->grab().toImage();
        const QPoint origin = label->mapTo(editor.form.get(), QPoint(0, 0));
        int inked = 0;
        int rightmost = -1;
        for (int y = 0; y < own.height(); ++y) {
            for (int x = 0; x < own.width(); ++x) {
                if (qAlpha(own.pixel(x, y)) < 160 || qGray(own.pixel(x, y)) > 100) {
                    continue;
                }
                ++inked;
                rightmost = std::max(rightmost, x);
                QVERIFY2(qGray(shot.pixel(origin + QPoint(x, y))) < 140,
                         qPrintable(QStringLiteral("text pixel %1,%2 covered").arg(x).arg(y)));
            }
        }
        QVERIFY(inked > 30);
        QVERIFY(origin.x() + rightmost < ui.DBMemo1->mapTo(editor.form.get(), QPoint(0, 0)).x());
    }

    // The question and answer memos wrap their words, as memos do on the platform; the
    // horizontal scroll bar stays but has nothing to scroll.
    void memosWrapWords()
    {
        WorkDir dir;
        QList<Question> questions = numberedQuestions(2);
        const QString longText = QStringLiteral(
            "Какое из перечисленных устройств предназначено для вывода информации "
            "на бумагу и как оно называется по-русски?");
        questions[0].text = longText;
        questions[0].answers[0] = longText;
        writeTest(dir.path(), Topic, QStringLiteral("2"), questions);
        TForm2 form;
        QVERIFY(showExposed(&form));
        const EditorControls ui(&form);
        for (TDBMemo *memo : {ui.DBMemo1, ui.DBMemo2, ui.DBMemo3, ui.DBMemo4, ui.DBMemo5}) {
            QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        }
        for (TDBMemo *memo : {ui.DBMemo1, ui.DBMemo2}) {
            QCOMPARE(memo->Text(), longText);
            QTRY_VERIFY(memo->document()->firstBlock().layout()->lineCount() > 1);
            QCOMPARE(memo->horizontalScrollBar()->maximum(), 0);
        }
    }

    // Panel1 on top, GroupBox2 on the left at 441, the splitter beside it, GroupBox1 taking the
    // rest; in the left group Panel2 on top and the grid below with four panels.
    void alignedLayout()
    {
        Editor editor;
        QVERIFY(editor.show());
        const EditorControls ui = editor.ui();
        const int band = ui.GroupBox2->fontMetrics().height() + 2; // the caption's band
        QCOMPARE(ui.Panel2->geometry(), QRect(2, band, 437, 41));
        QCOMPARE(ui.DBCtrlGrid1->geometry(), QRect(2, band + 41, 437, 526 - band - 41 - 2));
        QCOMPARE(ui.DBCtrlGrid1->RowCount(), 4);
        QCOMPARE(ui.DBCtrlGrid1->panelSize(), QSize(420, ui.DBCtrlGrid1->height() / 4));

        editor.form->resize(1000, 700);
        QTRY_COMPARE(editor.form->size(), QSize(1000, 700));
        QCOMPARE(ui.Panel1->geometry(), QRect(0, 0, 1000, 73));
        QCOMPARE(ui.GroupBox2->geometry(), QRect(0, 73, 441, 627));
        QCOMPARE(ui.Splitter1->geometry(), QRect(441, 73, 3, 627));
        QCOMPARE(ui.GroupBox1->geometry(), QRect(444, 73, 556, 627));
        QCOMPARE(ui.DBCtrlGrid1->panelSize().height(), ui.DBCtrlGrid1->height() / 4);

        // Dragging the splitter resizes the left group; the right one takes what is left.
        QTest::mousePress(ui.Splitter1, Qt::LeftButton, Qt::NoModifier, QPoint(1, 100));
        QMouseEvent move(QEvent::MouseMove,
                         QPointF(51, 100),
                         ui.Splitter1->mapToGlobal(QPointF(51, 100)),
                         Qt::LeftButton,
                         Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(ui.Splitter1, &move);
        QTest::mouseRelease(ui.Splitter1, Qt::LeftButton, Qt::NoModifier, QPoint(51, 100));
        QCOMPARE(ui.GroupBox2->width(), 491);
        QCOMPARE(ui.Splitter1->x(), 491);
        QCOMPARE(ui.GroupBox1->geometry(), QRect(494, 73, 506, 627));
        QCOMPARE(ui.DBCtrlGrid1->panelSize().width(), 491 - 4 - TDBCtrlGrid::ScrollBarWidth);
    }

    // Creation opens both tables and shows the first question; a header that can't be opened is
    // reported and leaves the window empty, without the question table.
    void creation_data()
    {
        QTest::addColumn<bool>("headerMissing");
        QTest::newRow("both files") << false;
        QTest::newRow("no header file") << true;
    }

    void creation()
    {
        QFETCH(bool, headerMissing);
        TestDir dir({.topic = Topic, .marker = QByteArray()});
        if (headerMissing) {
            QFile::remove(dir.file(TestFolder::HeaderFile));
        }
        TForm2 form;
        QCOMPARE(Form2, &form);
        QCOMPARE(m_recorder->messages.size(), headerMissing ? 1 : 0);
        m_recorder->messages.clear();
        const EditorControls ui(&form);
        QCOMPARE(form.ClientDataSet1->Active(), !headerMissing);
        QCOMPARE(form.ClientDataSet2->Active(), !headerMissing);
        QCOMPARE(ui.DBEdit5->Text(), headerMissing ? QString() : Topic);
        QCOMPARE(ui.DBEdit6->Text(), headerMissing ? QString() : QStringLiteral("3"));
        QCOMPARE(ui.DBMemo2->Text(),
                 headerMissing ? QString() : QStringLiteral("Ответ 1 на вопрос 1"));
        QCOMPARE(ui.DBEdit4->Text(), headerMissing ? QString() : QStringLiteral("0"));
        QCOMPARE(ui.DBCtrlGrid1->panelText(1, QStringLiteral("DBMemo1")),
                 headerMissing ? QString() : QStringLiteral("Вопрос номер 2?"));
        QVERIFY(form.isHidden());
    }

    // Under the test window, as the student program starts, the editor takes the records the test
    // window has read: each file is read once, and the two windows' records are apart. A file
    // saved since by another program is read again; tables that can't be opened are reported by
    // each window, as when each reads them.
    void createdUnderTestWindow_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("question"); // the editor's first question
        QTest::addColumn<int>("messages");
        QTest::newRow("files as read") << "bytes only" << QStringLiteral("Вопрос номер 1?") << 0;
        QTest::newRow("question file saved since")
            << "saved" << QStringLiteral("Вопрос номер 9?") << 0;
        QTest::newRow("no header file") << "no header" << QString() << 2;
    }

    void createdUnderTestWindow()
    {
        QFETCH(QString, change);
        QFETCH(QString, question);
        QFETCH(int, messages);
        TestDir dir({.topic = Topic});
        const QString questions = dir.file(TestFolder::QuestionFile);
        const QDateTime stamp(QDate(2020, 1, 1), QTime(12, 0));
        {
            QFile file(questions);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
        }
        if (change == QLatin1String("no header")) {
            QVERIFY(QFile::remove(dir.file(TestFolder::HeaderFile)));
        }
        TForm1 student;
        if (change != QLatin1String("no header")) {
            // Same size, same file, same time: told apart from what was read only by a new read.
            QByteArray bytes = dir.read(TestFolder::QuestionFile);
            bytes.replace(cp1251(QStringLiteral("Вопрос номер 1?")),
                          cp1251(QStringLiteral("Вопрос номер 9?")));
            QFile file(questions);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QCOMPARE(file.write(bytes), bytes.size());
            QVERIFY(file.flush());
            QVERIFY(file.setFileTime(change == QLatin1String("saved") ? stamp.addSecs(1) : stamp,
                                     QFileDevice::FileModificationTime));
        }
        TForm2 editor(&student, *student.ClientDataSet1, *student.ClientDataSet2);
        QCOMPARE(m_recorder->messages.size(), messages);
        m_recorder->messages.clear();
        QCOMPARE(editor.ClientDataSet2->Active(), messages == 0);
        if (messages > 0) {
            return;
        }
        QCOMPARE(editor.ClientDataSet2->FileName(), student.ClientDataSet2->FileName());
        QCOMPARE(editor.ClientDataSet1->fieldText(TestTables::TopicField), Topic);
        QCOMPARE(editor.ClientDataSet2->RecordCount(), 3);
        QCOMPARE(editor.ClientDataSet2->RecNo(), 1);
        QCOMPARE(editor.ClientDataSet2->fieldText(TestTables::TextField), question);
        QVERIFY(!editor.ClientDataSet2->needsWrite());
        // The editor's typing is its own until written.
        editor.ClientDataSet2->Edit();
        editor.ClientDataSet2->setFieldText(TestTables::TextField, QStringLiteral("Другой"));
        QCOMPARE(student.ClientDataSet2->fieldText(TestTables::TextField),
                 QStringLiteral("Вопрос номер 1?"));
        editor.ClientDataSet2->Cancel();
    }

    // A question inserted, typed in every control and left by a click on another panel is
    // stored; once the editor is gone the file holds exactly the typed texts, in Windows-1251,
    // and the header file it did not change keeps its bytes.
    void insertedQuestionWritten()
    {
        Editor editor;
        QVERIFY(editor.show());
        const EditorControls ui = editor.ui();
        editor.questionTable().Last();
        QTest::mouseClick(ui.DBNavigator1->button(TDBNavigator::nbInsert), Qt::LeftButton);
        QCOMPARE(editor.questionTable().State(), TDataSetState::Insert);
        QCOMPARE(editor.questionTable().RecNo(), 3);

        typeInto(ui.DBEdit7, QStringLiteral("4"));
        QTest::mouseClick(ui.DBMemo1, Qt::LeftButton);
        typeText(ui.DBMemo1, QStringLiteral("Сколько будет"));
        QTest::keyClick(ui.DBMemo1, Qt::Key_Return);
        typeText(ui.DBMemo1, QStringLiteral("2 + 2?"));
        typeInto(ui.DBMemo2, QStringLiteral("Четыре"));
        typeInto(ui.DBEdit1, QStringLiteral("1"));
        typeInto(ui.DBMemo4, QStringLiteral("Пять"));
        typeInto(ui.DBEdit3, QStringLiteral("0"));
        typeInto(ui.DBMemo3, QStringLiteral("Три"));
        typeInto(ui.DBEdit2, QStringLiteral("0"));
        typeInto(ui.DBMemo5, QStringLiteral("Ёлка"));
        typeInto(ui.DBMemo6, QStringLiteral("0"));
        typeInto(ui.DBEdit4, QStringLiteral("1"));
        const QStringList typed = {"4",
                                   "Сколько будет\r\n2 + 2?",
                                   "Четыре",
                                   "1",
                                   "Пять",
                                   "0",
                                   "Три",
                                   "0",
                                   "Ёлка",
                                   "0",
                                   "1"};

        clickPanel(ui.DBCtrlGrid1, 0);
        QCOMPARE(editor.questionTable().State(), TDataSetState::Browse);
        QCOMPARE(editor.questionTable().RecNo(), 1);
        QCOMPARE(editor.questionTable().RecordCount(), 4);
        QCOMPARE(ui.DBCtrlGrid1->panelText(2, QStringLiteral("DBMemo1")), typed[1]);

        editor.destroy();
        QCOMPARE(questionAt(editor.dir.path(), 3), typed);
        QCOMPARE(questionAt(editor.dir.path(), 4).first(), QStringLiteral("3"));
        const QJsonArray rows = dumpedRows(editor.dir.file(TestFolder::QuestionFile));
        QCOMPARE(rows.size(), 4);
        const QJsonArray third = rows.at(2).toArray();
        QCOMPARE(third.at(0).toInt(), 4);
        for (int i = 1; i < typed.size(); ++i) {
            QCOMPARE(third.at(i).toString(), typed[i]);
        }
        const QByteArray bytes = editor.dir.read(TestFolder::QuestionFile);
        QVERIFY(bytes.contains(cp1251(QStringLiteral("Сколько будет\r\n2 + 2?"))));
        QVERIFY(bytes.contains(cp1251(QStringLiteral("Ёлка"))));
        QVERIFY(!bytes.contains(QStringLiteral("Ёлка").toUtf8()));
        QCOMPARE(editor.dir.read(TestFolder::HeaderFile), editor.header);
    }

    // A new record left without typing is dropped when the user moves away, and nothing is
    // written: both files keep their bytes.
    void untouchedInsertDropped_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("click on a panel") << QStringLiteral("click");
        QTest::newRow("arrow key") << QStringLiteral("key");
        QTest::newRow("another insert") << QStringLiteral("insert");
    }

    void untouchedInsertDropped()
    {
        QFETCH(QString, how);
        Editor editor;
        QVERIFY(editor.show());
        const EditorControls ui = editor.ui();
        QTest::mouseClick(ui.DBNavigator1->button(TDBNavigator::nbInsert), Qt::LeftButton);
        QCOMPARE(editor.questionTable().RecordCount(), 4);
        if (how == QLatin1String("click")) {
            clickPanel(ui.DBCtrlGrid1, 2);
        } else if (how == QLatin1String("key")) {
            ui.DBCtrlGrid1->setFocus();
            QTest::keyClick(ui.DBCtrlGrid1, Qt::Key_Down);
        } else {
            QTest::mouseClick(ui.DBNavigator1->button(TDBNavigator::nbInsert), Qt::LeftButton);
            QTest::mouseClick(ui.DBNavigator1->button(TDBNavigator::nbPost), Qt::LeftButton);
            editor.questionTable().Delete();
        }
        QCOMPARE(editor.questionTable().RecordCount(), how == QLatin1String("insert") ? 3 : 3);
        editor.destroy();
        QCOMPARE(editor.dir.read(TestFolder::HeaderFile), editor.header);
        if (how != QLatin1String("insert")) {
            QCOMPARE(editor.dir.read(TestFolder::QuestionFile), editor.questions);
        }
    }

    // The navigator asks before deleting; Cancel keeps the question, OK removes it for good.
    void deleteAsks_data()
    {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("OK") << QMessageBox::Ok << QStringList{"1", "3"};
        QTest::newRow("Cancel") << QMessageBox::Cancel << QStringList{"1", "2", "3"};
    }

    void deleteAsks()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(QStringList, ids);
        Editor editor;
        QVERIFY(editor.show());
        const EditorControls ui = editor.ui();
        clickPanel(ui.DBCtrlGrid1, 1);
        MessageBox::setNextAnswer(answer);
        QTest::mouseClick(ui.DBNavigator1->button(TDBNavigator::nbDelete), Qt::LeftButton);
        QCOMPARE(MessageBox::takeAsked(), QStringList{QStringLiteral("Delete record?")});
        QCOMPARE(MessageBox::lastShown().standardButtons, QMessageBox::Ok | QMessageBox::Cancel);
        editor.destroy();
        QStringList stored;
        for (int i = 1; i <= questionCount(editor.dir.path()); ++i) {
            stored.append(questionAt(editor.dir.path(), i).first());
        }
        QCOMPARE(stored, ids);
        if (answer == QMessageBox::Cancel) {
            QCOMPARE(editor.dir.read(TestFolder::QuestionFile), editor.questions);
        }
    }

    // Ctrl+Del on the grid deletes at once: no question asked.
    void ctrlDelDeletesWithoutAsking()
    {
        Editor editor;
        QVERIFY(editor.show());
        const EditorControls ui = editor.ui();
        clickPanel(ui.DBCtrlGrid1, 2);
        QTest::keyClick(ui.DBCtrlGrid1, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(MessageBox::takeAsked(), QStringList());
        QCOMPARE(editor.questionTable().RecordCount(), 2);
        QCOMPARE(ui.DBMemo2->Text(), QStringLiteral("Ответ 1 на вопрос 2"));
        editor.destroy();
        QCOMPARE(questionCount(editor.dir.path()), 2);
    }

    // Esc in a bound edit outside the grid puts back that field only; in the grid's panel it
    // cancels every unstored change of the record.
    void escPutsBack()
    {
        Editor editor;
        QVERIFY(editor.show());
        const EditorControls ui = editor.ui();
        QTest::mouseClick(ui.DBEdit5, Qt::LeftButton);
        QTest::keyClick(ui.DBEdit5, Qt::Key_End);
        typeText(ui.DBEdit5, QStringLiteral(" и умений"));
        QTest::keyClick(ui.DBEdit5, Qt::Key_Escape);
        QCOMPARE(ui.DBEdit5->Text(), Topic);
        QVERIFY(editor.form->isVisible()); // Esc does not close the window

        typeInto(ui.DBMemo2, QStringLiteral("Другой ответ"));
        typeInto(ui.DBEdit1, QStringLiteral("7"));
        QTest::keyClick(ui.DBEdit1, Qt::Key_Escape);
        QCOMPARE(ui.DBEdit1->Text(), QStringLiteral("1"));
        QCOMPARE(ui.DBMemo2->Text(), QStringLiteral("Другой ответ"));

        typeInto(ui.DBEdit7, QStringLiteral("9"));
        QTest::keyClick(ui.DBEdit7, Qt::Key_Escape);
        QCOMPARE(editor.questionTable().State(), TDataSetState::Browse);
        QCOMPARE(ui.DBEdit7->Text(), QStringLiteral("1"));
        QCOMPARE(ui.DBMemo2->Text(), QStringLiteral("Ответ 1 на вопрос 1"));
        editor.destroy();
        QCOMPARE(editor.dir.read(TestFolder::QuestionFile), editor.questions);
    }

    // Keys the field can't take are refused with a beep: letters in a number, an 11th
    // character in a flag. The memo flag of answer 4 has no such limit.
    void refusedKeys_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<int>("beeps");
        QTest::newRow("letter in question number") << "DBEdit7"
                                                   << "4a"
                                                   << "4" << 1;
        QTest::newRow("letter in question count") << "DBEdit6"
                                                  << "x5"
                                                  << "5" << 1;
        QTest::newRow("11 characters, flag 1") << "DBEdit1"
                                               << "12345678901"
                                               << "1234567890" << 1;
        QTest::newRow("11 characters, flag 2") << "DBEdit3"
                                               << "abcdefghijk"
                                               << "abcdefghij" << 1;
        // Cyrillic letters show that the limit counts characters: of 11 typed, 10 are kept and one
        // beep sounds.
        QTest::newRow("11 characters, flag 3") << "DBEdit2"
                                               << "ДаДаДаДаДаД"
                                               << "ДаДаДаДаДа" << 1;
        QTest::newRow("11 characters, last flag") << "DBEdit4"
                                                  << "00000000001"
                                                  << "0000000000" << 1;
        QTest::newRow("11 characters, memo flag 4") << "DBMemo6"
                                                    << "12345678901"
                                                    << "12345678901" << 0;
    }

    void refusedKeys()
    {
        QFETCH(QString, control);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(int, beeps);
        Editor editor;
        QVERIFY(editor.show());
        QWidget *widget = editor.form->findChild<QWidget *>(control);
        // The control is known only as a QWidget, and the signal belongs to its actual class, so
        // the spy is connected by the signal's name at run time.
        QSignalSpy beeped(widget, SIGNAL(beeped()));
        typeInto(widget, typed);
        QCOMPARE(beeped.count(), beeps);
        // DBEdit6 is bound to the header table, the other controls to the question table. The
        // right one has to be posted, and later read back, to see the kept text. The post comes
        // while the control still has the focus, so it also has to take in text not yet handed
        // over.
        const bool header = control == QLatin1String("DBEdit6");
        if (header) {
            editor.form->ClientDataSet1->Post();
        } else {
            editor.questionTable().Post();
        }
        editor.destroy();
        if (header) {
            TClientDataSet table;
            table.setFileName(editor.dir.file(TestFolder::HeaderFile));
            table.Open();
            QCOMPARE(table.fieldText(QStringLiteral("id")), kept);
        } else {
            // Finds the field the control is bound to; DBMemo6 is the one left for the last
            // branch. The field's place in QuestionFields is then its index in the record read
            // back.
            const QString field = control == QLatin1String("DBEdit7") ? QStringLiteral("id")
                                  : control == QLatin1String("DBEdit1")
                                      ? QStringLiteral("otv_on_pr")
                                  : control == QLatin1String("DBEdit3")
                                      ? QStringLiteral("otv_tw_pr")
                                  : control == QLatin1String("DBEdit2")
                                      ? QStringLiteral("otv_fr_pr")
                                  : control == QLatin1String("DBEdit4")
                                      ? QStringLiteral("stop_v")
                                      : QStringLiteral("otv_fo_pr");
            QCOMPARE(questionAt(editor.dir.path(), 1).at(QuestionFields.indexOf(field)), kept);
        }
    }

    // F2 and Enter on the grid go to the panel's first control; F2 and Enter there come back.
    void gridFocusKeys()
    {
        Editor editor;
        QVERIFY(editor.show());
        const EditorControls ui = editor.ui();
        clickPanel(ui.DBCtrlGrid1, 1);
        QVERIFY(ui.DBCtrlGrid1->hasFocus());
        for (Qt::Key key : {Qt::Key_F2, Qt::Key_Return}) {
            QTest::keyClick(ui.DBCtrlGrid1, key);
            QVERIFY(ui.DBEdit7->hasFocus());
            QCOMPARE(ui.DBEdit7->Text(), QStringLiteral("2"));
            QTest::keyClick(ui.DBEdit7, key);
            QVERIFY(ui.DBCtrlGrid1->hasFocus());
        }
    }

    // PgDn and End move the current question; the answers follow it.
    void pageDownAndEnd()
    {
        Editor editor(12);
        QVERIFY(editor.show());
        const EditorControls ui = editor.ui();
        clickPanel(ui.DBCtrlGrid1, 0);
        QTest::keyClick(ui.DBCtrlGrid1, Qt::Key_PageDown);
        QCOMPARE(editor.questionTable().RecNo(), 5);
        QCOMPARE(ui.DBCtrlGrid1->PanelIndex(), 0);
        QCOMPARE(ui.DBMemo2->Text(), QStringLiteral("Ответ 1 на вопрос 5"));
        QCOMPARE(ui.DBCtrlGrid1->scrollBar()->value(), 4);
        QTest::keyClick(ui.DBCtrlGrid1, Qt::Key_End);
        QCOMPARE(editor.questionTable().RecNo(), 12);
        QCOMPARE(ui.DBCtrlGrid1->PanelIndex(), 3);
        QCOMPARE(ui.DBMemo5->Text(), QStringLiteral("Ответ 4 на вопрос 12"));
        QCOMPARE(ui.DBEdit4->Text(), QStringLiteral("1"));
    }

    // Closing the window stores a record still in editing with changed fields, as moving away
    // would, and drops an unchanged new one; the file then holds the edit.
    void closeKeepsEdits_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("count");
        QTest::newRow("question edited") << QStringLiteral("edit") << 3;
        QTest::newRow("question inserted and typed") << QStringLiteral("insert") << 4;
        QTest::newRow("question inserted, untouched") << QStringLiteral("empty") << 3;
        QTest::newRow("topic edited") << QStringLiteral("topic") << 3;
    }

    void closeKeepsEdits()
    {
        QFETCH(QString, what);
        QFETCH(int, count);
        Editor editor;
        QVERIFY(editor.show());
        const EditorControls ui = editor.ui();
        const QString text = QStringLiteral("Изменённый вопрос");
        if (what == QLatin1String("topic")) {
            typeInto(ui.DBEdit5, text);
        } else {
            if (what != QLatin1String("edit")) {
                QTest::mouseClick(ui.DBNavigator1->button(TDBNavigator::nbInsert), Qt::LeftButton);
            }
            if (what != QLatin1String("empty")) {
                typeInto(ui.DBMemo1, text);
            }
        }
        // The typed text is still in the focused control when the window closes.
        QVERIFY(editor.form->close());
        QCOMPARE(editor.questionTable().State(), TDataSetState::Browse);
        QCOMPARE(editor.form->ClientDataSet1->State(), TDataSetState::Browse);
        editor.destroy();
        QCOMPARE(questionCount(editor.dir.path()), count);
        if (what == QLatin1String("topic")) {
            TClientDataSet header;
            header.setFileName(editor.dir.file(TestFolder::HeaderFile));
            header.Open();
            QCOMPARE(header.fieldText(QStringLiteral("name_test")), text);
            QCOMPARE(editor.dir.read(TestFolder::QuestionFile), editor.questions);
        } else if (what == QLatin1String("empty")) {
            QCOMPARE(editor.dir.read(TestFolder::QuestionFile), editor.questions);
        } else {
            QCOMPARE(questionAt(editor.dir.path(), 1).at(1), text);
            QCOMPARE(editor.dir.read(TestFolder::HeaderFile), editor.header);
        }
    }

    // A number the field can't hold: closing shows the error and keeps the window and the typed
    // record, which is stored once the number is mended.
    void closeWithUnstorableNumberStaysOpen()
    {
        Editor editor;
        QVERIFY(editor.show());
        const EditorControls ui = editor.ui();
        QTest::mouseClick(ui.DBNavigator1->button(TDBNavigator::nbInsert), Qt::LeftButton);
        typeInto(ui.DBMemo1, QStringLiteral("Новый вопрос"));
        typeInto(ui.DBEdit7, QStringLiteral("99999999999"));
        QVERIFY(!editor.form->close());
        QCOMPARE(m_recorder->messages.size(), 1);
        QVERIFY2(m_recorder->messages[0].contains(QStringLiteral("99999999999")),
                 qPrintable(m_recorder->messages[0]));
        m_recorder->messages.clear();
        QVERIFY(editor.form->isVisible());
        QCOMPARE(editor.questionTable().State(), TDataSetState::Insert);
        QCOMPARE(ui.DBMemo1->Text(), QStringLiteral("Новый вопрос"));

        typeInto(ui.DBEdit7, QStringLiteral("4"));
        QVERIFY(editor.form->close());
        editor.destroy();
        QCOMPARE(questionCount(editor.dir.path()), 4);
    }

    // The teacher's program in a copy of the sample: a 13th question added after the 12th, which
    // is no longer the last; closing writes it, and the student program then asks it.
    void editorProgramAddsQuestion()
    {
        WorkDir dir;
        QVERIFY(copyBundledSample(dir.path()));
        for (const QString &name : BundledSample) {
            QFile::setPermissions(dir.file(name), QFile::ReadOwner | QFile::WriteOwner);
        }
        const QString question = QStringLiteral("Сколько бит в двух байтах?");
        bool driven = false;
        QTimer::singleShot(0, [&] {
            // Whatever happens here, the window closes so the program's loop ends.
            const auto closeForm = qScopeGuard([] {
                if (Form2) {
                    Form2->close();
                }
            });
            if (!Form2 || !Form2->isVisible()) {
                return;
            }
            const EditorControls ui(Form2);
            clickPanel(ui.DBCtrlGrid1, 0);
            QTest::keyClick(ui.DBCtrlGrid1, Qt::Key_End);
            typeInto(ui.DBEdit4, QStringLiteral("0"));
            ui.DBCtrlGrid1->setFocus();
            QTest::keyClick(ui.DBCtrlGrid1, Qt::Key_Insert, Qt::ControlModifier);
            typeInto(ui.DBEdit7, QStringLiteral("13"));
            typeInto(ui.DBMemo1, question);
            const char *answers[] = {"8", "16", "32", "64"};
            TDBMemo *memos[] = {ui.DBMemo2, ui.DBMemo4, ui.DBMemo3, ui.DBMemo5};
            QWidget *flags[] = {ui.DBEdit1, ui.DBEdit3, ui.DBEdit2, ui.DBMemo6};
            for (int i = 0; i < 4; ++i) {
                typeInto(memos[i], QString::fromLatin1(answers[i]));
                typeInto(flags[i], i == 1 ? QStringLiteral("1") : QStringLiteral("0"));
            }
            typeInto(ui.DBEdit4, QStringLiteral("1"));
            driven = true;
        });
        QCOMPARE(EditorWindow::run(), 0);
        QVERIFY(driven);
        QVERIFY(!Form2);
        QCOMPARE(questionCount(dir.path()), 13);

        TForm1 student;
        const StudentControls ui(&student);
        student.show();
        QTest::mouseClick(ui.Button4, Qt::LeftButton);
        for (int i = 1; i < 13; ++i) {
            QVERIFY(ui.Button1->isVisible());
            QTest::mouseClick(ui.Button1, Qt::LeftButton);
        }
        QCOMPARE(student.walk().numberText(), QStringLiteral("13"));
        QCOMPARE(ui.DBMemo1->Text(), question);
        QCOMPARE(ui.DBMemo3->Text(), QStringLiteral("16"));
        QVERIFY(ui.Button2->isVisible());
        QTest::mouseClick(ui.RadioButton2, Qt::LeftButton);
        QCOMPARE(student.walk().choiceText(), QStringLiteral("1"));
    }

    // A test whose two tables are the engine's XML form, under their usual names: the student
    // walks it to a grade, and the editor writes the changed question table back as XML.
    void xmlTablesWalkedAndWrittenBackAsXml()
    {
        TestDir dir({.topic = Topic});
        for (const QString &name : {TestFolder::HeaderFile, TestFolder::QuestionFile}) {
            const QByteArray binary = dir.read(name);
            const xmlpacket::Document table = xmlpacket::readAny(
                std::string_view(binary.constData(), std::size_t(binary.size())));
            dir.write(name, QByteArray::fromStdString(xmlpacket::write(table.packet)));
        }
        const QByteArray header = dir.read(TestFolder::HeaderFile);
        QVERIFY(header.startsWith("<?xml"));
        {
            TForm1 student;
            const StudentControls ui(&student);
            student.show();
            QCOMPARE(ui.DBEdit1->text(), Topic);
            QTest::mouseClick(ui.Button4, Qt::LeftButton);
            for (int q = 1; q <= 3; ++q) {
                QCOMPARE(ui.DBMemo1->Text(), QStringLiteral("Вопрос номер %1?").arg(q));
                QTest::mouseClick(ui.RadioButton1, Qt::LeftButton);
                QTest::mouseClick(q < 3 ? ui.Button1 : ui.Button2, Qt::LeftButton);
            }
            QCOMPARE(ui.Panel4->caption(), QStringLiteral("Вы ответили на оценку - 5"));
        }

        auto form = std::make_unique<TForm2>();
        QVERIFY(showActive(form.get()));
        const EditorControls ui(form.get());
        clickPanel(ui.DBCtrlGrid1, 1);
        typeInto(ui.DBMemo1, QStringLiteral("Изменённый «вопрос» & <знаки>"));
        clickPanel(ui.DBCtrlGrid1, 0);
        form.reset();

        const QByteArray questions = dir.read(TestFolder::QuestionFile);
        QVERIFY(questions.startsWith("<?xml version=\"1.0\" standalone=\"yes\"?>"));
        QVERIFY(questions.contains(cp1251(QStringLiteral("&lt;знаки&gt;"))));
        QCOMPARE(questionAt(dir.path(), 2).at(1), QStringLiteral("Изменённый «вопрос» & <знаки>"));
        QCOMPARE(questionAt(dir.path(), 3).at(1), QStringLiteral("Вопрос номер 3?"));
        QCOMPARE(dir.read(TestFolder::HeaderFile), header);
    }
};

// Creates the application object, runs the private slots as tests and turns the failures into the
// exit code. The class has Q_OBJECT inside a .cpp file, so the generated .moc has to be included
// after it.
QTEST_MAIN(TestTForm2)
#include "quiz/testfolder.h"
#include "tst_tform2.moc"
