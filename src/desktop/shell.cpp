/*
 * Hands a file to the desktop, or refuses and logs why. execute() asks untrusted() for a reason
 * and calls the current starter only when that string is empty. setStarter() swaps the starter,
 * which is shared by the whole process; the check runs before whichever one is set.
 */
#include "shell.h"

#include "tables/filesystem.h"
#include "tables/filesystemqt.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <shellapi.h>
#else
#include <QFile>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Shell {

namespace {

void desktopStart(const QString &file)
{
#ifdef Q_OS_WIN
    ShellExecuteW(nullptr,
                  nullptr,
                  reinterpret_cast<LPCWSTR>(file.utf16()),
                  nullptr,
                  nullptr,
                  SW_SHOWNORMAL);
#else
    // The file itself is the program, with an empty argument list.
    QProcess::startDetached(QDir::current().absoluteFilePath(file), {});
#endif
}

Starter &starter()
{
    // Built on first use and returned by reference, so setStarter() can replace it in place.
    static Starter current = desktopStart;
    return current;
}

} // namespace

QString untrusted(const QString &file)
{
    const QString path = QDir::current().absoluteFilePath(file);
    // A share's client shows an owner and mode of its own making, so nothing here can tell who
    // may have changed the file.
    if (FileSystem::isNetwork(FileSystem::encodedPath(QFileInfo(path).absolutePath()).constData())) {
        return QStringLiteral("папка находится в сетевой файловой системе (или FUSE), где "
                              "владельца и права файла проверить нельзя");
    }
#ifdef Q_OS_WIN
    return QString(); // access lists, not mode bits: not checked there
#else
    // stat follows symbolic links, so the target's owner and mode are judged.
    const auto check = [](const QString &what, const QString &name) -> QString {
        struct stat st = {};
        if (::stat(QFile::encodeName(name).constData(), &st) != 0) {
            return QString(); // not there: nothing to start, as before
        }
        if (st.st_uid != ::geteuid() && st.st_uid != 0) {
            return QStringLiteral("владелец %1 — не вы и не администратор").arg(what);
        }
        // Mode 0664 is refused for its group write bit; 0644 passes.
        if (st.st_mode & (S_IWGRP | S_IWOTH)) {
            return QStringLiteral("права %1 разрешают запись другим пользователям").arg(what);
        }
        return QString();
    };
    // The folder counts too: whoever can write there may replace a file whose own mode is 0644.
    const QString reason = check(QStringLiteral("файла"), path);
    return reason.isEmpty() ? check(QStringLiteral("папки"), QFileInfo(path).absolutePath())
                            : reason;
#endif
}

void execute(const QString &file)
{
    const QString reason = untrusted(file);
    if (!reason.isEmpty()) {
        qWarning("%s не запущен: %s", qUtf8Printable(file), qUtf8Printable(reason));
        return;
    }
    starter()(file);
}

Starter setStarter(Starter replacement)
{
    // Calling an empty std::function would throw, so desktopStart takes its place.
    return std::exchange(starter(), replacement ? std::move(replacement) : Starter(desktopStart));
}

} // namespace Shell
