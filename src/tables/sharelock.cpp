#include "sharelock.h"

#include "filesystem.h"
#include "filesystemqt.h"
#include "lockholder.h"
#include "safewrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QThread>

#include <cerrno>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <pwd.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace ShareLock {

namespace {

int StaleSeconds = 180; // six refreshes missed
// A write holds the folder well under a second; one whose file stays this long died, and the
// writers waiting for it (FolderLock's fifteen seconds) take over.
int WriteStaleSeconds = 10;
int SettleMs = 200; // longer than a racing create takes to land on the server

QMutex Sessions;
QHash<QString, Hold *> EditingHolds; // by folder

const QByteArray Head = QByteArrayLiteral("otsenka-owner\n");

QString keyOf(const QString &folder)
{
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QString thisComputer()
{
    return QSysInfo::machineHostName();
}

QString thisUser()
{
#ifdef Q_OS_WIN
    return qEnvironmentVariable("USERNAME");
#else
    struct passwd entry = {};
    struct passwd *found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found) {
        return QString::fromLocal8Bit(found->pw_name);
    }
    return QString::number(::geteuid());
#endif
}

QString thisProgram()
{
    if (QCoreApplication::instance()) {
        return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    }
    return QStringLiteral("программа");
}

// One line per value; a value never holds a line break.
QString clean(const QString &value)
{
    QString out = value.left(100);
    for (QChar &c : out) {
        if (c.unicode() < 0x20 || c == QChar(0x7F)) {
            c = QLatin1Char(' ');
        }
    }
    return out;
}

QByteArray serialize(const Owner &owner)
{
    QByteArray bytes = Head;
    const auto line = [&](const char *key, const QString &value) {
        bytes += QByteArray(key) + '=' + clean(value).toUtf8() + '\n';
    };
    line("computer", owner.computer);
    line("user", owner.user);
    line("program", owner.program);
    line("pid", QString::number(owner.pid));
    line("since", owner.since.toString(Qt::ISODate));
    line("fresh", QString::number(QDateTime::currentSecsSinceEpoch()));
    line("kind", owner.editing ? QStringLiteral("edit") : QStringLiteral("write"));
    line("token", owner.token);
    return bytes;
}

struct Read
{
    bool exists = false;
    Owner owner;
    qint64 freshSec = 0; // the later of the time it names and its file's
};

Read readOwner(const QString &path)
{
    Read read;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.exists = QFileInfo::exists(path);
        return read;
    }
    read.exists = true;
    read.freshSec = QFileInfo(file).lastModified().toSecsSinceEpoch();
    const QByteArray bytes = file.read(4096);
    if (!bytes.startsWith(Head) || !bytes.endsWith('\n')) {
        return read; // being written, or broken: its file's time says how old it is
    }
    Owner &owner = read.owner;
    for (const QByteArray &line : bytes.mid(Head.size()).split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) {
            continue;
        }
        const QByteArray key = line.left(eq);
        const QString value = QString::fromUtf8(line.mid(eq + 1));
        if (key == "computer") {
            owner.computer = LockHolder::shown(value);
        } else if (key == "user") {
            owner.user = LockHolder::shown(value);
        } else if (key == "program") {
            owner.program = LockHolder::shown(value);
        } else if (key == "pid") {
            owner.pid = value.toLongLong();
        } else if (key == "since") {
            owner.since = QDateTime::fromString(value, Qt::ISODate);
        } else if (key == "fresh") {
            read.freshSec = std::max(read.freshSec, value.toLongLong());
        } else if (key == "kind") {
            owner.editing = value == QLatin1String("edit");
        } else if (key == "token") {
            owner.token = value;
        }
    }
    owner.known = !owner.token.isEmpty();
    return read;
}

bool processGone(qint64 pid)
{
#ifdef Q_OS_WIN
    Q_UNUSED(pid);
    return false;
#else
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
#endif
}

bool stale(const Read &read)
{
    if (read.owner.known && read.owner.computer == thisComputer() && processGone(read.owner.pid)) {
        return true; // its program died on this computer
    }
    const int limit = read.owner.editing ? StaleSeconds : std::min(StaleSeconds, WriteStaleSeconds);
    return QDateTime::currentSecsSinceEpoch() - read.freshSec > limit;
}

// Moves a stale owner file aside and removes it: of two takers only one moves it; one that moved
// a file made fresh meanwhile puts it back.
// 0 when the stale file was moved aside and removed, or found fresh again; else why it could not
// be moved (ENOENT: it went meanwhile).
int takeOver(const QString &path, const Read &seen, const QString &token)
{
    const QString aside = path + QLatin1Char('.') + token + QStringLiteral(".stale");
    const QByteArray from = FileSystem::encodedPath(path);
    const QByteArray to = FileSystem::encodedPath(aside);
    if (const int error = FileSystem::rename(from.constData(), to.constData())) {
        return error;
    }
    const Read moved = readOwner(aside);
    if (moved.owner.token != seen.owner.token || moved.freshSec > seen.freshSec) {
        FileSystem::rename(to.constData(), from.constData());
        return 0;
    }
    FileSystem::remove(to.constData());
    return 0;
}

QString newToken()
{
    return QString::number(QRandomGenerator::system()->generate64(), 16);
}

} // namespace

bool isShare(const QString &folder)
{
    return FileSystem::isNetwork(FileSystem::encodedPath(folder).constData());
}

void setTimes(int staleSeconds, int settleMs)
{
    StaleSeconds = staleSeconds;
    SettleMs = settleMs;
}

QString Owner::describe() const
{
    if (!known) {
        return QStringLiteral("другая программа");
    }
    const QString when = since.date() == QDate::currentDate()
                             ? since.toLocalTime().toString(QStringLiteral("HH:mm"))
                             : since.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    return QStringLiteral("на компьютере %1, пользователь %2, с %3 (%4, процесс %5)")
        .arg(computer, user, when, program)
        .arg(pid);
}

Owner current(const QString &folder)
{
    return readOwner(QDir(folder).filePath(FileName)).owner;
}

EHeld::EHeld(const QString &folder, const Owner &owner)
    : EInOutError(
        owner.editing
            ? QStringLiteral("Тест в папке \"%1\" открыт для правки %2: изменения не "
                             "сохранены. Его можно открыть только для чтения")
                  .arg(QDir::toNativeSeparators(folder), owner.describe())
            : QStringLiteral("Тест в папке \"%1\" записывает другая программа: %2; изменения "
                             "не сохранены, попробуйте ещё раз позже")
                  .arg(QDir::toNativeSeparators(folder), owner.describe()))
    , owner(owner)
{}

Hold::Hold(const QString &folder, bool editing, int waitMs)
    : m_folder(folder)
    , m_path(QDir(folder).filePath(FileName))
    , m_editing(editing)
{
    const QString token = newToken();
    m_owner.computer = thisComputer();
    m_owner.user = thisUser();
    m_owner.program = thisProgram();
    m_owner.pid = QCoreApplication::applicationPid();
    m_owner.since = QDateTime::currentDateTime();
    m_owner.editing = editing;
    m_owner.token = token;
    m_owner.known = true;
    const QByteArray encoded = FileSystem::encodedPath(m_path);
    const QByteArray bytes = serialize(m_owner);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        FileSystem::File file;
        const int error = file.createExclusive(encoded.constData(), 0644);
        if (error == 0) {
            std::size_t wrote = 0;
            const bool written = file.write(bytes.constData(), std::size_t(bytes.size()), wrote)
                                     == 0
                                 && wrote == std::size_t(bytes.size()) && file.sync() == 0;
            file.close();
            if (!written) {
                FileSystem::remove(encoded.constData());
                return; // a full disk: the write itself will say so
            }
            // Another client's create may have gone through as well: it lands within a moment,
            // and whoever then reads back someone else's file lost.
            QThread::msleep(SettleMs);
            if (readOwner(m_path).owner.token == token) {
                m_token = token;
                break;
            }
        } else if (error != EEXIST) {
            return; // nothing can be written here
        }
        const Read there = readOwner(m_path);
        if (!there.exists) {
            continue; // let go meanwhile
        }
        if (stale(there)) {
            // One who may only read the folder can't take it over, nor write there: it goes on
            // without, instead of trying again for ever.
            const int error = takeOver(m_path, there, token);
            if (error != 0 && error != ENOENT) {
                return;
            }
            continue;
        }
        if (there.owner.editing || waited.elapsed() > waitMs) {
            throw EHeld(folder, there.owner);
        }
        QThread::msleep(50);
    }
    if (m_editing) {
        const QMutexLocker locker(&Sessions);
        EditingHolds.insert(keyOf(m_folder), this);
    }
}

Hold::~Hold()
{
    if (m_editing) {
        const QMutexLocker locker(&Sessions);
        const QString key = keyOf(m_folder);
        if (EditingHolds.value(key) == this) {
            EditingHolds.remove(key);
        }
    }
    if (held() && stillOurs()) {
        FileSystem::remove(FileSystem::encodedPath(m_path).constData());
    }
}

bool Hold::stillOurs() const
{
    return held() && readOwner(m_path).owner.token == m_token;
}

bool Hold::refresh()
{
    if (!stillOurs()) {
        return false;
    }
    try {
        SafeWrite::writeAtomically(m_path, serialize(m_owner));
    } catch (const EInOutError &) {
        return stillOurs(); // the old one stands: fresh again next time
    }
    return true;
}

bool Hold::editingHere(const QString &folder)
{
    const QMutexLocker locker(&Sessions);
    const Hold *hold = EditingHolds.value(keyOf(folder));
    if (!hold || !hold->held()) {
        return false;
    }
    const Read there = readOwner(hold->m_path);
    if (there.owner.token == hold->m_token) {
        return true;
    }
    if (there.exists) {
        throw EHeld(folder, there.owner); // taken over while this session was away
    }
    return false;
}

} // namespace ShareLock
