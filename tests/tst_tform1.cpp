// The test window from start-up: first-run set-up with a real script, tables that can't be opened,
// the start screen's layout, and the walk through a test by real clicks and keys.

#include "quizfixtures.h"
#include "testwindowdriver.h"
#include "windowtest.h"

#include "desktop/shell.h"
#include "formcontrols.h"
#include "forms/tform1.h"
#include "widgets/application.h"
#include "widgets/focusmark.h"
#include "widgets/syscolors.h"
#include "widgets/tgroupbox.h"
#include "widgets/tpanel.h"

#include <QAccessible>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <memory>

namespace {

// The script appends rather than overwrites, so each run adds one line to ran.txt. Two starts
// would leave "ran\nran\n", which lets an exact comparison with "ran\n" prove a single run.
const QByteArray Script = "#!/bin/sh\necho ran >> ran.txt\n";

// The script is written first because permissions can be set only on a file that exists.
// setPermissions replaces the whole set, so the execute bit has to be named together with read and
// write; without it the system would refuse to run the file.
void writeScript(const WorkDir &dir)
{
    dir.write(QStringLiteral("RegMidasDll.bat"), Script);
    QFile::setPermissions(dir.file(QStringLiteral("RegMidasDll.bat")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Records every start asked of the shell while alive, passing it on only when `pass` is set: a
// start that must not happen shows at once, without waiting for a process.
class StartRecorder
{
public:
    // The lambda keeps a pointer to this recorder, so the recorder must stay where it was built
    // for as long as it is installed. The earlier starter is known only once setStarter returns;
    // the lambda reads m_previous when a start is asked for, by which time it is set.
    explicit StartRecorder(bool pass = false)
    {
        m_previous = Shell::setStarter([this, pass](const QString &file) {
            files.append(file);
            if (pass) {
                m_previous(file);
            }
        });
    }
    // Puts the earlier starter back, so no call can reach the recorder after it is gone. In the
    // tests the recorder is declared before the form where both share a scope, so it is destroyed
    // after the form and still hears a start made while the form closes.
    ~StartRecorder() { Shell::setStarter(m_previous); }
    // The names exactly as they were handed to the shell, in the order asked, duplicates kept.
    QStringList files;

private:
    // The starter that was in place before; it serves both to pass starts on and to be restored at
    // the end.
    Shell::Starter m_previous;
};

// Relative luminance and contrast ratio as the accessibility guidelines define them.
double luminance(const QColor &c)
{
    // Turns a channel value of 0 to 1 from its sRGB encoding into linear light, with the straight
    // segment near black. A channel of 160 is 0.627, which gives ((0.627 + 0.055) / 1.055) ^ 2.4,
    // about 0.35.
    const auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The three weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// The order of the arguments doesn't matter, since the lighter colour goes on top of the fraction.
// Equal colours give 1, and black against white gives 1.05 / 0.05 = 21. The 0.05 also keeps the
// divisor above zero when one colour is black.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of `area` have: a control's background under its text.
QColor dominant(const QImage &image, const QRect &area)
{
    // Counts exact pixel values, so smoothed letter edges spread over many small entries while the
    // flat background gathers in one. The area has to lie inside the image, because each of its
    // pixels is read.
    QMap<QRgb, int> counts;
    // The loops run up to and including bottom() and right(), since QRect's edges are the last row
    // and column that belong to it.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    // Zero is just a starting key: value() gives 0 for a key that isn't in the map, so the first
    // counted colour beats it. An empty area leaves it in place and the result is black.
    QRgb best = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // The comparison is strict and the map is sorted by key, so of two equally common colours
        // the one with the smaller value wins and the result stays the same from run to run.
        if (it.value() > counts.value(best)) {
            best = it.key();
        }
    }
    return QColor(best);
}

// The walk's state, and the same as the window keeps it in its hidden edits Edit1..Edit3.
QStringList walkState(TForm1 &form)
{
    // The order is question number, current choice, right answers so far. hiddenState gives its
    // three edits in the same order, so the two lists can be compared directly.
    const StudentWalk &walk = form.walk();
    return {walk.numberText(), walk.choiceText(), walk.countText()};
}
QStringList hiddenState(TForm1 &form)
{
    const StudentControls ui(&form);
    return {ui.Edit1->text(), ui.Edit2->text(), ui.Edit3->text()};
}

// Gives the rectangle in the coordinates of the top-level window, however deeply the control is
// nested. These are the coordinates a grab of the form uses, so the result can address its pixels.
QRect inWindow(QWidget *w)
{
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// The focused control of an active window, as the keyboard reaches it.
QWidget *focused()
{
    // Qt reports no focus widget while no window of the application is active, so tests that use
    // this bring the form up with showActive first.
    return QApplication::focusWidget();
}

} // namespace

// Each test prepares a working folder first and builds the form after it, because the form reads
// the marker and the tables while it is being constructed. Errors the form reports gather in
// m_recorder->messages: a test either requires that list to be empty at its end or checks the
// expected message and clears it.
class TestTForm1 : public WindowTest
{
    Q_OBJECT

public:
    // Answers are not required here, so a test may press "Далее" with nothing chosen. The "nothing
    // chosen" row of choices() depends on that: it expects the walk to move on to question 2.
    TestTForm1()
        : WindowTest({.answersRequired = false})
    {}

private slots:
    // The marker "0" starts the script once and is saved as "1" in the encoding it came in.
    void firstRunStartsScriptOnce_data()
    {
        QTest::addColumn<QByteArray>("marker");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("ANSI") << QByteArray("0") << QByteArray("1");
        // The literal is split after the mark because a hex escape takes in every hex digit that
        // follows; written together, \xBF and 0 would be read as one escape.
        QTest::newRow("UTF-8 with mark") << QByteArray("\xEF\xBB\xBF"
                                                       "0")
                                         << QByteArray("\xEF\xBB\xBF"
                                                       "1");
        // The length is given because the bytes contain a zero. Without it the array would end
        // before that zero and the UTF-16 character would lose its second byte.
        QTest::newRow("UTF-16 LE with mark") << QByteArray("\xFF\xFE"
                                                           "0\0",
                                                           4)
                                             << QByteArray("\xFF\xFE"
                                                           "1\0",
                                                           4);
        // Here the zero byte comes before the digit, so without a length just the two-byte mark
        // would be left. The split also keeps \0 and the following digit from merging into one
        // octal escape.
        QTest::newRow("UTF-16 BE with mark") << QByteArray("\xFE\xFF\0"
                                                           "0",
                                                           4)
                                             << QByteArray("\xFE\xFF\0"
                                                           "1",
                                                           4);
    }
    void firstRunStartsScriptOnce()
    {
        // The script and the marker are both in place before the form exists, since the form acts
        // on them in its constructor.
        QFETCH(QByteArray, marker);
        QFETCH(QByteArray, after);
        TestDir dir;
        writeScript(dir);
        dir.write(QStringLiteral("test.dat"), marker);
        {
            // This recorder passes the start on, so the real script runs and its trace can be
            // checked below.
            StartRecorder starts(true);
            TForm1 form;
            QCOMPARE(starts.files, QStringList{QStringLiteral("RegMidasDll.bat")});
            // The marker is already rewritten when the constructor returns, whether or not the
            // script has finished by then.
            QCOMPARE(dir.read(QStringLiteral("test.dat")), after);
            QCOMPARE(form.windowTitle(), QStringLiteral("Проверка знаний"));
        }
        // The script is a separate process and may end after the form is gone, so the result is
        // polled for instead of being read once.
        QTRY_COMPARE(dir.read(QStringLiteral("ran.txt")), QByteArray("ran\n"));
        // A second start finds "1" and starts nothing more.
        {
            StartRecorder starts;
            TForm1 again;
            QCOMPARE(starts.files, QStringList());
        }
        // Covers both starts: neither the run with "0" nor the one with "1" may report an error.
        QCOMPARE(m_recorder->messages, QStringList());
    }

    // Only the exact text "0" starts anything; the file is left as it was.
    void otherMarkersStartNothing_data()
    {
        // The text is compared whole, with no trimming of spaces or line ends: "0\n" is two
        // characters and so doesn't count as "0". An empty marker is accepted as well, and in each
        // row the test still opens normally.
        QTest::addColumn<QByteArray>("marker");
        QTest::newRow("0 CR LF") << QByteArray("0\r\n");
        QTest::newRow("0 LF") << QByteArray("0\n");
        QTest::newRow("1") << QByteArray("1");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("00") << QByteArray("00");
        QTest::newRow("space 0") << QByteArray(" 0");
        QTest::newRow("word") << QByteArray("нет");
    }
    void otherMarkersStartNothing()
    {
        QFETCH(QByteArray, marker);
        TestDir dir;
        writeScript(dir);
        dir.write(QStringLiteral("test.dat"), marker);
        // The time is taken before the form is built. It shows up a rewrite with the very same
        // bytes, which comparing the contents alone would miss.
        const QDateTime modified = QFileInfo(dir.file(QStringLiteral("test.dat"))).lastModified();
        StartRecorder starts;
        {
            // The form lives in its own block so that it is destroyed before the checks, and a
            // write made while closing would be caught as well.
            TForm1 form;
            QCOMPARE(form.windowTitle(), QStringLiteral("Проверка знаний"));
        }
        QCOMPARE(starts.files, QStringList());
        QCOMPARE(dir.read(QStringLiteral("test.dat")), marker);
        QCOMPARE(QFileInfo(dir.file(QStringLiteral("test.dat"))).lastModified(), modified);
        QCOMPARE(m_recorder->messages, QStringList());
    }

    // With no marker the form stops before it opens the tables: both data sets stay inactive and
    // the caption keeps its default text. The window must still show with its start screen.
    void missingMarkerStopsCreation()
    {
        TestDir dir;
        QFile::remove(dir.file(QStringLiteral("test.dat")));
        TForm1 form;
        QCOMPARE(m_recorder->messages.size(), 1);
        QVERIFY2(m_recorder->messages[0].contains(QStringLiteral("test.dat")),
                 qPrintable(m_recorder->messages[0]));
        QCOMPARE(form.windowTitle(), QStringLiteral("Тесты"));
        QVERIFY(!form.ClientDataSet1->Active());
        QVERIFY(!form.ClientDataSet2->Active());
        form.show();
        QVERIFY(form.isVisible());
        QVERIFY(visible(StudentControls(&form).Panel5));
        // The one expected message has been checked, so it is taken out of the recorder.
        m_recorder->messages.clear();
    }

    // The marker asks for first-run set-up, but it can't be saved as "1". That ends the start-up
    // as a missing marker does, with one error and the default caption, and the file keeps its
    // "0". The test relies on file permissions, so it needs an ordinary user: root can write to
    // the file regardless.
    void readOnlyMarkerStaysZero()
    {
        TestDir dir;
        dir.write(QStringLiteral("test.dat"), "0");
        QFile::setPermissions(dir.file(QStringLiteral("test.dat")),
                              QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        TForm1 form;
        QCOMPARE(m_recorder->messages.size(), 1);
        QVERIFY2(m_recorder->messages[0].contains(QStringLiteral("test.dat")),
                 qPrintable(m_recorder->messages[0]));
        QCOMPARE(dir.read(QStringLiteral("test.dat")), QByteArray("0"));
        QCOMPARE(form.windowTitle(), QStringLiteral("Тесты"));
        m_recorder->messages.clear();
    }

    // A test that can't be opened: one error, the start screen, caption "Тесты", and the window
    // still works and closes without writing anything.
    void tablesThatCannotOpen_data()
    {
        // Each row damages one of the two tables. A missing file and an empty one are separate
        // cases, because the second can be opened and fails only when its contents are read.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes"); // empty with remove = the file is missing
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QString>("mentioned");
        QTest::newRow("header missing")
            << "test_name.cds" << QByteArray() << true << "test_name.cds";
        QTest::newRow("questions missing")
            << "test_all.cds" << QByteArray() << true << "test_all.cds";
        QTest::newRow("header empty")
            << "test_name.cds" << QByteArray() << false << "test_name.cds";
        QTest::newRow("questions not a packet")
            << "test_all.cds" << QByteArray("это не таблица") << false << "test_all.cds";
    }
    void tablesThatCannotOpen()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, remove);
        QFETCH(QString, mentioned);
        TestDir dir;
        // With remove unset the bytes replace the good file, and an empty array leaves a file of
        // zero length in its place.
        if (remove) {
            QFile::remove(dir.file(file));
        } else {
            dir.write(file, bytes);
        }
        // The damage has to be done by now: the check records the files as they stand and builds
        // the form itself.
        checkUnopenedTest(dir, mentioned);
    }

    // The error has to name the field at fault, so the field's name doubles as the text looked for
    // in the message.
    void questionFieldMissingOrOfAnotherKind_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("kind"); // -1: left out
        QTest::newRow("stop_v missing") << "stop_v" << -1;
        QTest::newRow("id as text") << "id" << int(TFieldKind::String);
        QTest::newRow("vopros as text") << "vopros" << int(TFieldKind::String);
        QTest::newRow("otv_on_pr as number") << "otv_on_pr" << int(TFieldKind::Integer);
    }
    void questionFieldMissingOrOfAnotherKind()
    {
        QFETCH(QString, field);
        QFETCH(int, kind);
        TestDir dir;
        // The good field list is read from one data set and copied into another with a single
        // field left out or changed. Since it comes from declareQuestionFields, a field added
        // there reaches this test without an edit here.
        TClientDataSet table;
        TClientDataSet declared;
        TestTables::declareQuestionFields(declared);
        declared.CreateDataSet();
        for (int i = 0; i < declared.FieldCount(); ++i) {
            const TField &f = declared.Fields(i);
            // A field other than the chosen one is copied unchanged. The chosen one gets the other
            // kind, or, when kind is -1, matches neither branch and is left out.
            if (f.FieldName != field) {
                table.addFieldDef(f.FieldName, f.kind, f.Size);
            } else if (kind >= 0) {
                table.addFieldDef(f.FieldName, TFieldKind(kind), 10);
            }
        }
        // The table is saved with no records, so what is refused here is its structure and not any
        // value in it.
        table.CreateDataSet();
        table.SaveToFile(dir.file(TestFolder::QuestionFile));
        checkUnopenedTest(dir, field);
    }

    // The header is a valid table with a title and an id but no name_test field, so the file loads
    // and the failure comes from the absent field.
    void headerWithoutTopic()
    {
        TestDir dir;
        TClientDataSet header;
        header.addFieldDef(QStringLiteral("title"), TFieldKind::String, 50);
        header.addFieldDef(QStringLiteral("id"), TFieldKind::Integer);
        header.CreateDataSet();
        header.SaveToFile(dir.file(TestFolder::HeaderFile));
        checkUnopenedTest(dir, QStringLiteral("name_test"));
    }

    // The geometry checks fit together: the heights 33, 472 and 48 add up to 553, so the two
    // strips and the start screen fill the window with no gap or overlap.
    void startScreenLayout()
    {
        TestDir dir;
        TForm1 form;
        QVERIFY(showExposed(&form));
        const StudentControls ui(&form);
        QCOMPARE(form.windowTitle(), QStringLiteral("Проверка знаний"));
        QCOMPARE(form.size(), QSize(655, 553));
        QCOMPARE(ui.Panel1->geometry(), QRect(0, 0, 655, 33));
        QCOMPARE(ui.Panel2->geometry(), QRect(0, 505, 655, 48));
        QCOMPARE(ui.Panel5->geometry(), QRect(0, 33, 655, 472));
        QVERIFY(visible(ui.Panel5));
        // The casts give the list a single element type; pointers to different control classes
        // could not share a braced list otherwise.
        for (QWidget *hidden : {static_cast<QWidget *>(ui.Panel3),
                                static_cast<QWidget *>(ui.Panel4),
                                static_cast<QWidget *>(ui.Button1),
                                static_cast<QWidget *>(ui.Button2),
                                static_cast<QWidget *>(ui.Button3),
                                static_cast<QWidget *>(ui.Button5),
                                static_cast<QWidget *>(ui.Button6)}) {
            QVERIFY2(!visible(hidden), qPrintable(hidden->objectName()));
        }
        // The walk starts at question 1 with no right choice made and no right answers counted.
        // The first question's text is already in its memo, although that panel is still hidden.
        QCOMPARE(ui.Edit1->text(), QStringLiteral("1"));
        QCOMPARE(ui.Edit2->text(), QStringLiteral("0"));
        QCOMPARE(ui.Edit3->text(), QStringLiteral("0"));
        QCOMPARE(ui.DBMemo1->Text(), QStringLiteral("Вопрос номер 1?"));

        // The answers keep their own font, not the group box's italic caption font.
        QVERIFY(ui.GroupBox1->font().italic());
        // Font settings pass from a parent to its children in Qt, so the group box's italic would
        // reach the answers unless they set their own.
        for (QWidget *w :
             {static_cast<QWidget *>(ui.RadioButton2), static_cast<QWidget *>(ui.DBMemo2)}) {
            QVERIFY2(!w->font().italic() && w->font().bold(), qPrintable(w->objectName()));
            QCOMPARE(w->font().pixelSize(), 16);
        }

        const QImage shot = form.grab().toImage();
        // An image of the same size as the window means one image pixel for each window unit,
        // which the pixel positions below depend on.
        QCOMPARE(shot.size(), QSize(655, 553));
        QCOMPARE(QColor(shot.pixel(300, 16)), SysColors::MenuHighlight);  // top strip
        QCOMPARE(QColor(shot.pixel(300, 530)), SysColors::MenuHighlight); // bottom strip, no button
        QCOMPARE(QColor(shot.pixel(600, 40)), SysColors::BtnFace);        // start screen
        QVERIFY(ui.Button4->geometry().contains(88 + 10, 89 + 10));
        QCOMPARE(m_recorder->messages, QStringList());
    }

    // Walks a whole test with real clicks: `correct` lists the questions (1-based) answered right.
    void walk_data()
    {
        QTest::addColumn<int>("questions");
        QTest::addColumn<QList<int>>("correct");
        QTest::addColumn<QString>("message");
        // Gives the question numbers 1 to n, so firstN(3) is {1, 2, 3}.
        const auto firstN = [](int n) {
            QList<int> list;
            for (int i = 1; i <= n; ++i) {
                list.append(i);
            }
            return list;
        };
        const QString grade = QStringLiteral("Вы ответили на оценку - %1");
        // The grade follows the share of right answers. With 10 questions, 10 right is 100 % and
        // gives 5, 9 is 90 % and gives 4, 8 is 80 % and gives 3, 7 is 70 % and gives 2.
        QTest::newRow("10: all correct") << 10 << firstN(10) << grade.arg(5);
        QTest::newRow("10: 9") << 10 << firstN(9) << grade.arg(4);
        QTest::newRow("10: 8") << 10 << firstN(8) << grade.arg(3);
        QTest::newRow("10: 7") << 10 << firstN(7) << grade.arg(2);
        QTest::newRow("10: none") << 10 << QList<int>() << grade.arg(2);
        QTest::newRow("10: mixed 9, last wrong")
            << 10 << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9} << grade.arg(4);
        QTest::newRow("10: only the last") << 10 << QList<int>{10} << grade.arg(2);
        // Twenty questions test the steps between those tens: 95 % gives 5, 85 % gives 4, 75 %
        // gives 3. Together with the rows above this shows that exactly 90, 80 and 70 % fall to
        // the lower grade.
        QTest::newRow("20: 19") << 20 << firstN(19) << grade.arg(5);
        QTest::newRow("20: 17") << 20 << firstN(17) << grade.arg(4);
        QTest::newRow("20: 16") << 20 << firstN(16) << grade.arg(3);
        // Five even numbers up to 10 and all ten from 11 to 20 make 15 right answers, 75 %. Their
        // positions must not matter, just how many there are.
        QTest::newRow("20: 15 mixed")
            << 20 << QList<int>{2, 4, 6, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}
            << grade.arg(3);
        QTest::newRow("20: 14") << 20 << firstN(14) << grade.arg(2);
        QTest::newRow("1 question right") << 1 << QList<int>{1} << grade.arg(5);
    }
    void walk()
    {
        QFETCH(int, questions);
        QFETCH(QList<int>, correct);
        QFETCH(QString, message);
        TestDir dir({.questions = questions});
        TForm1 form;
        form.show();
        const StudentControls ui(&form);
        QTest::mouseClick(ui.Button4, Qt::LeftButton);
        QVERIFY(visible(ui.Panel3));
        QVERIFY(visible(ui.Button1));
        // A single question needs one extra press, because "Результат" appears only after "Далее"
        // has been used. The loop below then answers the same question again, this time on
        // "Результат".
        if (questions == 1) {
            // Question 1 is the last: "Далее" moves nowhere, swaps to "Результат", clears the choice.
            answer(form, 0);
            QVERIFY(!visible(ui.Button1));
            QVERIFY(visible(ui.Button2));
            QCOMPARE(form.walk().numberText(), QStringLiteral("1"));
        }
        for (int q = 1; q <= questions; ++q) {
            QCOMPARE(ui.DBMemo1->Text(), QStringLiteral("Вопрос номер %1?").arg(q));
            // "Результат" must be on screen at the last question and at no earlier one, so the
            // check runs on each step.
            QCOMPARE(visible(ui.Button2), q == questions);
            // In the generated questions the first answer is the right one, so index 0 answers
            // correctly and index 1 wrongly.
            answer(form, correct.contains(q) ? 0 : 1);
        }
        QVERIFY(visible(ui.Panel4));
        QVERIFY(!visible(ui.Panel3));
        QCOMPARE(ui.Panel4->caption(), message);
        QCOMPARE(ui.Panel4->geometry(), QRect(0, 33, 655, 472));
        QCOMPARE(ui.Panel4->font().pixelSize(), 19);
        QVERIFY(visible(ui.Button5));
        QVERIFY(!visible(ui.Button2));
        QVERIFY(!visible(ui.Button1));
        QCOMPARE(m_recorder->messages, QStringList());
    }

    // Question-level rules, each over a 3-question test; `flags` are answer flags of question 1.
    void choices_data()
    {
        // A flag counts as right only when its text is exactly "1". Several answers of one
        // question may carry it and choosing any one of them is enough, while " 1", a word, or "1"
        // with a line break counts as wrong.
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QList<int>>("clicks"); // radio buttons checked on question 1, in order
        QTest::addColumn<QString>("count");     // right answers after "Далее" on question 1
        QTest::newRow("correct") << QStringList{"1", "0", "0", "0"} << QList<int>{0} << "1";
        QTest::newRow("wrong") << QStringList{"1", "0", "0", "0"} << QList<int>{2} << "0";
        // The last choice decides: going from right to wrong must take the point away again, and
        // the row after this one tests the opposite change.
        QTest::newRow("correct then wrong")
            << QStringList{"1", "0", "0", "0"} << QList<int>{0, 1} << "0";
        QTest::newRow("wrong then correct")
            << QStringList{"1", "0", "0", "0"} << QList<int>{3, 0} << "1";
        QTest::newRow("nothing chosen") << QStringList{"1", "0", "0", "0"} << QList<int>{} << "0";
        QTest::newRow("several flagged, second")
            << QStringList{"1", "1", "0", "1"} << QList<int>{1} << "1";
        QTest::newRow("several flagged, fourth (memo flag)")
            << QStringList{"1", "1", "0", "1"} << QList<int>{3} << "1";
        QTest::newRow("flag with a space")
            << QStringList{" 1", "0", "0", "0"} << QList<int>{0} << "0";
        QTest::newRow("flag as a word") << QStringList{"да", "0", "0", "0"} << QList<int>{0} << "0";
        QTest::newRow("flag 1 with break")
            << QStringList{"0", "0", "0", "1\r\n"} << QList<int>{3} << "0";
    }
    void choices()
    {
        QFETCH(QStringList, flags);
        QFETCH(QList<int>, clicks);
        QFETCH(QString, count);
        WorkDir dir;
        // The marker is "1", so the form goes straight to opening the tables without starting a
        // script.
        dir.write(QStringLiteral("test.dat"), "1");
        QList<Question> questions = numberedQuestions(3);
        questions[0].flags = flags;
        writeTest(dir.path(), QStringLiteral("Т"), QStringLiteral("3"), questions);
        TForm1 form;
        form.show();
        const StudentControls ui(&form);
        // The order matches the numbers in the clicks column, so 0 is the first answer and 3 the
        // fourth.
        QRadioButton *radios[]
            = {ui.RadioButton1, ui.RadioButton2, ui.RadioButton3, ui.RadioButton4};
        QTest::mouseClick(ui.Button4, Qt::LeftButton);
        for (int c : clicks) {
            QTest::mouseClick(radios[c], Qt::LeftButton);
        }
        QTest::mouseClick(ui.Button1, Qt::LeftButton);
        // After "Далее" the number is 2 and the choice is back to "0"; the count alone depends on
        // the row. The hidden edits have to follow the walk in all three.
        QCOMPARE(walkState(form), (QStringList{QStringLiteral("2"), QStringLiteral("0"), count}));
        QCOMPARE(hiddenState(form), walkState(form));
        // A button left checked would show an answer to question 2 that the walk doesn't hold.
        for (QRadioButton *radio : radios) {
            QVERIFY(!radio->isChecked());
        }
        QCOMPARE(m_recorder->messages, QStringList());
    }

    // Where the walk can't go on: the next number missing, or a stop_v that is neither 0 nor 1.
    void walkStops_data()
    {
        // In the first row question 2 leads to number 3, which has no record, so the walk stands
        // at 3 with an empty memo. In the other two the current question's stop_v can't be read as
        // go on or stop, so its number and text stay.
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QStringList>("stops");
        QTest::addColumn<QString>("stuckAt"); // the question number after "Далее" again and again
        QTest::addColumn<QString>("shown"); // the question text then on screen
        QTest::newRow("gap after 2") << QList<int>{1, 2, 4} << QStringList{"0", "0", "1"} << "3"
                                     << "";
        QTest::newRow("stop_v empty on 2")
            << QList<int>{1, 2, 3} << QStringList{"0", "", "1"} << "2"
            << "Вопрос номер 2?";
        QTest::newRow("stop_v word on 1")
            << QList<int>{1, 2, 3} << QStringList{"нет", "0", "1"} << "1"
            << "Вопрос номер 1?";
    }
    void walkStops()
    {
        QFETCH(QList<int>, ids);
        QFETCH(QStringList, stops);
        QFETCH(QString, stuckAt);
        QFETCH(QString, shown);
        WorkDir dir;
        dir.write(QStringLiteral("test.dat"), "1");
        QList<Question> questions = numberedQuestions(ids.size());
        // The text is rebuilt from the id as well, so the question on screen can be told by its
        // number even where the ids have a gap.
        for (int i = 0; i < ids.size(); ++i) {
            questions[i].id = ids[i];
            questions[i].text = QStringLiteral("Вопрос номер %1?").arg(ids[i]);
            questions[i].last = stops[i];
        }
        writeTest(dir.path(), QStringLiteral("Т"), QString::number(ids.size()), questions);
        TForm1 form;
        form.show();
        const StudentControls ui(&form);
        QTest::mouseClick(ui.Button4, Qt::LeftButton);
        // Six presses are twice the number of records. If the walk could still get past the
        // sticking point, it would have done so by then.
        for (int press = 0; press < 6; ++press) {
            answer(form, 0);
        }
        QCOMPARE(form.walk().numberText(), stuckAt);
        QCOMPARE(ui.DBMemo1->Text(), shown);
        // Being stuck must not be taken for the end of the test: "Далее" stays and "Результат"
        // doesn't appear.
        QVERIFY(visible(ui.Button1));
        QVERIFY(!visible(ui.Button2));
        // Each press clears the choice even when the question doesn't change.
        QCOMPARE(form.walk().choiceText(), QStringLiteral("0"));
        QCOMPARE(m_recorder->messages, QStringList());
    }

    void duplicateNumbersShowTheFirst()
    {
        WorkDir dir;
        dir.write(QStringLiteral("test.dat"), "1");
        QList<Question> questions = numberedQuestions(3);
        // The copy goes in ahead of the original, so the records run 1, 2, 2, 3. The two lines
        // below change the first of the pair, giving it its own text and making its fourth answer
        // the right one.
        questions.insert(1, questions[1]);
        questions[1].text = QStringLiteral("Первый вопрос номер 2");
        questions[1].flags = QStringList{"0", "0", "0", "1"};
        writeTest(dir.path(), QStringLiteral("Т"), QStringLiteral("3"), questions);
        TForm1 form;
        form.show();
        const StudentControls ui(&form);
        QTest::mouseClick(ui.Button4, Qt::LeftButton);
        answer(form, 0);
        QCOMPARE(ui.DBMemo1->Text(), QStringLiteral("Первый вопрос номер 2"));
        // If the flags came from the second record with number 2, this choice would be wrong and
        // the result 2 of 3, grade 2. Reaching grade 5 also shows that the spare record isn't
        // asked.
        answer(form, 3); // correct on the first record with number 2
        QCOMPARE(ui.DBMemo1->Text(), QStringLiteral("Вопрос номер 3?"));
        answer(form, 0);
        QCOMPARE(ui.Panel4->caption(), QStringLiteral("Вы ответили на оценку - 5"));
    }

    // Every character exactly as typed, in the memos and to a screen reader; a question's
    // picture beside its text, the text keeping its place and giving up only the width the
    // picture takes; a picture that is missing leaves the screen exactly as laid out.
    void symbolsAndPictures()
    {
        WorkDir dir;
        dir.write(QStringLiteral("test.dat"), "1");
        // Most of these signs are absent from the Windows Cyrillic code page, so a conversion
        // through it anywhere between file and screen would lose them.
        const QString symbols = QStringLiteral("² ³ π α β ≤ ≥ √ ≈ ° № €");
        QList<Question> questions = numberedQuestions(3);
        questions[0].text = symbols;
        questions[0].answers[1] = QStringLiteral("α");
        questions[0].answers[2] = QStringLiteral("β");
        // The path is relative to the test's folder. Question 1 has no picture, question 2 has one
        // that exists, and question 3 names one that doesn't, so the walk passes through all three
        // cases.
        questions[1].extra = QStringLiteral("pictures/p.png");
        questions[2].extra = QStringLiteral("pictures/missing.png");
        writeTest(dir.path(), QStringLiteral("Знаки: м³"), QStringLiteral("3"), questions);
        // One flat colour makes the check below independent of scaling: wherever the middle of the
        // drawn picture falls, it must be this green.
        QImage image(400, 200, QImage::Format_RGB32);
        image.fill(QColor(0, 160, 0));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "PNG"));
        // The subfolder has to exist before the picture can be written into it.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("pictures")));
        dir.write(QStringLiteral("pictures/p.png"), png);

        TForm1 form;
        form.show();
        const StudentControls ui(&form);
        QCOMPARE(form.windowTitle(), QStringLiteral("Знаки: м³"));
        QTest::mouseClick(ui.Button4, Qt::LeftButton);
        // The memo's place with no picture beside it. Its last column is 8 + 639 - 1 = 646, which
        // is where the picture's right edge has to end.
        const QRect laidOut(8, 17, 639, 137);
        // The picture widget exists from the start and is just hidden while there is nothing to
        // show, so it can be looked up once before the walk.
        auto *picture = form.findChild<QWidget *>(QStringLiteral("questionPicture"));
        QVERIFY(picture);
        QCOMPARE(ui.DBMemo1->Text(), symbols);
        QCOMPARE(ui.DBMemo3->Text(), QStringLiteral("α"));
        QCOMPARE(ui.DBMemo4->Text(), QStringLiteral("β"));
        // Asks for the memo's text through the accessibility interface, the way a screen reader
        // does, because a control that draws its own text could show one thing and report another.
        QAccessibleInterface *text = QAccessible::queryAccessibleInterface(ui.DBMemo1);
        QVERIFY(text && text->textInterface());
        QCOMPARE(text->textInterface()->text(0, text->textInterface()->characterCount()), symbols);
        QVERIFY(!visible(picture));
        QCOMPARE(ui.DBMemo1->geometry(), laidOut);

        answer(form, 0);
        QVERIFY(visible(picture));
        const QRect memo = ui.DBMemo1->geometry();
        QCOMPARE(memo.topLeft(), laidOut.topLeft());
        QCOMPARE(memo.height(), laidOut.height());
        // The memo must give up some width but keep at least half, 319 of its 639 pixels, however
        // wide the picture is.
        QVERIFY(memo.width() < laidOut.width() && memo.width() >= laidOut.width() / 2);
        QCOMPARE(picture->geometry().top(), laidOut.top());
        QCOMPARE(picture->geometry().right(), laidOut.right());
        QVERIFY(picture->geometry().left() > memo.right());
        // Drawn whole: the middle of the picture is the picture's colour.
        const QImage shown = picture->grab().toImage();
        QCOMPARE(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)), QColor(0, 160, 0));
        // Rectangles can be compared only when both controls share a parent, so a control in
        // another container passes without being compared.
        for (QWidget *w : std::initializer_list<QWidget *>{ui.GroupBox1, ui.Button1, ui.Label1}) {
            QVERIFY(!picture->geometry().intersects(w->geometry())
                    || w->parent() != picture->parent());
        }

        // Moving from a question with a picture to one whose file is missing must give the memo
        // its full width back.
        answer(form, 0);
        QVERIFY(!visible(picture));
        QCOMPARE(ui.DBMemo1->geometry(), laidOut);
        QCOMPARE(m_recorder->messages, QStringList());
    }

    void retakeAsksTheSameQuestions()
    {
        TestDir dir;
        TForm1 form;
        form.show();
        const StudentControls ui(&form);
        QTest::mouseClick(ui.Button4, Qt::LeftButton);
        // Three wrong answers give 0 % and grade 2, so the 5 at the end can't be left over from
        // the first round.
        for (int q = 0; q < 3; ++q) {
            answer(form, 1);
        }
        QCOMPARE(ui.Panel4->caption(), QStringLiteral("Вы ответили на оценку - 2"));
        // The files change meanwhile; a retake does not reload them.
        writeTest(dir.path(), QStringLiteral("Другой"), QStringLiteral("1"), numberedQuestions(1));

        QTest::mouseClick(ui.Button5, Qt::LeftButton);
        QVERIFY(visible(ui.Panel5));
        QVERIFY(!visible(ui.Panel3));
        QVERIFY(!visible(ui.Panel4));
        for (QWidget *button : {ui.Button1, ui.Button2, ui.Button3, ui.Button5}) {
            QVERIFY(!visible(button));
        }
        // The count has to return to "0" too, or the second round would add to the first.
        const QStringList fresh{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0")};
        QCOMPARE(walkState(form), fresh);
        QCOMPARE(hiddenState(form), fresh);
        QTest::mouseClick(ui.Button4, Qt::LeftButton);
        QVERIFY(visible(ui.Button1));
        QVERIFY(!ui.RadioButton1->isChecked());
        for (int q = 1; q <= 3; ++q) {
            // The file on disk now holds a single question under another topic, so getting through
            // three with the old texts shows that the retake works from the tables in memory.
            QCOMPARE(ui.DBMemo1->Text(), QStringLiteral("Вопрос номер %1?").arg(q));
            answer(form, 0);
        }
        QCOMPARE(ui.Panel4->caption(), QStringLiteral("Вы ответили на оценку - 5"));
        QCOMPARE(m_recorder->messages, QStringList());
    }

    // A question count that can't divide: the error, the question screen hidden, no result
    // screen, "Результат" still on screen.
    void questionCountUnusable_data()
    {
        // The declared count comes from the header as text and is the divisor of the grade, so "0"
        // and an empty value both leave nothing to divide by.
        QTest::addColumn<QString>("count");
        QTest::newRow("0") << "0";
        QTest::newRow("empty") << "";
    }
    void questionCountUnusable()
    {
        QFETCH(QString, count);
        WorkDir dir;
        dir.write(QStringLiteral("test.dat"), "1");
        writeTest(dir.path(), QStringLiteral("Т"), count, numberedQuestions(2));
        TForm1 form;
        form.show();
        const StudentControls ui(&form);
        QTest::mouseClick(ui.Button4, Qt::LeftButton);
        // This press is on "Далее" and the next on "Результат", where the division fails.
        answer(form, 0);
        answer(form, 0);
        QCOMPARE(m_recorder->messages.size(), 1);
        QVERIFY(!visible(ui.Panel3));
        QVERIFY(!visible(ui.Panel4));
        QVERIFY(visible(ui.Button2));
        QVERIFY(!visible(ui.Button5));
        // Both answers are counted although no grade could be worked out, so the last one was
        // added before the division was tried.
        QCOMPARE(form.walk().countText(), QStringLiteral("2"));
        m_recorder->messages.clear();
    }

    void keyboardOnlyWalk()
    {
        TestDir dir;
        TForm1 form;
        QVERIFY(showActive(&form));
        const StudentControls ui(&form);
        // Presses Tab until the target has the focus. The limit of 20 makes a control that can't
        // be reached fail the test instead of looping for ever; with nothing focused yet, the key
        // goes to the form.
        const auto tabTo = [&](QWidget *target) {
            for (int i = 0; i < 20 && QApplication::focusWidget() != target; ++i) {
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                            : static_cast<QWidget *>(&form),
                                Qt::Key_Tab);
            }
            return QApplication::focusWidget() == target;
        };
        // Tab into the answers (Qt enters the group at its last focused button), then arrows to
        // the first answer and Space to choose it.
        const auto chooseFirst = [&] {
            for (int i = 0; i < 20 && !qobject_cast<QRadioButton *>(QApplication::focusWidget());
                 ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            // The buttons stand in more than one direction from the first answer, so Up and Left
            // are both tried and either is skipped once the first has the focus. An arrow may
            // already choose a button as it lands; the Space afterwards makes sure.
            for (Qt::Key key : {Qt::Key_Up, Qt::Key_Left}) {
                if (QApplication::focusWidget() != ui.RadioButton1) {
                    QTest::keyClick(QApplication::focusWidget(), key);
                }
            }
            if (QApplication::focusWidget() != ui.RadioButton1) {
                return false;
            }
            QTest::keyClick(ui.RadioButton1, Qt::Key_Space);
            return ui.RadioButton1->isChecked();
        };
        QVERIFY(tabTo(ui.Button4));
        QTest::keyClick(ui.Button4, Qt::Key_Space);
        QVERIFY(visible(ui.Panel3));
        // Question 1: Space on the first answer, Enter on "Далее"; question 2: Space, then an
        // arrow moves the choice to a wrong answer; question 3: Space, Enter on "Результат".
        QVERIFY(chooseFirst());
        // "1" in the choice means that the chosen answer is a right one, not that it is the first.
        QCOMPARE(form.walk().choiceText(), QStringLiteral("1"));
        QVERIFY(tabTo(ui.Button1));
        QTest::keyClick(ui.Button1, Qt::Key_Return);
        QCOMPARE(walkState(form), (QStringList{"2", "0", "1"}));
        QCOMPARE(hiddenState(form), walkState(form));

        QVERIFY(chooseFirst());
        // Within the group an arrow key moves the choice along with the focus, so this alone turns
        // the right answer into a wrong one and the choice falls back to "0".
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right); // to a wrong answer
        QVERIFY(!ui.RadioButton1->isChecked());
        QCOMPARE(form.walk().choiceText(), QStringLiteral("0"));
        QVERIFY(tabTo(ui.Button1));
        QTest::keyClick(ui.Button1, Qt::Key_Space);
        QCOMPARE(form.walk().numberText(), QStringLiteral("3"));
        QVERIFY(visible(ui.Button2));

        QVERIFY(chooseFirst());
        QVERIFY(tabTo(ui.Button2));
        QTest::keyClick(ui.Button2, Qt::Key_Return);
        // 2 of 3: 66.7 %
        QCOMPARE(ui.Panel4->caption(), QStringLiteral("Вы ответили на оценку - 2"));
        QVERIFY(tabTo(ui.Button5));
        QTest::keyClick(ui.Button5, Qt::Key_Return);
        QVERIFY(visible(ui.Panel5));
        QCOMPARE(m_recorder->messages, QStringList());
    }

    // The colours of the question screen as drawn: the first answer's radio button on its own
    // medium grey, the group box filled with the screen's grey, not a shade darker, and its
    // caption standing on the frame's top line.
    void questionScreenColours()
    {
        TestDir dir;
        TForm1 form;
        QVERIFY(showExposed(&form));
        const StudentControls ui(&form);
        QTest::mouseClick(ui.Button4, Qt::LeftButton);
        const QImage shot = form.grab().toImage();
        const QColor grey(160, 160, 164);
        for (QWidget *radio : {ui.RadioButton1, ui.RadioButton2, ui.RadioButton3, ui.RadioButton4}) {
            // The most common colour is taken because the caption and the round mark cover part of
            // each button, and a fixed point might land on them.
            QCOMPARE(dominant(shot, inWindow(radio)), grey);
        }
        const QRect group = inWindow(ui.GroupBox1);
        QCOMPARE(QColor(shot.pixel(group.topLeft() + QPoint(630, 100))), grey); // beside the answers
        QCOMPARE(QColor(shot.pixel(group.topLeft() + QPoint(20, 305))), grey);  // below them

        // The frame: shadow and highlight lines half a caption down; the caption on a patch of
        // grey across the top line, its letters above and below it.
        const QFontMetrics metrics(ui.GroupBox1->font());
        // The line runs through the middle of the caption's height: a font 20 pixels high puts the
        // shadow at row 9 and the highlight at row 10.
        const int top = metrics.height() / 2 - 1;
        const QPoint origin = group.topLeft();
        // Column 3 is left of the caption, which starts at column 8, so the frame must be visible
        // there.
        QCOMPARE(QColor(shot.pixel(origin + QPoint(3, top))), SysColors::BtnShadow);
        QCOMPARE(QColor(shot.pixel(origin + QPoint(3, top + 1))), SysColors::BtnHighlight);
        QCOMPARE(QColor(shot.pixel(origin + QPoint(0, 200))), SysColors::BtnShadow);
        // The column just past the caption, from its starting column and the measured width of its
        // text. A few pixels further on the frame must have begun again.
        const int captionEnd = 8 + metrics.horizontalAdvance(ui.GroupBox1->title());
        QCOMPARE(QColor(shot.pixel(origin + QPoint(captionEnd + 4, top))), SysColors::BtnShadow);
        int above = 0;
        int below = 0;
        // In each column under the caption the frame's line must be interrupted, and dark pixels
        // are counted on either side of that row. The screen's grey comes to about 160 in qGray,
        // so a limit of 80 picks out the letters without the background.
        for (int x = 8; x < captionEnd; ++x) {
            QVERIFY2(QColor(shot.pixel(origin + QPoint(x, top))) != SysColors::BtnShadow,
                     qPrintable(QStringLiteral("frame under the caption at x %1").arg(x)));
            for (int y = 0; y < metrics.height(); ++y) {
                if (qGray(shot.pixel(origin + QPoint(x, y))) < 80) {
                    (y < top ? above : below)++;
                }
            }
        }
        // More than 20 dark pixels on each side mean that the letters really straddle the line; a
        // caption wholly above or below it would leave one count near zero.
        QVERIFY2(above > 20 && below > 20,
                 qPrintable(QStringLiteral("%1 %2").arg(above).arg(below)));
        QCOMPARE(m_recorder->messages, QStringList());
    }

    // The title is checked on the widget and on its native window, since the second is what the
    // desktop receives. The native window has to exist for that, so the form is shown first.
    void emptyTopicEmptyCaption()
    {
        TestDir dir({.topic = QString()});
        TForm1 form;
        QVERIFY(showExposed(&form));
        QCOMPARE(form.windowTitle(), QString());
        QCOMPARE(form.windowHandle()->title(), QString());
        QCOMPARE(m_recorder->messages, QStringList());
    }

    // A freshly shown window has "Начать тестирование" focused: Enter starts the test. A second
    // Enter lands on the first answer and can't leave the question unanswered.
    void enterStartsTheTest()
    {
        TestDir dir;
        TForm1 form;
        QVERIFY(showActive(&form));
        const StudentControls ui(&form);
        QCOMPARE(focused(), ui.Button4);
        // The key goes to the window, not to a chosen control, so Qt delivers it to whatever has
        // the focus. Sending it to the button directly would pass even with the focus somewhere
        // else.
        QTest::keyClick(form.windowHandle(), Qt::Key_Return);
        QVERIFY(visible(ui.Panel3));
        QCOMPARE(focused(), ui.RadioButton1);
        // A radio button doesn't act on Enter, so the number stays at 1; the Space after it is
        // what chooses the answer.
        QTest::keyClick(form.windowHandle(), Qt::Key_Return);
        QCOMPARE(form.walk().numberText(), QStringLiteral("1"));
        QVERIFY(visible(ui.Panel3));
        QTest::keyClick(form.windowHandle(), Qt::Key_Space);
        QVERIFY(ui.RadioButton1->isChecked());
        QCOMPARE(m_recorder->messages, QStringList());
    }

    // Every screen change leaves the focus on the new screen's first control, never on a hidden
    // one: each question's first answer, "Пройти тест повторно", "Начать тестирование"; where
    // "Результат" fails, on "Результат".
    void focusFollowsTheScreens_data()
    {
        QTest::addColumn<QString>("count"); // the declared number of questions
        QTest::newRow("a test") << "2";
        QTest::newRow("a count that can't divide") << "0";
    }
    void focusFollowsTheScreens()
    {
        QFETCH(QString, count);
        WorkDir dir;
        dir.write(QStringLiteral("test.dat"), "1");
        // Two questions are enough to go through "Далее" once and "Результат" once; the count
        // column changes the divisor, not the number of records.
        writeTest(dir.path(), QStringLiteral("Т"), count, numberedQuestions(2));
        TForm1 form;
        QVERIFY(showActive(&form));
        const StudentControls ui(&form);
        QCOMPARE(focused(), ui.Button4);
        QTest::mouseClick(ui.Button4, Qt::LeftButton);
        QCOMPARE(focused(), ui.RadioButton1);
        // The second answer is chosen on purpose: the next question must put the focus back on the
        // first one instead of leaving it where the last click was.
        QTest::mouseClick(ui.RadioButton2, Qt::LeftButton);
        QTest::mouseClick(ui.Button1, Qt::LeftButton); // "Далее" to the last question
        QVERIFY(visible(ui.Button2));
        QCOMPARE(focused(), ui.RadioButton1);
        QTest::keyClick(focused(), Qt::Key_Space);
        QTest::mouseClick(ui.Button2, Qt::LeftButton); // "Результат"
        // With a count of 0 there is no result screen, so the rest of the test doesn't apply. The
        // error has been reported once and "Результат" keeps the focus, ready for another press.
        if (count == QLatin1String("0")) {
            QCOMPARE(m_recorder->messages.size(), 1);
            QCOMPARE(focused(), ui.Button2);
            m_recorder->messages.clear();
            return;
        }
        QVERIFY(visible(ui.Panel4));
        QCOMPARE(focused(), ui.Button5);
        QTest::keyClick(focused(), Qt::Key_Return); // "Пройти тест повторно"
        QVERIFY(visible(ui.Panel5));
        QCOMPARE(focused(), ui.Button4);
        QCOMPARE(m_recorder->messages, QStringList());
    }

    // The focus mark, measured in a grab: on all four sides of the focused control, at least
    // 3 : 1 against what surrounds it, on the blue strip's buttons, the radio buttons and the
    // read-only memos alike.
    void focusMarkContrast_data()
    {
        QTest::addColumn<QString>("control");
        // The screens come in this order, so a value of 1 or more means the test has to be
        // started, and 2 means it must be finished as well.
        QTest::addColumn<int>("screen"); // 0 start, 1 question, 2 result
        QTest::newRow("Начать тестирование") << "Button4" << 0;
        QTest::newRow("first answer") << "RadioButton1" << 1;
        QTest::newRow("fourth answer") << "RadioButton4" << 1;
        QTest::newRow("question memo") << "DBMemo1" << 1;
        QTest::newRow("answer memo") << "DBMemo2" << 1;
        QTest::newRow("Далее on the strip") << "Button1" << 1;
        QTest::newRow("Пройти тест повторно on the strip") << "Button5" << 2;
    }
    void focusMarkContrast()
    {
        QFETCH(QString, control);
        QFETCH(int, screen);
        // With a single question the result screen is two answers away.
        TestDir dir({.questions = 1});
        TForm1 form;
        QVERIFY(showActive(&form));
        const StudentControls ui(&form);
        if (screen >= 1) {
            QTest::mouseClick(ui.Button4, Qt::LeftButton);
        }
        if (screen == 2) {
            answer(form, 0); // "Далее" on the only question gives way to "Результат"
            answer(form, 0);
            QVERIFY(visible(ui.Panel4));
        }
        auto *target = form.findChild<QWidget *>(control);
        QVERIFY(target);
        // Read-only memos keep their tab stops; reach every control as the keyboard does: Tab,
        // and the arrows within the answers.
        for (int i = 0; i < 30 && focused() != target; ++i) {
            // Tab enters the answers at one button and then leaves the group, so the fourth answer
            // can't be reached by Tab alone. Once the focus is on any answer and the target is one
            // too, Right is pressed instead.
            const bool inGroup = qobject_cast<QRadioButton *>(target)
                                 && qobject_cast<QRadioButton *>(focused());
            QTest::keyClick(form.windowHandle(), inGroup ? Qt::Key_Right : Qt::Key_Tab);
        }
        // The loop also ends after 30 keys, so reaching the target has to be confirmed before
        // anything is measured.
        QCOMPARE(focused(), target);
        const QImage shot = form.grab().toImage();
        const QRect r = inWindow(target);
        const int w = FocusMark::Width;
        const QPoint centre = r.center();
        struct Side
        {
            QPoint mark;
            QPoint around;
        };
        // For each side, a point in the mark right next to the control and one just beyond the
        // mark. If the width were 2 and the left edge at 100, the mark would fill columns 99 and
        // 98, and the two points would be 99 and 97.
        const Side sides[] = {
            {{r.left() - 1, centre.y()}, {r.left() - w - 1, centre.y()}},
            {{r.right() + 1, centre.y()}, {r.right() + w + 1, centre.y()}},
            {{centre.x(), r.top() - 1}, {centre.x(), r.top() - w - 1}},
            {{centre.x(), r.bottom() + 1}, {centre.x(), r.bottom() + w + 1}},
        };
        for (const Side &side : sides) {
            const QColor mark(shot.pixel(side.mark));
            const QColor around(shot.pixel(side.around));
            QVERIFY2(contrast(mark, around) >= 3.0,
                     qPrintable(QStringLiteral("%1 against %2 at %3,%4: %5 : 1")
                                    .arg(mark.name(), around.name())
                                    .arg(side.mark.x())
                                    .arg(side.mark.y())
                                    .arg(contrast(mark, around))));
        }
        QCOMPARE(m_recorder->messages, QStringList());
    }

private:
    // Shared by the tests that break a table, which must do so before calling it. It expects
    // exactly one error containing the given text, a window that still works, and both files
    // unchanged.
    void checkUnopenedTest(const WorkDir &dir, const QString &mentioned)
    {
        // Both files are read before the form is built, broken or missing as they may be, to be
        // compared with what is there after it has closed.
        const QByteArray header = dir.read(TestFolder::HeaderFile);
        const QByteArray questions = dir.read(TestFolder::QuestionFile);
        {
            // The form is destroyed at the end of this block, ahead of the comparison, so anything
            // it wrote while closing would show as a difference.
            TForm1 form;
            QCOMPARE(m_recorder->messages.size(), 1);
            QVERIFY2(m_recorder->messages[0].contains(mentioned),
                     qPrintable(m_recorder->messages[0]));
            QCOMPARE(form.windowTitle(), QStringLiteral("Тесты"));
            form.show();
            const StudentControls ui(&form);
            QVERIFY(visible(ui.Panel5));
            QVERIFY(!visible(ui.Button1));
            // Still usable: the question screen is empty and "Далее" only clears the choice.
            QTest::mouseClick(ui.Button4, Qt::LeftButton);
            QVERIFY(visible(ui.Panel3));
            answer(form, 0);
            QCOMPARE(form.walk().numberText(), QStringLiteral("1"));
            QCOMPARE(ui.DBMemo2->Text(), QString());
            // Starting the walk and pressing "Далее" without any tables must not add a second
            // error to the first.
            QCOMPARE(m_recorder->messages.size(), 1);
        }
        m_recorder->messages.clear();
        QCOMPARE(dir.read(TestFolder::HeaderFile), header);
        QCOMPARE(dir.read(TestFolder::QuestionFile), questions);
    }
};

// This form of main creates a QApplication, which widgets need. The moc file is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestTForm1)
#include "quiz/testfolder.h"
#include "tst_tform1.moc"
