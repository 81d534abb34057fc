// A test folder as one unit on disk: writers killed at every step of a save, a renumbering and
// an import leave the whole old test or the whole new one; two writers and a reader at once
// never lose an update unreported or see two saves mixed; two imports into one new folder.

#include "testsupport.h"

#include "forms/writeback.h"
#include "quiz/exchange.h"
#include "quiz/testfolder.h"
#include "quiz/testtables.h"
#include "tables/clientdataset.h"
#include "tables/exception.h"
#include "tables/folderlock.h"
#include "tables/safewrite.h"
#include "tables/writefaults.h"

#include <QTest>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Serves as both the group and the user id that the child in readOnlyReaderOfUnfinishedWrite takes
// on before it opens the folder.
constexpr uid_t Nobody = 65534;

// What a folder holds, read as the programs read it (an interrupted write finished first).
struct Snapshot
{
    // Stays false where snapshot() finds neither table and no commit record. It turns true only
    // after open() has returned, so a folder holding one table of the two goes to open() and is
    // not passed off as empty.
    bool test = false; // both tables there
    QString topic;
    QString count;
    QStringList ids;
    QStringList texts;
    QStringList last;
};

// Gives back an untouched Snapshot for a folder without a test and lets the exceptions of open()
// through. Reading can change the disk: opening finishes a write left half-way, so a test that
// asks about the commit record must do so before it calls this.
Snapshot snapshot(const QString &folder)
{
    Snapshot s;
    // All three conditions are needed. A new test killed before its first rename can have a commit
    // record and no tables yet; without the last condition that folder would count as empty,
    // though the next opening can complete it.
    if (!QFileInfo::exists(QDir(folder).filePath(TestFolder::HeaderFile))
        && !QFileInfo::exists(QDir(folder).filePath(TestFolder::QuestionFile))
        && !SafeWrite::commitPending(folder)) {
        return s;
    }
    TClientDataSet header;
    TClientDataSet questions;
    TestTables::declareQuestionFields(questions);
    TestFolder(folder).open(header, questions);
    s.test = true;
    s.topic = header.fieldText(QStringLiteral("name_test"));
    s.count = header.fieldText(QStringLiteral("id"));
    // Records are numbered from 1, so the loop includes RecordCount() itself; a table without
    // questions leaves the three lists empty.
    for (int r = 1; r <= questions.RecordCount(); ++r) {
        s.ids.append(questions.fieldTextAt(r, QStringLiteral("id")));
        s.texts.append(questions.fieldTextAt(r, QStringLiteral("vopros")));
        s.last.append(questions.fieldTextAt(r, QStringLiteral("stop_v")));
    }
    header.closeWithoutWriting();
    questions.closeWithoutWriting();
    return s;
}

// Makes `count` questions of two answers, the first one right. items("с", 3) gives the texts "с
// 1", "с 2" and "с 3"; twoImportsIntoOneFolder later tells by the prefix whose questions landed.
QList<Exchange::Item> items(const QString &prefix, int count)
{
    QList<Exchange::Item> list;
    for (int i = 1; i <= count; ++i) {
        Exchange::Item item;
        item.text = QStringLiteral("%1 %2").arg(prefix).arg(i);
        item.answers = {QStringLiteral("да"), QStringLiteral("нет")};
        item.right = {true, false};
        list.append(item);
    }
    return list;
}

// Runs `work` in a child process; true when it ended by SIGKILL, false when it returned.
// The child's exit code is the work's result (0 done, 1 refused with an error).
struct ChildEnd
{
    bool killed = false;
    // Stays -1 when a signal ended the child. Otherwise 1 stands for an Exception, 4 for anything
    // else thrown, and 5 is returned by some of the tests' own work functions for a case they want
    // told apart.
    int code = -1;
};

// With `gate`, a pipe, the child waits until the parent closes its end: children start at once.
pid_t startChild(const std::function<int()> &work, const int *gate = nullptr)
{
    // From here two processes run the same code. The child never returns from this function: it
    // ends in the _exit below, and only the parent reaches the return with the child's pid.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (gate) {
            ::close(gate[1]);
            char c;
            // Nobody writes to the pipe, so the read returns at end of file, which comes once the
            // last copy of the write end is closed. That is why the child closes its own inherited
            // copy first; otherwise it would wait for itself.
            [[maybe_unused]] const ssize_t n = ::read(gate[0], &c, 1);
        }
        int code = 3;
        // Nothing thrown may leave the child, or a second copy of the test run would carry on from
        // here. The _exit below also skips the destructors of the calling test, whose
        // QTemporaryDir would otherwise delete the folder the parent is about to look at.
        try {
            code = work();
        } catch (const Exception &) {
            code = 1;
        } catch (...) {
            code = 4;
        }
        ::_exit(code);
    }
    return pid;
}

ChildEnd waitChild(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    ChildEnd end;
    // Only SIGKILL counts as the planned death. A child that crashes with another signal gets
    // killed = false and code = -1, so a check such as `end.killed || end.code == 0` fails on it.
    end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    end.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return end;
}

// What `work` sets in memory, an injected fault included, is set in the child's copy, so the
// parent can open the folder afterwards without meeting the fault itself.
ChildEnd inChild(const std::function<int()> &work)
{
    return waitChild(startChild(work));
}

QStringList temporaries(const QString &folder)
{
    // Hidden files are asked for because some temporaries start with a dot. QDir sorts by name
    // unless told otherwise, and staleTemporariesRemoved compares the result with a list written
    // in that order.
    return QDir(folder).entryList({QStringLiteral("*.tmp"),
                                   QStringLiteral("*.old"),
                                   SafeWrite::CommitRecord},
                                  QDir::Files | QDir::Hidden | QDir::System);
}

enum class Operation { Save, Renumber, Import };

} // namespace

// Makes the two enums known to Qt's meta-type system so that they can be columns of the test data
// and come back through QFETCH. The macro has to stand outside any namespace, hence its place
// after the closing brace.
Q_DECLARE_METATYPE(WriteFaults::Step)
Q_DECLARE_METATYPE(Operation)

class TestTestFolder : public QObject
{
    Q_OBJECT

private:
    // The old test each operation starts from, and what it makes of it.
    static void prepare(Operation operation, const QString &folder)
    {
        // Runs in the parent before any fault is injected, so its own writes are neither killed
        // nor counted among the steps. The values written here are the "old" ones that
        // wholeOldOrNew() and consistent() look for; change them together.
        switch (operation) {
        case Operation::Save:
            Exchange::writeNewTest(folder, QStringLiteral("Старая"), items(QStringLiteral("с"), 3));
            break;
        case Operation::Renumber: {
            Exchange::writeNewTest(folder, QStringLiteral("Тема"), items(QStringLiteral("в"), 3));
            // Numbers 7, 8, 9, no last flag, a count of 2: renumbering changes both tables.
            TClientDataSet header;
            TClientDataSet questions;
            TestTables::declareQuestionFields(questions);
            TestFolder(folder).open(header, questions);
            for (int r = 1; r <= 3; ++r) {
                questions.setRecNo(r);
                questions.Edit();
                // Rows 1, 2, 3 get the numbers 7, 8, 9. With the count of 2 below, renumbering has
                // to replace both tables, so a kill between the two renames leaves an old table
                // beside a new one, which is the case worth testing.
                questions.setFieldText(QStringLiteral("id"), QString::number(r + 6));
                questions.setFieldText(QStringLiteral("stop_v"), QStringLiteral("0"));
                questions.Post();
            }
            header.Edit();
            header.setFieldText(QStringLiteral("id"), QStringLiteral("2"));
            header.Post();
            TestFolder::writeBack(header, questions);
            header.closeWithoutWriting();
            questions.closeWithoutWriting();
            break;
        }
        case Operation::Import:
            break; // into a folder that is not there yet
        }
    }

    static void perform(Operation operation, const QString &folder)
    {
        switch (operation) {
        case Operation::Save: {
            TClientDataSet header;
            TClientDataSet questions;
            TestTables::declareQuestionFields(questions);
            TestFolder(folder).open(header, questions);
            header.Edit();
            header.setFieldText(QStringLiteral("name_test"), QStringLiteral("Новая"));
            header.setFieldText(QStringLiteral("id"), QStringLiteral("5"));
            header.Post();
            // With the filter off, Last() goes to the last row of the whole table, the question
            // that carries the last flag.
            questions.setFiltered(false);
            questions.Last();
            questions.Edit();
            // Question 3 gives up its last flag because question 5 takes it over. The flags go
            // from 0,0,1 to 0,0,0,0,1, and the header's count, set to 5 above, matches the two
            // rows added below.
            questions.setFieldText(QStringLiteral("stop_v"), QStringLiteral("0"));
            questions.Post();
            for (int i = 4; i <= 5; ++i) {
                TestTables::appendQuestion(questions,
                                           {QString::number(i),
                                            QStringLiteral("с %1").arg(i),
                                            {QStringLiteral("да"), QStringLiteral("нет")},
                                            {QStringLiteral("1"), QStringLiteral("0")},
                                            i == 5 ? QStringLiteral("1") : QStringLiteral("0"),
                                            {}});
            }
            // Both tables go into one call, which is what makes them one unit: the tests kill or
            // fail this call at its steps and expect topic, count and questions to change together
            // or not at all.
            TestFolder::writeBack(header, questions);
            break;
        }
        case Operation::Renumber:
            TestFolder(folder).renumber();
            break;
        case Operation::Import:
            Exchange::writeNewTest(folder, QStringLiteral("Импорт"), items(QStringLiteral("и"), 4));
            break;
        }
    }

    // The folder holds the whole old test or the whole new one; true for the new.
    static bool wholeOldOrNew(Operation operation, const QString &folder)
    {
        // False means either the old test or a mixture, which is only reported as a warning. A
        // test that must tell those two apart calls consistent(). The snapshot opens the folder,
        // so a pending write is finished by this call.
        const Snapshot s = snapshot(folder);
        const QStringList oneToThree{"1", "2", "3"};
        switch (operation) {
        case Operation::Save: {
            const bool old = s.topic == u"Старая" && s.count == u"3" && s.ids == oneToThree
                             && s.last == QStringList({"0", "0", "1"});
            const bool fresh = s.topic == u"Новая" && s.count == u"5"
                               && s.ids == QStringList({"1", "2", "3", "4", "5"})
                               && s.last == QStringList({"0", "0", "0", "0", "1"});
            if (!old && !fresh) {
                qWarning() << "mixed:" << s.topic << s.count << s.ids << s.last;
            }
            return fresh;
        }
        case Operation::Renumber: {
            const bool old = s.count == u"2" && s.ids == QStringList({"7", "8", "9"});
            const bool fresh = s.count == u"3" && s.ids == oneToThree
                               && s.last == QStringList({"0", "0", "1"});
            if (!old && !fresh) {
                qWarning() << "mixed:" << s.count << s.ids << s.last;
            }
            return fresh;
        }
        case Operation::Import: {
            // A new test also needs its marker file; with both tables right and the marker absent,
            // the import counts as mixed.
            const bool fresh = s.test && s.topic == u"Импорт" && s.count == u"4"
                               && s.ids == QStringList({"1", "2", "3", "4"})
                               && QFileInfo::exists(QDir(folder).filePath(TestFolder::MarkerFile));
            // No test at all is the old state of an import, so it passes without a warning.
            if (s.test && !fresh) {
                qWarning() << "mixed:" << s.topic << s.count << s.ids;
            }
            return fresh;
        }
        }
        return false;
    }

    static bool consistent(Operation operation, const QString &folder, bool *fresh)
    {
        // The folder is read twice, here and in wholeOldOrNew(). If a write was pending, this
        // first opening is the one that meets it, and the second reads the result. `fresh` is set
        // on every call; the return value is false when the folder matches neither state.
        const Snapshot s = snapshot(folder);
        *fresh = wholeOldOrNew(operation, folder);
        if (*fresh) {
            return true;
        }
        switch (operation) {
        case Operation::Save:
            return s.topic == u"Старая" && s.count == u"3" && s.ids.size() == 3;
        case Operation::Renumber:
            return s.count == u"2" && s.ids == QStringList({"7", "8", "9"});
        case Operation::Import:
            // Before an import there was no test, so "whole old" means that neither table nor a
            // commit record is to be found.
            return !s.test;
        }
        return false;
    }

private slots:
    // Qt Test calls this after every test function and data row, also when a failed check has
    // returned early, so an injected fault can't reach the next case.
    void cleanup() { WriteFaults::clear(); }

    // Killed at each step of the write, for every time the step is taken, the folder opened
    // next holds the whole old test or the whole new one; from the commit record on, always the
    // new one. The next write leaves no temporary behind.
    void killedAtEveryStep_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<WriteFaults::Step>("step");
        const std::pair<const char *, Operation> operations[] = {{"save", Operation::Save},
                                                                 {"renumber", Operation::Renumber},
                                                                 {"import", Operation::Import}};
        const std::pair<const char *, WriteFaults::Step> steps[]
            = {{"create", WriteFaults::Step::Create},
               {"write", WriteFaults::Step::Write},
               {"sync", WriteFaults::Step::Sync},
               {"record", WriteFaults::Step::Record},
               {"rename", WriteFaults::Step::Rename},
               {"unrecord", WriteFaults::Step::Unrecord}};
        // Crosses the three operations with the six steps into 18 rows, named like "save killed at
        // rename".
        for (const auto &[opName, operation] : operations) {
            for (const auto &[stepName, step] : steps) {
                QTest::addRow("%s killed at %s", opName, stepName) << operation << step;
            }
        }
    }

    void killedAtEveryStep()
    {
        QFETCH(Operation, operation);
        QFETCH(WriteFaults::Step, step);
        int kills = 0;
        // `skip` is the number of passes through the step that are let by before the kill: 0 dies
        // at the first rename, 1 at the second. It grows until the operation gets through alive,
        // so the number of passes need not be known here. Each round starts from a new folder.
        for (int skip = 0;; ++skip) {
            QTemporaryDir dir;
            const QString folder = dir.filePath(QStringLiteral("тест"));
            // The import has to make its folder itself, so for that operation only the parent
            // directory exists.
            if (operation != Operation::Import) {
                QVERIFY(QDir().mkdir(folder));
            }
            prepare(operation, folder);
            const ChildEnd end = inChild([&] {
                // Injected inside the child and after prepare(), so the count of passes starts
                // with the operation under test and the parent stays free of the fault.
                WriteFaults::inject(step, WriteFaults::Killed, skip);
                perform(operation, folder);
                return 0;
            });
            // Besides the kill only a clean finish will do. An operation that gives up with an
            // error exits with 1 and fails here.
            QVERIFY2(end.killed || end.code == 0, qPrintable(QString::number(end.code)));
            bool fresh = false;
            QVERIFY2(consistent(operation, folder, &fresh),
                     qPrintable(QStringLiteral("killed at pass %1").arg(skip)));
            // These two steps come after the commit record is written, so the next opening has all
            // it needs to go forward. Coming back to the old test from here would lose a save
            // already committed.
            if (step == WriteFaults::Step::Rename || step == WriteFaults::Step::Unrecord) {
                QVERIFY2(fresh, "killed after the commit record, yet not the new test");
            }
            // The child outlived `skip` passes, so every pass has been tried. The finished
            // operation must show the new test with no temporaries, and this break is the loop's
            // normal way out.
            if (!end.killed) {
                QVERIFY(fresh);
                QCOMPARE(temporaries(folder), QStringList());
                break;
            }
            ++kills;
            // The next writer finds the folder as it should be and leaves nothing behind.
            if (QFileInfo(folder).isDir()) {
                // Taking the guard is enough to clear the leftovers; nothing is written under it.
                // A child killed before it made the import's folder leaves nothing to guard, hence
                // the test for the directory.
                const TestFolder::WriteGuard guard(folder);
                QCOMPARE(temporaries(folder), QStringList());
            }
            // Ends the loop if the child is still being killed at pass 200, which would mean that
            // the step is repeated without end.
            QVERIFY2(skip < 200, "the step is taken without end");
        }
        // A row in which the step was never taken would pass without testing anything; this makes
        // it fail.
        QVERIFY(kills > 0);
        qInfo("killed at %d points, each time the whole old or the whole new test", kills);
    }

    // A step failing as a broken disk would (no crash): the old test stays, nothing is left.
    void failedStepKeepsOld_data()
    {
        QTest::addColumn<WriteFaults::Step>("step");
        QTest::addColumn<int>("skip");
        QTest::newRow("create of the second file") << WriteFaults::Step::Create << 1;
        QTest::newRow("sync") << WriteFaults::Step::Sync << 0;
        QTest::newRow("commit record") << WriteFaults::Step::Record << 0;
        QTest::newRow("first rename") << WriteFaults::Step::Rename << 0;
        // One table has already been replaced when this fault strikes, so the writer, still alive,
        // must put the old one back. A writer killed at the same point can't do that, and there
        // the next opening goes forward to the new test.
        QTest::newRow("second rename") << WriteFaults::Step::Rename << 1;
    }

    void failedStepKeepsOld()
    {
        QFETCH(WriteFaults::Step, step);
        QFETCH(int, skip);
        QTemporaryDir dir;
        prepare(Operation::Save, dir.path());
        // An error number in place of Killed makes the step fail with that error in this process,
        // so the writer gets the chance to report it and clean up after itself.
        WriteFaults::inject(step, EIO, skip);
        const QString error = errorOf([&] { perform(Operation::Save, dir.path()); });
        // The fault is taken away before the folder is read, since opening it may go through the
        // same steps.
        WriteFaults::clear();
        QVERIFY2(error.contains(QStringLiteral("ошибка ввода-вывода")), qPrintable(error));
        // Starts as true so that the check for the old test can pass only if consistent() has
        // really set it to false.
        bool fresh = true;
        QVERIFY(consistent(Operation::Save, dir.path(), &fresh));
        QVERIFY(!fresh);
        QCOMPARE(temporaries(dir.path()), QStringList());
    }

    // Temporaries of writers that died go with the next write; other files' stay.
    void staleTemporariesRemoved()
    {
        QTemporaryDir dir;
        prepare(Operation::Renumber, dir.path());
        const QStringList stale{"test_all.cds.otsenka-0badf00d.tmp",
                                "test_name.cds.otsenka-01234567.tmp.old",
                                // older versions'
                                ".test_all.cds.0badf00d.tmp",
                                ".test_name.cds.01234567.tmp.old",
                                ".test.dat.89abcdef.tmp",
                                ".otsenka-commit.abcdef01.tmp"};
        // These look like the temporaries above but belong to notes.txt, which is no file of the
        // test. Removal therefore has to go by the name of the file a temporary was made for, not
        // by its ending alone.
        const QStringList kept{".notes.txt.01234567.tmp", "notes.txt.otsenka-01234567.tmp"};
        for (const QString &name : stale + kept) {
            putFile(dir.filePath(name), "x");
        }
        // Any write would do to sweep the folder; renumbering also returns the number of
        // questions, 3 here.
        QCOMPARE(TestFolder(dir.path()).renumber(), 3);
        QCOMPARE(temporaries(dir.path()), kept);
    }

    // A commit record left by a writer that died is finished by whichever program opens the
    // folder next, reader or writer.
    void recordFinishedByNextOpener_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::newRow("reader") << "reader";
        QTest::newRow("cdstool check") << "check";
        QTest::newRow("cdstool export") << "export";
    }

    void recordFinishedByNextOpener()
    {
        QFETCH(QString, opener);
        QTemporaryDir dir;
        prepare(Operation::Save, dir.path());
        const ChildEnd end = inChild([&] {
            // Dies at the second rename: one table is new, the other still old, and the commit
            // record is in place. The checks below confirm that state before any opener touches
            // it.
            WriteFaults::inject(WriteFaults::Step::Rename, WriteFaults::Killed, 1);
            perform(Operation::Save, dir.path());
            return 0;
        });
        QVERIFY(end.killed);
        QVERIFY(SafeWrite::commitPending(dir.path()));
        if (opener == u"reader") {
            QVERIFY(wholeOldOrNew(Operation::Save, dir.path()));
        } else {
            const ToolRun run = opener == u"check"
                                    ? runTool({QStringLiteral("check"), dir.path()})
                                    : runTool({QStringLiteral("export"),
                                               QStringLiteral("text"),
                                               dir.path(),
                                               dir.filePath(QStringLiteral("out.txt"))});
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
            // Asked before wholeOldOrNew(), because that opens the folder and would finish the
            // write itself, hiding a tool that had left it pending.
            QVERIFY(!SafeWrite::commitPending(dir.path()));
            QVERIFY(wholeOldOrNew(Operation::Save, dir.path()));
        }
        QVERIFY(!SafeWrite::commitPending(dir.path()));
    }

    // A save killed half-way, and a student who may only read the folder (another account)
    // opening it: the student reads the whole old test before the first rename, the whole new
    // one after it, and the write stays for the teacher to finish. A damaged record is a clear
    // refusal, never an empty test.
    void readOnlyReaderOfUnfinishedWrite_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<WriteFaults::Step>("step");
        QTest::addColumn<int>("skip");
        QTest::addColumn<QString>("expected"); // old, new, refused
        QTest::newRow("save killed before the first rename")
            << Operation::Save << WriteFaults::Step::Rename << 0 << "old";
        // One table is already in place and the other is not. The reader can't complete the
        // renames, so to get "new" it has to take the second table from what the writer left, not
        // pair the new one with the old file.
        QTest::newRow("save killed before the second rename")
            << Operation::Save << WriteFaults::Step::Rename << 1 << "new";
        QTest::newRow("save killed before the record went")
            << Operation::Save << WriteFaults::Step::Unrecord << 0 << "new";
        QTest::newRow("renumbering killed before the first rename")
            << Operation::Renumber << WriteFaults::Step::Rename << 0 << "old";
        QTest::newRow("renumbering killed before the second rename")
            << Operation::Renumber << WriteFaults::Step::Rename << 1 << "new";
        // Unlike a save at this point, there is no old test to fall back on, so the reader is
        // expected to see the new one even before the first rename.
        QTest::newRow("new test killed before the first rename")
            << Operation::Import << WriteFaults::Step::Rename << 0 << "new";
        QTest::newRow("new test killed before the second rename")
            << Operation::Import << WriteFaults::Step::Rename << 1 << "new";
        QTest::newRow("damaged record")
            << Operation::Save << WriteFaults::Step::Rename << 1 << "refused";
    }

    void readOnlyReaderOfUnfinishedWrite()
    {
        QFETCH(Operation, operation);
        QFETCH(WriteFaults::Step, step);
        QFETCH(int, skip);
        QFETCH(QString, expected);
        if (::geteuid() != 0) {
            QSKIP("reading as another user needs root");
        }
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("тест"));
        // QTemporaryDir makes its directory for the owner alone. With 0755 the other user can
        // enter and read but not create, rename or remove anything; the test folder gets the same
        // mode once the writer is done.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        if (operation != Operation::Import) {
            QVERIFY(QDir().mkdir(folder));
        }
        prepare(operation, folder);
        const ChildEnd writer = inChild([&] {
            WriteFaults::inject(step, WriteFaults::Killed, skip);
            perform(operation, folder);
            return 0;
        });
        QVERIFY(writer.killed);
        QVERIFY(SafeWrite::commitPending(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        if (expected == u"refused") {
            // Overwrites the record the killed writer left with one that can't be followed. The
            // tables are then half replaced and nothing says how to complete them, so the reader
            // has to refuse.
            putFile(QDir(folder).filePath(SafeWrite::CommitRecord), "otsenka-commit 1\nbroken");
        }
        // Taken after the record may have been damaged and before the student opens the folder.
        // The same list of names is expected afterwards, which shows that the reader renamed,
        // added and removed nothing.
        const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden);

        // The student: the topic, the count and the questions' numbers and last flags as read.
        int channel[2];
        QVERIFY(::pipe(channel) == 0);
        const pid_t pid = startChild([&] {
            ::close(channel[0]);
            // The group goes first: once the user id is given up, the process no longer has the
            // right to change its group. Code 5 tells the parent that the switch was impossible,
            // which skips the test instead of failing it.
            if (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0) {
                return 5;
            }
            QString said;
            try {
                TClientDataSet header;
                TClientDataSet questions;
                TestTables::declareQuestionFields(questions);
                TestFolder(folder).open(header, questions);
                QStringList ids;
                QStringList last;
                for (int r = 1; r <= questions.RecordCount(); ++r) {
                    ids.append(questions.fieldTextAt(r, QStringLiteral("id")));
                    last.append(questions.fieldTextAt(r, QStringLiteral("stop_v")));
                }
                // Joins what was read into one line for the pipe. A finished renumbering reads
                // "Тема 3 1,2,3 0,0,1": topic, count, numbers, last flags.
                said = QStringList{header.fieldText(QStringLiteral("name_test")),
                                   header.fieldText(QStringLiteral("id")),
                                   ids.join(u','),
                                   last.join(u',')}
                           .join(u' ');
            } catch (const TestFolder::EUnfinishedWrite &e) {
                // Told apart from other exceptions by its prefix, since the damaged record must
                // lead to this refusal and not to just any error.
                said = QStringLiteral("refused: ") + e.message();
            } catch (const Exception &e) {
                said = QStringLiteral("error: ") + e.message();
            }
            const QByteArray bytes = said.toUtf8();
            [[maybe_unused]] const ssize_t n = ::write(channel[1], bytes.constData(), bytes.size());
            return 0;
        });
        ::close(channel[1]);
        QByteArray heard;
        char buffer[4096];
        // Reads until end of file, which comes when the child exits, because the parent has closed
        // its own copy of the write end. Reading comes before waiting, so the child can't be stuck
        // on a full pipe while the parent waits for it.
        for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
            heard.append(buffer, n);
        }
        ::close(channel[0]);
        const ChildEnd student = waitChild(pid);
        if (student.code == 5) {
            QSKIP("can't become the user nobody here");
        }
        QCOMPARE(student.code, 0);
        const QString read = QString::fromUtf8(heard);

        QString old;
        QString fresh;
        switch (operation) {
        case Operation::Save:
            old = QStringLiteral("Старая 3 1,2,3 0,0,1");
            fresh = QStringLiteral("Новая 5 1,2,3,4,5 0,0,0,0,1");
            break;
        case Operation::Renumber:
            old = QStringLiteral("Тема 2 7,8,9 0,0,0");
            fresh = QStringLiteral("Тема 3 1,2,3 0,0,1");
            break;
        case Operation::Import:
            // `old` stays empty for an import; no data row expects an old test there.
            fresh = QStringLiteral("Импорт 4 1,2,3,4 0,0,0,1");
            break;
        }
        if (expected == u"refused") {
            QVERIFY2(read.startsWith(QStringLiteral("refused: ")), qPrintable(read));
            QVERIFY2(read.contains(QStringLiteral("запись была прервана")), qPrintable(read));
            QVERIFY2(read.contains(QStringLiteral("повреждена")), qPrintable(read));
        } else {
            QCOMPARE(read, expected == u"old" ? old : fresh);
        }
        // Nothing changed by the student; the teacher's next opening finishes the write.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), before);
        // Now an opener with the right to write comes along. Since the record existed, the result
        // is the new test in every such row, also where the student still read the old one. A
        // damaged record can't be finished, so that row stops here.
        if (expected != u"refused") {
            bool isNew = false;
            QVERIFY(consistent(operation, folder, &isNew));
            QVERIFY(isNew);
            QVERIFY(!SafeWrite::commitPending(folder));
        }
    }

    // Two writers saving in a loop on one folder, a reader reading it: every save either lands
    // or is reported as a conflict (the counter ends at the number of saves that landed), and the
    // reader never sees the header of one save beside the questions of another.
    void racingWritersAndReader()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        // Topic "0" is the start of the counter. The questions read "0 1", "0 2" and "0 3", which
        // is why the reader below makes an exception for the first state.
        Exchange::writeNewTest(folder, QStringLiteral("0"), items(QStringLiteral("0"), 3));
        constexpr int SavesEach = 100;
        int gate[2];
        QVERIFY(::pipe(gate) == 0);
        const auto writer = [&](int index) {
            // `index` is captured by value because it is a parameter of the outer lambda and is
            // gone by the time the child runs the inner one.
            return [&, index] {
                int landed = 0;
                int conflicts = 0;
                while (landed < SavesEach) {
                    TClientDataSet header;
                    TClientDataSet questions;
                    TestTables::declareQuestionFields(questions);
                    TestFolder(folder).open(header, questions);
                    // The topic serves as the counter: each save writes the number it read plus
                    // one. If one writer went over the other's save unnoticed, two landed saves
                    // would share a number and the counter would end below 200.
                    const QString next = QString::number(
                        header.fieldText(QStringLiteral("name_test")).toInt() + 1);
                    header.Edit();
                    header.setFieldText(QStringLiteral("name_test"), next);
                    header.Post();
                    for (int r = 1; r <= questions.RecordCount(); ++r) {
                        questions.setRecNo(r);
                        questions.Edit();
                        // Every question gets the same number as the topic, so a header and
                        // questions from different saves can be seen at a glance.
                        questions.setFieldText(QStringLiteral("vopros"), next);
                        questions.Post();
                    }
                    try {
                        TestFolder::writeBack(header, questions);
                        ++landed;
                    } catch (const TestFolder::ETestChanged &) {
                        // The attempt is dropped and the loop opens the folder again, so the next
                        // try counts on from the other writer's number.
                        ++conflicts;
                    }
                    header.closeWithoutWriting();
                    questions.closeWithoutWriting();
                }
                // The writers are processes of their own and share no variables with the parent,
                // so the count of conflicts goes through a file.
                putFile(QDir(folder).filePath(QStringLiteral("conflicts%1").arg(index)),
                        QByteArray::number(conflicts));
                return 0;
            };
        };
        const auto reader = [&] {
            // Reads for as long as the writers write.
            for (int i = 0; i < 100000; ++i) {
                const Snapshot s = snapshot(folder);
                if (s.topic == QString::number(2 * SavesEach)) {
                    break;
                }
                for (const QString &text : s.texts) {
                    // Topic "7" beside a question "6" is a mixture and ends the child with 5. Only
                    // the starting state, topic "0" with texts beginning with 0, may differ.
                    if (text != s.topic && !(s.topic == u"0" && text.startsWith(u'0'))) {
                        return 5;
                    }
                }
            }
            return 0;
        };
        const pid_t first = startChild(writer(1), gate);
        const pid_t second = startChild(writer(2), gate);
        const pid_t third = startChild(reader, gate);
        ::close(gate[0]);
        ::close(gate[1]); // all three start at once
        QCOMPARE(waitChild(first).code, 0);
        QCOMPARE(waitChild(second).code, 0);
        QCOMPARE(waitChild(third).code, 0);
        const Snapshot s = snapshot(folder);
        QCOMPARE(s.topic, QString::number(2 * SavesEach));
        qInfo("conflicts reported: %s and %s",
              fileBytes(QDir(folder).filePath(QStringLiteral("conflicts1"))).constData(),
              fileBytes(QDir(folder).filePath(QStringLiteral("conflicts2"))).constData());
    }

    // Another computer's save lands between the reads of the two tables (on a share the folder
    // lock keeps it out on this computer only): read again, never the old header beside the new
    // questions.
    void saveLandsBetweenReads()
    {
        QTemporaryDir dir;
        QTemporaryDir other;
        Exchange::writeNewTest(dir.path(), QStringLiteral("0"), items(QStringLiteral("0"), 3));
        Exchange::writeNewTest(other.path(), QStringLiteral("1"), items(QStringLiteral("1"), 4));
        int calls = 0;
        TestFolder::setBetweenReads([&] {
            // Only the first call swaps in the other test, by renaming both files over the old
            // ones. A second read then finds the folder at rest and can succeed.
            if (++calls == 1) {
                for (const QString &name : {TestFolder::HeaderFile, TestFolder::QuestionFile}) {
                    QVERIFY(::rename(QFile::encodeName(other.filePath(name)).constData(),
                                     QFile::encodeName(dir.filePath(name)).constData())
                            == 0);
                }
            }
        });
        const Snapshot s = snapshot(dir.path());
        // The hook outlives this function unless it is taken away, and it refers to local
        // variables that are about to go.
        TestFolder::setBetweenReads({});
        // Two calls mean that the first pair of reads was thrown away and both tables were read
        // again. One call would mean that the change went unnoticed.
        QCOMPARE(calls, 2);
        QCOMPARE(s.topic, QStringLiteral("1"));
        QCOMPARE(s.count, QStringLiteral("4"));
        QCOMPARE(s.texts.size(), 4);
        QCOMPARE(s.texts.value(0), QStringLiteral("1 1"));
    }

    // Another program saves while the teacher answers the first conflict: the write sees it and
    // asks again, never going over it unseen.
    void conflictDuringThePromptAskedAgain()
    {
        QTemporaryDir dir;
        prepare(Operation::Save, dir.path());
        TClientDataSet header;
        TClientDataSet questions;
        TestTables::declareQuestionFields(questions);
        TestFolder(dir.path()).open(header, questions);
        header.Edit();
        header.setFieldText(QStringLiteral("name_test"), QStringLiteral("Моя"));
        header.Post();
        const auto otherSaves = [&](const QString &topic) {
            TClientDataSet h;
            TClientDataSet q;
            TestTables::declareQuestionFields(q);
            TestFolder(dir.path()).open(h, q);
            h.Edit();
            h.setFieldText(QStringLiteral("name_test"), topic);
            h.Post();
            TestFolder::writeBack(h, q);
            h.closeWithoutWriting();
            q.closeWithoutWriting();
        };
        // Saved after this test opened the folder and before it writes, which makes the first
        // conflict.
        otherSaves(QStringLiteral("Чужая 1"));
        int asked = 0;
        WriteBack::Prompts prompts;
        prompts.conflict = [&](const QStringList &files) {
            ++asked;
            if (asked == 1) {
                // Only at the first question; saving again each time would make a new conflict for
                // every answer. The answer "keep mine" was given about "Чужая 1", so it must not
                // cover "Чужая 2", and the question comes a second time.
                otherSaves(QStringLiteral("Чужая 2")); // while the question is open
            }
            // The other program changes the topic alone, so the conflict has to name the header's
            // file. If it doesn't, the save is cancelled and the check for Saved below fails.
            return files.contains(TestFolder::HeaderFile) ? WriteBack::Conflict::KeepMine
                                                          : WriteBack::Conflict::Cancel;
        };
        prompts.failure = [](const QString &reason) {
            qWarning("%s", qPrintable(reason));
            return WriteBack::Failure::Cancel;
        };
        QCOMPARE(WriteBack::save(header, questions, prompts), WriteBack::Outcome::Saved);
        QCOMPARE(asked, 2);
        QCOMPARE(snapshot(dir.path()).topic, QStringLiteral("Моя"));
        header.closeWithoutWriting();
        questions.closeWithoutWriting();
    }

    // Two imports into one new folder at once: one makes the test, the other is refused and
    // leaves it whole.
    void twoImportsIntoOneFolder()
    {
        // Which import comes first, and by how much, differs from run to run, so the race is
        // repeated 20 times, each in a new directory.
        for (int round = 0; round < 20; ++round) {
            QTemporaryDir dir;
            const QString folder = dir.filePath(QStringLiteral("новый/тест"));
            int gate[2];
            QVERIFY(::pipe(gate) == 0);
            QList<pid_t> children;
            for (int i = 1; i <= 2; ++i) {
                children.append(startChild(
                    [&, i] {
                        Exchange::writeNewTest(folder,
                                               QStringLiteral("Импорт %1").arg(i),
                                               items(QStringLiteral("и%1").arg(i), i + 2));
                        return 0;
                    },
                    gate));
            }
            ::close(gate[0]);
            ::close(gate[1]);
            int succeeded = 0;
            int winner = 0;
            for (int i = 0; i < 2; ++i) {
                const ChildEnd end = waitChild(children[i]);
                // The loser must end with an ordinary error, code 1. A crash or a foreign
                // exception gives -1 or 4 and fails here.
                QVERIFY(end.code == 0 || end.code == 1);
                if (end.code == 0) {
                    ++succeeded;
                    winner = i + 1;
                }
            }
            QCOMPARE(succeeded, 1);
            const Snapshot s = snapshot(folder);
            QCOMPARE(s.topic, QStringLiteral("Импорт %1").arg(winner));
            QCOMPARE(s.count, QString::number(winner + 2));
            QCOMPARE(s.ids.size(), winner + 2);
            QVERIFY(s.texts.first().startsWith(QStringLiteral("и%1").arg(winner)));
        }
    }

    // An import that fails takes back the folders it made, and only those.
    void failedImportRemovesItsFolder()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("a/b"));
        // The second rename fails, so by then the folders have been made and one file is already
        // in place; all of it has to go again.
        WriteFaults::inject(WriteFaults::Step::Rename, EIO, 1);
        const QString error = errorOf([&] {
            Exchange::writeNewTest(folder, QStringLiteral("Т"), items(QStringLiteral("в"), 2));
        });
        WriteFaults::clear();
        QVERIFY2(error.contains(QStringLiteral("ошибка ввода-вывода")), qPrintable(error));
        // Neither "a" nor "a/b" existed before, so the outer one must be gone too. The temporary
        // directory was there already and has to stay.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("a"))));
        QVERIFY(QFileInfo::exists(dir.path()));
    }

    // A folder whose name is not valid UTF-8 (an unzipped Windows archive): the test opens and
    // saves from inside it, as the student program and the workbench work.
    void folderNameNotUtf8()
    {
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path()) + "/\xd2\xe5\xf1\xf2";
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        const QString previous = QDir::currentPath();
        // The folder is made and entered with system calls on the raw bytes, because a path in a
        // QString couldn't carry them unchanged. From here the test is reached through relative
        // names.
        QVERIFY(::chdir(folder.constData()) == 0);
        const QString error = errorOf([] {
            TestFolder(QStringLiteral(".")).create(QStringLiteral("Тема"));
            TClientDataSet header;
            TClientDataSet questions;
            TestTables::declareQuestionFields(questions);
            TestFolder::current().open(header, questions);
            header.Edit();
            header.setFieldText(QStringLiteral("name_test"), QStringLiteral("Новая"));
            header.Post();
            TestFolder::writeBack(header, questions);
            header.closeWithoutWriting();
            questions.closeWithoutWriting();
            // Opened afresh, so the comparison sees what reached the disk and not what the
            // datasets still held. A wrong topic is thrown as an exception because errorOf() hands
            // its text to the check outside.
            TestFolder::current().open(header, questions);
            if (header.fieldText(QStringLiteral("name_test")) != u"Новая") {
                throw Exception(QStringLiteral("not saved"));
            }
        });
        // The working directory belongs to the whole process, so it is restored before the checks
        // that may leave the function early.
        QVERIFY(QDir::setCurrent(previous));
        QCOMPARE(error, QString());
        QVERIFY(::access((folder + "/test.dat").constData(), F_OK) == 0);
        removeRawFolder(folder);
    }

    // `cdstool renumber`: 1..N in table order, the last flag, the count; errors exit 2.
    void renumberTool()
    {
        QTemporaryDir dir;
        prepare(Operation::Renumber, dir.path());
        const ToolRun run = runTool({QStringLiteral("renumber"), dir.path()});
        QCOMPARE(run.exitCode, 0);
        // True only for the new state, so the tool must have turned 7, 8, 9 into 1, 2, 3, set the
        // last flag on question 3 and corrected the count from 2 to 3.
        QVERIFY(wholeOldOrNew(Operation::Renumber, dir.path()));
        const ToolRun missing = runTool(
            {QStringLiteral("renumber"), dir.filePath(QStringLiteral("нет"))});
        QCOMPARE(missing.exitCode, 2);
        QVERIFY2(missing.err.contains(QStringLiteral("не найдена")), qPrintable(missing.err));
    }
};

// Runs the tests under a QCoreApplication, without a display.
QTEST_GUILESS_MAIN(TestTestFolder)
#include "tst_testfolder.moc"
