// The teacher's side of the results journal in the workbench: the test's options dialog and the
// results window with its filters, sorting, question statistics and CSV export.

#include "quizfixtures.h"
#include "windowtest.h"

#include "forms/studentdialog.h"
#include "quiz/attempt.h"
#include "quiz/results.h"
#include "quiz/testoptions.h"
#include "widgets/application.h"
#include "workbench/charts.h"
#include "workbench/classview.h"
#include "workbench/printing.h"
#include "workbench/resultsview.h"
#include "workbench/testoptionsdialog.h"
#include "workbench/workbench.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <memory>

namespace {

// Makes one recorded answer whose texts follow from the numbers, so checks further down can search
// for them: number 2 gives the question "Вопрос 2", and chosen 3 gives "Ответ 3". An empty chosen
// stands for a question left unanswered and has no answer text. Whether the answer is correct is
// taken as passed and is not worked out from chosen.
Attempts::Answer answer(int number, std::optional<int> chosen, bool correct)
{
    Attempts::Answer a;
    a.number = number;
    a.question = QStringLiteral("Вопрос %1").arg(number);
    a.chosen = chosen;
    a.chosenText = chosen ? QStringLiteral("Ответ %1").arg(*chosen) : QString();
    a.correct = correct;
    return a;
}

// The total and the number of right answers are counted from the list, while the grade is stored
// exactly as passed. Answers of false and true give a total of 2 with 1 correct, whatever the
// grade says. The finish time must be an ISO date with its offset, and the start is set five
// minutes before it.
Attempts::Attempt attempt(const QString &name,
                          const QString &className,
                          const QString &finished,
                          int grade,
                          QList<Attempts::Answer> answers)
{
    Attempts::Attempt a;
    a.name = name;
    a.className = className;
    a.topic = QStringLiteral("Дроби");
    a.finished = QDateTime::fromString(finished, Qt::ISODate);
    a.started = a.finished.addSecs(-300);
    // The size and the right answers have to be counted before the list is moved into the attempt
    // at the end, since a moved-from list can no longer be relied on for its contents.
    a.total = int(answers.size());
    for (const Attempts::Answer &x : answers) {
        a.correct += x.correct ? 1 : 0;
    }
    a.grade = grade;
    a.computer = QStringLiteral("pc");
    a.answers = std::move(answers);
    return a;
}

// Reads the cells through the model that the table shows, so the texts come in that model's row
// order and the sorting and filter checks see what the teacher sees.
QStringList column(QTableView *table, int column)
{
    QStringList texts;
    const QAbstractItemModel *model = table->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        texts.append(model->index(row, column).data().toString());
    }
    return texts;
}

// Keeps only the question numbers, in the order given, so that the order of a list of statistics
// can be compared with a plain list.
QList<int> numbers(const QList<Results::QuestionStats> &stats)
{
    QList<int> list;
    for (const Results::QuestionStats &q : stats) {
        list.append(q.number);
    }
    return list;
}

// A test folder of its own with one attempt per (name, class, grade).
void sitTest(const QString &folder,
             const QString &topic,
             const QList<std::tuple<QString, QString, int>> &sittings)
{
    // The folder has to exist before the sample test and the attempts are written into it; mkpath
    // also creates missing parents and succeeds when the folder is already there.
    QDir().mkpath(folder);
    SampleTest{.topic = topic, .questions = 1}.writeTo(folder);
    int minute = 0;
    for (const auto &[name, className, grade] : sittings) {
        // Sittings finish a minute apart in the order listed: the first at 10:01, the second at
        // 10:02. The minute is padded to two digits because the ISO format needs them. The only
        // answer counts as right for a grade above 2.
        Attempts::Attempt a = attempt(name,
                                      className,
                                      QStringLiteral("2026-12-15T10:%1:00+03:00")
                                          .arg(++minute, 2, 10, QLatin1Char('0')),
                                      grade,
                                      {answer(1, 1, grade > 2)});
        // The attempt helper fills in a fixed topic, so it is replaced by this folder's own before
        // the attempt is written.
        a.topic = topic;
        Attempts::write(a, folder);
    }
}

// The texts of a PDF's pages; empty when poppler's tools are missing.
QString pdfText(const QString &pdf)
{
    QProcess text;
    // The final "-" sends the text to standard output instead of a file, and -layout keeps words
    // where they stand on the page.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // A program that cannot start, one that runs longer than 30 seconds and one that ends with an
    // error give the same empty text, so a caller's search for a word then fails instead of
    // hanging.
    if (!text.waitForFinished(30000) || text.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(text.readAllStandardOutput());
}

} // namespace

// Each private slot is a test that Qt Test runs by itself, with data of its own, so no slot relies
// on what another left behind. Most go the teacher's way: write attempts into a folder, open the
// window with a key or a menu action, then compare the widgets with values worked out from the
// attempts. A MessageRecorder is made before the window it watches, and its list shows which
// messages were raised, or that there were none.
class TestResultsView : public WindowTest
{
    Q_OBJECT

public:
    TestResultsView()
        : WindowTest({.ownSettings = true, // the workbench's recent tests
                      .messagesChecked = false,
                      .answersRequired = false})
    {}

private:
    // A workbench shown over a test of two questions in its own folder.
    struct Bench
    {
        // The result of showing the window is kept for the test to check, because a failed QVERIFY
        // in this constructor would only leave the constructor and the test would run on.
        Bench()
            : dir({.topic = QStringLiteral("Дроби"), .questions = 2})
        {
            workbench.start(dir.path());
            shown = showActive(&workbench);
        }
        // The dialog is still open when trigger returns, so a test can go on to click and type in
        // it. The search returns a dialog found among the workbench's children, so a test deletes
        // the one it has finished with before asking for another; otherwise the old one could be
        // returned.
        TestOptionsDialog *optionsDialog()
        {
            workbench.findChild<QAction *>(QStringLiteral("testOptions"))->trigger();
            return workbench.findChild<TestOptionsDialog *>();
        }
        // The folder is declared before the workbench, and that order matters: members are built
        // in the order of declaration and destroyed in reverse, so the folder exists before the
        // workbench opens it and outlasts the window.
        TestDir dir;
        Workbench workbench;
        bool shown = false;
    };

private slots:
    // The dialog is opened several times over one options file, and each step starts from the file
    // the previous one left, so the steps cannot be reordered freely.
    void optionsDialog()
    {
        MessageRecorder recorder;
        Bench bench;
        QVERIFY(bench.shown);
        const QString ini = bench.dir.file(TestOptions::FileName);

        // Looked at and confirmed unchanged: nothing is written.
        TestOptionsDialog *dialog = bench.optionsDialog();
        QVERIFY(dialog && dialog->isVisible());
        QVERIFY(!dialog->journalBox()->isChecked());
        QVERIFY(dialog->retakeBox()->isChecked());
        QTest::keyClick(dialog, Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
        QVERIFY(!QFileInfo::exists(ini));
        delete dialog;

        // Switched on with the mouse and confirmed with Enter.
        dialog = bench.optionsDialog();
        // The click goes near the left edge, where the check mark is. The default is the middle of
        // the widget, which in a wide box can lie beyond its text, where a click does not toggle
        // it.
        QTest::mouseClick(dialog->journalBox(), Qt::LeftButton, {}, QPoint(6, 6));
        QTest::keyClick(dialog, Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
        delete dialog;
        // Only the journal was switched; retake is true because the dialog opened with that box
        // already checked.
        QCOMPARE(TestOptions::load(bench.dir.path()).options,
                 (TestOptions::Options{.journal = true, .retake = true}));

        // Cancel leaves the file as it was.
        const QByteArray written = fileBytes(ini);
        dialog = bench.optionsDialog();
        QVERIFY(dialog->journalBox()->isChecked());
        QTest::mouseClick(dialog->retakeBox(), Qt::LeftButton, {}, QPoint(6, 6));
        QTest::keyClick(dialog, Qt::Key_Escape);
        delete dialog;
        QCOMPARE(fileBytes(ini), written);

        // A damaged file is shown with its reason; confirming writes a sound one.
        putFile(ini, "[results]\njournal=возможно\n");
        dialog = bench.optionsDialog();
        QVERIFY(dialog->problemLabel()->isVisible());
        QVERIFY(dialog->problemLabel()->text().contains(QStringLiteral("возможно")));
        QVERIFY(!dialog->journalBox()->isChecked());
        QTest::keyClick(dialog, Qt::Key_Return);
        delete dialog;
        // Nothing was changed by hand here either, yet this time Enter does write: the damaged
        // file is replaced by the default options, whereas the first step, with no file at all,
        // left none behind.
        QCOMPARE(fileBytes(ini), TestOptions::serialize({}));

        // A folder that refuses the file: the reason shown, the dialog still open, the file kept.
        dialog = bench.optionsDialog();
        QTest::mouseClick(dialog->journalBox(), Qt::LeftButton, {}, QPoint(6, 6));
        // Without write permission on the folder no new file can be created in it, while read and
        // execute keep its contents reachable.
        QFile::setPermissions(bench.dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        {
            // Permission bits do not stop a superuser, so the save is attempted inside this scope.
            // It covers the key press alone, and the folder is made writable again before the
            // checks, so a failed check does not leave it locked.
            Unprivileged user;
            QTest::keyClick(dialog, Qt::Key_Return);
        }
        QFile::setPermissions(bench.dir.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(dialog->isVisible());
        QCOMPARE(recorder.messages.size(), 1);
        QVERIFY2(recorder.messages[0].contains(QStringLiteral("нет прав доступа")),
                 qPrintable(recorder.messages[0]));
        QCOMPARE(fileBytes(ini), TestOptions::serialize({}));
        // The failed save left the dialog open, so it is closed here before being deleted.
        dialog->reject();
        delete dialog;
    }

    // A damaged options file is reported when the test opens.
    void damagedOptionsReportedOnOpening()
    {
        TestDir dir({.topic = QStringLiteral("Дроби"), .questions = 1});
        // The section header lacks its closing bracket, so the fault is on the first line and the
        // status bar has to name that line. The window need not be shown for this; the message is
        // already there when start returns.
        dir.write(TestOptions::FileName, "[results\n");
        MessageRecorder recorder;
        Workbench workbench;
        workbench.start(dir.path());
        QVERIFY2(workbench.statusBar()->currentMessage().contains(QStringLiteral("строка 1")),
                 qPrintable(workbench.statusBar()->currentMessage()));
    }

    // One window is taken through filters, selection, export and reload. Later steps rely on the
    // state left by earlier ones, such as filters put back to all attempts and a class left chosen
    // before the reload.
    void resultsWindow()
    {
        MessageRecorder recorder;
        Bench bench;
        QVERIFY(bench.shown);
        const QString folder = bench.dir.path();
        // Five attempts of two classes on two days, and a file that is not one.
        const QList<Attempts::Attempt> attempts{
            attempt(QStringLiteral("Алексеев"),
                    QStringLiteral("7А"),
                    QStringLiteral("2026-12-14T09:10:00+03:00"),
                    5,
                    {answer(1, 1, true), answer(2, 1, true)}),
            attempt(QStringLiteral("Борисова"),
                    QStringLiteral("7А"),
                    QStringLiteral("2026-12-14T09:12:00+03:00"),
                    2,
                    {answer(1, 3, false), answer(2, 1, true)}),
            attempt(QStringLiteral("Власов"),
                    QStringLiteral("7Б"),
                    QStringLiteral("2026-12-15T11:00:00+03:00"),
                    2,
                    {answer(1, 3, false), answer(2, std::nullopt, false)}),
            attempt(QStringLiteral("Гусева"),
                    QStringLiteral("7Б"),
                    QStringLiteral("2026-12-15T11:05:00+03:00"),
                    2,
                    {answer(1, 2, false), answer(2, 4, false)}),
            attempt(QStringLiteral("Дьяков"),
                    QStringLiteral("7А"),
                    QStringLiteral("2026-12-15T12:00:00+03:00"),
                    5,
                    {answer(1, 1, true), answer(2, 1, true)}),
        };
        for (const Attempts::Attempt &a : attempts) {
            Attempts::write(a, folder);
        }
        // This is well-formed JSON, but a list and not an attempt, so it must not become a sixth
        // row and its name has to appear among the skipped files.
        bench.dir.write(QStringLiteral("results/чужой.json"), "[1, 2]");
        // The journal is switched on before the window opens; otherwise the notice checked below
        // would be visible.
        TestOptions::save(folder, {.journal = true});

        QTest::keyClick(&bench.workbench, Qt::Key_R, Qt::ControlModifier);
        ResultsView *view = bench.workbench.resultsView();
        QVERIFY(view && view->isVisible());
        QTableView *table = view->attemptsTable();
        QCOMPARE(table->model()->rowCount(), 5);
        QCOMPARE(column(table, 1),
                 (QStringList{"Алексеев", "Борисова", "Власов", "Гусева", "Дьяков"}));
        QVERIFY(view->skippedLabel()->isVisible());
        QVERIFY(view->skippedLabel()->text().contains(QStringLiteral("чужой.json")));
        QVERIFY(!view->journalOffNotice()->isVisible());

        // Statistics of every shown attempt, worked out by hand: question 1 right 2 of 5, answer
        // 3 chosen wrong twice; question 2 right 3 of 5, one left unanswered. The harder first.
        QTableWidget *stats = view->statisticsTable();
        QCOMPARE(stats->rowCount(), 2);
        QCOMPARE(stats->item(0, 0)->text(), QStringLiteral("1"));
        // Алексеев and Дьяков answered question 1 correctly, and 2 of 5 is 40 %.
        QCOMPARE(stats->item(0, 2)->text(), QStringLiteral("40 % (2 из 5)"));
        // The cell reads as answer number, answer text and how often it was chosen. Борисова and
        // Власов both chose 3, which outweighs the single wrong 2 from Гусева.
        QCOMPARE(stats->item(0, 3)->text(), QStringLiteral("3: Ответ 3 (2)"));
        // Question 2 was answered correctly by Алексеев, Борисова and Дьяков, 3 of 5. The one left
        // unanswered is from Власов, who still counts among the five.
        QCOMPARE(stats->item(1, 2)->text(), QStringLiteral("60 % (3 из 5)"));
        QCOMPARE(stats->item(1, 4)->text(), QStringLiteral("1"));
        // The charts: grades 5, 2, 2, 2, 5; the shares in the table's order.
        QCOMPARE(view->gradeChart()->grades(), (Results::GradeCounts{3, 0, 0, 2}));
        QCOMPARE(numbers(view->shareChart()->shares()), (QList<int>{1, 2}));
        QCOMPARE(view->shareChart()->shares()[1].right, 3);
        // Every header is read whole.
        for (int section = 0; section < stats->columnCount(); ++section) {
            const QString header = stats->horizontalHeaderItem(section)->text();
            QVERIFY2(stats->horizontalHeader()->sectionSize(section)
                         >= stats->fontMetrics().horizontalAdvance(header),
                     qPrintable(header));
        }
        // A question chosen shows whole in the pane.
        stats->selectRow(1);
        QVERIFY2(view->details()->toPlainText().contains(QStringLiteral("Вопрос № 2\nВопрос 2")),
                 qPrintable(view->details()->toPlainText()));

        // Sorted by grade with a click on its header, highest first with a second.
        QHeaderView *header = table->horizontalHeader();
        // Header clicks are received by its viewport, and sectionViewportPosition gives the left
        // edge of a section in the viewport's coordinates, so the point stays right even if the
        // header is scrolled.
        const auto clickHeader = [&](int section) {
            QTest::mouseClick(header->viewport(),
                              Qt::LeftButton,
                              {},
                              QPoint(header->sectionViewportPosition(section) + 5,
                                     header->height() / 2));
        };
        clickHeader(5);
        clickHeader(5);
        QCOMPARE(column(table, 5), (QStringList{"5", "5", "2", "2", "2"}));

        // One class, then one day of it; the charts follow.
        view->classFilter()->setCurrentIndex(view->classFilter()->findText(QStringLiteral("7А")));
        QCOMPARE(view->shownAttempts().size(), 3);
        // Class 7А has Алексеев with 5, Борисова with 2 and Дьяков with 5: one two and two fives.
        QCOMPARE(view->gradeChart()->grades(), (Results::GradeCounts{1, 0, 0, 2}));
        // The first two sat the test on the 14th, so starting from the 15th leaves only Дьяков.
        // Both filters apply together; by date alone the two attempts from 7Б would remain as
        // well.
        view->fromDate()->setDate(QDate(2026, 12, 15));
        QCOMPARE(view->shownAttempts().size(), 1);
        QCOMPARE(view->shownAttempts()[0].name, QStringLiteral("Дьяков"));
        view->fromDate()->setDate(QDate(2026, 12, 14));
        // The first entry of the class list stands for every class, so with the date set back all
        // five attempts return.
        view->classFilter()->setCurrentIndex(0);
        QCOMPARE(view->shownAttempts().size(), 5);

        // Two attempts chosen: the statistics are theirs.
        table->sortByColumn(0, Qt::AscendingOrder);
        table->selectRow(2);
        // Holding Ctrl adds the row to the selection; a plain click would replace it and leave one
        // attempt chosen.
        QTest::mouseClick(table->viewport(),
                          Qt::LeftButton,
                          Qt::ControlModifier,
                          table->visualRect(table->model()->index(3, 1)).center());
        QCOMPARE(view->chosenAttempts().size(), 2);
        // Neither of the two got any question right, so both questions stand at 0 % and question 1
        // keeps the first row. The one unanswered in the second row is from Власов.
        QCOMPARE(stats->item(0, 2)->text(), QStringLiteral("0 % (0 из 2)"));
        QCOMPARE(stats->item(1, 4)->text(), QStringLiteral("1"));
        QCOMPARE(view->gradeChart()->grades(), (Results::GradeCounts{2, 0, 0, 0}));

        // The CSVs hold the shown attempts in the order shown, and the statistics shown.
        const QString csv = bench.dir.file(QStringLiteral("class.csv"));
        QVERIFY(view->exportCsv(csv));
        // The file holds all five shown attempts although two are selected: a selection narrows
        // the statistics, not the exported list.
        QCOMPARE(fileBytes(csv), Results::csv(view->shownAttempts()));
        QCOMPARE(view->shownAttempts()[0].name, QStringLiteral("Алексеев"));
        const QString statsCsv = bench.dir.file(QStringLiteral("questions.csv"));
        QVERIFY(view->exportStatistics(statsCsv));
        // The expected bytes go through the same steps as the table: statistics of the chosen
        // attempts, hardest first, then CSV.
        QCOMPARE(fileBytes(statsCsv),
                 Results::statisticsCsv(
                     Results::hardestFirst(Results::statistics(view->chosenAttempts()))));

        // A write that fails says why and leaves the old file.
        const QByteArray before = fileBytes(csv);
        // Another class is chosen before the failing export, so the new content would differ from
        // the old file. Without this a write that went through could leave equal bytes and pass
        // unnoticed.
        view->classFilter()->setCurrentIndex(1);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        {
            Unprivileged user;
            QVERIFY(!view->exportCsv(csv));
            QVERIFY(!view->exportPdf(bench.dir.file(QStringLiteral("class.pdf"))));
        }
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // One message for the CSV and one for the PDF, in the order of the calls. The successful
        // exports before them added none.
        QCOMPARE(recorder.messages.size(), 2);
        QVERIFY(recorder.messages[0].contains(QStringLiteral("нет прав доступа")));
        QVERIFY(recorder.messages[1].contains(QStringLiteral("нет прав доступа")));
        QCOMPARE(fileBytes(csv), before);
        QVERIFY(!QFileInfo::exists(bench.dir.file(QStringLiteral("class.pdf"))));

        // A new attempt appears with Ctrl+R again, the chosen class kept.
        Attempts::write(attempts[0], folder);
        QTest::keyClick(&bench.workbench, Qt::Key_R, Qt::ControlModifier);
        // The window already open is reloaded and not replaced by a new one, which is why the
        // chosen class can survive.
        QCOMPARE(bench.workbench.resultsView(), view);
        QCOMPARE(view->classFilter()->currentText(), QStringLiteral("7А"));
        QCOMPARE(view->shownAttempts().size(), 4);
        QCOMPARE(view->summary()->text(), QStringLiteral("Показано попыток: 4 из 6"));
    }

    // A planted attempt with a huge name, question and answer: every cell, tooltip and the pane
    // get a readable length.
    void longTextsAreCut()
    {
        MessageRecorder recorder;
        Bench bench;
        const QString huge(500000, QChar(0x0416));
        Attempts::Attempt a = attempt(huge,
                                      QStringLiteral("7А"),
                                      QStringLiteral("2026-12-14T09:10:00+03:00"),
                                      2,
                                      {answer(1, 2, false)});
        // The helper builds short texts from numbers, so the long question and answer are put in
        // afterwards; the name was passed in at its full length.
        a.answers[0].question = huge;
        a.answers[0].chosenText = huge;
        Attempts::write(a, bench.dir.path());
        QTest::keyClick(&bench.workbench, Qt::Key_R, Qt::ControlModifier);
        ResultsView *view = bench.workbench.resultsView();
        QVERIFY(view);
        const QModelIndex name = view->attemptsTable()->model()->index(0, 1);
        // The writer already bounds a name; the cell and its tooltip stay within theirs.
        QVERIFY(name.data().toString().size() <= Results::CellLength);
        QVERIFY(name.data(Qt::ToolTipRole).toString().size() <= Results::TooltipLength);
        QTableWidget *stats = view->statisticsTable();
        for (int column : {1, 3}) {
            // The ten spare characters leave room for what surrounds a cut answer: "2: " before it
            // and " (1)" after it take seven.
            QVERIFY(stats->item(0, column)->text().size() <= Results::CellLength + 10);
            // U+2026 is the ellipsis, which shows that the text was really cut and did not merely
            // happen to be short.
            QVERIFY(stats->item(0, column)->text().contains(QChar(0x2026)));
            QVERIFY(stats->item(0, column)->toolTip().size() <= Results::TooltipLength);
        }
        stats->selectRow(0);
        QVERIFY(!view->details()->toPlainText().isEmpty());
        // The pane may show more than a cell does, but it still has to stay far below the half
        // million characters stored.
        QVERIFY(view->details()->toPlainText().size() < 50000);
        // The emoji takes two UTF-16 units, so a cut after two units would fall in its middle. The
        // cut moves back to the whole character before it and gives "a…", not half a pair.
        QCOMPARE(Results::cut(QStringLiteral("a\U0001F600b"), 2), QStringLiteral("a…"));
    }

    // With the journal off the window says so, and one button switches it on.
    void journalOffSaysHow()
    {
        MessageRecorder recorder;
        Bench bench;
        QTest::keyClick(&bench.workbench, Qt::Key_R, Qt::ControlModifier);
        ResultsView *view = bench.workbench.resultsView();
        QVERIFY(view->journalOffNotice()->isVisible());
        QCOMPARE(view->summary()->text(), QStringLiteral("Попыток нет."));

        // A folder that refuses the options file: the reason, and the notice stays.
        QFile::setPermissions(bench.dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        {
            Unprivileged user;
            QTest::mouseClick(view->journalOnButton(), Qt::LeftButton);
        }
        QFile::setPermissions(bench.dir.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(recorder.messages.size(), 1);
        QVERIFY(view->journalOffNotice()->isVisible());

        // The same button works once the folder is writable again. The file is read back to prove
        // the option was saved, and the summary changes from saying there are no attempts to
        // saying there are none yet.
        QTest::mouseClick(view->journalOnButton(), Qt::LeftButton);
        QVERIFY(TestOptions::load(bench.dir.path()).options.journal);
        QVERIFY(!view->journalOffNotice()->isVisible());
        QVERIFY(view->summary()->text().startsWith(QStringLiteral("Попыток пока нет")));
        // Still the one message from the refused save; a successful switch raises none.
        QCOMPARE(recorder.messages.size(), 1);
    }

    // Three tests side by side, the class typed three ways: one row per student, opened from the
    // Тест menu over the folder that holds the open test.
    void classView()
    {
        MessageRecorder recorder;
        // The class view gathers the tests that lie next to the open one, so all three folders
        // share this parent and only the first is opened in the workbench.
        QTemporaryDir parent;
        const QString fractions = parent.filePath(QStringLiteral("дроби"));
        sitTest(fractions,
                QStringLiteral("Дроби"),
                {{QStringLiteral("Иванова Анна"), QStringLiteral("7А"), 5},
                 {QStringLiteral("Петров Пётр"), QStringLiteral("7A"), 3},
                 {QStringLiteral("Сидоров Иван"), QStringLiteral("7Б"), 4}});
        // Names here differ from the first test in letter case and in е for ё, and classes in
        // spacing, case and alphabet. They must still join the same students, or the table would
        // have more than three. Петров sits this test twice, with 2 and then 4.
        sitTest(parent.filePath(QStringLiteral("проценты")),
                QStringLiteral("Проценты"),
                {{QStringLiteral("иванова анна"), QStringLiteral("7 а"), 4},
                 {QStringLiteral("Петров Петр"), QStringLiteral("7a"), 2},
                 {QStringLiteral("Петров Петр"), QStringLiteral("7a"), 4}});
        sitTest(parent.filePath(QStringLiteral("уравнения")),
                QStringLiteral("Уравнения"),
                {{QStringLiteral("ИВАНОВА АННА"), QStringLiteral("7A"), 3}});

        Workbench workbench;
        workbench.start(fractions);
        QVERIFY(showActive(&workbench));
        workbench.findChild<QAction *>(QStringLiteral("classView"))->trigger();
        ClassView *view = workbench.classView();
        QVERIFY(view && view->isVisible());
        QTableWidget *table = view->table();
        QCOMPARE(table->columnCount(), 6); // name, class, three tests, average
        QCOMPARE(table->horizontalHeaderItem(3)->text(), QStringLiteral("Проценты"));
        QCOMPARE(table->rowCount(), 4); // three students and the averages
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("ИВАНОВА АННА"));
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("7А"));
        // Иванова has 5, 4 and 3 across the tests, which makes 12 / 3 = 4,00. All three count only
        // if the three spellings of her name and class were joined.
        QCOMPARE(table->item(0, 5)->text(), QStringLiteral("4,00"));
        QCOMPARE(table->item(1, 0)->text(), QStringLiteral("Петров Петр"));
        // Two sittings share one cell, which gives a grade, the best grade and the number of
        // attempts. A test not taken, as in the next column, leaves its cell empty.
        QCOMPARE(table->item(1, 3)->text(), QStringLiteral("4 (лучшая 4, попыток: 2)"));
        QVERIFY(table->item(1, 4)->text().isEmpty());
        QCOMPARE(table->item(2, 1)->text(), QStringLiteral("7Б"));
        // The last row averages by test: (5 + 3 + 4) / 3 = 4,00.
        QCOMPARE(table->item(3, 2)->text(), QStringLiteral("4,00")); // Дроби: 5, 3, 4

        // One class; the CSV is the table shown.
        view->classFilter()->setCurrentIndex(view->classFilter()->findText(QStringLiteral("7Б")));
        // One student of 7Б and the row of averages, which stays under a filter.
        QCOMPARE(table->rowCount(), 2);
        const QString csv = parent.filePath(QStringLiteral("класс.csv"));
        QVERIFY(view->exportCsv(csv));
        QCOMPARE(fileBytes(csv), ClassBook::csv(view->book()));
        // The book follows the filter too: it holds one student, without the averages row, and the
        // CSV is made from it.
        QCOMPARE(view->book().students.size(), 1);
        // Comparing with an empty list, and not just its size, prints any unexpected message when
        // the check fails.
        QCOMPARE(recorder.messages, QStringList());
    }

    // The name dialog offers the classes of the journal, and takes a class typed the other way
    // in the journal's spelling.
    void nameDialogOffersKnownClasses()
    {
        TestDir dir({.topic = QStringLiteral("Дроби"), .questions = 1});
        // One class is typed with a Latin letter, the other with a space and a small letter; the
        // journal has to offer both in a single tidy spelling, sorted.
        for (const QString &className : {QStringLiteral("7A"), QStringLiteral("7 б")}) {
            Attempts::write(attempt(QStringLiteral("Ученик"),
                                    className,
                                    QStringLiteral("2026-12-14T09:10:00+03:00"),
                                    5,
                                    {answer(1, 1, true)}),
                            dir.path());
        }
        // An unreadable file among the results must not keep the classes of the others from being
        // found.
        dir.write(QStringLiteral("results/broken.json"), "{");
        QCOMPARE(Results::knownClasses(dir.path()), (QStringList{"7А", "7Б"}));
        StudentDialog dialog;
        dialog.setKnownClasses(Results::knownClasses(dir.path()));
        QVERIFY(dialog.classEdit()->completer());
        QCOMPARE(dialog.classEdit()->completer()->model()->rowCount(), 2);
        // A space and a small Latin letter still match the known class, so its journal spelling is
        // returned.
        dialog.classEdit()->setText(QStringLiteral("7 a"));
        QCOMPARE(dialog.className(), QStringLiteral("7А"));
        // This class is not in the journal, so it is returned as typed: the known classes are
        // suggestions, not a limit.
        dialog.classEdit()->setText(QStringLiteral("7В"));
        QCOMPARE(dialog.className(), QStringLiteral("7В"));
    }

    // Variants: each asks every question once, the same sheets every time, and the key gives for
    // each number the letter the sheet shows the right answer under.
    void variantsAndKeyAgree()
    {
        TestDocument::Document test;
        test.topic = QStringLiteral("Дроби");
        // The right answer is put first in every question, so once the answers are shuffled its
        // letter can be learned only from the printed sheet. The last question leaves its fourth
        // answer empty to show that blanks are not printed.
        for (int n = 1; n <= 6; ++n) {
            TestDocument::Question q;
            q.text = QStringLiteral("Вопрос номер %1?").arg(n);
            q.answers = {QStringLiteral("Верно %1").arg(n),
                         QStringLiteral("Неверно %1-2").arg(n),
                         QStringLiteral("Неверно %1-3").arg(n),
                         n == 6 ? QString() : QStringLiteral("Неверно %1-4").arg(n)};
            q.setCorrect(0);
            test.questions.append(q);
        }
        // The numbers are which variant and out of how many. A single variant keeps the document's
        // own order of questions and answers, which makes it the reference for the checks below.
        const Printing::Variant single = Printing::variant(test, 1, 1);
        QCOMPARE(single.questions, (QList<int>{0, 1, 2, 3, 4, 5}));
        QCOMPARE(single.answers[5], (QList<int>{0, 1, 2})); // the empty answer left out
        // Variant 2 of 3 is made twice and must come out the same, since the sheet and the key are
        // built by separate calls and would otherwise disagree.
        QCOMPARE(Printing::variant(test, 2, 3).questions, Printing::variant(test, 2, 3).questions);
        QVERIFY(Printing::variant(test, 1, 3).questions != Printing::variant(test, 2, 3).questions);
        // The test's own options: a draw prints the drawn questions, each once, with every
        // filled answer.
        const Printing::Variant drawn = Printing::variant(test, 1, 1, {.draw = 4});
        QCOMPARE(drawn.questions.size(), 4);
        // A set drops repeats, so a size of 4 proves that the four drawn questions are all
        // different.
        QCOMPARE(QSet<int>(drawn.questions.begin(), drawn.questions.end()).size(), 4);
        for (const int q : drawn.questions) {
            // Answers are looked up by the question's index in the document, not by its printed
            // position. They are sorted first because their order may be shuffled, and only the
            // choice of answers is compared.
            QList<int> answers = drawn.answers[q];
            std::sort(answers.begin(), answers.end());
            QCOMPARE(answers, single.answers[q]);
        }

        const QString sheet = Printing::questionSheet(test, 3).document->toPlainText();
        const QString key = Printing::answerKey(test, 3).document->toPlainText();
        const QStringList sheetVariants = sheet.split(QStringLiteral("Вариант "));
        const QStringList keyVariants = key.split(QStringLiteral("Вариант "));
        // Splitting at the heading leaves the text before the first variant at index 0 and the
        // three variants after it, four parts in all, so index v is variant v.
        QCOMPARE(sheetVariants.size(), 4);
        QCOMPARE(keyVariants.size(), 4);
        for (int v = 1; v <= 3; ++v) {
            for (int n = 1; n <= 6; ++n) {
                // On the sheet: "i. Вопрос номер n?" and, below it, "X) Верно n".
                const QRegularExpressionMatch asked
                    = QRegularExpression(QStringLiteral("(\\d+)\\. Вопрос номер %1\\?").arg(n))
                          .match(sheetVariants[v]);
                const QRegularExpressionMatch right
                    = QRegularExpression(QStringLiteral("([АБВГ])\\) Верно %1\\b").arg(n))
                          .match(sheetVariants[v]);
                QVERIFY(asked.hasMatch() && right.hasMatch());
                // In the key's plain text the position and the answer stand on separate lines. If
                // question 4 is printed second with its right answer under В, the key has to hold
                // "2", a line break and "В) Верно 4".
                const QString row = QStringLiteral("%1\n%2) Верно %3")
                                        .arg(asked.captured(1), right.captured(1))
                                        .arg(n);
                QVERIFY2(keyVariants[v].contains(row),
                         qPrintable(row + QLatin1Char('|') + keyVariants[v]));
            }
        }
    }

    // The print preview shows the pages and offers printing and a PDF through the safe write;
    // no printing to a file of Qt's own behind the safe write's back.
    void printPreview()
    {
        TestDocument::Document test;
        test.topic = QStringLiteral("Дроби");
        TestDocument::Question q;
        q.text = QStringLiteral("Сколько будет 1/2 + 1/2?");
        q.answers = {QStringLiteral("1"), QStringLiteral("2"), QString(), QString()};
        q.setCorrect(0);
        test.questions.append(q);
        QStringList seen;
        // The preview does not return until its dialog closes, so the check is queued beforehand
        // and runs inside the dialog's own event loop. Rejecting the dialog at the end is what
        // lets the call below return.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QVERIFY(dialog->findChild<QPrintPreviewWidget *>());
            for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
                seen.append(button->text());
            }
            dialog->reject();
        });
        Printing::preview(Printing::questionSheet(test, 1), nullptr);
        // The full list is compared, so an added, missing or reordered button fails, including one
        // that would print to a file in another way. The ampersands are part of the text and mark
        // the shortcut letters.
        QCOMPARE(seen,
                 (QStringList{QStringLiteral("&Печать…"),
                              QStringLiteral("Сохранить в P&DF…"),
                              QStringLiteral("&Закрыть")}));
    }

    // The three printouts as PDF files, rendered to pages and read back for their texts.
    void printoutsAsPdf()
    {
        // Both tools are needed, one for the texts and one for the pages, so the test is skipped
        // when either is missing, before any window is opened.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            QSKIP("poppler-utils (pdftoppm, pdftotext) is not installed");
        }
        MessageRecorder recorder;
        Bench bench;
        for (const Attempts::Attempt &a : {attempt(QStringLiteral("Алексеев"),
                                                   QStringLiteral("7А"),
                                                   QStringLiteral("2026-12-14T09:10:00+03:00"),
                                                   5,
                                                   {answer(1, 1, true), answer(2, 1, true)}),
                                           attempt(QStringLiteral("Борисова"),
                                                   QStringLiteral("7А"),
                                                   QStringLiteral("2026-12-14T09:12:00+03:00"),
                                                   2,
                                                   {answer(1, 3, false), answer(2, 1, true)})}) {
            Attempts::write(a, bench.dir.path());
        }
        QTemporaryDir out;
        const QString sheet = out.filePath(QStringLiteral("questions.pdf"));
        const QString key = out.filePath(QStringLiteral("key.pdf"));
        const QString results = out.filePath(QStringLiteral("results.pdf"));
        // The first argument chooses between the questions (false) and the key (true), and the
        // second is the number of variants. The results PDF comes from the results window, which
        // therefore has to be opened first.
        QVERIFY(bench.workbench.testToPdf(false, 2, sheet));
        QVERIFY(bench.workbench.testToPdf(true, 2, key));
        QTest::keyClick(&bench.workbench, Qt::Key_R, Qt::ControlModifier);
        QVERIFY(bench.workbench.resultsView()->exportPdf(results));

        const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
        // Words that must appear in each file. The grade lines follow from the two attempts above:
        // one five and one two.
        const QList<std::pair<QString, QStringList>> expected{
            {sheet, {"Вопросы теста", "Вариант 1", "Вариант 2", "Вопрос номер 1?", "Дроби"}},
            {key, {"Ключ ответов", "Вариант 2", "Верный ответ", "Дроби"}},
            {results, {"Результаты класса", "«5» — 1", "«2» — 1", "Алексеев", "Вопрос 1", "Дроби"}},
        };
        // When this variable names a folder, the page images are kept there at 72 dpi to be looked
        // at; otherwise they go to the temporary folder at 40 dpi and vanish with it.
        const QString keep = qEnvironmentVariable("OTSENKA_PRINT_PAGES");
        for (const auto &[pdf, texts] : expected) {
            QCOMPARE(fileBytes(pdf).left(5), QByteArray("%PDF-"));
            const QString text = pdfText(pdf);
            for (const QString &wanted : texts + QStringList{today, "Страница 1 из"}) {
                QVERIFY2(text.contains(wanted), qPrintable(wanted + QStringLiteral(" in ") + text));
            }
            const QString prefix = keep.isEmpty() ? out.filePath(QFileInfo(pdf).baseName())
                                                  : QDir(keep).filePath(QFileInfo(pdf).baseName());
            QProcess render;
            // Only page 1 is rendered, from -f 1 to -l 1, however long the printout is. The tool
            // adds a dash and the page number to the prefix, so exactly one matching PNG is
            // expected afterwards.
            render.start(QStringLiteral("pdftoppm"),
                         {QStringLiteral("-png"),
                          QStringLiteral("-r"),
                          keep.isEmpty() ? QStringLiteral("40") : QStringLiteral("72"),
                          QStringLiteral("-f"),
                          QStringLiteral("1"),
                          QStringLiteral("-l"),
                          QStringLiteral("1"),
                          pdf,
                          prefix});
            QVERIFY(render.waitForFinished(60000));
            QCOMPARE(render.exitCode(), 0);
            const QFileInfoList pages = QFileInfo(prefix).dir().entryInfoList(
                {QFileInfo(prefix).fileName() + QStringLiteral("-*.png")});
            QCOMPARE(pages.size(), 1);
            const QImage page(pages[0].filePath());
            // An A4 page is about 8.27 inches wide, which gives some 330 pixels at 40 dpi and 595
            // at 72, so 300 holds for both. Being taller than wide rules out a page turned on its
            // side.
            QVERIFY(page.width() > 300 && page.height() > page.width()); // A4 upright
        }
        QCOMPARE(recorder.messages, QStringList());
    }

    // No results yet: an empty table, no complaint.
    void noResultsYet()
    {
        MessageRecorder recorder;
        Bench bench;
        QTest::keyClick(&bench.workbench, Qt::Key_R, Qt::ControlModifier);
        ResultsView *view = bench.workbench.resultsView();
        QVERIFY(view);
        QCOMPARE(view->attemptsTable()->model()->rowCount(), 0);
        QVERIFY(!view->skippedLabel()->isVisible());
        QCOMPARE(recorder.messages, QStringList());
    }
};

// Supplies main with an application object and runs the private slots. The moc file is included
// after it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestResultsView)
#include "tst_resultsview.moc"
