// The teacher's workbench through real keys and clicks: a test made from nothing in an empty
// folder and walked by the student window, saving a test with errors, a failed save, the check
// panel, the refused new test, quitting with edits, and running the student program.

#include "dbcontrols_support.h"
#include "testdata.h"
#include "testsupport.h"

#include "add_test/tform2.h"
#include "data/exchange.h"
#include "test_window/tform1.h"
#include "ui_tform1.h"
#include "ui_tform2.h"
#include "widgets/application.h"
#include "widgets/fonts.h"
#include "workbench/workbench.h"
#include "workbench/workbenchprogram.h"

#include <QDockWidget>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QProcess>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Answers the next modal window with `handler`, from inside that window's own event loop; after
// a few seconds without one it closes whatever modal window is open, so a test can't hang.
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

// Clicks the message box button with this caption; records the box's text.
std::unique_ptr<ModalAnswer> clickButton(const QString &caption, QString *text = nullptr)
{
    return std::make_unique<ModalAnswer>([caption, text](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box) {
            modal->close();
            return;
        }
        if (text) {
            *text = box->text();
        }
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == caption) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        box->reject();
    });
}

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

void typeInto(QWidget *control, const QString &text)
{
    QTest::mouseClick(control, Qt::LeftButton);
    QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
    typeText(control, text);
}

// Chooses a menu command with the mouse: the menu's title on the bar, then the command.
void chooseMenu(Workbench &workbench, const QString &menuTitle, const char *actionName)
{
    QMenuBar *bar = workbench.menuBar();
    for (QAction *menuAction : bar->actions()) {
        if (menuAction->text().remove(QLatin1Char('&')) != menuTitle) {
            continue;
        }
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menuAction).center());
        QMenu *menu = menuAction->menu();
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        auto *action = workbench.findChild<QAction *>(QLatin1String(actionName));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        return;
    }
    QFAIL("no such menu");
}

QStringList record(const QString &dir, int recNo)
{
    TClientDataSet table;
    TestTables::declareQuestionFields(table);
    table.setFileName(dir + QLatin1Char('/') + TestTables::QuestionFile);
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
    table.setFileName(dir + QLatin1Char('/') + TestTables::HeaderFile);
    table.Open();
    return {QString::number(table.RecordCount()),
            table.fieldText(QStringLiteral("name_test")),
            table.fieldText(QStringLiteral("id"))};
}

QJsonArray dumpedFields(const QString &path)
{
    QProcess tool;
    tool.start(QStringLiteral(OTSENKA_BINARY_DIR "/src/cdstool"), {QStringLiteral("dump"), path});
    if (!tool.waitForFinished(30000)) {
        return {};
    }
    return QJsonDocument::fromJson(tool.readAllStandardOutput())
        .object()
        .value(QStringLiteral("fields"))
        .toArray();
}

} // namespace

class TestWorkbench : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TApplication> m_application;
    std::optional<MessageRecorder> m_recorder; // what each test function's errors showed

    // A workbench shown over a test of `count` numbered questions in its own folder.
    struct Bench
    {
        explicit Bench(int count = 3)
        {
            writeTest(dir.path(),
                      QStringLiteral("Дроби"),
                      QString::number(count),
                      numberedQuestions(count));
            dir.write(TestTables::MarkerFile, "1");
            headerBytes = dir.read(TestTables::HeaderFile);
            questionBytes = dir.read(TestTables::QuestionFile);
            workbench.start(dir.path());
            workbench.show();
            workbench.activateWindow();
            shown = QTest::qWaitForWindowActive(&workbench);
        }
        Ui::TForm2 &ui() { return *workbench.form()->ui(); }
        bool unchanged()
        {
            return dir.read(TestTables::HeaderFile) == headerBytes
                   && dir.read(TestTables::QuestionFile) == questionBytes;
        }

        WorkDir dir;
        QByteArray headerBytes;
        QByteArray questionBytes;
        Workbench workbench;
        bool shown = false;
    };

private slots:
    void initTestCase()
    {
        useOwnSettings(); // the workbench's recent tests
        m_application = std::make_unique<TApplication>();
        Fonts::mapTahoma();
        // The student program is found on PATH when it is not beside the running program.
        qputenv("PATH", OTSENKA_BINARY_DIR "/src:" + qgetenv("PATH"));
    }

    void init() { m_recorder.emplace(); }
    void cleanup() { verifyNoMessagesLeft(m_recorder); }

    // From an empty folder to a test the student window grades: a new test with its topic, three
    // questions typed in, renumbered, saved with Ctrl+S; the files read back as typed.
    void testFromNothing()
    {
        WorkDir dir;
        Workbench workbench;
        workbench.show();
        workbench.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&workbench));
        {
            const auto offer = clickButton(QStringLiteral("Создать тест здесь"));
            const auto topic = typeTopic(QStringLiteral("Дроби"));
            workbench.start(dir.path());
            QVERIFY(offer->answered);
            QVERIFY(topic->answered);
        }
        QVERIFY(workbench.form());
        QCOMPARE(workbench.windowTitle(),
                 QStringLiteral("Дроби — %1").arg(QDir::toNativeSeparators(dir.path())));
        // The form keeps its client area below the menu bar.
        QCOMPARE(workbench.form()->size(), QSize(896, 599));

        Ui::TForm2 &ui = *workbench.form()->ui();
        const QString questions[] = {QStringLiteral("Половина от 1?"),
                                     QStringLiteral("Треть от 3?"),
                                     QStringLiteral("1/2 + 1/4?")};
        const QStringList answers[] = {{"1/2", "1/3", "2", "0"},
                                       {"3", "1", "1/3", "9"},
                                       {"3/4", "2/6", "1", "1/8"}};
        const int correct[] = {0, 1, 0};
        for (int q = 0; q < 3; ++q) {
            ui.DBCtrlGrid1->setFocus();
            QTest::keyClick(ui.DBCtrlGrid1, Qt::Key_Insert, Qt::ControlModifier);
            typeInto(ui.DBMemo1, questions[q]);
            TDBMemo *memos[] = {ui.DBMemo2, ui.DBMemo4, ui.DBMemo3, ui.DBMemo5};
            QWidget *flags[] = {ui.DBEdit1, ui.DBEdit3, ui.DBEdit2, ui.DBMemo6};
            for (int a = 0; a < 4; ++a) {
                typeInto(memos[a], answers[q][a]);
                typeInto(flags[a], a == correct[q] ? QStringLiteral("1") : QStringLiteral("0"));
            }
        }
        QVERIFY(workbench.windowTitle().endsWith(QLatin1String(" *")));
        {
            const auto confirm = clickButton(QStringLiteral("&Yes"));
            chooseMenu(workbench, QStringLiteral("Тест"), "renumber");
            QVERIFY(confirm->answered);
        }
        QCOMPARE(ui.DBEdit6->Text(), QStringLiteral("3"));
        workbench.activateWindow(); // as the window manager gives it back after the box
        QVERIFY(QTest::qWaitForWindowActive(&workbench));
        QTest::keyClick(ui.DBMemo2, Qt::Key_S, Qt::ControlModifier);
        QVERIFY2(!workbench.windowTitle().endsWith(QLatin1String(" *")),
                 qPrintable(workbench.windowTitle()));
        QVERIFY(workbench.isVisible());                // saving keeps the window open and editable
        QVERIFY(!workbench.checkPanel()->isVisible()); // no error: nothing to show

        QCOMPARE(header(dir.path()), (QStringList{"1", "Дроби", "3"}));
        for (int q = 0; q < 3; ++q) {
            QStringList expected{QString::number(q + 1), questions[q]};
            for (int a = 0; a < 4; ++a) {
                expected << answers[q][a] << (a == correct[q] ? "1" : "0");
            }
            expected << (q == 2 ? "1" : "0");
            QCOMPARE(record(dir.path(), q + 1), expected);
        }
        QVERIFY(record(dir.path(), 4).isEmpty());
        QCOMPARE(dir.read(TestTables::MarkerFile), QByteArray("1"));
        for (const QString &file : {TestTables::HeaderFile, TestTables::QuestionFile}) {
            QCOMPARE(dumpedFields(dir.file(file)),
                     dumpedFields(QStringLiteral(OTSENKA_SOURCE_DIR "/sample/") + file));
        }

        // The student window walks it: two of three correct is 66 %, a 2; all three a 5.
        TForm1 student;
        Ui::TForm1 &s = *student.ui();
        student.show();
        QCOMPARE(student.windowTitle(), QStringLiteral("Дроби"));
        for (const auto &[choices, grade] :
             {std::pair{std::array{0, 1, 0}, 5}, std::pair{std::array{0, 0, 0}, 2}}) {
            QTest::mouseClick(s.Button4, Qt::LeftButton);
            QRadioButton *radios[]
                = {s.RadioButton1, s.RadioButton2, s.RadioButton3, s.RadioButton4};
            for (int q = 0; q < 3; ++q) {
                QCOMPARE(s.DBMemo1->Text(), questions[q]);
                QTest::mouseClick(radios[choices[q]], Qt::LeftButton);
                QTest::mouseClick(q < 2 ? s.Button1 : s.Button2, Qt::LeftButton);
            }
            QCOMPARE(s.Panel4->caption(), QStringLiteral("Вы ответили на оценку - %1").arg(grade));
            QTest::mouseClick(s.Button5, Qt::LeftButton);
        }
    }

    // A test with an error asks before it is saved; "Вернуться к тесту" writes nothing and keeps
    // the edit, "Сохранить всё равно" writes it.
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
        typeInto(bench.ui().DBEdit7, QStringLiteral("2")); // question 1 becomes a second 2
        QString text;
        {
            const auto box = clickButton(answer, &text);
            QTest::keyClick(bench.ui().DBEdit7, Qt::Key_S, Qt::ControlModifier);
            QVERIFY(box->answered);
        }
        QVERIFY2(text.contains(QStringLiteral("Номер 2")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Нет вопроса с номером 1")), qPrintable(text));
        QCOMPARE(bench.unchanged(), !written);
        QCOMPARE(bench.workbench.isModified(), !written);
        QCOMPARE(bench.workbench.form()->ClientDataSet2->fieldTextAt(1, QStringLiteral("id")),
                 QStringLiteral("2"));
        if (written) {
            QCOMPARE(record(bench.dir.path(), 1).first(), QStringLiteral("2"));
        }
        // The check panel shows the same findings beside the form.
        QVERIFY(bench.workbench.checkPanel()->isVisible());
        QCOMPARE(bench.workbench.form()->size(), QSize(896, 599));
    }

    // A save that fails (a header file made read-only) says why and offers what to do; back to
    // editing keeps the edit and the old files, and once the file can be written again, Ctrl+S
    // writes the edit.
    void failedSaveKeepsEdits()
    {
        Bench bench;
        QVERIFY(bench.shown);
        typeInto(bench.ui().DBEdit5, QStringLiteral("Дроби и доли"));
        const QString headerPath = bench.dir.file(TestTables::HeaderFile);
        QVERIFY(QFile::setPermissions(headerPath, QFile::ReadOwner));
        QString text;
        {
            const auto box = clickButton(QStringLiteral("Вернуться к правке"), &text);
            QTest::keyClick(bench.ui().DBEdit5, Qt::Key_S, Qt::ControlModifier);
            QVERIFY(box->answered);
        }
        QVERIFY(QFile::setPermissions(headerPath, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY2(text.contains(TestTables::HeaderFile), qPrintable(text));
        QVERIFY(bench.unchanged());
        QVERIFY(bench.workbench.isModified());
        QVERIFY(bench.workbench.windowTitle().endsWith(QLatin1String(" *")));
        QCOMPARE(bench.ui().DBEdit5->Text(), QStringLiteral("Дроби и доли"));

        bench.workbench.activateWindow(); // as the window manager gives it back after the box
        QVERIFY(QTest::qWaitForWindowActive(&bench.workbench));
        QTest::keyClick(bench.ui().DBEdit5, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(header(bench.dir.path()), (QStringList{"1", "Дроби и доли", "3"}));
        QCOMPARE(bench.dir.read(TestTables::QuestionFile), bench.questionBytes);
        QVERIFY(!bench.workbench.isModified());
    }

    // Quitting when the test can't be written, and choosing to quit without saving, ends the
    // program with 1 and leaves the old files.
    void quitWithoutSavingExitsOne()
    {
        WorkDir dir;
        writeTest(dir.path(), QStringLiteral("Дроби"), QStringLiteral("3"), numberedQuestions(3));
        dir.write(TestTables::MarkerFile, "1");
        const QByteArray before = dir.read(TestTables::QuestionFile);
        QVERIFY(QFile::setPermissions(dir.file(TestTables::QuestionFile), QFile::ReadOwner));
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(dir.file(TestTables::QuestionFile),
                                  QFile::ReadOwner | QFile::WriteOwner);
        });
        bool typed = false;
        std::unique_ptr<ModalAnswer> box;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                auto *workbench = qobject_cast<Workbench *>(window);
                if (!workbench || !workbench->form() || typed) {
                    continue;
                }
                typed = true;
                poll.stop();
                typeInto(workbench->form()->ui()->DBMemo1, QStringLiteral("Изменённый вопрос"));
                box = clickButton(QStringLiteral("Выйти без сохранения"));
                workbench->close();
            }
        });
        poll.start(5);
        QCOMPARE(WorkbenchProgram::run({QStringLiteral("otsenka-editor"), dir.path()}), 1);
        QVERIFY(typed);
        QVERIFY(box && box->answered);
        QCOMPARE(dir.read(TestTables::QuestionFile), before);
    }

    // F7 lists the findings beside the form with the grade table; a double-click on a finding
    // makes its question the current one.
    void checkPanel()
    {
        Bench bench(5);
        QVERIFY(bench.shown);
        bench.ui().DBCtrlGrid1->setFocus();
        QTest::keyClick(bench.ui().DBCtrlGrid1, Qt::Key_Down);
        QTest::keyClick(bench.ui().DBCtrlGrid1, Qt::Key_Down);
        typeInto(bench.ui().DBEdit1, QStringLiteral("0")); // question 3: no correct answer
        QTest::keyClick(bench.ui().DBEdit1, Qt::Key_F7);
        QListWidget *list = bench.workbench.findings();
        QVERIFY(bench.workbench.checkPanel()->isVisible());
        QStringList codes;
        for (int i = 0; i < list->count(); ++i) {
            codes.append(list->item(i)->data(Qt::UserRole + 1).toString());
        }
        QCOMPARE(codes, (QStringList{"no-correct", "grade-unreachable"}));
        QCOMPARE(bench.workbench.gradeTable()->text(),
                 QStringLiteral("Оценки при 5 вопросах (верных ответов):\n5: 5 верных\n"
                                "4: не получить\n3: 4 верных\n2: от 0 до 3 верных"));
        // Away from question 3, then back to it through the list.
        QTest::keyClick(bench.ui().DBCtrlGrid1, Qt::Key_Home);
        QCOMPARE(bench.workbench.form()->ClientDataSet2->RecNo(), 1);
        const QRect item = list->visualItemRect(list->item(0));
        // A double click as the platform delivers it: a click, then the second press.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, item.center());
        QCOMPARE(bench.workbench.form()->ClientDataSet2->RecNo(), 3);
        QCOMPARE(bench.ui().DBMemo2->Text(), QStringLiteral("Ответ 1 на вопрос 3"));
    }

    // A new test in a folder that holds a table is refused before anything is asked or written.
    void newTestRefusedOverATable()
    {
        WorkDir dir;
        dir.write(TestTables::QuestionFile, "old");
        Workbench workbench;
        QVERIFY(!workbench.createTestIn(dir.path()));
        QCOMPARE(m_recorder->messages.size(), 1);
        QVERIFY2(m_recorder->messages[0].contains(TestTables::QuestionFile),
                 qPrintable(m_recorder->messages[0]));
        m_recorder->messages.clear();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{TestTables::QuestionFile});
        QCOMPARE(dir.read(TestTables::QuestionFile), QByteArray("old"));
        QVERIFY(!workbench.form());
    }

    // Quitting stores the record being edited and writes it, as closing the editor did.
    void quitWritesEdits()
    {
        Bench bench;
        QVERIFY(bench.shown);
        typeInto(bench.ui().DBMemo1, QStringLiteral("Изменённый вопрос"));
        QVERIFY(bench.workbench.close());
        QCOMPARE(record(bench.dir.path(), 1).at(1), QStringLiteral("Изменённый вопрос"));
        QCOMPARE(bench.dir.read(TestTables::HeaderFile), bench.headerBytes);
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
                if (workbench && (workbench->form() || clock.elapsed() > 5000)) {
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

    // Import appends a file's questions after the test's own and renumbers them all, the count
    // in the header included; export writes the test as the window holds it, and that file reads
    // back to the same questions.
    void importThenExport()
    {
        Bench bench;
        QVERIFY(bench.shown);
        const QString bank = bench.dir.path() + QStringLiteral("/bank.txt");
        putFile(bank,
                QStringLiteral("Дроби\n\n"
                               "Сколько будет 1/2 + 1/2?\n- 2/4\n* 1\n- 1/4\n- 2\n\n"
                               "Какая дробь больше?\n* 3/4\n- 1/2\n- 1/3\n- 1/4\n")
                    .toUtf8());
        QVERIFY(bench.workbench.importQuestions(Exchange::Format::Text, bank));
        QVERIFY(bench.workbench.isModified());
        QVERIFY(bench.workbench.save());

        QCOMPARE(record(bench.dir.path(), 3).mid(0, 2),
                 QStringList({QStringLiteral("3"), QStringLiteral("Вопрос номер 3?")}));
        QCOMPARE(record(bench.dir.path(), 3).at(10), QStringLiteral("0"));
        const QStringList fourth = record(bench.dir.path(), 4);
        QCOMPARE(fourth.mid(0, 4),
                 QStringList({QStringLiteral("4"),
                              QStringLiteral("Сколько будет 1/2 + 1/2?"),
                              QStringLiteral("2/4"),
                              QStringLiteral("0")}));
        QCOMPARE(fourth.mid(4, 2), QStringList({QStringLiteral("1"), QStringLiteral("1")}));
        QCOMPARE(record(bench.dir.path(), 5).at(0), QStringLiteral("5"));
        QCOMPARE(record(bench.dir.path(), 5).at(10), QStringLiteral("1"));
        TClientDataSet header;
        header.setFileName(bench.dir.path() + QLatin1Char('/') + TestTables::HeaderFile);
        header.Open();
        QCOMPARE(header.fieldText(QStringLiteral("id")), QStringLiteral("5"));

        const QString out = bench.dir.path() + QStringLiteral("/out.gift");
        QVERIFY(bench.workbench.exportQuestions(Exchange::Format::Gift, out));
        const Exchange::Bank back = Exchange::importFile(Exchange::Format::Gift, out);
        QCOMPARE(back.skipped.size(), 0);
        QCOMPARE(back.items.size(), 5);
        QCOMPARE(back.items.at(0).text, QStringLiteral("Вопрос номер 1?"));
        QCOMPARE(back.items.at(4).text, QStringLiteral("Какая дробь больше?"));
        QCOMPARE(back.items.at(4).right, QList<bool>({true, false, false, false}));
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
            return record(f, 2).value(1) == QStringLiteral("Новый вопрос 2");
        });
        bench.ui().DBCtrlGrid1->setFocus();
        QTest::keyClick(bench.ui().DBCtrlGrid1, Qt::Key_Down);
        typeInto(bench.ui().DBMemo1, QStringLiteral("Новый вопрос 2"));
        QTest::keyClick(bench.ui().DBMemo1, Qt::Key_F5);
        QCOMPARE(folder, bench.dir.path());
        QCOMPARE(program, QStringLiteral(OTSENKA_BINARY_DIR "/src/otsenka"));
    }
};

QTEST_MAIN(TestWorkbench)
#include "tst_workbench.moc"
