// The first run of a test folder: the set-up script started as the sample's folder has it; not
// started where others than its owner could have changed it or on a share, the marker set all
// the same; a marker that is a link is replaced by a file of its own, never written through; a
// folder whose name is not UTF-8 works.

#include "quizfixtures.h"
#include "windowtest.h"

#include "desktop/shell.h"
#include "forms/tform1.h"
#include "tables/filesystem.h"
#include "widgets/application.h"

#include <QFileInfo>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString Script = QStringLiteral("RegMidasDll.bat");

class StartRecorder
{
public:
    StartRecorder()
    {
        m_previous = Shell::setStarter([this](const QString &file) { files.append(file); });
    }
    ~StartRecorder() { Shell::setStarter(m_previous); }
    QStringList files;

private:
    Shell::Starter m_previous;
};

} // namespace

class TestSetupScript : public WindowTest
{
    Q_OBJECT

public:
    TestSetupScript()
        : WindowTest({.tahoma = false, .answersRequired = false})
    {}

private slots:
    void firstRun_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("scriptMode");
        QTest::addColumn<int>("scriptOwner"); // -1: this user
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("started");
        QTest::newRow("as the sample has it") << 0755 << 0755 << -1 << false << true;
        QTest::newRow("owner-only folder and script") << 0700 << 0700 << -1 << false << true;
        QTest::newRow("owned by the administrator") << 0755 << 0755 << 0 << false << true;
        QTest::newRow("world-writable folder") << 0777 << 0755 << -1 << false << false;
        QTest::newRow("world-writable folder, sticky") << 01777 << 0755 << -1 << false << false;
        QTest::newRow("group-writable folder") << 0775 << 0755 << -1 << false << false;
        QTest::newRow("world-writable script") << 0755 << 0777 << -1 << false << false;
        QTest::newRow("group-writable script") << 0755 << 0775 << -1 << false << false;
        QTest::newRow("another user's script") << 0755 << 0755 << 4242 << false << false;
        // The owner and mode a share's client shows are its own making.
        QTest::newRow("on a network file system") << 0755 << 0755 << -1 << true << false;
    }

    void firstRun()
    {
        QFETCH(int, folderMode);
        QFETCH(int, scriptMode);
        QFETCH(int, scriptOwner);
        QFETCH(bool, network);
        QFETCH(bool, started);
        const TestDir dir(
            {.topic = QStringLiteral("Тема"), .questions = 1, .marker = QByteArrayLiteral("0")});
        dir.write(Script, "@echo off\r\n");
        const QByteArray script = QFile::encodeName(dir.file(Script));
        QVERIFY(::chmod(script.constData(), mode_t(scriptMode)) == 0);
        if (scriptOwner >= 0) {
            QVERIFY(::chown(script.constData(), uid_t(scriptOwner), gid_t(-1)) == 0);
        } else if (::geteuid() == 0) {
            // As root "this user" is the administrator; another owner shows the rule apart.
            QVERIFY(::chown(script.constData(), 0, gid_t(-1)) == 0);
        }
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), mode_t(folderMode)) == 0);
        StartRecorder starts;
        if (network) {
            FileSystem::pretendLocation(FileSystem::Location::Network);
        }
        {
            TForm1 form;
        }
        FileSystem::pretendLocation(std::nullopt);
        QCOMPARE(starts.files, started ? QStringList{Script} : QStringList());
        QCOMPARE(dir.read(QStringLiteral("test.dat")), QByteArray("1"));
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0700) == 0);
    }

    // The marker as a link out of the folder: the link is replaced, its target kept.
    void markerLinkReplaced()
    {
        const WorkDir dir;
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("важный.txt"));
        putFile(target, "0");
        QVERIFY(QFile::link(target, dir.file(QStringLiteral("test.dat"))));
        writeTest(dir.path(), QStringLiteral("Тема"), QStringLiteral("1"), numberedQuestions(1));
        StartRecorder starts;
        {
            TForm1 form;
        }
        QCOMPARE(fileBytes(target), QByteArray("0"));
        const QFileInfo marker(dir.file(QStringLiteral("test.dat")));
        QVERIFY(!marker.isSymLink());
        QCOMPARE(dir.read(QStringLiteral("test.dat")), QByteArray("1"));
    }

    // A folder whose name is not UTF-8 (an unzipped Windows archive): the test window opens its
    // test, sets its marker and starts its script as anywhere else.
    void folderNameNotUtf8()
    {
        const WorkDir scratch;
        const QByteArray folder = QFile::encodeName(scratch.path()) + "/\xd2\xe5\xf1\xf2";
        QVERIFY(::mkdir(folder.constData(), 0700) == 0);
        QVERIFY(::chdir(folder.constData()) == 0);
        writeTest(QStringLiteral("."),
                  QStringLiteral("Тема"),
                  QStringLiteral("1"),
                  numberedQuestions(1));
        putFile(QStringLiteral("test.dat"), "0");
        putFile(Script, "@echo off\r\n");
        StartRecorder starts;
        QString title;
        {
            TForm1 form;
            title = form.windowTitle();
        }
        QCOMPARE(title, QStringLiteral("Тема"));
        QCOMPARE(starts.files, QStringList{Script});
        QCOMPARE(fileBytes(QStringLiteral("test.dat")), QByteArray("1"));
        QVERIFY(QDir::setCurrent(scratch.path()));
        removeRawFolder(folder);
    }
};

QTEST_MAIN(TestSetupScript)
#include "tst_setupscript.moc"
