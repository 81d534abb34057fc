/*
 * Sets up real conditions on disk for the tests: a working folder, a lesser file-system identity,
 * a tiny mounted disk, another program's owner file and a run of cdstool. The classes change
 * process, thread or mount state in their constructors and put it back in their destructors, so
 * nested objects must end in reverse order. Helpers with QVERIFY fail the running test, qFatal
 * ends the whole run, and several others return an empty or false value that the caller has to
 * check.
 */
#include "testsupport.h"

#include "tables/exception.h"
#include "tables/folderlock.h"
#include "tables/sharelock.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <unistd.h>

// Works through POSIX calls on raw bytes, with no decoding of names. Subfolders are not entered:
// unlink and then rmdir fail on them, and the folder stays.
void removeRawFolder(const QByteArray &path)
{
    if (DIR *dir = ::opendir(path.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..") {
                ::unlink((path + '/' + name).constData());
            }
        }
        ::closedir(dir);
    }
    ::rmdir(path.constData());
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed check returns from this function only; the calling test goes on unless it looks for the
// failure itself.
void putFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

void useOwnSettings()
{
    // Static, so repeated calls share one folder, which lasts until the process exits.
    static QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
}

// Other exception types pass through, and an Exception with an empty message looks the same as no
// error.
QString errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Exception &e) {
        return e.message();
    }
    return QString();
}

ToolRun runTool(const QStringList &arguments, const QString &outputFile)
{
    QProcess process;
    if (!outputFile.isEmpty()) {
        process.setStandardOutputFile(outputFile);
    }
    process.start(QStringLiteral(OTSENKA_BINARY_DIR "/src/cdstool"), arguments);
    ToolRun run;
    // Covers a tool that never started, crashed or ran over two minutes; exitCode then stays -1
    // and err holds the reason.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        run.err = QStringLiteral("cdstool did not finish: ") + process.errorString();
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

const QStringList BundledSample{QStringLiteral("test_name.cds"),
                                QStringLiteral("test_all.cds"),
                                QStringLiteral("test.dat")};

bool copyBundledSample(const QString &folder)
{
    for (const QString &name : BundledSample) {
        // QFile::copy does not overwrite, so a file of that name already in the folder gives
        // false; files copied before it stay.
        if (!QFile::copy(QStringLiteral(OTSENKA_SOURCE_DIR "/sample/") + name,
                         folder + QLatin1Char('/') + name)) {
            return false;
        }
    }
    return true;
}

WorkDir::WorkDir()
    : m_previous(QDir::currentPath())
{
    QDir::setCurrent(m_dir.path());
}

WorkDir::~WorkDir()
{
    // Runs before m_dir is destroyed, so the process has left the folder by the time it is
    // removed.
    QDir::setCurrent(m_previous);
}

void WorkDir::write(const QString &name, const QByteArray &bytes) const
{
    QFile file(this->file(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("can't write %s", qPrintable(file.fileName()));
    }
}

QByteArray WorkDir::read(const QString &name) const
{
    QFile file(this->file(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// setfsuid returns the previous id whether or not it succeeds, and acts on the calling thread
// alone. Leaving root's id also drops the capabilities that bypass file permissions; going back to
// it restores them.
Unprivileged::Unprivileged()
    : m_previous(unsigned(setfsuid(65534)))
{}

Unprivileged::~Unprivileged()
{
    setfsuid(m_previous);
}

SmallDisk::SmallDisk(int kilobytes)
{
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
    m_mounted = m_dir.isValid()
                && ::mount("tmpfs",
                           QFile::encodeName(m_dir.path()).constData(),
                           "tmpfs",
                           0,
                           options.constData())
                       == 0;
}

SmallDisk::~SmallDisk()
{
    // Unmounted before m_dir removes the folder beneath; the detach works even while a file there
    // is still open.
    if (m_mounted) {
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
}

void SmallDisk::fill() const
{
    const int fd = ::open(QFile::encodeName(file(QStringLiteral("filler"))).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                          0644);
    if (fd < 0) {
        qFatal("can't create the filler file");
    }
    static const char block[4096] = {};
    // Whole blocks fill the disk quickly, then single bytes take any remainder too small for a
    // block. The filler file stays, so entries() lists it.
    for (std::size_t size : {sizeof block, std::size_t(1)}) {
        while (::write(fd, block, size) > 0) {
        }
    }
    ::close(fd);
}

QStringList SmallDisk::entries() const
{
    QStringList names = QDir(path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                   | QDir::NoDotAndDotDot,
                                               QDir::Name);
    names.removeOne(FolderLock::FileName); // stays with the folder, as it should
    return names;
}

void putOwnerFile(const QString &folder, const OtherOwner &owner)
{
    // With freshAgo 90, the owner was last fresh 90 seconds ago and its session began 150 seconds
    // ago.
    const QDateTime fresh = QDateTime::currentDateTime().addSecs(-owner.freshAgo);
    const QString text = QStringLiteral(
                             "otsenka-owner\ncomputer=%1\nuser=%2\nprogram=otsenka-editor\n"
                             "pid=%3\nsince=%4\nfresh=%5\nkind=%6\ntoken=%7\n")
                             .arg(owner.computer, owner.user)
                             .arg(owner.pid)
                             .arg(fresh.addSecs(-60).toString(Qt::ISODate))
                             .arg(fresh.toSecsSinceEpoch())
                             .arg(owner.editing ? QStringLiteral("edit") : QStringLiteral("write"),
                                  owner.token);
    const QString path = QDir(folder).filePath(ShareLock::FileName);
    putFile(path, text.toUtf8());
    QFile file(path);
    // ReadWrite keeps the contents, where WriteOnly would truncate them. The time is set after the
    // text is written, since a later write would renew it.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(fresh, QFileDevice::FileModificationTime));
}

QString ownerLine(const QString &folder, const QString &key)
{
    const QByteArray bytes = fileBytes(QDir(folder).filePath(ShareLock::FileName));
    for (const QByteArray &line : bytes.split('\n')) {
        // The '=' keeps a key from matching a longer one that begins with it; for "pid", the line
        // "pid=4242" gives "4242".
        if (line.startsWith(key.toUtf8() + '=')) {
            return QString::fromUtf8(line.mid(key.size() + 1));
        }
    }
    return {};
}
