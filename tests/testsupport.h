#pragma once
// Fixtures every test may use, Qt Core and the tables only: a working folder of its own, files
// written as a person without administrator rights would meet them, a full disk, the program's
// errors, and the table tool run as a person runs it. The window tests add windowtest.h.

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>

// A whole file's bytes ("" when it can't be read), and a file made of `bytes` (the test fails
// when it can't be).
QByteArray fileBytes(const QString &path);
void putFile(const QString &path, const QByteArray &bytes);

// A folder named in raw bytes (of no encoding, which QTemporaryDir can't name) removed with the
// files in it.
void removeRawFolder(const QByteArray &path);

// The message of the program's error `action` raised; "" when it raised none.
QString errorOf(const std::function<void()> &action);

// cdstool run as a person runs it, its standard output to `outputFile` when given.
struct ToolRun
{
    int exitCode = -1;
    QByteArray out;
    QString err;
};
ToolRun runTool(const QStringList &arguments, const QString &outputFile = QString());

// The files of the bundled sample test (sample/): the two tables and the marker; copied into
// `folder`, false when one can't be.
extern const QStringList BundledSample;
bool copyBundledSample(const QString &folder);

// The owner file of a folder on a share as another program wrote it (ShareLock): on
// `computer`, process `pid`, an editing session or one write, last kept fresh `freshAgo`
// seconds ago (its file's time too).
struct OtherOwner
{
    QString computer = QStringLiteral("PC-7");
    QString user = QStringLiteral("ivanova");
    qint64 pid = 4242;
    bool editing = true;
    int freshAgo = 0;
    QString token = QStringLiteral("0ther");
};
void putOwnerFile(const QString &folder, const OtherOwner &owner);
// The owner file's line `key` ("" when it has none).
QString ownerLine(const QString &folder, const QString &key);

// The programs' settings (the workbench's recent tests) in a folder of this test process alone,
// for the rest of its run: test executables run side by side.
void useOwnSettings();

// A temporary folder made the working directory for the object's life.
class WorkDir
{
public:
    WorkDir();
    ~WorkDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    void write(const QString &name, const QByteArray &bytes) const;
    QByteArray read(const QString &name) const;

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// While alive, the file system applies permissions to this process as to an ordinary user, so
// read-only files and folders refuse writes even when the tests run as root.
class Unprivileged
{
public:
    Unprivileged();
    ~Unprivileged();

private:
    unsigned m_previous;
};

// A small file system of its own (tmpfs, mounted when the tests may mount, as root can), that a
// test fills up: writes there meet a really full disk. mounted() is false where mounting is
// impossible; the test then skips and the fault-injecting tests cover the same paths.
class SmallDisk
{
public:
    explicit SmallDisk(int kilobytes = 1024);
    ~SmallDisk();
    bool mounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    void fill() const;           // takes every free byte
    QStringList entries() const; // the folder lock's file left out

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};
