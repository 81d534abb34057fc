/*
 * Translates between Qt and the file-system layer in both directions: path text becomes the bytes
 * that its calls take, and their errno values and file kinds become Russian phrases. The phrases
 * have no capital or full stop because callers put them inside a longer message, as FolderLock
 * does after a colon. Nothing here keeps state, though encodedPath consults the current working
 * folder on each POSIX call.
 */
#include "filesystemqt.h"

#include <QDir>
#include <QFile>

#include <cerrno>

namespace FileSystem {

QByteArray encodedPath(const QString &path)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(path).toUtf8(); // the file-system layer's names are UTF-8
#else
    const QString here = QDir::currentPath();
    // The size test comes first so that at() stays in range. The slash test keeps a sibling out:
    // with "/data/test" as the working folder, "/data/test2/x" begins with the same text but isn't
    // inside it.
    if (path.size() > here.size() && path.startsWith(here) && path.at(here.size()) == u'/') {
        char raw[4096];
        // Encoding the folder's text again and comparing it with the system's own bytes shows
        // whether the text can name the folder at all. If the bytes don't fit into the buffer, the
        // ordinary encoding below is used.
        if (FileSystem::currentFolder(raw, sizeof raw)
            && QFile::encodeName(here) != QByteArray(raw)) {
            // The extra 1 skips the slash: with "/a/b" as the folder, "/a/b/c" becomes "./c". Such
            // a name holds only while the working folder stays the same, so it should be used at
            // once and not stored.
            return "./" + QFile::encodeName(path.mid(here.size() + 1));
        }
    }
    return QFile::encodeName(path);
#endif
}

QString reason(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("нет места на диске");
#ifdef EDQUOT
    // Guarded, like ESTALE below, because not every platform defines it.
    case EDQUOT:
        return QStringLiteral("превышена дисковая квота");
#endif
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав доступа");
    case EROFS:
        return QStringLiteral("диск или папка доступны только для чтения");
    // On Windows this also covers system errors that errorOf has no case for, so it need not mean
    // a failing disk.
    case EIO:
        return QStringLiteral("ошибка ввода-вывода на диске");
    case ENOENT:
        return QStringLiteral("файл или папка не существует");
    case ENOTDIR:
        return QStringLiteral("часть пути не является папкой");
    case EISDIR:
        return QStringLiteral("это папка, а не файл");
    case EFBIG:
        return QStringLiteral("файл слишком велик");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя файла");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("файл занят");
    case ENOMEM:
        return QStringLiteral("недостаточно памяти");
    case EXDEV:
        return QStringLiteral("файлы на разных дисках");
    case ELOOP:
        return QStringLiteral("символические ссылки в пути ведут по кругу");
    case EEXIST:
        return QStringLiteral("файл с таким именем уже есть");
    case ENOTEMPTY:
        return QStringLiteral("папка не пуста");
    case ENXIO:
    case ENODEV:
        return QStringLiteral("устройство недоступно");
#ifdef ESTALE
    case ESTALE:
#endif
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ECONNRESET:
        return QStringLiteral("сетевая папка недоступна");
    // On Linux EWOULDBLOCK is the same number as EAGAIN, so a separate case for it would not
    // compile there.
    case EAGAIN:
    case EINTR:
        return QStringLiteral("операция прервана, попробуйте ещё раз");
    case EINVAL:
        return QStringLiteral("файловая система не поддерживает это действие или имя файла");
    case EOPNOTSUPP:
        return QStringLiteral("файловая система не поддерживает это действие");
    case ENOLCK:
        return QStringLiteral("файловая система не даёт заблокировать файл");
    // Keeps the number in the text, so that an unlisted error can still be identified from a
    // user's report.
    default:
        return QStringLiteral("непредвиденная ошибка системы (код %1)").arg(error);
    }
}

QString notRegular(Kind kind)
{
    switch (kind) {
    case Kind::Folder:
        return QStringLiteral("это папка, а не файл");
    case Kind::Fifo:
        return QStringLiteral("это канал (FIFO), а не обычный файл");
    case Kind::Device:
        return QStringLiteral("это устройство, а не обычный файл");
    case Kind::Socket:
        return QStringLiteral("это сокет, а не обычный файл");
    // Also takes Regular and Link, so the caller has to rule out a regular file before asking.
    default:
        return QStringLiteral("это не обычный файл");
    }
}

} // namespace FileSystem
