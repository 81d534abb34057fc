// Every text the programs compose around a number or a name, against the Russian it must read
// as: the noun's form after a number, the case a phrase puts a noun in, the undo menu's
// "Отменить …". A wrong form reads as a machine's ("Отменить копия вопроса 3").

#include "quizfixtures.h"
#include "windowtest.h"

#include "quiz/exchange.h"
#include "quiz/testchecker.h"
#include "quiz/wording.h"
#include "tables/exception.h"
#include "widgets/messagebox.h"
#include "workbench/questionmodel.h"
#include "workbench/workbench.h"

#include <QAction>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTest>
#include <QUndoStack>

#include <functional>

namespace {

// Checks the composed Russian phrases along two paths. One table-driven test collects strings from
// the counting helper and the test checker, each paired with the exact text expected, and then
// compares them row by row. The helpers in the unnamed namespace build small tests in memory for
// it, run the checker and pick one message by its opening words. The other test drives a real
// workbench window by keys and reads the undo and redo actions after each edit; its steps build on
// one another, so their order and the focus they leave behind matter.
QStringList messages(const TestChecker::Test &test)
{
    QStringList texts;
    for (const TestChecker::Finding &finding : TestChecker::check(test).findings) {
        texts.append(finding.message);
    }
    return texts;
}

// `count` questions, every one numbered `number` (0: numbered 1..count), the last flagged last.
TestChecker::Test questions(int count, int number = 0)
{
    TestChecker::Test test;
    // One header record that agrees with the number of questions. Rows that need a slip in the
    // header add further records themselves.
    test.headerCounts = {QString::number(count)};
    test.marker = QStringLiteral("1");
    for (int i = 0; i < count; ++i) {
        // Two filled answers and two empty ones, with the first flagged right. A non-zero `number`
        // gives every question the same number, so questions(2, 1) yields records 1 and 2 both
        // numbered 1.
        test.questions.append(
            {QString::number(number ? number : i + 1),
             QStringLiteral("Вопрос?"),
             {QStringLiteral("да"), QStringLiteral("нет"), {}, {}},
             {QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")},
             i + 1 == count ? QStringLiteral("1") : QStringLiteral("0"),
             {}});
    }
    return test;
}

// The one message of `test` that starts with `start`.
QString messageStarting(const TestChecker::Test &test, const QString &start)
{
    // The first match wins, so where several messages share an opening the result depends on the
    // checker's order: the rows starting with "При" expect the one about grade 4.
    for (const QString &message : messages(test)) {
        if (message.startsWith(start)) {
            return message;
        }
    }
    // A miss comes back as readable text, so the failed comparison shows which opening was sought
    // instead of an empty string.
    return QStringLiteral("(none starts with «%1»)").arg(start);
}

} // namespace

class TestWording : public WindowTest
{
    Q_OBJECT

public:
    TestWording()
        : WindowTest({.ownSettings = true}) // the workbench's recent tests
    {}

private slots:
    // Qt Test calls this before composed() to fill its table. The texts under test are already
    // composed here; composed() only compares them.
    void composed_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        // The three forms go in the order used after 1, after 2 to 4, and after 5 and more.
        const auto questionsCounted = [](int n) {
            return Wording::counted(n,
                                    QStringLiteral("вопрос"),
                                    QStringLiteral("вопроса"),
                                    QStringLiteral("вопросов"));
        };
        // The last digit picks the form unless the last two digits are 11 to 14: 21 reads like 1
        // and 22 like 2, but 11, 12, 14, 111 and 112 all take "вопросов", as do 0 and 1000.
        const std::pair<int, const char *> forms[] = {{0, "0 вопросов"},
                                                      {1, "1 вопрос"},
                                                      {2, "2 вопроса"},
                                                      {4, "4 вопроса"},
                                                      {5, "5 вопросов"},
                                                      {11, "11 вопросов"},
                                                      {12, "12 вопросов"},
                                                      {14, "14 вопросов"},
                                                      {21, "21 вопрос"},
                                                      {22, "22 вопроса"},
                                                      {25, "25 вопросов"},
                                                      {101, "101 вопрос"},
                                                      {111, "111 вопросов"},
                                                      {112, "112 вопросов"},
                                                      {1000, "1000 вопросов"}};
        for (const auto &[n, text] : forms) {
            QTest::addRow("after %d", n) << questionsCounted(n) << QString::fromUtf8(text);
        }

        // The checker's messages.
        for (const auto &[n, text] :
             std::initializer_list<std::pair<int, const char *>>{{2, "2 записи"},
                                                                 {5, "5 записей"},
                                                                 {21, "21 запись"}}) {
            TestChecker::Test test = questions(3);
            // Starts at 1 because questions(3) already brings one header record: for n = 5 the
            // loop adds four.
            for (int i = 1; i < n; ++i) {
                test.headerCounts.append(QStringLiteral("3"));
            }
            QTest::addRow("header of %d records", n)
                << messageStarting(test, QStringLiteral("В таблице заголовка"))
                << QStringLiteral("В таблице заголовка %1, а нужна одна: ученик увидит тему и "
                                  "количество вопросов только из первой")
                       .arg(QString::fromUtf8(text));
        }
        // After "у" the noun is in the genitive, so 2 takes "вопросов" here, though a bare count
        // reads "2 вопроса".
        QTest::newRow("number on 2 questions")
            << messageStarting(questions(2, 1), QStringLiteral("Номер 1"))
            << QStringLiteral("Номер 1 стоит у 2 вопросов (записи 1, 2): ученик увидит только "
                              "первый");
        // Keeps the first six words, fields 0 to 5, which end at the noun; the list of 21 records
        // after it is left out of the comparison. In the genitive 21 takes the singular,
        // "вопроса".
        QTest::newRow("number on 21 questions")
            << messageStarting(questions(21, 1), QStringLiteral("Номер 1")).section(' ', 0, 5)
            << QStringLiteral("Номер 1 стоит у 21 вопроса");
        // "При" puts the noun in the prepositional case: "вопросе" after 1, "вопросах" after 5.
        QTest::newRow("grade out of reach, 1 question")
            << messageStarting(questions(1), QStringLiteral("При 1"))
            << QStringLiteral("При 1 вопросе оценку 4 получить нельзя");
        QTest::newRow("grade out of reach, 5 questions")
            << messageStarting(questions(5), QStringLiteral("При 5"))
            << QStringLiteral("При 5 вопросах оценку 4 получить нельзя");
        QTest::newRow("grades of 1 question")
            << TestChecker::gradeTableText(TestChecker::check(questions(1))).join(QLatin1Char('|'))
            << QStringLiteral("5: 1 верный|4: не получить|3: не получить|2: 0 верных");
    }
    void composed()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    // The undo menu's item after each edit, as the teacher reads it, and the redo one.
    void undoNames()
    {
        TestDir dir({.topic = QStringLiteral("Дроби"), .questions = 3});
        Workbench workbench;
        workbench.start(dir.path());
        // Keys go to the application's focus widget, which is null while no window of the program
        // is active.
        QVERIFY(showActive(&workbench));
        QuestionEditor &editor = *workbench.editor();
        auto *undo = workbench.findChild<QAction *>(QStringLiteral("undo"));
        auto *redo = workbench.findChild<QAction *>(QStringLiteral("redo"));
        // Both actions are looked up by object name, and a null one would be dereferenced below.
        QVERIFY(undo && redo);
        // The focus widget is looked up at every call, so each step types wherever the previous
        // one left the focus.
        const auto key = [](int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(k), modifiers);
        };
        const auto type = [](const QString &text) { typeText(QApplication::focusWidget(), text); };
        editor.list()->setFocus();
        // The numbers follow from three questions at the start. The first step adds question 2,
        // making four; Alt+Down moves it to place 3; the copy makes five; the last addition goes
        // to the end as question 6. Inserting or reordering a step changes the texts expected
        // after it.
        const std::pair<std::function<void()>, const char *> steps[] = {
            {[&] { key(Qt::Key_Return, Qt::ControlModifier); }, "Отменить добавление вопроса 2"},
            {[&] { type(QStringLiteral("Сколько?")); }, "Отменить изменение текста вопроса 2"},
            {[&] {
                 key(Qt::Key_Tab);
                 type(QStringLiteral("два"));
             },
             "Отменить изменение ответа 1 вопроса 2"},
            {[&] { key(Qt::Key_2, Qt::ControlModifier); },
             "Отменить выбор правильного ответа 2 в вопросе 2"},
            {[&] { key(Qt::Key_Down, Qt::AltModifier); },
             "Отменить перемещение вопроса 2 на место 3"},
            {[&] { key(Qt::Key_D, Qt::ControlModifier); }, "Отменить копирование вопроса 3"},
            {[&] { key(Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier); },
             "Отменить добавление вопроса 6"},
            {[&] {
                 editor.topicEdit()->setFocus();
                 type(QStringLiteral("!"));
             },
             "Отменить изменение темы"},
        };
        // QCOMPARE leaves the test at the first mismatch, so no later step runs on a state that
        // has gone astray.
        for (const auto &[step, expected] : steps) {
            step();
            QCOMPARE(undo->text(), QString::fromUtf8(expected));
        }
        editor.undoStack()->undo();
        QCOMPARE(redo->text(), QStringLiteral("Повторить изменение темы"));
        // Rows count from 0 and the texts from 1, so row 3 is question 4.
        editor.selectRow(3);
        // The answer is queued before the key press because Delete asks for confirmation before it
        // returns.
        MessageBox::setNextAnswer(QStringLiteral("Удалить"));
        // The focus was last put in the topic field, where Delete would edit the text; in the list
        // it removes the selected question.
        editor.list()->setFocus();
        key(Qt::Key_Delete);
        MessageBox::takeAsked();
        QCOMPARE(undo->text(), QStringLiteral("Отменить удаление вопроса 4"));
        editor.selectRow(0);
        // -1 stands for no answer and clears the right-answer mark, which has an undo text of its
        // own.
        editor.setCorrect(-1);
        QCOMPARE(undo->text(),
                 QStringLiteral("Отменить снятие отметки правильного ответа в вопросе 1"));
    }
};

QTEST_MAIN(TestWording)
#include "tst_wording.moc"
