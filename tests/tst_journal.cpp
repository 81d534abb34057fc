// The results journal in the student's window: switched on by the test's options, the name asked
// before the walk, every answer kept in the attempt's file, the retake switch, a results folder
// that refuses the file, and a class finishing at one moment on one folder.

#include "quizfixtures.h"
#include "testwindowdriver.h"
#include "windowtest.h"

#include "formcontrols.h"
#include "forms/studentdialog.h"
#include "forms/tform1.h"
#include "quiz/attempt.h"
#include "quiz/attemptwriter.h"
#include "quiz/results.h"
#include "quiz/testoptions.h"
#include "widgets/application.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Takes the student window through whole sittings on freshly written test folders, then compares
// the screen with the attempt files left behind. A case writes a test with or without an options
// file, opens the window or starts real student processes, answers the questions and reads the
// results back. The window's attempts are written on another thread, so a case waits with
// waitForAttempts() before it opens a file. A refused or hanging write lands in the fallback
// folder, which the cases share and cleanup() empties. The current folder and the AttemptWriter
// settings belong to the whole process, so a case that changes them puts them back at its end.
const QString Topic = QStringLiteral("Дроби");

// A null `options` means no options file at all, while an empty but non-null array would still
// create an empty one. The test for null, not for empty, is what keeps these two situations apart.
void writeTestIn(const QString &folder, int questions, const QByteArray &options = {})
{
    SampleTest{.topic = Topic, .questions = questions}.writeTo(folder);
    if (!options.isNull()) {
        putFile(folder + QLatin1Char('/') + TestOptions::FileName, options);
    }
}

// Hidden files are listed too, so a leftover whose name starts with a dot changes the counts the
// tests compare. A folder that doesn't exist gives an empty list, just as an empty folder does.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Gives an empty object unless the folder holds exactly one file. The caller's comparisons then
// fail on empty strings and zeros, and the warning shows which files were there.
QJsonObject onlyAttempt(const QString &folder)
{
    const QStringList files = filesIn(folder);
    if (files.size() != 1) {
        qWarning("attempt files: %s", qPrintable(files.join(QLatin1Char(' '))));
        return {};
    }
    return QJsonDocument::fromJson(fileBytes(folder + QLatin1Char('/') + files[0])).object();
}

} // namespace

// The helpers get the form from the caller and keep nothing between calls. Only m_userData lives
// through all the tests, because the environment set in initTestCase() points into it until the
// end.
class TestJournal : public WindowTest
{
    Q_OBJECT

public:
    TestJournal()
        : WindowTest({.messagesChecked = false, .answersRequired = false})
    {}

private:
    QTemporaryDir m_userData; // the user's own data folder, where a refused result goes

    // The name box on screen; a closed one may linger until the event loop deletes it.
    static StudentDialog *dialogOf(TForm1 &form)
    {
        // Visibility decides, not existence: after reject() or Enter the dialog may still be a
        // child of the form, and a retake can add a second one beside it.
        for (StudentDialog *dialog : form.findChildren<StudentDialog *>()) {
            if (dialog->isVisible()) {
                return dialog;
            }
        }
        return nullptr;
    }

    // "Начать тестирование", then the name and class typed as a student would: Tab between the
    // fields, Enter to confirm.
    static void start(TForm1 &form, const QString &name, const QString &className)
    {
        // The checks here return from this helper only, not from the test that called it. After a
        // failure the caller goes on to its next step, so the first failure reported is the one to
        // look at.
        QTest::mouseClick(StudentControls(&form).Button4, Qt::LeftButton);
        StudentDialog *dialog = dialogOf(form);
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->focusWidget(), dialog->nameEdit());
        typeText(dialog->nameEdit(), name);
        QTest::keyClick(dialog->nameEdit(), Qt::Key_Tab);
        QCOMPARE(dialog->focusWidget(), dialog->classEdit());
        typeText(dialog->classEdit(), className);
        QTest::keyClick(dialog->classEdit(), Qt::Key_Return);
    }

private slots:
    void initTestCase()
    {
        // The slots here hide the base class's slots of the same name, so the base set-up and
        // clean-up run only because they are called by name.
        WindowTest::initTestCase();
        QVERIFY(m_userData.isValid());
        // A temporary folder is open to its owner alone. The read-only case saves while an
        // Unprivileged object is in force, and its fallback file has to fit in here, so everyone
        // gets read, write and enter rights.
        QFile::setPermissions(m_userData.path(), QFileDevice::Permissions(0x7777));
        // Has to come before anything asks for the fallback folder. cleanup() deletes that folder
        // with all its contents, and without this line it would be the one in the real data folder
        // of whoever runs the tests.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_userData.path()));
    }

    void cleanup()
    {
        WindowTest::cleanup();
        // Runs after each data row as well. The refused and hung cases expect exactly one file in
        // the fallback folder, so a file kept from an earlier row would make them fail.
        QDir(Attempts::fallbackFolder()).removeRecursively();
    }

    // The name first, then the walk; the attempt's file holds who, what and every answer.
    void attemptKeepsTheWalk()
    {
        WorkDir dir;
        // The walk below answers three questions right, wrong and not at all: 1 correct of 3 gives
        // grade 2. The retake answers all three right and gives grade 5.
        writeTestIn(dir.path(), 3, TestOptions::serialize({.journal = true, .retake = true}));
        MessageRecorder recorder;
        TForm1 form;
        form.show();
        // One second is taken off because a time kept in whole seconds reads earlier than the
        // moment it stands for. A start at 12:00:05.9 reads back as 12:00:05.0, which is before a
        // `before` of 12:00:05.8 but not before 12:00:04.8.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);

        // Enter with a field left empty (spaces are empty) starts nothing.
        QTest::mouseClick(StudentControls(&form).Button4, Qt::LeftButton);
        StudentDialog *dialog = dialogOf(form);
        QVERIFY(dialog);
        typeText(dialog->nameEdit(), QStringLiteral("Смирнова Оля"));
        typeText(dialog->classEdit(), QStringLiteral("   "));
        QTest::keyClick(dialog->classEdit(), Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        QVERIFY(!visible(StudentControls(&form).Panel3));
        // Longer than 60 characters can't be typed.
        typeText(dialog->nameEdit(), QString(80, QChar(u'я')));
        // The 80 letters alone are over the limit, so the length must stop exactly at
        // MaxNameLength whether or not the earlier name is still in the box.
        QCOMPARE(dialog->nameEdit()->text().size(), Attempts::MaxNameLength);
        dialog->reject();
        QVERIFY(!dialogOf(form));

        // The spaces around the name are typed on purpose: the file must hold it without them, as
        // the comparison with the attempt's "name" shows.
        start(form, QStringLiteral("  Смирнова Оля "), QStringLiteral("7Б"));
        QVERIFY(visible(StudentControls(&form).Panel3));
        QVERIFY(!visible(StudentControls(&form).Panel5));
        answer(form, 0);  // right
        answer(form, 2);  // wrong
        answer(form, -1); // none
        QVERIFY(visible(StudentControls(&form).Panel4));
        QCOMPARE(StudentControls(&form).Panel4->caption(),
                 QStringLiteral("Вы ответили на оценку - 2"));
        QVERIFY(visible(StudentControls(&form).Button5));

        // Without this wait the file might not be there yet, since the result screen doesn't wait
        // for the write.
        QVERIFY(form.waitForAttempts(5000)); // written off the window's thread
        const QJsonObject attempt = onlyAttempt(dir.file(Attempts::ResultsFolder));
        QCOMPARE(attempt.value("name").toString(), QStringLiteral("Смирнова Оля"));
        QCOMPARE(attempt.value("class").toString(), QStringLiteral("7Б"));
        QCOMPARE(attempt.value("topic").toString(), Topic);
        QCOMPARE(attempt.value("correct").toInt(), 1);
        QCOMPARE(attempt.value("total").toInt(), 3);
        QCOMPARE(attempt.value("grade").toInt(), 2);
        QCOMPARE(attempt.value("computer").toString(), Attempts::computerName());
        const QDateTime started = QDateTime::fromString(attempt.value("started").toString(),
                                                        Qt::ISODate);
        const QDateTime finished = QDateTime::fromString(attempt.value("finished").toString(),
                                                         Qt::ISODate);
        QVERIFY(before <= started && started <= finished
                && finished <= QDateTime::currentDateTime());
        const QJsonArray answers = attempt.value("answers").toArray();
        QCOMPARE(answers.size(), 3);
        // The driver counts answers from 0 and the file from 1, so answer(form, 0) is kept as 1
        // and answer(form, 2) as 3. No answer, -1, must be an explicit null: a missing key reads
        // as undefined, which is not equal to null.
        const QList<QJsonValue> chosen{1, 3, QJsonValue::Null};
        const QStringList chosenText{QStringLiteral("Ответ 1 на вопрос 1"),
                                     QStringLiteral("Ответ 3 на вопрос 2"),
                                     QString()};
        for (int i = 0; i < 3; ++i) {
            const QJsonObject a = answers[i].toObject();
            QCOMPARE(a.value("number").toInt(), i + 1);
            QCOMPARE(a.value("question").toString(), QStringLiteral("Вопрос номер %1?").arg(i + 1));
            QCOMPARE(a.value("chosen"), chosen[i]);
            QCOMPARE(a.value("chosen_text").toString(), chosenText[i]);
            // Only the first question was answered right, so the flag is true for i == 0 alone.
            // The unanswered question counts as wrong, not as absent.
            QCOMPARE(a.value("correct").toBool(), i == 0);
        }

        // A retake is a new attempt, its name asked again.
        QTest::mouseClick(StudentControls(&form).Button5, Qt::LeftButton);
        start(form, QStringLiteral("Смирнова Оля"), QStringLiteral("7Б"));
        for (int i = 0; i < 3; ++i) {
            answer(form, 0);
        }
        QCOMPARE(StudentControls(&form).Panel4->caption(),
                 QStringLiteral("Вы ответили на оценку - 5"));
        QVERIFY(form.waitForAttempts(5000));
        const QStringList files = filesIn(dir.file(Attempts::ResultsFolder));
        QCOMPARE(files.size(), 2);
        const Results::Folder read = Results::read(dir.path());
        QCOMPARE(read.entries.size(), 2);
        // Both may have finished in the same second, so their order is not known.
        QCOMPARE(read.entries[0].attempt.grade + read.entries[1].attempt.grade, 2 + 5);
        QCOMPARE(recorder.messages, QStringList());
    }

    // Esc or closing the name box leaves the student on the start screen.
    void givingUpReturnsToStart()
    {
        WorkDir dir;
        writeTestIn(dir.path(), 2, "[results]\njournal=true\n");
        MessageRecorder recorder;
        TForm1 form;
        form.show();
        QTest::mouseClick(StudentControls(&form).Button4, Qt::LeftButton);
        StudentDialog *dialog = dialogOf(form);
        QVERIFY(dialog);
        typeText(dialog->nameEdit(), QStringLiteral("Петя"));
        QTest::keyClick(dialog->nameEdit(), Qt::Key_Escape);
        QVERIFY(!dialogOf(form));
        QVERIFY(visible(StudentControls(&form).Panel5));
        QVERIFY(!visible(StudentControls(&form).Panel3));
        QVERIFY(!visible(StudentControls(&form).Button1));
        // Even the results folder must be missing, so it may not be created as early as the
        // opening of the name box.
        QVERIFY(!QFileInfo::exists(dir.file(Attempts::ResultsFolder)));
        QCOMPARE(recorder.messages, QStringList());
    }

    // Without the switch (no file, a file without it, a damaged one) the window is as it always
    // was: no name asked, nothing written; "retake" alone still hides the retake button.
    void switchedOff_data()
    {
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<bool>("retakeShown");
        QTest::newRow("no file") << QByteArray() << true;
        QTest::newRow("journal off") << QByteArray("[results]\njournal=false\n") << true;
        // One unreadable value makes the whole file count for nothing: journal=true stands in it,
        // yet no name is asked and the retake button stays visible, as with no file at all.
        QTest::newRow("damaged") << QByteArray("[results]\njournal=true\nretake=может быть\n")
                                 << true;
        QTest::newRow("no retake") << QByteArray("[results]\nretake=false\n") << false;
    }
    void switchedOff()
    {
        QFETCH(QByteArray, options);
        QFETCH(bool, retakeShown);
        WorkDir dir;
        // Turns an empty value from the data table into a null one, so that writeTestIn() leaves
        // the options file out for the "no file" row.
        writeTestIn(dir.path(), 2, options.isEmpty() ? QByteArray() : options);
        MessageRecorder recorder;
        TForm1 form;
        form.show();
        QTest::mouseClick(StudentControls(&form).Button4, Qt::LeftButton);
        QVERIFY(!dialogOf(form));
        QVERIFY(visible(StudentControls(&form).Panel3));
        answer(form, 0);
        answer(form, 0);
        QCOMPARE(StudentControls(&form).Panel4->caption(),
                 QStringLiteral("Вы ответили на оценку - 5"));
        QCOMPARE(visible(StudentControls(&form).Button5), retakeShown);
        QVERIFY(!QFileInfo::exists(dir.file(Attempts::ResultsFolder)));
        QCOMPARE(recorder.messages, QStringList());
    }

    // With the journal on and no retake, the result screen ends the sitting.
    void journalWithoutRetake()
    {
        WorkDir dir;
        writeTestIn(dir.path(), 2, TestOptions::serialize({.journal = true, .retake = false}));
        MessageRecorder recorder;
        TForm1 form;
        form.show();
        start(form, QStringLiteral("Ли"), QStringLiteral("5А"));
        // Answer 1 is wrong for both questions, so none of 2 is correct and the grade is 2.
        answer(form, 1);
        answer(form, 1);
        QVERIFY(visible(StudentControls(&form).Panel4));
        QVERIFY(!visible(StudentControls(&form).Button5));
        QVERIFY(form.waitForAttempts(5000));
        QCOMPARE(onlyAttempt(dir.file(Attempts::ResultsFolder)).value("grade").toInt(), 2);
    }

    // A results folder that refuses the file: the grade stays on screen, a notice says why and
    // where the attempt went instead, and that file is the whole attempt.
    void refusedResultGoesToTheUser_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("read-only folder") << QStringLiteral("read-only");
        QTest::newRow("full disk") << QStringLiteral("full");
    }
    // The test is written and the form shown while the folder still works, and only then is the
    // disk filled or the results folder closed. Done earlier, this would make the loading of the
    // test fail instead of the saving of the result.
    void refusedResultGoesToTheUser()
    {
        QFETCH(QString, how);
        // Declared outside the form's block so that the disk or the work folder outlives the form,
        // which may still use it while closing.
        std::unique_ptr<SmallDisk> disk;
        std::unique_ptr<WorkDir> work;
        QString folder;
        const QString previous = QDir::currentPath();
        if (how == QLatin1String("full")) {
            disk = std::make_unique<SmallDisk>(512);
            if (!disk->mounted()) {
                QSKIP("no tmpfs can be mounted here");
            }
            folder = disk->path();
            // The form is given no path and finds the test through the current folder, so the
            // mounted disk has to become the current folder before the form is made.
            QDir::setCurrent(folder);
        } else {
            work = std::make_unique<WorkDir>();
            folder = work->path();
        }
        writeTestIn(folder, 2, TestOptions::serialize({.journal = true, .retake = true}));
        MessageRecorder recorder;
        {
            TForm1 form;
            form.show();
            // Declared after the form, so it is destroyed before it: if a check fails and leaves
            // the test early, the form is not closed under the changed user.
            std::optional<Unprivileged> user;
            if (disk) {
                disk->fill();
            } else {
                QDir(folder).mkdir(Attempts::ResultsFolder);
                QFile::setPermissions(folder + QStringLiteral("/results"),
                                      QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther
                                          | QFile::ExeOther);
                // Permission bits don't stop root, so when the tests run as root the read-only
                // folder refuses the file only while this object is in force. It comes after mkdir
                // and setPermissions, which need the original rights.
                user.emplace();
            }
            start(form, QStringLiteral("Соколов Дима"), QStringLiteral("6В"));
            answer(form, 0);
            answer(form, 0);
            QVERIFY(form.waitForAttempts(5000)); // the notice comes with the write's end
            // Must come after the wait, or the write could still be running with the original
            // rights and succeed.
            user.reset();
            QVERIFY(visible(StudentControls(&form).Panel4));
            QCOMPARE(StudentControls(&form).Panel4->caption(),
                     QStringLiteral("Вы ответили на оценку - 5"));

            auto *notice = form.findChild<QMessageBox *>(QStringLiteral("journalNotice"));
            QVERIFY(notice && notice->isVisible());
            // A modal notice would block the window behind it, and the click on the retake button
            // at the end of this block would not get through.
            QVERIFY(!notice->isModal());
            const QString reason = how == QLatin1String("full") ? QStringLiteral("нет места")
                                                                : QStringLiteral("нет прав");
            QVERIFY2(notice->text().contains(QStringLiteral("Результат не сохранён"))
                         && notice->text().contains(reason),
                     qPrintable(notice->text()));
            // The file is read from the fallback folder and parsed, so a notice that names a path
            // without a complete attempt there does not pass.
            const QStringList kept = filesIn(Attempts::fallbackFolder());
            QCOMPARE(kept.size(), 1);
            const QString keptPath = Attempts::fallbackFolder() + QLatin1Char('/') + kept[0];
            QVERIFY2(notice->text().contains(QDir::toNativeSeparators(keptPath)),
                     qPrintable(notice->text()));
            const Attempts::Attempt attempt = Attempts::fromJson(fileBytes(keptPath));
            QCOMPARE(attempt.name, QStringLiteral("Соколов Дима"));
            QCOMPARE(attempt.grade, 5);
            QCOMPARE(attempt.answers.size(), 2);
            // Nothing half-written is left where the write failed.
            QCOMPARE(filesIn(folder + QStringLiteral("/results")), QStringList());
            // The student can go on: the retake button works as before.
            QTest::mouseClick(StudentControls(&form).Button5, Qt::LeftButton);
            QVERIFY(visible(StudentControls(&form).Panel5));
        }
        QFile::setPermissions(folder + QStringLiteral("/results"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Leaves the folder before `disk` and `work` are destroyed at the end of the function: a
        // mount that is the current folder of a process counts as busy.
        QDir::setCurrent(previous);
        QCOMPARE(recorder.messages, QStringList());
    }

    // A share that does not answer: the grade is on screen at once. The attempt lands when the
    // share answers again; closing while it still hangs waits a bounded time, then keeps the
    // attempt on this computer.
    void hungShare_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::newRow("share answers again") << true;
        QTest::newRow("window closed while it hangs") << false;
    }
    // The hook set here stands in for the share: it holds the writer until release() is called.
    // The window side must show the grade meanwhile, and then either see the write finish or close
    // without it.
    void hungShare()
    {
        QFETCH(bool, answers);
        WorkDir dir;
        writeTestIn(dir.path(), 2, TestOptions::serialize({.journal = true, .retake = true}));
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        bool written = false;
        // The wait gives the mutex up while it sleeps, so release() can take it. The write itself
        // runs with the mutex held, and `written` is set only after it returns, so whoever sees it
        // true knows the write is over.
        AttemptWriter::setAround([&](const std::function<void()> &write) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return released; });
            write();
            written = true;
            changed.notify_all();
        });
        AttemptWriter::setCloseWait(100);
        const auto release = [&] {
            // The flag changes under the mutex, otherwise the notification could fall between the
            // writer's look at `released` and its going to sleep, and the writer would never wake.
            const std::lock_guard lock(mutex);
            released = true;
            changed.notify_all();
        };
        MessageRecorder recorder;
        {
            TForm1 form;
            form.show();
            start(form, QStringLiteral("Ким Юна"), QStringLiteral("8А"));
            answer(form, 0);
            answer(form, 0);
            QVERIFY(visible(StudentControls(&form).Panel4));
            QCOMPARE(StudentControls(&form).Panel4->caption(),
                     QStringLiteral("Вы ответили на оценку - 5"));
            // Nothing has been released yet, so a wait of 20 ms must run out and give false. This
            // proves that the grade checked above was shown while the write was still hanging.
            QVERIFY(!form.waitForAttempts(20));
            QCOMPARE(filesIn(dir.file(Attempts::ResultsFolder)), QStringList());
            if (answers) {
                release();
                QVERIFY(form.waitForAttempts(5000));
                QCOMPARE(filesIn(dir.file(Attempts::ResultsFolder)).size(), 1);
            }
        }
        if (!answers) {
            // The form was destroyed at the end of the block above with its write still blocked.
            // After the close wait of 100 ms the attempt must already be here, before release()
            // lets the hanging write go on.
            const QStringList kept = filesIn(Attempts::fallbackFolder());
            QCOMPARE(kept.size(), 1);
            QCOMPARE(Attempts::fromJson(
                         fileBytes(Attempts::fallbackFolder() + QLatin1Char('/') + kept[0]))
                         .name,
                     QStringLiteral("Ким Юна"));
            release();
        }
        {
            // The hook refers to this function's local variables and the write may still use
            // `dir`, so the test may not end before the blocked write has finished, even when its
            // form is long gone.
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return written; });
        }
        // An empty function takes the hook away. Left in place, it would be called by the next
        // test's writes with references to variables that no longer exist.
        AttemptWriter::setAround({});
        AttemptWriter::setCloseWait(AttemptWriter::CloseWaitMs);
        QCOMPARE(recorder.messages, QStringList());
    }

    // A computer room: thirty student programs finish in the same moment on one shared folder;
    // every attempt is kept whole, under a name of its own.
    void classFinishesAtOnce()
    {
        // Nothing in this process opens the test: each child gets the folder as its own working
        // directory, so the current folder here stays as it is.
        QTemporaryDir dir;
        writeTestIn(dir.path(), 3, TestOptions::serialize({.journal = true, .retake = true}));
        constexpr int Students = 30;
        std::vector<std::unique_ptr<QProcess>> students;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // The loader puts the driver library into each child, so the real student program is run
        // and is steered through its standard input and output.
        environment.insert("LD_PRELOAD", STUDENTDRIVER);
        environment.insert("STUDENT_CLASS", QStringLiteral("9А"));
        for (int i = 0; i < Students; ++i) {
            auto process = std::make_unique<QProcess>();
            process->setProcessEnvironment(environment);
            process->setWorkingDirectory(dir.path());
            process->start(QStringLiteral(OTSENKA_BINARY_DIR "/src/otsenka"), {});
            students.push_back(std::move(process));
        }
        // Everyone waits before "Результат" until the whole class is there.
        for (auto &student : students) {
            // Output can arrive in pieces, so one waitForReadyRead() may leave half a line; the
            // loop goes on until a full line is there. No student is told to go on before all of
            // them have reported ready.
            while (!student->canReadLine()) {
                QVERIFY2(student->waitForReadyRead(120000),
                         qPrintable(student->readAllStandardError()));
            }
            QCOMPARE(student->readLine(), QByteArray("ready\n"));
        }
        for (auto &student : students) {
            student->write("go\n");
        }
        for (auto &student : students) {
            QVERIFY(student->waitForFinished(120000));
            QCOMPARE(student->exitStatus(), QProcess::NormalExit);
            QCOMPARE(student->exitCode(), 0);
            // The "ready" line has already been read, so this must be all that is left, and any
            // extra output fails the comparison. Three right answers of three give grade 5.
            QCOMPARE(student->readAllStandardOutput(),
                     QStringLiteral("done: Вы ответили на оценку - 5\n").toUtf8());
        }
        const QStringList files = filesIn(dir.filePath(Attempts::ResultsFolder));
        // Hidden files count here, so exactly 30 means both that no attempt is missing and that no
        // temporary file was left over.
        QCOMPARE(files.size(), Students);
        const Results::Folder read = Results::read(dir.path());
        QCOMPARE(read.skipped.size(), 0);
        QCOMPARE(read.entries.size(), Students);
        QSet<QString> names;
        for (const Results::Entry &entry : read.entries) {
            QCOMPARE(entry.attempt.answers.size(), 3);
            QCOMPARE(entry.attempt.correct, 3);
            names.insert(entry.attempt.name);
        }
        // A set drops repeated names, so 30 different ones show that no attempt was replaced by a
        // copy of another, which the count of files alone could not tell.
        QCOMPARE(names.size(), Students);
        const ToolRun run = runTool({QStringLiteral("results"), dir.path()});
        QCOMPARE(run.exitCode, 0);
        // The tool prints one line for each attempt and no heading, so 30 attempts give 30 line
        // ends.
        QCOMPARE(run.out.count('\n'), Students);
    }
};

// These tests open real windows, so they need the main function that creates a QApplication, not
// the one without a GUI.
QTEST_MAIN(TestJournal)
#include "tst_journal.moc"
