// Every program that meets a test folder takes it the same way: the student window, the
// workbench and its start page, and each folder command of the table tool, over the folders
// on which they used to disagree (a marker alone, one table alone, a header past its limit).

#include "quizfixtures.h"
#include "windowtest.h"

#include "desktop/shell.h"
#include "forms/tform1.h"
#include "quiz/testfolder.h"
#include "tables/textfile.h"
#include "widgets/messagebox.h"
#include "workbench/startpage.h"
#include "workbench/workbench.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

namespace {

enum class Holding { Nothing, MarkerOnly, HeaderOnly, QuestionsOnly, Test, OversizedHeader };

// A header that reads as a header, only larger than any test's: a topic in each of its many
// records.
void writeOversizedHeader(const QString &path)
{
    TClientDataSet header;
    TestTables::makeHeader(header, QStringLiteral("Тема"), QStringLiteral("3"));
    const QString topic(TestTables::TopicLength, QLatin1Char('x'));
    while (header.RecordCount() * qint64(TestTables::TopicLength) <= TestTables::HeaderTableLimit) {
        header.Append();
        header.setFieldText(TestTables::TopicField, topic);
        header.setFieldText(TestTables::CountField, QStringLiteral("3"));
        header.Post();
    }
    header.SaveToFile(path);
}

void make(Holding holding, const QString &folder)
{
    const TestFolder test(folder);
    // A marker of a computer where the set-up has not run yet: a new test must not reset it.
    putFile(test.filePath(TestFolder::MarkerFile), holding == Holding::MarkerOnly ? "0" : "1");
    if (holding == Holding::Nothing) {
        QFile::remove(test.filePath(TestFolder::MarkerFile));
    }
    if (holding == Holding::MarkerOnly || holding == Holding::Nothing) {
        return;
    }
    SampleTest{.marker = {}}.writeTo(folder);
    if (holding == Holding::HeaderOnly) {
        QFile::remove(test.filePath(TestFolder::QuestionFile));
    } else if (holding == Holding::QuestionsOnly) {
        QFile::remove(test.filePath(TestFolder::HeaderFile));
    } else if (holding == Holding::OversizedHeader) {
        writeOversizedHeader(test.filePath(TestFolder::HeaderFile));
        QVERIFY(QFileInfo(test.filePath(TestFolder::HeaderFile)).size()
                > TestTables::HeaderTableLimit);
    }
}

// What a caller did with the folder, in one word, and what it said when it refused.
struct Outcome
{
    QString what;
    QString said;
};

Outcome toolOutcome(const ToolRun &run, const QString &success)
{
    return {run.exitCode == 2   ? QStringLiteral("error")
            : run.exitCode >= 0 ? success
                                : QStringLiteral("crashed"),
            run.err};
}

} // namespace

class TestTestFolderCallers : public WindowTest
{
    Q_OBJECT

public:
    TestTestFolderCallers()
        : WindowTest({.ownSettings = true})
    {}

private:
    QString recorded()
    {
        const QString all = m_recorder->messages.join(QLatin1Char('\n'));
        m_recorder->messages.clear();
        return all;
    }

    Outcome student(const QString &folder)
    {
        const QString previous = QDir::currentPath();
        QDir::setCurrent(folder);
        QStringList started;
        const Shell::Starter starter = Shell::setStarter(
            [&](const QString &file) { started.append(file); });
        QString title;
        {
            TForm1 form;
            title = form.windowTitle();
        }
        Shell::setStarter(starter);
        QDir::setCurrent(previous);
        const QString said = recorded();
        return {said.isEmpty() ? QStringLiteral("opens") : QStringLiteral("error"), said};
    }

    Outcome workbench(const QString &folder)
    {
        Workbench bench;
        // An offer to make a test here is left unanswered: cancelled.
        bench.start(folder);
        const QStringList asked = MessageBox::takeAsked();
        const QString said = recorded();
        if (bench.hasTest()) {
            return {QStringLiteral("opens"), said};
        }
        return {asked.isEmpty() ? QStringLiteral("error") : QStringLiteral("offers"), said};
    }

    static Outcome startPage(const QString &folder)
    {
        StartPage::remember(folder);
        const bool listed = StartPage::recentTests().contains(QDir(folder).absolutePath());
        return {listed ? QStringLiteral("listed") : QStringLiteral("unlisted"), {}};
    }

    static Outcome importInto(const QString &folder)
    {
        QTemporaryDir source;
        const QString file = source.filePath(QStringLiteral("q.txt"));
        putFile(file, "Тема\n\nВопрос?\n*да\n-нет\n");
        const ToolRun run = runTool(
            {QStringLiteral("import"), QStringLiteral("text"), file, folder});
        return toolOutcome(run, QStringLiteral("creates"));
    }

private slots:
    void everyCallerAgrees_data()
    {
        QTest::addColumn<Holding>("holding");
        QTest::addColumn<QString>("reason"); // what every refusal to open names (a pattern)
        QTest::addColumn<QStringList>("outcomes");
        // student, workbench, start page, check, renumber, export, import
        const QString header = TestFolder::HeaderFile;
        const QString questions = TestFolder::QuestionFile;
        // The student window reads its marker first, and stops there.
        QTest::newRow("nothing") << Holding::Nothing
                                 << header + QStringLiteral("|") + TestFolder::MarkerFile
                                 << QStringList{"error",
                                                "offers",
                                                "unlisted",
                                                "error",
                                                "error",
                                                "error",
                                                "creates"};
        QTest::newRow("marker alone")
            << Holding::MarkerOnly << header
            << QStringList{"error", "offers", "unlisted", "error", "error", "error", "creates"};
        QTest::newRow("header alone")
            << Holding::HeaderOnly << questions
            << QStringList{"error", "error", "unlisted", "error", "error", "error", "error"};
        QTest::newRow("questions alone")
            << Holding::QuestionsOnly << header
            << QStringList{"error", "error", "unlisted", "error", "error", "error", "error"};
        QTest::newRow("both tables")
            << Holding::Test << QString()
            << QStringList{"opens", "opens", "listed", "opens", "opens", "opens", "error"};
        QTest::newRow("header past its limit")
            << Holding::OversizedHeader << QStringLiteral("файл слишком велик")
            << QStringList{"error", "error", "listed", "error", "error", "error", "error"};
    }

    void everyCallerAgrees()
    {
        QFETCH(Holding, holding);
        QFETCH(QString, reason);
        QFETCH(QStringList, outcomes);
        const QStringList
            callers{"student", "workbench", "start page", "check", "renumber", "export", "import"};
        for (qsizetype c = 0; c < callers.size(); ++c) {
            QTemporaryDir dir;
            const QString folder = dir.path();
            make(holding, folder);
            QTemporaryDir out;
            Outcome outcome;
            switch (c) {
            case 0:
                outcome = student(folder);
                break;
            case 1:
                outcome = workbench(folder);
                break;
            case 2:
                outcome = startPage(folder);
                break;
            case 3:
                outcome = toolOutcome(runTool({QStringLiteral("check"), folder}),
                                      QStringLiteral("opens"));
                break;
            case 4:
                outcome = toolOutcome(runTool({QStringLiteral("renumber"), folder}),
                                      QStringLiteral("opens"));
                break;
            case 5:
                outcome = toolOutcome(runTool({QStringLiteral("export"),
                                               QStringLiteral("text"),
                                               folder,
                                               out.filePath(QStringLiteral("out.txt"))}),
                                      QStringLiteral("opens"));
                break;
            case 6:
                outcome = importInto(folder);
                break;
            }
            const QString row = callers[c] + QStringLiteral(": ") + outcome.said;
            QCOMPARE(outcome.what + QLatin1Char(' ') + callers[c],
                     outcomes[c] + QLatin1Char(' ') + callers[c]);
            // A refusal to open says why in the same words everywhere.
            if (outcome.what == QLatin1String("error") && c != 6) {
                QVERIFY2(outcome.said.contains(QRegularExpression(reason)), qPrintable(row));
            }
            if (outcome.what == QLatin1String("creates")) {
                QVERIFY(TestFolder(folder).holdsTest());
                // The marker that was there keeps its value; a new one says the set-up is done.
                QCOMPARE(fileBytes(TestFolder(folder).filePath(TestFolder::MarkerFile)),
                         QByteArray(holding == Holding::MarkerOnly ? "0" : "1"));
            }
        }
    }

    // The teacher's way into a folder holding only its marker: asked, the topic typed, the new
    // test open in the window, the marker as it was.
    void markerOnlyFolderMadeIntoTest()
    {
        QTemporaryDir dir;
        putFile(TestFolder(dir.path()).filePath(TestFolder::MarkerFile), "0");
        Workbench bench;
        QVERIFY(showActive(&bench));
        MessageBox::setNextAnswer(QStringLiteral("Создать тест здесь"));
        bool typed = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            if (auto *edit = dialog ? dialog->findChild<QLineEdit *>() : nullptr) {
                poll.stop();
                typeText(edit, QStringLiteral("Дроби"));
                QTest::keyClick(edit, Qt::Key_Return);
                typed = true;
            }
        });
        poll.start(5);
        bench.start(dir.path());
        QVERIFY(typed);
        QCOMPARE(recorded(), QString());
        QVERIFY(bench.hasTest());
        QCOMPARE(bench.windowTitle(),
                 QStringLiteral("Otsenka — Дроби — %1").arg(QDir::toNativeSeparators(dir.path())));
        QCOMPARE(fileBytes(TestFolder(dir.path()).filePath(TestFolder::MarkerFile)),
                 QByteArray("0"));
        MessageBox::takeAsked();
    }
};

QTEST_MAIN(TestTestFolderCallers)
#include "tst_testfoldercallers.moc"
