// Тест → Параметры теста… in the workbench: every option set with the keyboard and the mouse and
// read back from the file, what the scale means for this test, one undo step per change, the
// live findings and the preview following the options.

#include "quizfixtures.h"
#include "windowtest.h"

#include "formcontrols.h"
#include "forms/questionpreview.h"
#include "quiz/attempt.h"
#include "quiz/testoptions.h"
#include "widgets/dbcontrols/tdbmemo.h"
#include "workbench/questioneditor.h"
#include "workbench/testoptionsdialog.h"
#include "workbench/workbench.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QUndoStack>

#include <sys/stat.h>

namespace {

// Sets a spin box as a teacher does: into it with Tab (the number selected), the number typed.
void typeInto(QSpinBox *box, int value)
{
    box->setFocus(Qt::TabFocusReason);
    box->selectAll();
    QTest::keyClicks(box, QByteArray::number(value).constData());
}

void tick(QCheckBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

} // namespace

class TestOptionsDialogWindow : public WindowTest
{
    Q_OBJECT

public:
    TestOptionsDialogWindow()
        : WindowTest({.ownSettings = true, .messagesChecked = false, .answersRequired = false})
    {}

private:
    struct Bench
    {
        Bench()
            : dir({.topic = QStringLiteral("Дроби"), .questions = 10})
        {
            workbench.start(dir.path());
            shown = showActive(&workbench);
        }
        TestOptionsDialog *open()
        {
            delete workbench.findChild<TestOptionsDialog *>();
            workbench.findChild<QAction *>(QStringLiteral("testOptions"))->trigger();
            return workbench.findChild<TestOptionsDialog *>();
        }
        QUndoStack *undo() { return workbench.findChild<QuestionEditor *>()->undoStack(); }
        QString ini() const { return dir.file(TestOptions::FileName); }
        TestDir dir;
        Workbench workbench;
        bool shown = false;
    };

private slots:
    // Every option from the dialog into the file, in the teacher's words; the scale explained
    // for this test as it changes.
    void everyOption()
    {
        MessageRecorder recorder;
        Bench bench;
        QVERIFY(bench.shown);
        TestOptionsDialog *dialog = bench.open();
        QVERIFY(dialog && dialog->isVisible());
        auto *meaning = dialog->scaleLabel();
        QVERIFY2(meaning->text().contains(QStringLiteral("5 — только за все 10 верных")),
                 qPrintable(meaning->text()));
        typeInto(dialog->findChild<QSpinBox *>(QStringLiteral("five")), 90);
        QVERIFY2(meaning->text().contains(QStringLiteral("5 — от 9 верных из 10")),
                 qPrintable(meaning->text()));
        typeInto(dialog->findChild<QSpinBox *>(QStringLiteral("four")), 70);
        typeInto(dialog->findChild<QSpinBox *>(QStringLiteral("three")), 50);
        typeInto(dialog->findChild<QSpinBox *>(QStringLiteral("draw")), 5);
        // Against the five drawn.
        QVERIFY2(meaning->text().contains(QStringLiteral("4 — от 4 верных из 5")),
                 qPrintable(meaning->text()));
        typeInto(dialog->findChild<QSpinBox *>(QStringLiteral("minutes")), 15);
        for (const char *name :
             {"shuffleQuestions", "counter", "shuffleAnswers", "journal", "retake", "review"}) {
            tick(dialog->findChild<QCheckBox *>(QLatin1String(name)));
        }
        QTest::keyClick(dialog, Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
        const TestOptions::Loaded loaded = TestOptions::load(bench.dir.path());
        QCOMPARE(loaded.problem, QString());
        TestOptions::Options expected{.journal = true, .retake = false};
        expected.grades = {90, 70, 50};
        expected.shuffleQuestions = true;
        expected.draw = 5;
        expected.counter = true;
        expected.shuffleAnswers = true;
        expected.minutes = 15;
        expected.review = true;
        QCOMPARE(loaded.options, expected);
        // Opened again, it shows what the file holds.
        QCOMPARE(bench.open()->options(), expected);
        QCOMPARE(recorder.messages, QStringList());
    }

    // Switching the journal on makes results/ for every student's account (shared, sticky); a
    // folder that is there keeps the rights it was given; one that can't be made is reported
    // with the reason, and the option is saved all the same.
    void journalMakesResultsFolder_data()
    {
        QTest::addColumn<QString>("before"); // none, folder, file
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing: made for everyone") << "none" << 01777 << QString();
        QTest::newRow("there: kept as set") << "folder" << 0750 << QString();
        QTest::newRow("a file in its place") << "file" << 0 << QStringLiteral("на её месте");
    }
    void journalMakesResultsFolder()
    {
        QFETCH(QString, before);
        QFETCH(int, mode);
        QFETCH(QString, message);
        MessageRecorder recorder;
        Bench bench;
        QVERIFY(bench.shown);
        const QString results = bench.dir.file(Attempts::ResultsFolder);
        if (before == u"folder") {
            QVERIFY(QDir().mkdir(results));
            QVERIFY(::chmod(QFile::encodeName(results).constData(), mode_t(mode)) == 0);
        } else if (before == u"file") {
            putFile(results, "x");
        }
        TestOptionsDialog *dialog = bench.open();
        tick(dialog->findChild<QCheckBox *>(QStringLiteral("journal")));
        QTest::keyClick(dialog, Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
        QVERIFY(TestOptions::load(bench.dir.path()).options.journal);
        if (message.isEmpty()) {
            QCOMPARE(recorder.messages, QStringList());
            struct stat st = {};
            QVERIFY(::stat(QFile::encodeName(results).constData(), &st) == 0);
            QVERIFY(S_ISDIR(st.st_mode));
            QCOMPARE(int(st.st_mode & 07777), mode);
        } else {
            QCOMPARE(recorder.messages.size(), 1);
            QVERIFY2(recorder.messages[0].contains(message), qPrintable(recorder.messages[0]));
        }
    }

    // A scale that gives a better grade for less is refused with the reason, nothing written.
    void scaleMustDescend()
    {
        MessageRecorder recorder;
        Bench bench;
        TestOptionsDialog *dialog = bench.open();
        typeInto(dialog->findChild<QSpinBox *>(QStringLiteral("four")), 95);
        QVERIFY(dialog->scaleLabel()->text().contains(QStringLiteral("не меньше процентов")));
        QTest::keyClick(dialog, Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        QCOMPARE(recorder.messages.size(), 1);
        QVERIFY(!QFileInfo::exists(bench.ini()));
        dialog->reject();
    }

    // Each confirmed change is one step back and forth; the test's tables stay unmodified.
    void undoStepPerChange()
    {
        MessageRecorder recorder;
        Bench bench;
        QVERIFY(bench.shown);
        TestOptionsDialog *dialog = bench.open();
        tick(dialog->journalBox());
        QTest::keyClick(dialog, Qt::Key_Return);
        const QByteArray first = fileBytes(bench.ini());
        dialog = bench.open();
        typeInto(dialog->findChild<QSpinBox *>(QStringLiteral("minutes")), 20);
        QTest::keyClick(dialog, Qt::Key_Return);
        QCOMPARE(TestOptions::load(bench.dir.path()).options.minutes, 20);
        QVERIFY(!bench.workbench.isModified());
        QCOMPARE(bench.undo()->count(), 2);
        QVERIFY(bench.undo()->undoText().contains(QStringLiteral("время")));

        QAction *undo = bench.workbench.findChild<QAction *>(QStringLiteral("undo"));
        QAction *redo = bench.workbench.findChild<QAction *>(QStringLiteral("redo"));
        undo->trigger();
        QCOMPARE(fileBytes(bench.ini()), first);
        undo->trigger();
        QVERIFY(!QFileInfo::exists(bench.ini())); // as before the first change
        redo->trigger();
        redo->trigger();
        QCOMPARE(TestOptions::load(bench.dir.path()).options.minutes, 20);
        QVERIFY(TestOptions::load(bench.dir.path()).options.journal);
        QCOMPARE(recorder.messages, QStringList());
    }

    // The live findings and the grade table follow the options as they change.
    void findingsFollowTheOptions()
    {
        MessageRecorder recorder;
        Bench bench;
        TestOptionsDialog *dialog = bench.open();
        typeInto(dialog->findChild<QSpinBox *>(QStringLiteral("draw")), 12);
        QTest::keyClick(dialog, Qt::Key_Return);
        auto *findings = bench.workbench.findChild<QListWidget *>(QStringLiteral("findings"));
        QStringList lines;
        for (int i = 0; i < findings->count(); ++i) {
            lines.append(findings->item(i)->text());
        }
        QVERIFY2(lines.join(QLatin1Char('\n')).contains(QStringLiteral("выбирать 12")),
                 qPrintable(lines.join(QLatin1Char('\n'))));

        dialog = bench.open();
        typeInto(dialog->findChild<QSpinBox *>(QStringLiteral("draw")), 4);
        QTest::keyClick(dialog, Qt::Key_Return);
        QPlainTextEdit *gradeTable = bench.workbench.findChild<QuestionEditor *>()->gradeLabel();
        const QString grades = gradeTable->toPlainText();
        QVERIFY2(grades.contains(QStringLiteral("5: 4 верных")), qPrintable(grades));
        // The undo goes back to the draw of twelve, and the finding with it.
        bench.workbench.findChild<QAction *>(QStringLiteral("undo"))->trigger();
        QVERIFY(gradeTable->toPlainText().contains(QStringLiteral("5: 10 верных")));
    }

    // Shift+F5 shows the question with the test's options: the counter, the time, the answers
    // in a shuffled order that still holds all four.
    void previewWithTheOptions()
    {
        MessageRecorder recorder;
        Bench bench;
        TestOptions::Options options;
        options.counter = true;
        options.minutes = 7;
        options.shuffleAnswers = true;
        TestOptionsDialog *dialog = bench.open();
        dialog->setOptions(options);
        QTest::keyClick(dialog, Qt::Key_Return);
        auto *editor = bench.workbench.findChild<QuestionEditor *>();
        editor->selectRow(2);
        editor->findChild<QAction *>(QStringLiteral("preview"))->trigger();
        auto *preview = editor->findChild<QuestionPreview *>();
        QVERIFY(preview && preview->isVisible());
        auto *counter = preview->findChild<QLabel *>(QStringLiteral("questionCounter"));
        QVERIFY(counter->isVisibleTo(preview));
        QCOMPARE(counter->text(), QStringLiteral("Вопрос 3 из 10"));
        QCOMPARE(preview->findChild<QLabel *>(QStringLiteral("timeLeft"))->text(),
                 QStringLiteral("Осталось 7:00"));
        QStringList shown;
        for (TDBMemo *memo : {StudentControls(preview).DBMemo2,
                              StudentControls(preview).DBMemo3,
                              StudentControls(preview).DBMemo4,
                              StudentControls(preview).DBMemo5}) {
            shown.append(TDBMemo::plainText(memo));
        }
        shown.sort();
        QCOMPARE(shown,
                 (QStringList{"Ответ 1 на вопрос 3",
                              "Ответ 2 на вопрос 3",
                              "Ответ 3 на вопрос 3",
                              "Ответ 4 на вопрос 3"}));
        preview->close();
    }
};

QTEST_MAIN(TestOptionsDialogWindow)
#include "tst_optionsdialog.moc"
