// The teacher's side of the results journal in the workbench: the test's options dialog and the
// results window with its filters, sorting, question statistics and CSV export.

#include "quizfixtures.h"
#include "windowtest.h"

#include "quiz/attempt.h"
#include "quiz/results.h"
#include "quiz/testoptions.h"
#include "widgets/application.h"
#include "workbench/resultsview.h"
#include "workbench/testoptionsdialog.h"
#include "workbench/workbench.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>

#include <memory>

namespace {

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
    a.total = int(answers.size());
    for (const Attempts::Answer &x : answers) {
        a.correct += x.correct ? 1 : 0;
    }
    a.grade = grade;
    a.computer = QStringLiteral("pc");
    a.answers = std::move(answers);
    return a;
}

QStringList column(QTableWidget *table, int column, bool shownOnly = true)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (!shownOnly || !table->isRowHidden(row)) {
            texts.append(table->item(row, column)->text());
        }
    }
    return texts;
}

} // namespace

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
        Bench()
            : dir({.topic = QStringLiteral("Дроби"), .questions = 2})
        {
            workbench.start(dir.path());
            shown = showActive(&workbench);
        }
        TestOptionsDialog *optionsDialog()
        {
            workbench.findChild<QAction *>(QStringLiteral("testOptions"))->trigger();
            return workbench.findChild<TestOptionsDialog *>();
        }
        TestDir dir;
        Workbench workbench;
        bool shown = false;
    };

private slots:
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
        QTest::mouseClick(dialog->journalBox(), Qt::LeftButton, {}, QPoint(6, 6));
        QTest::keyClick(dialog, Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
        delete dialog;
        QCOMPARE(TestOptions::load(bench.dir.path()).options, (TestOptions::Options{true, true}));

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
        QCOMPARE(fileBytes(ini), TestOptions::serialize({}));

        // A folder that refuses the file: the reason shown, the dialog still open, the file kept.
        dialog = bench.optionsDialog();
        QTest::mouseClick(dialog->journalBox(), Qt::LeftButton, {}, QPoint(6, 6));
        QFile::setPermissions(bench.dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        {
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
        dialog->reject();
        delete dialog;
    }

    // A damaged options file is reported when the test opens.
    void damagedOptionsReportedOnOpening()
    {
        TestDir dir({.topic = QStringLiteral("Дроби"), .questions = 1});
        dir.write(TestOptions::FileName, "[results\n");
        MessageRecorder recorder;
        Workbench workbench;
        workbench.start(dir.path());
        QVERIFY2(workbench.statusBar()->currentMessage().contains(QStringLiteral("строка 1")),
                 qPrintable(workbench.statusBar()->currentMessage()));
    }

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
        bench.dir.write(QStringLiteral("results/чужой.json"), "[1, 2]");

        QTest::keyClick(&bench.workbench, Qt::Key_R, Qt::ControlModifier);
        ResultsView *view = bench.workbench.resultsView();
        QVERIFY(view && view->isVisible());
        QTableWidget *table = view->attemptsTable();
        QCOMPARE(table->rowCount(), 5);
        QCOMPARE(column(table, 1),
                 (QStringList{"Алексеев", "Борисова", "Власов", "Гусева", "Дьяков"}));
        QVERIFY(view->skippedLabel()->isVisible());
        QVERIFY(view->skippedLabel()->text().contains(QStringLiteral("чужой.json")));

        // Statistics of every shown attempt, worked out by hand: question 1 right 2 of 5, answer
        // 3 chosen wrong twice; question 2 right 3 of 5, one left unanswered.
        QTableWidget *stats = view->statisticsTable();
        QCOMPARE(stats->rowCount(), 2);
        QCOMPARE(stats->item(0, 2)->text(), QStringLiteral("40 % (2 из 5)"));
        QCOMPARE(stats->item(0, 3)->text(), QStringLiteral("3: Ответ 3 (2)"));
        QCOMPARE(stats->item(1, 2)->text(), QStringLiteral("60 % (3 из 5)"));
        QCOMPARE(stats->item(1, 4)->text(), QStringLiteral("1"));

        // Sorted by grade with a click on its header, highest first with a second.
        QHeaderView *header = table->horizontalHeader();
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

        // One class, then one day of it.
        view->classFilter()->setCurrentIndex(view->classFilter()->findText(QStringLiteral("7А")));
        QCOMPARE(view->shownAttempts().size(), 3);
        view->fromDate()->setDate(QDate(2026, 12, 15));
        QCOMPARE(view->shownAttempts().size(), 1);
        QCOMPARE(view->shownAttempts()[0].name, QStringLiteral("Дьяков"));
        view->fromDate()->setDate(QDate(2026, 12, 14));
        view->classFilter()->setCurrentIndex(0);
        QCOMPARE(view->shownAttempts().size(), 5);

        // Two attempts chosen: the statistics are theirs.
        table->sortByColumn(0, Qt::AscendingOrder);
        table->selectRow(2);
        QTest::mouseClick(table->viewport(),
                          Qt::LeftButton,
                          Qt::ControlModifier,
                          table->visualItemRect(table->item(3, 1)).center());
        QCOMPARE(view->chosenAttempts().size(), 2);
        QCOMPARE(stats->item(0, 2)->text(), QStringLiteral("0 % (0 из 2)"));
        QCOMPARE(stats->item(1, 4)->text(), QStringLiteral("1"));

        // The CSV holds the shown attempts in the order shown.
        const QString csv = bench.dir.file(QStringLiteral("class.csv"));
        QVERIFY(view->exportCsv(csv));
        QCOMPARE(fileBytes(csv), Results::csv(view->shownAttempts()));
        QCOMPARE(view->shownAttempts()[0].name, QStringLiteral("Алексеев"));

        // A write that fails says why and leaves the old file.
        const QByteArray before = fileBytes(csv);
        view->classFilter()->setCurrentIndex(1);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        {
            Unprivileged user;
            QVERIFY(!view->exportCsv(csv));
        }
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(recorder.messages.size(), 1);
        QVERIFY(recorder.messages[0].contains(QStringLiteral("нет прав доступа")));
        QCOMPARE(fileBytes(csv), before);

        // A new attempt appears with Ctrl+R again, the chosen class kept.
        Attempts::write(attempts[0], folder);
        QTest::keyClick(&bench.workbench, Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(bench.workbench.resultsView(), view);
        QCOMPARE(table->rowCount(), 6);
        QCOMPARE(view->classFilter()->currentText(), QStringLiteral("7А"));
        QCOMPARE(view->shownAttempts().size(), 4);
    }

    // No results yet: an empty table, no complaint.
    void noResultsYet()
    {
        MessageRecorder recorder;
        Bench bench;
        QTest::keyClick(&bench.workbench, Qt::Key_R, Qt::ControlModifier);
        ResultsView *view = bench.workbench.resultsView();
        QVERIFY(view);
        QCOMPARE(view->attemptsTable()->rowCount(), 0);
        QVERIFY(!view->skippedLabel()->isVisible());
        QCOMPARE(recorder.messages, QStringList());
    }
};

QTEST_MAIN(TestResultsView)
#include "tst_resultsview.moc"
