#include "folderlock.h"

#include "exception.h"
#include "textfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A writer holds the lock for the time of its write; a program that keeps it longer is stuck.
constexpr int WaitMs = 15000;

EInOutError lockFailed(const QString &folder, const QString &why)
{
    return EInOutError(QStringLiteral("Не удаётся получить доступ к тесту в папке \"%1\": %2")
                           .arg(QDir::toNativeSeparators(folder), why));
}

EInOutError busy(const QString &folder)
{
    return lockFailed(folder,
                      QStringLiteral("другая программа слишком долго записывает его; "
                                     "попробуйте ещё раз"));
}

} // namespace

#ifdef Q_OS_WIN

FolderLock::FolderLock(const QString &folder, Mode mode)
    : m_folder(folder)
{
    const QString path = QDir::toNativeSeparators(folder + QLatin1Char('/') + FileName);
    HANDLE handle = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()),
                                GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr,
                                OPEN_ALWAYS,
                                FILE_ATTRIBUTE_HIDDEN,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return; // as on other systems: the write says why itself
    }
    const DWORD flags = (mode == Mode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0)
                        | LOCKFILE_FAIL_IMMEDIATELY;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        OVERLAPPED place = {};
        if (LockFileEx(handle, flags, 0, 1, 0, &place)) {
            break;
        }
        if (waited.elapsed() > WaitMs) {
            CloseHandle(handle);
            throw busy(folder);
        }
        QThread::msleep(10);
    }
    m_handle = handle;
}

FolderLock::~FolderLock()
{
    release();
}

bool FolderLock::held() const
{
    return m_handle != nullptr;
}

void FolderLock::release()
{
    if (m_handle) {
        OVERLAPPED place = {};
        UnlockFileEx(m_handle, 0, 1, 0, &place);
        CloseHandle(m_handle);
        m_handle = nullptr;
    }
}

void FolderLock::removeFile()
{
    const QString path = QDir::toNativeSeparators(m_folder + QLatin1Char('/') + FileName);
    release();
    DeleteFileW(reinterpret_cast<LPCWSTR>(path.utf16()));
}

#else

FolderLock::FolderLock(const QString &folder, Mode mode)
    : m_folder(folder)
{
    const QByteArray path = TextFile::encodedPath(folder + QLatin1Char('/') + FileName);
    const int operation = mode == Mode::Exclusive ? LOCK_EX : LOCK_SH;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            // Another user's lock file locks as well when only read.
            fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        }
        if (fd < 0) {
            // Read-only media, a folder without write permission, a full disk: the files can't
            // be written there either, and a write says why itself.
            return;
        }
        while (::flock(fd, operation | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                ::close(fd);
                return; // a file system without locks
            }
            if (waited.elapsed() > WaitMs) {
                ::close(fd);
                throw busy(folder);
            }
            QThread::msleep(5);
        }
        // The file locked must still be the folder's: one that was removed meanwhile locks
        // nothing.
        struct stat held = {};
        struct stat named = {};
        if (::fstat(fd, &held) == 0 && ::stat(path.constData(), &named) == 0
            && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            m_fd = fd;
            return;
        }
        ::close(fd);
    }
}

FolderLock::~FolderLock()
{
    release();
}

bool FolderLock::held() const
{
    return m_fd >= 0;
}

void FolderLock::release()
{
    if (m_fd >= 0) {
        ::close(m_fd); // lets go of the lock
        m_fd = -1;
    }
}

void FolderLock::removeFile()
{
    if (m_fd >= 0) {
        ::unlink(TextFile::encodedPath(m_folder + QLatin1Char('/') + FileName).constData());
    }
    release();
}

#endif
