#include "lockholder.h"

#include <QFile>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#endif

namespace LockHolder {

#ifndef Q_OS_WIN

namespace {

struct flock tagRange(short type)
{
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = off_t(TagOffset);
    range.l_len = 1;
    return range;
}

QString userName(uid_t uid)
{
    struct passwd entry = {};
    struct passwd *found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) {
        return QString::fromLocal8Bit(found->pw_name);
    }
    return QString::number(uid);
}

} // namespace

Tag::~Tag()
{
    release();
}

void Tag::take(const QByteArray &lockPath, bool exclusive)
{
    release();
    m_fd = ::open(lockPath.constData(), (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (m_fd < 0) {
        return;
    }
    // Classic locks belong to the process: its pid is what a writer kept out is told.
    struct flock range = tagRange(exclusive ? F_WRLCK : F_RDLCK);
    if (::fcntl(m_fd, F_SETLK, &range) != 0) {
        release();
    }
}

void Tag::release()
{
    if (m_fd >= 0) {
        ::close(m_fd); // drops this process's tag; the folder's own lock is held elsewhere
        m_fd = -1;
    }
}

QString describe(const QByteArray &lockPath)
{
    const int fd = ::open(lockPath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    struct flock range = tagRange(F_WRLCK);
    const bool asked = ::fcntl(fd, F_GETLK, &range) == 0;
    ::close(fd); // this process holds no tag of its own here to lose: it was kept out
    if (!asked || range.l_type == F_UNLCK || range.l_pid <= 0) {
        return {};
    }
    // Its status names the program and its user whoever may read it; the entry's own owner
    // turns to root once a process changed its user.
    QFile status(QStringLiteral("/proc/%1/status").arg(range.l_pid));
    QString program;
    QString user;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.read(4096).split('\n')) {
            if (line.startsWith("Name:")) {
                program = shown(QString::fromUtf8(line.mid(5).trimmed()));
            } else if (line.startsWith("Uid:")) {
                const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
                bool ok = false;
                const uint uid = ids.value(1).toUInt(&ok); // the effective one
                if (ok) {
                    user = userName(uid_t(uid));
                }
            }
        }
    }
    QStringList about;
    if (!user.isEmpty()) {
        about << QStringLiteral("пользователь %1").arg(user);
    }
    about << QStringLiteral("процесс %1").arg(range.l_pid);
    return QStringLiteral("%1 (%2)").arg(program.isEmpty() ? QStringLiteral("программа") : program,
                                         about.join(QStringLiteral(", ")));
}

#else

Tag::~Tag() = default;

void Tag::take(const QByteArray &, bool) {}

void Tag::release() {}

QString describe(const QByteArray &)
{
    return {};
}

#endif

QString shown(const QString &name, int max)
{
    QString out;
    for (const QChar c : name) {
        if (out.size() == max) {
            out += QChar(0x2026);
            break;
        }
        const char16_t u = c.unicode();
        out += u < 0x20 || (u >= 0x7F && u < 0xA0) ? QChar(u'?') : c;
    }
    return out;
}

} // namespace LockHolder
