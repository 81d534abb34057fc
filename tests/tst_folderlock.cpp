// The folder lock against another user who may only read the test: holding the lock file for as
// long as they like, they can delay a save (which then says the folder is held) but never keep
// the test from being read, and they can't take the lock for writing at all. The lock file is
// writable by whoever may write the folder, and two locks of one program stay two locks.

#include "quizfixtures.h"
#include "testsupport.h"

#include "quiz/testfolder.h"
#include "quiz/testtables.h"
#include "tables/clientdataset.h"
#include "tables/exception.h"
#include "tables/filesystem.h"
#include "tables/filesystemqt.h"
#include "tables/folderlock.h"

#include <QScopeGuard>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t Nobody = 65534;

QByteArray lockPath(const QString &folder)
{
    return FileSystem::encodedPath(folder + QLatin1Char('/') + FolderLock::FileName);
}

// A process of its own holding the folder's lock as `uid` (the caller's when 0), shared or
// exclusive, until it is killed. Its report: 'S' or 'X' when it holds the lock, 'R' when an
// exclusive lock was refused (it then holds a shared one), else a letter for what failed.
struct Holder
{
    pid_t pid = -1;
    char report = 0;

    Holder(const QString &folder, uid_t uid, bool exclusive)
    {
        int channel[2];
        if (::pipe(channel) != 0) {
            return;
        }
        pid = ::fork();
        if (pid == 0) {
            ::close(channel[0]);
            char said = 'u';
            if (uid == 0 || (::setgid(uid) == 0 && ::setuid(uid) == 0)) {
                // Through the folder lock, as a program holds it, with its name tag.
                std::unique_ptr<FolderLock> lock;
                QString refusal;
                const auto take = [&](FolderLock::Mode mode) {
                    try {
                        lock = std::make_unique<FolderLock>(folder, mode);
                        return lock->held();
                    } catch (const EInOutError &e) {
                        refusal = e.message();
                        return false;
                    }
                };
                if (take(exclusive ? FolderLock::Mode::Exclusive : FolderLock::Mode::Shared)) {
                    said = exclusive ? 'X' : 'S';
                } else if (exclusive
                           && (refusal.isEmpty()
                               || refusal.contains(QStringLiteral("только для чтения")))
                           && take(FolderLock::Mode::Shared)) {
                    // Refused for writing (a folder it can't write goes on without the lock).
                    said = 'R';
                } else {
                    said = 'l';
                }
                [[maybe_unused]] const ssize_t n = ::write(channel[1], &said, 1);
                for (;;) {
                    ::pause();
                }
            }
            [[maybe_unused]] const ssize_t n = ::write(channel[1], &said, 1);
            ::_exit(0);
        }
        ::close(channel[1]);
        if (pid > 0 && ::read(channel[0], &report, 1) != 1) {
            report = 0;
        }
        ::close(channel[0]);
    }

    ~Holder()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

} // namespace

class TestFolderLock : public QObject
{
    Q_OBJECT

private slots:
    void init() { FolderLock::setWaitLimit(400); }
    void cleanup() { FolderLock::setWaitLimit(15000); }

    void readOnlyHolder()
    {
        if (::geteuid() != 0) {
            QSKIP("acting as another user needs root: run as root to see a read-only holder");
        }
        QTemporaryDir dir;
        SampleTest{}.writeTo(dir.path());
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        {
            const FolderLock made(dir.path(), FolderLock::Mode::Shared);
        } // the teacher's file
        struct stat st = {};
        QVERIFY(::stat(lockPath(dir.path()).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0644));

        Holder holder(dir.path(), Nobody, true);
        if (holder.report == 'u') {
            QSKIP("can't become the user nobody here");
        }
        QCOMPARE(holder.report, 'R');

        // Read as the student program reads it, and by cdstool check.
        TClientDataSet header;
        TClientDataSet questions;
        TestTables::declareQuestionFields(questions);
        QCOMPARE(errorOf([&] { TestFolder(dir.path()).open(header, questions); }), QString());
        QCOMPARE(questions.RecordCount(), 3);
        const ToolRun check = runTool({QStringLiteral("check"), dir.path()});
        QVERIFY2(check.exitCode != 2 && !check.err.contains(QStringLiteral("доступ")),
                 qPrintable(check.err));

        // A save waits for the reader, then says the folder is held; nothing written.
        const QByteArray before = fileBytes(dir.filePath(TestFolder::HeaderFile));
        header.Edit();
        header.setFieldText(QStringLiteral("name_test"), QStringLiteral("Новая"));
        header.Post();
        const QString error = errorOf([&] { TestFolder::writeBack(header, questions); });
        QVERIFY2(error.contains(QStringLiteral("папку теста держит другая программа")),
                 qPrintable(error));
        // Named, though its lock says no owner: the program, its user and its process.
        QVERIFY2(error.contains(QStringLiteral("tst_folderlock (пользователь nobody, процесс %1)")
                                    .arg(holder.pid)),
                 qPrintable(error));
        QCOMPARE(fileBytes(dir.filePath(TestFolder::HeaderFile)), before);
        QVERIFY(header.needsWrite());

        // Once the reader lets go, the save goes through.
        ::kill(holder.pid, SIGKILL);
        ::waitpid(holder.pid, nullptr, 0);
        holder.pid = -1;
        QCOMPARE(errorOf([&] { TestFolder::writeBack(header, questions); }), QString());
        QVERIFY(fileBytes(dir.filePath(TestFolder::HeaderFile)) != before);
    }

    // Whoever may write the folder may write the lock file, and nobody else: the umask alone
    // would shut a second teacher of a shared folder out, or let a student in.
    void lockFileFollowsTheFolder_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("lockMode");
        QTest::newRow("own folder") << 0755 << 0644;
        QTest::newRow("a group's folder") << 02775 << 0664;
        QTest::newRow("everyone's folder") << 0777 << 0666;
    }

    void lockFileFollowsTheFolder()
    {
        QFETCH(int, folderMode);
        QFETCH(int, lockMode);
        QTemporaryDir dir;
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), mode_t(folderMode)) == 0);
        const mode_t old = ::umask(077);
        const auto restore = qScopeGuard([old] { ::umask(old); });
        {
            const FolderLock made(dir.path(), FolderLock::Mode::Exclusive);
        }
        struct stat st = {};
        QVERIFY(::stat(lockPath(dir.path()).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 0777), lockMode);
    }

    // Two readers in one program: the first letting go leaves the second's lock, and a writer
    // elsewhere still waits. A writer's lock keeps a reader out and goes with its process.
    void locksOfOneProgram()
    {
        QTemporaryDir dir;
        auto first = std::make_unique<FolderLock>(dir.path(), FolderLock::Mode::Shared);
        const FolderLock second(dir.path(), FolderLock::Mode::Shared);
        first.reset();
        {
            const Holder writer(dir.path(), 0, true);
            QCOMPARE(writer.report, 'l');
        }
        {
            const Holder reader(dir.path(), 0, false);
            QCOMPARE(reader.report, 'S');
        }
    }

    void writerKeepsReadersOut()
    {
        QTemporaryDir dir;
        Holder writer(dir.path(), 0, true);
        QCOMPARE(writer.report, 'X');
        const QString error = errorOf(
            [&] { const FolderLock reader(dir.path(), FolderLock::Mode::Shared); });
        QVERIFY2(error.contains(QStringLiteral("слишком долго записывает")), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("процесс %1").arg(writer.pid)), qPrintable(error));
        ::kill(writer.pid, SIGKILL); // dies holding it: the lock goes with it
        ::waitpid(writer.pid, nullptr, 0);
        writer.pid = -1;
        QCOMPARE(errorOf([&] { const FolderLock reader(dir.path(), FolderLock::Mode::Shared); }),
                 QString());
    }
};

QTEST_GUILESS_MAIN(TestFolderLock)
#include "tst_folderlock.moc"
