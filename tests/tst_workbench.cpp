// The teacher's workbench and its question editor through real keys and clicks: a test made
// from nothing with the keyboard alone and walked by the student window, the list's edits with
// undo and redo, leaving a changed test, tests with slips opened and saved, the findings beside
// the questions on small screens, saving with errors, a failed save, import and export, Save As,
// back to the saved test, the preview, and running the student program.

#include "quizfixtures.h"
#include "windowtest.h"

#include "formcontrols.h"
#include "forms/questionpreview.h"
#include "forms/tform1.h"
#include "quiz/exchange.h"
#include "quiz/testdocument.h"
#include "quiz/testfolder.h"
#include "quiz/testoptions.h"
#include "tables/filesystem.h"
#include "tables/sharelock.h"
#include "tables/writefaults.h"
#include "widgets/application.h"
#include "widgets/messagebox.h"
#include "widgets/picturebox.h"
#include "workbench/questionmodel.h"
#include "workbench/startpage.h"
#include "workbench/workbench.h"
#include "workbench/workbenchprogram.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>

#include <cerrno>
#include <functional>
#include <memory>

namespace {

// Answers the next modal dialog (not a message box: those are answered through MessageBox) with
// `handler`, from inside the dialog's own event loop; after a few seconds without one it stops.
class ModalAnswer : public QObject
{
public:
    explicit ModalAnswer(std::function<void(QWidget *)> handler)
        : m_handler(std::move(handler))
    {
        m_clock.start();
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, &ModalAnswer::poll);
        m_timer.start();
    }

    bool answered = false;

private:
    void poll()
    {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            m_timer.stop();
            answered = true;
            m_handler(modal);
            return;
        }
        if (m_clock.elapsed() > 5000) {
            m_timer.stop();
        }
    }

    std::function<void(QWidget *)> m_handler;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

// Types the topic into the new-test dialog and presses Enter.
std::unique_ptr<ModalAnswer> typeTopic(const QString &topic)
{
    return std::make_unique<ModalAnswer>([topic](QWidget *modal) {
        auto *dialog = qobject_cast<QInputDialog *>(modal);
        QLineEdit *edit = dialog ? dialog->findChild<QLineEdit *>() : nullptr;
        if (!edit) {
            modal->close();
            return;
        }
        typeText(edit, topic);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

QStringList record(const QString &dir, int recNo)
{
    TClientDataSet table;
    TestTables::declareQuestionFields(table);
    table.setFileName(dir + QLatin1Char('/') + TestFolder::QuestionFile);
    table.Open();
    QStringList values;
    if (recNo > table.RecordCount()) {
        return values;
    }
    for (const QString &field : TestTables::questionFieldNames().mid(0, 11)) {
        values.append(table.fieldTextAt(recNo, field));
    }
    return values;
}

QStringList header(const QString &dir)
{
    TClientDataSet table;
    table.setFileName(dir + QLatin1Char('/') + TestFolder::HeaderFile);
    table.Open();
    return {QString::number(table.RecordCount()),
            table.fieldText(QStringLiteral("name_test")),
            table.fieldText(QStringLiteral("id"))};
}

QJsonArray dumpedFields(const QString &path)
{
    return QJsonDocument::fromJson(runTool({QStringLiteral("dump"), path}).out)
        .object()
        .value(QStringLiteral("fields"))
        .toArray();
}

} // namespace

class TestWorkbench : public WindowTest
{
    Q_OBJECT

public:
    TestWorkbench()
        : WindowTest({.ownSettings = true}) // the workbench's recent tests
    {}

private:
    int m_keys = 0; // key presses besides typed text

    // A workbench shown over a test of `count` numbered questions in its own folder.
    struct Bench
    {
        explicit Bench(int count = 3)
            : dir({.topic = QStringLiteral("Дроби"), .questions = count})
        {
            headerBytes = dir.read(TestFolder::HeaderFile);
            questionBytes = dir.read(TestFolder::QuestionFile);
            workbench.start(dir.path());
            shown = showActive(&workbench);
        }
        QuestionEditor &editor() { return *workbench.editor(); }
        bool unchanged()
        {
            return dir.read(TestFolder::HeaderFile) == headerBytes
                   && dir.read(TestFolder::QuestionFile) == questionBytes;
        }
        QStringList titles() { return listTitles(editor()); }

        TestDir dir;
        QByteArray headerBytes;
        QByteArray questionBytes;
        Workbench workbench;
        bool shown = false;
    };

    static QStringList listTitles(QuestionEditor &editor)
    {
        QStringList titles;
        for (const TestDocument::Question &q : editor.document().questions) {
            titles.append(q.title());
        }
        return titles;
    }

    // A key as the teacher presses it, on whatever has the focus; counted.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *target = QApplication::focusWidget();
        QVERIFY(target);
        QTest::keyClick(target, Qt::Key(key), modifiers);
        ++m_keys;
    }
    static void type(const QString &text)
    {
        QWidget *target = QApplication::focusWidget();
        QVERIFY(target);
        typeText(target, text);
    }

    // The test's files as the editor's reading of them.
    static TestDocument::Document onDisk(const QString &dir)
    {
        TClientDataSet header;
        TClientDataSet questions;
        TestTables::declareQuestionFields(questions);
        TestFolder(dir).open(header, questions);
        return TestDocument::read(header, questions);
    }

private slots:
    void initTestCase()
    {
        WindowTest::initTestCase();
        // The student program is found on PATH when it is not beside the running program.
        qputenv("PATH", OTSENKA_BINARY_DIR "/src:" + qgetenv("PATH"));
    }

    // From an empty folder to a test the student window grades, with the keyboard alone: five
    // questions of four, three and two answers, each added, typed and given its right answer
    // with fewer than 20 keys besides the texts; saved with Ctrl+S, the files as typed.
    void testFromNothing()
    {
        WorkDir dir;
        Workbench workbench;
        QVERIFY(showActive(&workbench));
        {
            MessageBox::setNextAnswer(QStringLiteral("Создать тест здесь"));
            const auto topic = typeTopic(QStringLiteral("Дроби"));
            workbench.start(dir.path());
            QVERIFY(topic->answered);
        }
        QVERIFY(workbench.hasTest());
        QCOMPARE(workbench.windowTitle(),
                 QStringLiteral("Otsenka — Дроби — %1").arg(QDir::toNativeSeparators(dir.path())));
        workbench.activateWindow(); // as the window manager gives it back after the dialog
        QVERIFY(QTest::qWaitForWindowActive(&workbench));
        QCOMPARE(QApplication::focusWidget(), workbench.editor()->list());

        struct Typed
        {
            QString text;
            QStringList answers;
            int correct;
        };
        const QList<Typed> typed{
            {QStringLiteral("Половина от 1?"), {"1/2", "1/3", "2", "0"}, 0},
            {QStringLiteral("Треть от 3?"), {"3", "1", "1/3"}, 1},
            {QStringLiteral("1/2 + 1/4?"), {"3/4", "2/6"}, 0},
            {QStringLiteral("Что больше:\n1/2 или 2/3?"), {"1/2", "2/3", "равны"}, 1},
            {QStringLiteral("2/4 — это…"), {"1/4", "1/2", "2", "4/2"}, 1},
        };
        m_keys = 0;
        for (const Typed &q : typed) {
            press(Qt::Key_Return, Qt::ControlModifier); // a new question after the last
            type(q.text);
            for (const QString &answer : q.answers) {
                press(Qt::Key_Tab);
                type(answer);
            }
            press(Qt::Key_1 + q.correct, Qt::ControlModifier);
        }
        QVERIFY2(m_keys < 20 * typed.size(), qPrintable(QString::number(m_keys)));
        qInfo("keys besides the typed texts: %d for %d questions", m_keys, int(typed.size()));
        QVERIFY(workbench.windowTitle().endsWith(QLatin1String(" *")));
        // Five questions can't give a 4; nothing else to say.
        for (const TestChecker::Finding &finding : workbench.editor()->result().findings) {
            QCOMPARE(finding.code, QStringLiteral("grade-unreachable"));
        }
        press(Qt::Key_S, Qt::ControlModifier);
        QVERIFY2(!workbench.windowTitle().endsWith(QLatin1String(" *")),
                 qPrintable(workbench.windowTitle()));

        QCOMPARE(header(dir.path()), (QStringList{"1", "Дроби", "5"}));
        for (int q = 0; q < typed.size(); ++q) {
            QStringList expected{QString::number(q + 1),
                                 QString(typed[q].text).replace("\n", "\r\n")};
            for (int a = 0; a < 4; ++a) {
                expected << typed[q].answers.value(a) << (a == typed[q].correct ? "1" : "0");
            }
            expected << (q == typed.size() - 1 ? "1" : "0");
            QCOMPARE(record(dir.path(), q + 1), expected);
        }
        QCOMPARE(dir.read(TestFolder::MarkerFile), QByteArray("1"));
        for (const QString &file : {TestFolder::HeaderFile, TestFolder::QuestionFile}) {
            QCOMPARE(dumpedFields(dir.file(file)),
                     dumpedFields(QStringLiteral(OTSENKA_SOURCE_DIR "/sample/") + file));
        }

        // The student window walks it: all right is a 5, two of five a 2.
        for (const auto &[choices, grade] :
             {std::pair{std::array{0, 1, 0, 1, 1}, 5}, std::pair{std::array{0, 1, 1, 0, 0}, 2}}) {
            TForm1 form;
            const StudentControls s(&form);
            form.show();
            QCOMPARE(form.windowTitle(), QStringLiteral("Дроби"));
            QTest::mouseClick(s.Button4, Qt::LeftButton);
            QRadioButton *radios[]
                = {s.RadioButton1, s.RadioButton2, s.RadioButton3, s.RadioButton4};
            for (int q = 0; q < 5; ++q) {
                QCOMPARE(s.DBMemo1->Text(), QString(typed[q].text).replace("\n", "\r\n"));
                QTest::mouseClick(radios[choices[std::size_t(q)]], Qt::LeftButton);
                QTest::mouseClick(q < 4 ? s.Button1 : s.Button2, Qt::LeftButton);
            }
            QCOMPARE(s.Panel4->caption(), QStringLiteral("Вы ответили на оценку - %1").arg(grade));
        }
    }

    // The list's edits by their shortcuts, each undone and redone; the saved files are what the
    // list shows.
    void listEditsUndoAndRedo()
    {
        Bench bench(3);
        QVERIFY(bench.shown);
        QuestionEditor &editor = bench.editor();
        const QStringList original = bench.titles();
        QListView *list = editor.list();
        QTest::mouseClick(list->viewport(),
                          Qt::LeftButton,
                          {},
                          list->visualRect(editor.model()->index(1)).center());
        QCOMPARE(editor.currentRow(), 1);

        // The state after each step, to be walked back and forth.
        QStringList steps{bench.titles().join('|')};
        const auto step = [&] { steps.append(bench.titles().join('|')); };
        // Added after the selected one, typed into.
        press(Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(editor.currentRow(), 2);
        QCOMPARE(QApplication::focusWidget(), editor.textEdit());
        step();
        type(QStringLiteral("Новый"));
        // Ctrl+Z in the text field is the window's undo, the same history as the list's.
        press(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(bench.titles().join('|'), steps.last());
        QCOMPARE(TDBMemo::plainText(editor.textEdit()), QString());
        press(Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(TDBMemo::plainText(editor.textEdit()), QStringLiteral("Новый"));
        step();
        press(Qt::Key_2, Qt::ControlModifier);
        step();
        // Moved up twice.
        press(Qt::Key_Up, Qt::AltModifier);
        step();
        press(Qt::Key_Up, Qt::AltModifier);
        step();
        QCOMPARE(editor.currentRow(), 0);
        QCOMPARE(bench.titles(),
                 (QStringList{"Новый", "Вопрос номер 1?", "Вопрос номер 2?", "Вопрос номер 3?"}));
        // Duplicated.
        press(Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(editor.currentRow(), 1);
        step();
        // Deleted, the confirmation naming it.
        MessageBox::setNextAnswer(QStringLiteral("Удалить"));
        press(Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(MessageBox::takeAsked(), QStringList{QStringLiteral("Удалить вопрос 2 «Новый»?")});
        step();
        QCOMPARE(bench.titles(),
                 (QStringList{"Новый", "Вопрос номер 1?", "Вопрос номер 2?", "Вопрос номер 3?"}));
        // Cancelled, nothing goes.
        MessageBox::setNextAnswer(QStringLiteral("Отмена"));
        press(Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
        MessageBox::takeAsked();
        QCOMPARE(bench.titles().join('|'), steps.last());

        // Each step back, to the test as opened, then each step forward again.
        QCOMPARE(steps.size(), 8);
        for (int i = int(steps.size()) - 2; i >= 0; --i) {
            press(Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(bench.titles().join('|'), steps[i]);
        }
        QCOMPARE(bench.titles(), original);
        QVERIFY(editor.undoStack()->isClean());
        QVERIFY(!bench.workbench.windowTitle().endsWith(QLatin1String(" *")));
        for (int i = 1; i < steps.size(); ++i) {
            press(Qt::Key_Y, Qt::ControlModifier);
            QCOMPARE(bench.titles().join('|'), steps[i]);
        }

        press(Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!bench.workbench.isModified());
        QCOMPARE(listTitles(editor), bench.titles());
        const TestDocument::Document saved = onDisk(bench.dir.path());
        QCOMPARE(saved.questions.size(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(saved.questions[i].title(), bench.titles()[i]);
            QCOMPARE(saved.questions[i].id, QString::number(i + 1));
            QCOMPARE(saved.questions[i].last, i == 3 ? QStringLiteral("1") : QStringLiteral("0"));
        }
        QCOMPARE(header(bench.dir.path()).at(2), QStringLiteral("4"));
        // Undo after saving still works, and is a change to save again.
        press(Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(bench.workbench.isModified());
    }

    // A question dropped on another place of the list moves there, one step to undo. (The drag
    // itself is the view's; this is what the drop hands over.)
    void dropMovesAQuestion()
    {
        Bench bench(4);
        QVERIFY(bench.shown);
        QuestionModel *model = bench.editor().model();
        std::unique_ptr<QMimeData> dragged(model->mimeData({model->index(0)}));
        // Dropped before the fourth: it lands third.
        QVERIFY(!model->dropMimeData(dragged.get(), Qt::MoveAction, 3, 0, {}));
        QCOMPARE(bench.titles(),
                 (QStringList{"Вопрос номер 2?",
                              "Вопрос номер 3?",
                              "Вопрос номер 1?",
                              "Вопрос номер 4?"}));
        QCOMPARE(bench.editor().currentRow(), 2);
        // Dropped past the end: last.
        std::unique_ptr<QMimeData> again(model->mimeData({model->index(0)}));
        model->dropMimeData(again.get(), Qt::MoveAction, -1, -1, {});
        QCOMPARE(bench.titles().last(), QStringLiteral("Вопрос номер 2?"));
        bench.editor().undoStack()->undo();
        bench.editor().undoStack()->undo();
        QCOMPARE(bench.titles(),
                 (QStringList{"Вопрос номер 1?",
                              "Вопрос номер 2?",
                              "Вопрос номер 3?",
                              "Вопрос номер 4?"}));
    }

    // Leaving a changed test asks; each answer does what it says.
    void closingAsks_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("written");
        QTest::newRow("save") << QStringLiteral("Сохранить") << true << true;
        QTest::newRow("don't save") << QStringLiteral("Не сохранять") << true << false;
        QTest::newRow("cancel") << QStringLiteral("Отмена") << false << false;
    }
    void closingAsks()
    {
        QFETCH(QString, answer);
        QFETCH(bool, closed);
        QFETCH(bool, written);
        Bench bench;
        QVERIFY(bench.shown);
        bench.editor().textEdit()->setFocus();
        QTest::keyClick(bench.editor().textEdit(), Qt::Key_End, Qt::ControlModifier);
        type(QStringLiteral(" Изменено"));
        MessageBox::setNextAnswer(answer);
        QCOMPARE(bench.workbench.close(), closed);
        QCOMPARE(MessageBox::takeAsked(),
                 QStringList{QStringLiteral("Сохранить изменения в тесте «Дроби»?")});
        QCOMPARE(bench.unchanged(), !written);
        if (written) {
            QCOMPARE(onDisk(bench.dir.path()).questions[0].text,
                     QStringLiteral("Вопрос номер 1? Изменено"));
        }
        QCOMPARE(bench.workbench.isModified(), !closed);
        if (closed) {
            QCOMPARE(bench.workbench.finish(), !written);
        }
    }

    // Tests made by hand with slips: opening shows what is wrong on the question concerned and
    // writes nothing; the first save says once what it renumbers, then the test is sound.
    void slipsShownThenMended_data()
    {
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QStringList>("lasts");
        QTest::addColumn<QString>("count");
        QTest::addColumn<int>("markedRow");
        QTest::newRow("gap") << QList<int>{1, 2, 4} << QStringList{"0", "0", "1"} << "3" << -1;
        QTest::newRow("duplicate") << QList<int>{1, 2, 2} << QStringList{"0", "0", "1"} << "3" << 2;
        QTest::newRow("early last")
            << QList<int>{1, 2, 3} << QStringList{"1", "0", "1"} << "3" << 0;
        QTest::newRow("count") << QList<int>{1, 2, 3} << QStringList{"0", "0", "1"} << "5" << -1;
    }
    void slipsShownThenMended()
    {
        QFETCH(QList<int>, ids);
        QFETCH(QStringList, lasts);
        QFETCH(QString, count);
        QFETCH(int, markedRow);
        WorkDir dir;
        QList<Question> questions = numberedQuestions(int(ids.size()));
        for (int i = 0; i < ids.size(); ++i) {
            questions[i].id = ids[i];
            questions[i].last = lasts[i];
        }
        writeTest(dir.path(), QStringLiteral("Дроби"), count, questions);
        dir.write(TestFolder::MarkerFile, "1");
        const QByteArray headerBytes = dir.read(TestFolder::HeaderFile);
        const QByteArray questionBytes = dir.read(TestFolder::QuestionFile);
        Workbench workbench;
        QVERIFY(workbench.openFolder(dir.path()));
        QuestionEditor &editor = *workbench.editor();
        QVERIFY(editor.findingsList()->count() >= 2);
        QVERIFY(
            editor.findingsList()->item(0)->text().startsWith(QStringLiteral("При сохранении")));
        if (markedRow >= 0) {
            QVERIFY2(!editor.model()->findings(markedRow).isEmpty(),
                     qPrintable(editor.findingsList()->item(1)->text()));
        }
        QVERIFY(!workbench.isModified());
        // Nothing written by opening, nor by closing unchanged.
        workbench.finish();
        QCOMPARE(dir.read(TestFolder::HeaderFile), headerBytes);
        QCOMPARE(dir.read(TestFolder::QuestionFile), questionBytes);

        QVERIFY(workbench.openFolder(dir.path()));
        MessageBox::setNextAnswer(QStringLiteral("Сохранить"));
        QVERIFY(workbench.save());
        const QStringList asked = MessageBox::takeAsked();
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].startsWith(QStringLiteral("При сохранении")), qPrintable(asked[0]));
        const TestDocument::Document saved = onDisk(dir.path());
        for (int i = 0; i < saved.questions.size(); ++i) {
            QCOMPARE(saved.questions[i].id, QString::number(i + 1));
            QCOMPARE(saved.questions[i].last,
                     i + 1 == saved.questions.size() ? QStringLiteral("1") : QStringLiteral("0"));
        }
        QCOMPARE(header(dir.path()).at(2), QString::number(ids.size()));
        for (const TestChecker::Finding &finding : editor.result().findings) {
            QCOMPARE(finding.code, QStringLiteral("grade-unreachable")); // 3 questions: no 4
        }
        QVERIFY(
            !editor.findingsList()->item(0)->text().startsWith(QStringLiteral("При сохранении")));
        // Said once: the next save asks nothing.
        editor.textEdit()->setFocus();
        typeText(editor.textEdit(), QStringLiteral("!"));
        QVERIFY(workbench.save());
        QCOMPARE(MessageBox::takeAsked(), QStringList());
    }

    // A question without a right answer is asked about before saving, like an error;
    // "Вернуться к тесту" writes nothing, "Сохранить всё равно" writes it.
    void saveWithErrorsAsks_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("written");
        QTest::newRow("back to the test") << QStringLiteral("Вернуться к тесту") << false;
        QTest::newRow("save anyway") << QStringLiteral("Сохранить всё равно") << true;
    }
    void saveWithErrorsAsks()
    {
        QFETCH(QString, answer);
        QFETCH(bool, written);
        Bench bench;
        QVERIFY(bench.shown);
        bench.editor().selectRow(1);
        // Question 2 gets a second right answer, then loses both: no right answer at all.
        bench.editor().setCorrect(3);
        bench.editor().model()->setFlags(1, {"0", "0", "0", "0"});
        MessageBox::setNextAnswer(answer);
        QCOMPARE(bench.workbench.save(), written);
        const QStringList asked = MessageBox::takeAsked();
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].contains(QStringLiteral("Вопрос 2")), qPrintable(asked[0]));
        QCOMPARE(bench.unchanged(), !written);
        QCOMPARE(bench.workbench.isModified(), !written);
        QVERIFY(bench.editor().findingsShown());
    }

    // A save that fails says why and offers what to do; back to editing keeps the edit and the
    // old files, and once the file can be written again, Ctrl+S writes the edit.
    void failedSaveKeepsEdits()
    {
        Bench bench;
        QVERIFY(bench.shown);
        QLineEdit *topic = bench.editor().topicEdit();
        topic->setFocus();
        topic->selectAll();
        typeText(topic, QStringLiteral("Дроби и доли"));
        const QString headerPath = bench.dir.file(TestFolder::HeaderFile);
        QVERIFY(QFile::setPermissions(headerPath, QFile::ReadOwner));
        // The folder and the marker readable by anyone, as a teacher's are.
        QFile::setPermissions(bench.dir.path(), QFileDevice::Permissions(0x7755));
        QFile::setPermissions(bench.dir.file(TestFolder::MarkerFile),
                              QFileDevice::Permissions(0x6644));
        QString text;
        {
            Unprivileged user;
            MessageBox::setNextAnswer(QStringLiteral("Вернуться к правке"));
            QVERIFY(!bench.workbench.save());
            const QStringList asked = MessageBox::takeAsked();
            QCOMPARE(asked.size(), 1);
            text = asked.first();
        }
        QVERIFY(QFile::setPermissions(headerPath, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY2(text.contains(TestFolder::HeaderFile), qPrintable(text));
        QVERIFY(bench.unchanged());
        QVERIFY(bench.workbench.isModified());
        QVERIFY(bench.workbench.windowTitle().endsWith(QLatin1String(" *")));
        QCOMPARE(bench.editor().topicEdit()->text(), QStringLiteral("Дроби и доли"));
        // More edits after the failure, then a save that works: all of it written.
        bench.editor().selectRow(2);
        QPlainTextEdit *edit = bench.editor().textEdit();
        edit->setFocus();
        edit->moveCursor(QTextCursor::End);
        typeText(edit, QStringLiteral("?"));
        QVERIFY(bench.workbench.save());
        QCOMPARE(header(bench.dir.path()), (QStringList{"1", "Дроби и доли", "3"}));
        QCOMPARE(onDisk(bench.dir.path()).questions[2].text, QStringLiteral("Вопрос номер 3??"));
        QVERIFY(!bench.workbench.isModified());
    }

    // Quitting when the test can't be written, and choosing to quit without saving, ends the
    // program with 1 and leaves the old files.
    void quitWithoutSavingExitsOne()
    {
        TestDir dir({.topic = QStringLiteral("Дроби")});
        const QByteArray before = dir.read(TestFolder::QuestionFile);
        QVERIFY(QFile::setPermissions(dir.file(TestFolder::QuestionFile), QFile::ReadOwner));
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(dir.file(TestFolder::QuestionFile),
                                  QFile::ReadOwner | QFile::WriteOwner);
        });
        bool typed = false;
        QTimer poll;
        std::optional<Unprivileged> user;
        connect(&poll, &QTimer::timeout, this, [&] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                auto *workbench = qobject_cast<Workbench *>(window);
                if (!workbench || !workbench->hasTest() || typed) {
                    continue;
                }
                typed = true;
                poll.stop();
                workbench->editor()->textEdit()->setFocus();
                typeText(workbench->editor()->textEdit(), QStringLiteral("!"));
                MessageBox::setNextAnswer(QStringLiteral("Сохранить"));
                MessageBox::setNextAnswer(QStringLiteral("Выйти без сохранения"));
                user.emplace();
                workbench->close();
            }
        });
        poll.start(5);
        QCOMPARE(WorkbenchProgram::run({QStringLiteral("otsenka-editor"), dir.path()}), 1);
        user.reset();
        QVERIFY(typed);
        QCOMPARE(MessageBox::pendingAnswers(), 0);
        MessageBox::takeAsked();
        QCOMPARE(dir.read(TestFolder::QuestionFile), before);
    }

    // F7 on a maximised window, on the screen the test is given (ctest runs it again on school
    // screens of 1366 x 768 and 1024 x 600, and on 1920 x 1080): the findings appear inside the window, which keeps
    // its size and state; F7 again changes nothing; a double click goes to the question.
    void findingsOnSmallScreens()
    {
        Bench bench(5);
        QVERIFY(bench.shown);
        Workbench &workbench = bench.workbench;
        const QRect screen = workbench.screen()->availableGeometry();
        workbench.showMaximized();
        QTRY_COMPARE(workbench.frameGeometry().size(), screen.size());
        const QSize size = workbench.size();
        QVERIFY(workbench.windowState() & Qt::WindowMaximized);
        bench.editor().selectRow(2);
        bench.editor().setCorrect(-1); // question 3: no right answer
        for (int i = 0; i < 2; ++i) {
            press(Qt::Key_F7);
            QApplication::processEvents();
            QCOMPARE(workbench.size(), size);
            QVERIFY(workbench.windowState() & Qt::WindowMaximized);
        }
        QListWidget *list = workbench.findings();
        QVERIFY(list->isVisible());
        QCOMPARE(QApplication::focusWidget(), list);
        const QRect shown(list->mapTo(&workbench, QPoint(0, 0)), list->size());
        QVERIFY(QRect(QPoint(0, 0), size).contains(shown));
        QVERIFY(list->width() >= 150);
        // The question list and the findings take a fair share of a wide window: no finding
        // wraps into a column of lines.
        QVERIFY2(bench.editor().list()->width() >= size.width() / 6,
                 qPrintable(QString::number(bench.editor().list()->width())));
        QVERIFY2(list->width() >= size.width() / 6, qPrintable(QString::number(list->width())));
        const int line = list->fontMetrics().lineSpacing();
        for (int i = 0; i < list->count(); ++i) {
            QVERIFY2(list->visualItemRect(list->item(i)).height() <= 3 * line + 8,
                     qPrintable(list->item(i)->text()));
        }
        if (qEnvironmentVariableIsSet("OTSENKA_SCREENSHOTS")) {
            workbench.grab().save(QStringLiteral("%1/workbench-f7-%2x%3.png")
                                      .arg(qEnvironmentVariable("OTSENKA_SCREENSHOTS"))
                                      .arg(screen.width())
                                      .arg(screen.height()));
        }
        // The finding leads to its question.
        bench.editor().selectRow(0);
        QListWidgetItem *finding = nullptr;
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->text().contains(QStringLiteral("Вопрос 3"))) {
                finding = list->item(i);
            }
        }
        QVERIFY(finding);
        const QRect item = list->visualItemRect(finding);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, item.center());
        QCOMPARE(bench.editor().currentRow(), 2);
        QVERIFY(!bench.editor().model()->findings(2).isEmpty());
    }

    // A test without its marker (copied without test.dat): the findings say saving writes it,
    // Ctrl+S writes "1" without asking "save anyway" and says so, and F5 then shows question 1.
    // In a folder that can't be written, the save says why and nothing appears.
    void missingMarkerWrittenOnSave_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::newRow("writable") << true;
        QTest::newRow("read-only folder") << false;
    }
    void missingMarkerWrittenOnSave()
    {
        QFETCH(bool, writable);
        TestDir dir({.topic = QStringLiteral("Дроби"), .marker = QByteArray()});
        Workbench workbench;
        workbench.start(dir.path());
        QVERIFY(showActive(&workbench));
        press(Qt::Key_F7);
        const QString said = QStringLiteral("Сейчас в папке нет файла «test.dat»: сохранение "
                                            "запишет его со значением «1».");
        QVERIFY(!workbench.findings()->findItems(said, Qt::MatchExactly).isEmpty());
        // Not an error of the test as saved: nothing to confirm.
        QCOMPARE(workbench.editor()->result().errorCount(), 0);
        workbench.editor()->list()->setFocus();
        std::optional<Unprivileged> user;
        if (!writable) {
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
            user.emplace();
        }
        press(Qt::Key_S, Qt::ControlModifier);
        user.reset();
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(MessageBox::takeAsked(), QStringList());
        if (!writable) {
            QCOMPARE(m_recorder->messages.size(), 1);
            QVERIFY2(m_recorder->messages[0].contains(QStringLiteral("test.dat")),
                     qPrintable(m_recorder->messages[0]));
            m_recorder->messages.clear();
            QVERIFY(!QFileInfo::exists(dir.file(TestFolder::MarkerFile)));
            QVERIFY(!workbench.findings()->findItems(said, Qt::MatchExactly).isEmpty());
            return;
        }
        QCOMPARE(dir.read(TestFolder::MarkerFile), QByteArray("1"));
        const QString status = workbench.statusBar()->currentMessage();
        QVERIFY2(status.contains(QStringLiteral("«test.dat»"))
                     && status.contains(QStringLiteral("записан со значением «1»")),
                 qPrintable(status));
        QVERIFY(workbench.findings()->findItems(said, Qt::MatchExactly).isEmpty());

        // F5: the student program (here in this process) opens the test at its first question.
        QString shown;
        workbench.setLauncher([&](const QString &, const QString &folder) {
            QDir::setCurrent(folder);
            TForm1 form;
            form.show();
            QTest::mouseClick(StudentControls(&form).Button4, Qt::LeftButton);
            shown = StudentControls(&form).DBMemo1->Text();
            return true;
        });
        press(Qt::Key_F5);
        QCOMPARE(shown, QStringLiteral("Вопрос номер 1?"));
    }

    // Ctrl+D in the list, then Delete: the copy goes, after asking, and no letter of any text
    // is lost; Ctrl+D in a text field leaves the keys there.
    void duplicateThenDelete()
    {
        Bench bench(3);
        QVERIFY(bench.shown);
        QuestionEditor &editor = bench.editor();
        QListView *list = editor.list();
        QTest::mouseClick(list->viewport(),
                          Qt::LeftButton,
                          {},
                          list->visualRect(editor.model()->index(1)).center());
        QCOMPARE(QApplication::focusWidget(), list);
        press(Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(editor.currentRow(), 2);
        QCOMPARE(QApplication::focusWidget(), list);
        QCOMPARE(bench.titles(),
                 (QStringList{"Вопрос номер 1?",
                              "Вопрос номер 2?",
                              "Вопрос номер 2?",
                              "Вопрос номер 3?"}));
        MessageBox::setNextAnswer(QStringLiteral("Удалить"));
        press(Qt::Key_Delete);
        QCOMPARE(MessageBox::takeAsked(),
                 QStringList{QStringLiteral("Удалить вопрос 3 «Вопрос номер 2?»?")});
        QCOMPARE(bench.titles(),
                 (QStringList{"Вопрос номер 1?", "Вопрос номер 2?", "Вопрос номер 3?"}));
        QCOMPARE(QApplication::focusWidget(), list);

        // From the question's text the focus stays in the text: Delete edits it, as there.
        editor.selectRow(0);
        editor.textEdit()->setFocus();
        QTest::keyClick(editor.textEdit(), Qt::Key_End, Qt::ControlModifier);
        press(Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(editor.currentRow(), 1);
        QCOMPARE(QApplication::focusWidget(), editor.textEdit());
        press(Qt::Key_Backspace);
        QCOMPARE(bench.titles(),
                 (QStringList{"Вопрос номер 1?",
                              "Вопрос номер 1",
                              "Вопрос номер 2?",
                              "Вопрос номер 3?"}));
    }

    // An old test whose question has two answers flagged right shows both ticked, the finding
    // beside them; choosing one (Ctrl+3) leaves it the only one, and the finding goes.
    void severalRightAnswersShownAsTheyAre()
    {
        WorkDir dir;
        QList<Question> questions = numberedQuestions(3);
        questions[1].flags = QStringList{"0", "1", "1", "0"};
        writeTest(dir.path(), QStringLiteral("Дроби"), QStringLiteral("3"), questions);
        dir.write(TestFolder::MarkerFile, "1");
        Workbench workbench;
        workbench.start(dir.path());
        QVERIFY(showActive(&workbench));
        QuestionEditor &editor = *workbench.editor();
        editor.list()->setFocus();
        QVERIFY(!editor.notesLabel()->isVisible());
        press(Qt::Key_Down);
        QCOMPARE(editor.currentRow(), 1);
        for (int a = 0; a < 4; ++a) {
            QCOMPARE(editor.correctButton(a)->isChecked(), a == 1 || a == 2);
        }
        QVERIFY(editor.notesLabel()->isVisible());
        QCOMPARE(editor.notesLabel()->text(),
                 QStringLiteral("Вопрос 2: правильными отмечены несколько ответов (2, 3)"));
        press(Qt::Key_3, Qt::ControlModifier);
        for (int a = 0; a < 4; ++a) {
            QCOMPARE(editor.correctButton(a)->isChecked(), a == 2);
        }
        QVERIFY(!editor.notesLabel()->isVisible());
        QCOMPARE(editor.document().questions[1].flags, (QStringList{"0", "0", "1", "0"}));
    }

    // Ctrl+N, then a new folder's name typed into the folder dialog's field and Enter: the
    // folder is made and the test created in it, the topic dialog naming the folder.
    void typedNewFolder()
    {
        WorkDir dir;
        StartPage::setLastFolder(dir.path());
        Workbench workbench;
        QVERIFY(showActive(&workbench));
        const QString folder = dir.path() + QStringLiteral("/7Б дроби");
        QString topicLabel;
        std::unique_ptr<ModalAnswer> topic;
        const auto chooser = std::make_unique<ModalAnswer>([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            auto *edit = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))
                                : nullptr;
            if (!edit) {
                modal->close();
                return;
            }
            QCOMPARE(QDir(dialog->directory()).absolutePath(), dir.path());
            edit->setFocus();
            typeText(edit, QStringLiteral("7Б дроби"));
            topic = std::make_unique<ModalAnswer>([&](QWidget *next) {
                auto *input = qobject_cast<QInputDialog *>(next);
                topicLabel = input ? input->labelText() : QString();
                QLineEdit *line = next->findChild<QLineEdit *>();
                if (!input || !line) {
                    next->close();
                    return;
                }
                typeText(line, QStringLiteral("Дроби"));
                QTest::keyClick(line, Qt::Key_Return);
            });
            QTest::keyClick(edit, Qt::Key_Return);
        });
        press(Qt::Key_N, Qt::ControlModifier);
        QVERIFY(chooser->answered);
        QVERIFY(topic && topic->answered);
        QVERIFY2(topicLabel.contains(QDir::toNativeSeparators(folder)), qPrintable(topicLabel));
        QVERIFY(workbench.hasTest());
        QCOMPARE(workbench.folder(), folder);
        QCOMPARE(header(folder), (QStringList{"1", "Дроби", "0"}));
        QCOMPARE(fileBytes(folder + QStringLiteral("/test.dat")), QByteArray("1"));
    }

    // The first start, as the desktop's menu starts it, on the screen the test is given (ctest
    // runs it on 1024 × 600 and 1366 × 768): the window with a window manager's frame around it
    // lies within the screen's free area.
    void firstStartFitsTheScreen()
    {
        QRect frame;
        QRect free;
        QSize size;
        QTimer::singleShot(0, this, [&] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (auto *workbench = qobject_cast<Workbench *>(window)) {
                    QTest::qWait(50);
                    free = workbench->screen()->availableGeometry();
                    frame = workbench->frameGeometry();
                    size = workbench->size();
                    workbench->close();
                }
            }
        });
        QCOMPARE(WorkbenchProgram::run({QStringLiteral("otsenka-editor")}), 0);
        QVERIFY(free.isValid());
        // Where the platform draws no frame, the frame a window manager adds at most; a
        // window's position is its frame's.
        if (frame.size() == size) {
            frame = QRect(frame.topLeft(), size.grownBy(QMargins(8, 40, 8, 8)));
        }
        QVERIFY2(free.contains(frame),
                 qPrintable(QStringLiteral("%1,%2 %3x%4 on %5x%6")
                                .arg(frame.x())
                                .arg(frame.y())
                                .arg(frame.width())
                                .arg(frame.height())
                                .arg(free.width())
                                .arg(free.height())));
        QVERIFY(size.width() >= std::min(900, free.width() - 16));
    }

    // A new test in a folder that holds a table is refused before anything is asked or written.
    void newTestRefusedOverATable()
    {
        WorkDir dir;
        dir.write(TestFolder::QuestionFile, "old");
        Workbench workbench;
        QVERIFY(!workbench.createTestIn(dir.path()));
        QCOMPARE(m_recorder->messages.size(), 1);
        QVERIFY2(m_recorder->messages[0].contains(TestFolder::QuestionFile),
                 qPrintable(m_recorder->messages[0]));
        m_recorder->messages.clear();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{TestFolder::QuestionFile});
        QCOMPARE(dir.read(TestFolder::QuestionFile), QByteArray("old"));
        QVERIFY(!workbench.hasTest());
    }

    // A test on a share that another computer has open for editing: who holds it is said, and
    // it opens read-only when the teacher chooses so, where saving and the test's options are
    // refused with the reason and the title says so. One not held is this editor's while open.
    void testHeldOnAShare_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("read-only") << "Открыть только для чтения";
        QTest::newRow("cancelled") << "Отмена";
    }
    void testHeldOnAShare()
    {
        QFETCH(QString, answer);
        FileSystem::pretendLocation(FileSystem::Location::Fuse);
        ShareLock::setTimes(180, 0);
        const auto restore = qScopeGuard([] { FileSystem::pretendLocation(std::nullopt); });
        TestDir held({.topic = QStringLiteral("Дроби")});
        TestDir free({.topic = QStringLiteral("Доли")});
        putOwnerFile(held.path(), {.computer = QStringLiteral("PC-7")});
        const QByteArray owner = held.read(ShareLock::FileName);
        Workbench workbench;
        workbench.start(free.path());
        QVERIFY(workbench.hasTest());
        QCOMPARE(ownerLine(free.path(), QStringLiteral("kind")), QStringLiteral("edit"));

        MessageBox::setNextAnswer(answer);
        QCOMPARE(workbench.openFolder(held.path()), answer != u"Отмена");
        const QStringList asked = MessageBox::takeAsked();
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].contains(
                     u"открыт для правки на компьютере PC-7, пользователь ivanova, с "),
                 qPrintable(asked[0]));
        // The test left behind is let go either way.
        QVERIFY(!QFileInfo::exists(free.file(ShareLock::FileName)));
        QCOMPARE(held.read(ShareLock::FileName), owner);
        if (answer == u"Отмена") {
            QVERIFY(!workbench.hasTest());
            return;
        }
        QVERIFY(workbench.session().readOnly());
        QVERIFY2(workbench.windowTitle().contains(u"только чтение"),
                 qPrintable(workbench.windowTitle()));
        const QByteArray questions = held.read(TestFolder::QuestionFile);
        workbench.editor()->topicEdit()->setFocus();
        typeText(workbench.editor()->topicEdit(), QStringLiteral(" и доли"));
        QVERIFY(workbench.isModified());
        QVERIFY(!workbench.save());
        workbench.editOptions();
        QCOMPARE(m_recorder->messages.size(), 2);
        for (const QString &message : m_recorder->messages) {
            QVERIFY2(message.contains(u"открыт только для чтения"), qPrintable(message));
        }
        m_recorder->messages.clear();
        QCOMPARE(held.read(TestFolder::QuestionFile), questions);
        QCOMPARE(TestFolder(held.path()).topic(), QStringLiteral("Дроби"));
        QVERIFY(!QFileInfo::exists(held.file(TestOptions::FileName)));
        QVERIFY(!workbench.finish());
        QCOMPARE(held.read(ShareLock::FileName), owner);
    }

    // otsenka-editor FOLDER opens the test there, whatever the current folder; closing the window
    // ends the program with 0. More than one folder is refused.
    void programOpensTheFolderGiven()
    {
        WorkDir current;
        QTemporaryDir other;
        writeTest(other.path(), QStringLiteral("Дроби"), QStringLiteral("3"), numberedQuestions(3));
        QString opened;
        QTimer poll;
        QElapsedTimer clock;
        clock.start();
        connect(&poll, &QTimer::timeout, this, [&] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                auto *workbench = qobject_cast<Workbench *>(window);
                if (workbench && (workbench->hasTest() || clock.elapsed() > 5000)) {
                    opened = workbench->folder();
                    workbench->close();
                }
            }
        });
        poll.start(5);
        QCOMPARE(WorkbenchProgram::run({QStringLiteral("otsenka-editor"), other.path()}), 0);
        QCOMPARE(opened, other.path());
        QCOMPARE(WorkbenchProgram::run(
                     {QStringLiteral("otsenka-editor"), other.path(), current.path()}),
                 2);
    }

    // Import appends a file's questions after the test's own, one step to undo; export writes
    // the test as the editor holds it, and that file reads back to the same questions.
    void importThenExport()
    {
        Bench bench;
        QVERIFY(bench.shown);
        const QString bank = bench.dir.path() + QStringLiteral("/bank.txt");
        putFile(bank,
                QStringLiteral("Дроби\n\n"
                               "Сколько будет 1/2 + 1/2?\n- 2/4\n* 1\n- 1/4\n- 2\n\n"
                               "Какая дробь больше?\n* 3/4\n- 1/2\n- 1/3\n")
                    .toUtf8());
        QVERIFY(bench.workbench.importQuestions(Exchange::Format::Text, bank));
        QCOMPARE(bench.titles().size(), 5);
        bench.editor().undoStack()->undo();
        QCOMPARE(bench.titles().size(), 3);
        bench.editor().undoStack()->redo();
        // A question of three answers is no finding (five questions can't give a 4).
        for (const TestChecker::Finding &finding : bench.editor().result().findings) {
            QCOMPARE(finding.code, QStringLiteral("grade-unreachable"));
        }
        QVERIFY(bench.workbench.save());

        QCOMPARE(record(bench.dir.path(), 3).mid(0, 2),
                 QStringList({QStringLiteral("3"), QStringLiteral("Вопрос номер 3?")}));
        QCOMPARE(record(bench.dir.path(), 3).at(10), QStringLiteral("0"));
        const QStringList fourth = record(bench.dir.path(), 4);
        QCOMPARE(fourth.mid(0, 6),
                 QStringList({QStringLiteral("4"),
                              QStringLiteral("Сколько будет 1/2 + 1/2?"),
                              QStringLiteral("2/4"),
                              QStringLiteral("0"),
                              QStringLiteral("1"),
                              QStringLiteral("1")}));
        QCOMPARE(record(bench.dir.path(), 5).at(0), QStringLiteral("5"));
        QCOMPARE(record(bench.dir.path(), 5).at(10), QStringLiteral("1"));
        QCOMPARE(header(bench.dir.path()).at(2), QStringLiteral("5"));

        const QString out = bench.dir.path() + QStringLiteral("/out.gift");
        QVERIFY(bench.workbench.exportQuestions(Exchange::Format::Gift, out));
        const Exchange::Bank back = Exchange::importFile(Exchange::Format::Gift, out);
        QCOMPARE(back.skipped.size(), 0);
        QCOMPARE(back.items.size(), 5);
        QCOMPARE(back.items.at(0).text, QStringLiteral("Вопрос номер 1?"));
        QCOMPARE(back.items.at(4).text, QStringLiteral("Какая дробь больше?"));
        QCOMPARE(back.items.at(4).right, QList<bool>({true, false, false}));
    }

    // A file with nothing a test can hold adds nothing and says so.
    void importOfNothingIsRefused()
    {
        Bench bench;
        QVERIFY(bench.shown);
        const QString bank = bench.dir.path() + QStringLiteral("/essay.gift");
        putFile(bank, "::Эссе:: Опишите свой день. {}\n");
        QVERIFY(!bench.workbench.importQuestions(Exchange::Format::Gift, bank));
        QCOMPARE(m_recorder->messages.size(), 1);
        QVERIFY2(m_recorder->messages.first().contains(QStringLiteral("нет ни одного вопроса")),
                 qPrintable(m_recorder->messages.first()));
        m_recorder->messages.clear();
        QVERIFY(!bench.workbench.isModified());
    }

    // Save As writes the test, its marker and its options into another folder, which becomes
    // the test's; a folder holding a test is refused. Back to the saved version drops the edits.
    void saveAsAndRevert()
    {
        Bench bench;
        QVERIFY(bench.shown);
        TestOptions::save(bench.dir.path(), {.journal = true, .retake = false});
        bench.editor().textEdit()->setFocus();
        type(QStringLiteral("!"));
        QTemporaryDir copies;
        const QString taken = copies.filePath(QStringLiteral("taken"));
        QDir().mkpath(taken);
        putFile(taken + QStringLiteral("/test_all.cds"), "old");
        QVERIFY(!bench.workbench.saveAs(taken));
        QCOMPARE(m_recorder->messages.size(), 1);
        m_recorder->messages.clear();

        const QString copy = copies.filePath(QStringLiteral("copy"));
        QDir().mkpath(copy);
        QVERIFY(bench.workbench.saveAs(copy));
        QCOMPARE(bench.workbench.folder(), copy);
        QVERIFY(!bench.workbench.isModified());
        QVERIFY(bench.unchanged()); // the old folder as it was
        QCOMPARE(onDisk(copy).questions[0].text, QStringLiteral("!Вопрос номер 1?"));
        QCOMPARE(fileBytes(copy + QStringLiteral("/test.dat")), QByteArray("1"));
        QCOMPARE(TestOptions::load(copy).options,
                 (TestOptions::Options{.journal = true, .retake = false}));

        // Edited, then back to what was saved, after asking.
        bench.editor().selectRow(1);
        bench.editor().textEdit()->setFocus();
        type(QStringLiteral("?"));
        MessageBox::setNextAnswer(QStringLiteral("Вернуться к сохранённому"));
        QVERIFY(bench.workbench.revert());
        MessageBox::takeAsked();
        QCOMPARE(bench.editor().document().questions[1].text, QStringLiteral("Вопрос номер 2?"));
        QVERIFY(!bench.workbench.isModified());
        QVERIFY(!bench.editor().undoStack()->canUndo());
    }

    // The selected question as the student will see it, in the test window's own controls.
    void previewShowsTheQuestion()
    {
        Bench bench;
        QVERIFY(bench.shown);
        bench.editor().selectRow(2);
        press(Qt::Key_F5, Qt::ShiftModifier);
        auto *preview = bench.editor().findChild<QuestionPreview *>();
        QVERIFY(preview && preview->isVisible());
        QCOMPARE(TDBMemo::plainText(StudentControls(preview).DBMemo1),
                 QStringLiteral("Вопрос номер 3?"));
        QCOMPARE(TDBMemo::plainText(StudentControls(preview).DBMemo5),
                 QStringLiteral("Ответ 4 на вопрос 3"));
        QVERIFY(StudentControls(preview).Button2->isVisibleTo(
            preview)); // the last question: "Результат"
        QVERIFY(!StudentControls(preview).Button1->isVisibleTo(preview));
        QCOMPARE(StudentControls(preview).DBMemo1->font().pixelSize(), 16);
        preview->close();
    }

    // The symbol table typed in the editor comes back exactly after saving and reopening; only
    // the memos holding such characters leave the 8-bit form. The save that first stores them
    // says once what that means for the older program; the stand-ins it offers are one undo step
    // and keep the test 8-bit.
    void symbolsSavedAndReopened()
    {
        const QString symbols = QStringLiteral("² ³ π α β ≤ ≥ √ ≈ ° № €");
        {
            Bench bench;
            QVERIFY(bench.shown);
            bench.editor().selectRow(0);
            bench.editor().textEdit()->setFocus();
            bench.editor().textEdit()->selectAll();
            type(symbols);
            bench.editor().answerEdit(1)->setFocus();
            bench.editor().answerEdit(1)->selectAll();
            type(QStringLiteral("α"));
            bench.editor().answerEdit(2)->setFocus();
            bench.editor().answerEdit(2)->selectAll();
            type(QStringLiteral("β"));
            MessageBox::setNextAnswer(QStringLiteral("Сохранить как есть"));
            QVERIFY(bench.workbench.save());
            const TestDocument::Question first = onDisk(bench.dir.path()).questions[0];
            QCOMPARE(first.text, symbols);
            QCOMPARE(first.answers.mid(1, 2),
                     QStringList({QStringLiteral("α"), QStringLiteral("β")}));
            QStringList wide;
            for (const QJsonValue &field :
                 dumpedFields(bench.dir.path() + QLatin1Char('/') + TestFolder::QuestionFile)) {
                if (field.toObject().value(QStringLiteral("SUBTYPE")).toString() == u"WideText") {
                    wide.append(field.toObject().value(QStringLiteral("name")).toString());
                }
            }
            QCOMPARE(wide, QStringList({"vopros", "otv_tw", "otv_fr"}));
            // Told once: the next save with another such character asks nothing.
            bench.editor().selectRow(1);
            bench.editor().textEdit()->setFocus();
            bench.editor().textEdit()->moveCursor(QTextCursor::End);
            type(QStringLiteral(" ∞"));
            QVERIFY(bench.workbench.save());
            QVERIFY(onDisk(bench.dir.path()).questions[1].text.endsWith(QStringLiteral(" ∞")));
        }
        Bench bench;
        QVERIFY(bench.shown);
        bench.editor().selectRow(0);
        bench.editor().textEdit()->setFocus();
        bench.editor().textEdit()->selectAll();
        type(QStringLiteral("1000 кг/м³, x ≤ 5"));
        MessageBox::setNextAnswer(QStringLiteral("Заменить и сохранить"));
        QVERIFY(bench.workbench.save());
        QCOMPARE(onDisk(bench.dir.path()).questions[0].text, QStringLiteral("1000 кг/м3, x <= 5"));
        QVERIFY(!bench.dir.read(TestFolder::QuestionFile).contains("WideText"));
        bench.editor().undoStack()->undo();
        QCOMPARE(bench.editor().document().questions[0].text, QStringLiteral("1000 кг/м³, x ≤ 5"));
    }

    // A picture from a file, the clipboard and a drop; shown in the editor, the preview and the
    // student window; undone and redone; saved into the folder with its bytes unchanged.
    void picturesAddedShownSaved()
    {
        Bench bench;
        QVERIFY(bench.shown);
        QTemporaryDir source;
        const auto pngOf = [](const QColor &colour, const QSize &size) {
            QImage image(size, QImage::Format_RGB32);
            image.fill(colour);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            return bytes;
        };
        const QByteArray red = pngOf(Qt::red, QSize(300, 150));
        const QString redFile = source.filePath(QStringLiteral("схема.png"));
        putFile(redFile, red);
        QuestionEditor &editor = bench.editor();

        editor.selectRow(0);
        QVERIFY(editor.addPictureFromFile(redFile));
        const QString redName = editor.document().questions[0].picture();
        QVERIFY(redName.startsWith(QStringLiteral("pictures/")));
        QVERIFY(editor.pictureView()->isVisible());
        QCOMPARE(editor.pictureView()->image().pixelColor(10, 10), QColor(Qt::red));

        QImage blue(200, 200, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        QGuiApplication::clipboard()->setImage(blue);
        editor.selectRow(1);
        editor.textEdit()->setFocus();
        press(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        const QString blueName = editor.document().questions[1].picture();
        QVERIFY(!blueName.isEmpty() && blueName != redName);

        editor.selectRow(2);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(redFile)});
        QWidget *target = editor.answerEdit(0)->viewport();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        QCOMPARE(editor.document().questions[2].picture(), redName);
        QCOMPARE(editor.document().questions[2].answers[0], QStringLiteral("Ответ 1 на вопрос 3"));

        editor.undoStack()->undo();
        QVERIFY(editor.document().questions[2].picture().isEmpty());
        editor.undoStack()->redo();
        QCOMPARE(editor.document().questions[2].picture(), redName);

        editor.selectRow(0);
        editor.preview();
        auto *preview = editor.findChild<QuestionPreview *>();
        QVERIFY(preview);
        auto *previewPicture = preview->findChild<QWidget *>(QStringLiteral("questionPicture"));
        QVERIFY(previewPicture && previewPicture->isVisibleTo(preview));
        preview->close();

        // Not an image: refused with the reason, nothing changes.
        const QString text = source.filePath(QStringLiteral("notes.png"));
        putFile(text, "not a picture");
        QVERIFY(!editor.addPictureFromFile(text));
        QCOMPARE(m_recorder->messages.size(), 1);
        QVERIFY2(m_recorder->messages[0].contains(QStringLiteral("не рисунок")),
                 qPrintable(m_recorder->messages[0]));
        m_recorder->messages.clear();
        QCOMPARE(editor.document().questions[0].picture(), redName);

        QVERIFY(bench.workbench.save());
        QCOMPARE(bench.dir.read(redName), red);
        QVERIFY(!QImage::fromData(bench.dir.read(blueName)).isNull());
        QCOMPARE(onDisk(bench.dir.path()).questions[2].extra, redName);

        // The student window, in the test's folder, shows it.
        QDir::setCurrent(bench.dir.path());
        TForm1 form;
        form.show();
        QTest::mouseClick(StudentControls(&form).Button4, Qt::LeftButton);
        auto *studentPicture = form.findChild<QWidget *>(QStringLiteral("questionPicture"));
        QVERIFY(studentPicture && studentPicture->isVisibleTo(&form));
    }

    // A picture that can't be written (a disk that is full) leaves the test's files as they were
    // and the edits in the editor; the next save puts it in.
    void pictureWriteFailsKeepsEverything()
    {
        Bench bench;
        QVERIFY(bench.shown);
        QTemporaryDir source;
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::green);
        const QString file = source.filePath(QStringLiteral("p.png"));
        QVERIFY(image.save(file, "PNG"));
        bench.editor().selectRow(0);
        QVERIFY(bench.editor().addPictureFromFile(file));
        WriteFaults::inject(WriteFaults::Step::Write, ENOSPC);
        QVERIFY(!bench.workbench.save());
        WriteFaults::clear();
        QCOMPARE(m_recorder->messages.size(), 1);
        m_recorder->messages.clear();
        QVERIFY(bench.unchanged());
        QVERIFY(bench.workbench.isModified());
        const QString name = bench.editor().document().questions[0].picture();
        QVERIFY(!QFileInfo::exists(bench.dir.path() + QLatin1Char('/') + name));
        QVERIFY(bench.workbench.save());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(bench.dir.read(name), f.readAll());
    }

    // F5 saves, then starts the student program in the test's folder.
    void runSavesThenStarts()
    {
        Bench bench;
        QVERIFY(bench.shown);
        QString program;
        QString folder;
        bench.workbench.setLauncher([&](const QString &p, const QString &f) {
            program = p;
            folder = f;
            // Written before the student program starts.
            return record(f, 2).value(1) == QStringLiteral("Вопрос номер 2? Новый");
        });
        bench.editor().selectRow(1);
        bench.editor().textEdit()->setFocus();
        QTest::keyClick(bench.editor().textEdit(), Qt::Key_End, Qt::ControlModifier);
        type(QStringLiteral(" Новый"));
        press(Qt::Key_F5);
        QCOMPARE(folder, bench.dir.path());
        QCOMPARE(program, QStringLiteral(OTSENKA_BINARY_DIR "/src/otsenka"));
    }
};

QTEST_MAIN(TestWorkbench)
#include "tst_workbench.moc"
