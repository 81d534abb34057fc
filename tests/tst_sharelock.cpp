// The owner file of a folder on a share, over a local folder made to count as one: taken by one
// holder alone, another's named, a write waited for, a stale or orphaned file taken over, kept
// fresh and lost, takers racing, a folder that can't be written, and the folder lock on top.

#include "testsupport.h"

#include "tables/exception.h"
#include "tables/filesystem.h"
#include "tables/folderlock.h"
#include "tables/sharelock.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSysInfo>
#include <QTest>
#include <QThread>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t Nobody = 65534;

QString ownerFile(const QString &folder)
{
    return QDir(folder).filePath(ShareLock::FileName);
}

// The holder's description in an EHeld from taking `folder`; empty when it was taken.
QString heldBy(const QString &folder, bool editing, int waitMs)
{
    try {
        const ShareLock::Hold hold(folder, editing, waitMs);
        return {};
    } catch (const ShareLock::EHeld &e) {
        return e.message();
    }
}

// Takers in processes of their own, started at once; each reports 'W' when it won the folder
// (and holds it until killed), 'H' when it was told another holds it, else 'E'.
QByteArray race(const QString &folder, int takers)
{
    int gate[2];
    int reports[2];
    if (::pipe(gate) != 0 || ::pipe(reports) != 0) {
        return {};
    }
    QList<pid_t> children;
    for (int i = 0; i < takers; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(gate[1]);
            ::close(reports[0]);
            char c;
            [[maybe_unused]] ssize_t n = ::read(gate[0], &c, 1);
            char said = 'E';
            std::unique_ptr<ShareLock::Hold> hold;
            try {
                hold = std::make_unique<ShareLock::Hold>(folder, true, 0);
                said = hold->held() ? 'W' : 'E';
            } catch (const ShareLock::EHeld &) {
                said = 'H';
            } catch (...) {
            }
            n = ::write(reports[1], &said, 1);
            for (;;) {
                ::pause();
            }
        }
        children.append(pid);
    }
    ::close(gate[0]);
    ::close(reports[1]);
    ::close(gate[1]); // all start at once
    QByteArray said;
    char c;
    while (said.size() < takers && ::read(reports[0], &c, 1) == 1) {
        said += c;
    }
    ::close(reports[0]);
    for (const pid_t pid : children) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return said;
}

} // namespace

class TestShareLock : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        ShareLock::setTimes(180, 0);
        FileSystem::pretendLocation(FileSystem::Location::Fuse);
    }
    void cleanup()
    {
        ShareLock::setTimes(180, 200);
        FileSystem::pretendLocation(std::nullopt);
        FolderLock::setWaitLimit(15000);
    }

    // One holder at a time: the file names this program, another taker is told who holds it (an
    // editing session at once, a write after waiting for it), and it goes with its holder.
    void secondTakerRefused_data()
    {
        QTest::addColumn<bool>("firstEditing");
        QTest::addColumn<bool>("secondEditing");
        QTest::addColumn<QString>("says");
        QTest::newRow("editing, then editing") << true << true << "открыт для правки";
        QTest::newRow("editing, then a write") << true << false << "открыт для правки";
        QTest::newRow("a write, then editing") << false << true << "записывает другая программа";
        QTest::newRow("a write, then a write") << false << false << "записывает другая программа";
    }
    void secondTakerRefused()
    {
        QFETCH(bool, firstEditing);
        QFETCH(bool, secondEditing);
        QFETCH(QString, says);
        QTemporaryDir dir;
        constexpr int WaitMs = 150;
        {
            const ShareLock::Hold first(dir.path(), firstEditing, 0);
            QVERIFY(first.held());
            QVERIFY(first.stillOurs());
            QCOMPARE(ownerLine(dir.path(), QStringLiteral("computer")), QSysInfo::machineHostName());
            QCOMPARE(ownerLine(dir.path(), QStringLiteral("pid")),
                     QString::number(QCoreApplication::applicationPid()));
            QCOMPARE(ownerLine(dir.path(), QStringLiteral("program")),
                     QStringLiteral("tst_sharelock"));
            QCOMPARE(ownerLine(dir.path(), QStringLiteral("kind")),
                     firstEditing ? QStringLiteral("edit") : QStringLiteral("write"));
            const QByteArray bytes = fileBytes(ownerFile(dir.path()));

            QElapsedTimer clock;
            clock.start();
            const QString message = heldBy(dir.path(), secondEditing, WaitMs);
            const qint64 waited = clock.elapsed();
            QVERIFY2(message.contains(says), qPrintable(message));
            QVERIFY2(message.contains(QStringLiteral("на компьютере %1, пользователь ")
                                          .arg(QSysInfo::machineHostName())),
                     qPrintable(message));
            QVERIFY2(message.contains(u"tst_sharelock"), qPrintable(message));
            // Another's editing session is refused at once, another's write waited for.
            if (!firstEditing) {
                QVERIFY2(waited >= WaitMs, qPrintable(QString::number(waited)));
            }
            QCOMPARE(fileBytes(ownerFile(dir.path())), bytes);
            QCOMPARE(ShareLock::Hold::editingHere(dir.path()), firstEditing);
        }
        QVERIFY(!QFileInfo::exists(ownerFile(dir.path())));
        QVERIFY(!ShareLock::Hold::editingHere(dir.path()));
    }

    // An owner file anyone who may write the folder can plant: its names reach the teacher's
    // message and cdstool's terminal with their control characters shown, not obeyed.
    void plantedNamesShownHarmless()
    {
        QTemporaryDir dir;
        OtherOwner other;
        other.computer = QStringLiteral("PC\x1b]0;взлом\x07\x1b[2J");
        other.user = QStringLiteral("ivanova\rпароль") + QString(500, u'я');
        putOwnerFile(dir.path(), other);
        const QString message = heldBy(dir.path(), true, 0);
        QVERIFY2(message.contains(QStringLiteral("на компьютере PC?]0;взлом??[2J, пользователь "
                                                 "ivanova?пароль")),
                 qPrintable(message));
        for (const QChar c : message) {
            QVERIFY2(c.unicode() >= 0x20 || c == u'\n', qPrintable(message));
        }
        QVERIFY2(message.size() < 400, qPrintable(message));
    }

    // A write that ends while another waits for it: the waiter takes the folder then.
    void writeWaitedFor()
    {
        QTemporaryDir dir;
        auto first = std::make_unique<ShareLock::Hold>(dir.path(), false, 0);
        QThread *release = QThread::create([&first] {
            QThread::msleep(100);
            first.reset();
        });
        release->start();
        const ShareLock::Hold second(dir.path(), true, 10000);
        QVERIFY(release->wait());
        delete release;
        QVERIFY(second.held());
        QVERIFY(second.stillOurs());
    }

    // The owner file another program left: taken over once stale (an editing session's after
    // the stale time, a write's after ten seconds), or at once where its process is gone on
    // this computer; else the taker is refused. One that can't be read counts by its file's age.
    void ownerFileLeft_data()
    {
        QTest::addColumn<QString>("computer");
        QTest::addColumn<bool>("alive");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<int>("freshAgo");
        QTest::addColumn<int>("staleSeconds");
        QTest::addColumn<bool>("broken");
        QTest::addColumn<bool>("taken");
        QTest::newRow("editing, fresh") << "PC-7" << true << true << 60 << 180 << false << false;
        QTest::newRow("editing, stale") << "PC-7" << true << true << 200 << 180 << false << true;
        QTest::newRow("editing, stale sooner") << "PC-7" << true << true << 5 << 2 << false << true;
        QTest::newRow("a write, fresh") << "PC-7" << true << false << 2 << 180 << false << false;
        QTest::newRow("a write, died") << "PC-7" << true << false << 20 << 180 << false << true;
        QTest::newRow("here, alive") << "" << true << true << 0 << 180 << false << false;
        QTest::newRow("here, process gone") << "" << false << true << 0 << 180 << false << true;
        QTest::newRow("unreadable, new") << "PC-7" << true << true << 0 << 180 << true << false;
        QTest::newRow("unreadable, old") << "PC-7" << true << true << 30 << 180 << true << true;
    }
    void ownerFileLeft()
    {
        QFETCH(QString, computer);
        QFETCH(bool, alive);
        QFETCH(bool, editing);
        QFETCH(int, freshAgo);
        QFETCH(int, staleSeconds);
        QFETCH(bool, broken);
        QFETCH(bool, taken);
        ShareLock::setTimes(staleSeconds, 0);
        QTemporaryDir dir;
        OtherOwner other;
        other.computer = computer.isEmpty() ? QSysInfo::machineHostName() : computer;
        other.pid = alive ? qint64(::getppid()) : qint64(1) << 30;
        other.editing = editing;
        other.freshAgo = freshAgo;
        putOwnerFile(dir.path(), other);
        if (broken) {
            // Half written: its own time of ten seconds ago and more is what tells its age.
            QByteArray bytes = fileBytes(ownerFile(dir.path()));
            bytes.chop(5);
            QFile file(ownerFile(dir.path()));
            const QDateTime time = file.fileTime(QFileDevice::FileModificationTime);
            putFile(ownerFile(dir.path()), bytes);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
        }
        const QByteArray before = fileBytes(ownerFile(dir.path()));
        try {
            const ShareLock::Hold hold(dir.path(), true, 50);
            QVERIFY2(taken, "taken over a live holder");
            QVERIFY(hold.held());
            QVERIFY(ownerLine(dir.path(), QStringLiteral("token")) != other.token);
            // Nothing of the old file left beside it.
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                     QStringList{ShareLock::FileName});
        } catch (const ShareLock::EHeld &e) {
            QVERIFY2(!taken, qPrintable(e.message()));
            QCOMPARE(fileBytes(ownerFile(dir.path())), before);
            if (!broken) {
                QCOMPARE(e.owner.computer, other.computer);
                QCOMPARE(e.owner.user, QStringLiteral("ivanova"));
            }
        }
    }

    // Kept fresh while it is its own; once another program took it over, refresh and
    // stillOurs say so, editingHere is refused with the taker's name, and the holder going
    // leaves the taker's file.
    void refreshAndTakenOver()
    {
        QTemporaryDir dir;
        QByteArray taker;
        {
            ShareLock::Hold hold(dir.path(), true, 0);
            const QString token = ownerLine(dir.path(), QStringLiteral("token"));
            putOwnerFile(dir.path(),
                         {.computer = QSysInfo::machineHostName(),
                          .pid = QCoreApplication::applicationPid(),
                          .freshAgo = 100,
                          .token = token});
            QVERIFY(hold.refresh());
            QVERIFY(QDateTime::currentSecsSinceEpoch()
                        - ownerLine(dir.path(), QStringLiteral("fresh")).toLongLong()
                    < 10);
            QVERIFY(ShareLock::Hold::editingHere(dir.path()));

            putOwnerFile(dir.path(), {.computer = QStringLiteral("PC-9")});
            taker = fileBytes(ownerFile(dir.path()));
            QVERIFY(!hold.stillOurs());
            QVERIFY(!hold.refresh());
            QCOMPARE(fileBytes(ownerFile(dir.path())), taker);
            const QString refusal = errorOf([&] { ShareLock::Hold::editingHere(dir.path()); });
            QVERIFY2(refusal.contains(u"PC-9"), qPrintable(refusal));
        }
        QCOMPARE(fileBytes(ownerFile(dir.path())), taker);

        // Removed by another program: no longer ours, and nobody's.
        QVERIFY(QFile::remove(ownerFile(dir.path())));
        {
            ShareLock::Hold hold(dir.path(), true, 0);
            QVERIFY(QFile::remove(ownerFile(dir.path())));
            QVERIFY(!hold.stillOurs());
            QVERIFY(!hold.refresh());
            QVERIFY(!ShareLock::Hold::editingHere(dir.path()));
        }
        QVERIFY(!QFileInfo::exists(ownerFile(dir.path())));
    }

    // Takers racing in processes of their own, over an empty folder and over a stale file all
    // of them take over at once: never two winners.
    void takersRace_data()
    {
        QTest::addColumn<bool>("staleFile");
        QTest::newRow("empty folder") << false;
        QTest::newRow("stale owner file") << true;
    }
    void takersRace()
    {
        QFETCH(bool, staleFile);
        ShareLock::setTimes(180, 20);
        constexpr int Rounds = 15;
        constexpr int Takers = 5;
        int noWinner = 0;
        for (int round = 0; round < Rounds; ++round) {
            QTemporaryDir dir;
            if (staleFile) {
                putOwnerFile(dir.path(), {.freshAgo = 1000});
            }
            const QByteArray said = race(dir.path(), Takers);
            QCOMPARE(said.size(), Takers);
            QVERIFY2(said.count('W') <= 1, said.constData());
            QCOMPARE(said.count('E'), 0);
            if (!staleFile) {
                QCOMPARE(said.count('W'), 1);
            }
            noWinner += said.count('W') == 0;
        }
        qInfo("%d rounds of %d takers, %d without a winner", Rounds, Takers, noWinner);
    }

    // A folder this account can't write (a student's): no owner file can be made, and the
    // holder goes on without one: nothing can be written there either. Also where a writer
    // that died left its file, stale: it can't be taken over from here, and is left as it is.
    void readOnlyFolderGoesOn_data()
    {
        QTest::addColumn<bool>("staleFileThere");
        QTest::newRow("no owner file") << false;
        QTest::newRow("a dead writer's stale file") << true;
    }
    void readOnlyFolderGoesOn()
    {
        QFETCH(bool, staleFileThere);
        if (::geteuid() != 0) {
            QSKIP("acting as another user needs root: run as root to see a read-only folder");
        }
        ShareLock::setTimes(180, 0);
        QTemporaryDir dir;
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        QByteArray before;
        if (staleFileThere) {
            OtherOwner other;
            other.computer = QStringLiteral("PC-7");
            other.editing = false;
            other.freshAgo = 600;
            putOwnerFile(dir.path(), other);
            before = fileBytes(ownerFile(dir.path()));
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(10); // one that tries again for ever is ended, and fails the test
            int code = 9;
            if (::setgid(Nobody) == 0 && ::setuid(Nobody) == 0) {
                try {
                    const ShareLock::Hold hold(dir.path(), true, 0);
                    code = hold.held() ? 1 : 0;
                } catch (...) {
                    code = 2;
                }
            }
            ::_exit(code);
        }
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY2(WIFEXITED(status), "the holder never went on");
        if (WEXITSTATUS(status) == 9) {
            QSKIP("can't become the user nobody here");
        }
        QCOMPARE(WEXITSTATUS(status), 0);
        if (staleFileThere) {
            QCOMPARE(fileBytes(ownerFile(dir.path())), before);
        } else {
            QVERIFY(!QFileInfo::exists(ownerFile(dir.path())));
        }
    }

    // The folder lock on a share: a writer holds an owner file for its time, unless this
    // program edits the folder; another computer's editing session keeps it out, named.
    void folderLockOnShare()
    {
        QTemporaryDir dir;
        {
            const FolderLock lock(dir.path(), FolderLock::Mode::Exclusive);
            QCOMPARE(ownerLine(dir.path(), QStringLiteral("kind")), QStringLiteral("write"));
        }
        QVERIFY(!QFileInfo::exists(ownerFile(dir.path())));
        {
            const FolderLock reader(dir.path(), FolderLock::Mode::Shared);
            QVERIFY(!QFileInfo::exists(ownerFile(dir.path())));
        }
        {
            const ShareLock::Hold session(dir.path(), true, 0);
            const QByteArray bytes = fileBytes(ownerFile(dir.path()));
            const FolderLock lock(dir.path(), FolderLock::Mode::Exclusive);
            QCOMPARE(fileBytes(ownerFile(dir.path())), bytes);
        }
        putOwnerFile(dir.path(), {.computer = QStringLiteral("PC-7")});
        FolderLock::setWaitLimit(100);
        const QString refusal = errorOf(
            [&] { const FolderLock lock(dir.path(), FolderLock::Mode::Exclusive); });
        QVERIFY2(refusal.contains(u"открыт для правки на компьютере PC-7, пользователь ivanova"),
                 qPrintable(refusal));
    }
};

QTEST_GUILESS_MAIN(TestShareLock)
#include "tst_sharelock.moc"
