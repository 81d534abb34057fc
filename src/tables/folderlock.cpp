#include "folderlock.h"

#include "exception.h"
#include "filesystem.h"
#include "filesystemqt.h"
#include "lockholder.h"
#include "safewrite.h"
#include "sharelock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>

namespace {

// A writer holds the lock for the time of its write; a program that keeps it longer is stuck.
int WaitMs = 15000;

EInOutError lockFailed(const QString &folder, const QString &why)
{
    return EInOutError(QStringLiteral("Не удаётся получить доступ к тесту в папке \"%1\": %2")
                           .arg(QDir::toNativeSeparators(folder), why));
}

EInOutError busy(const QString &folder, FolderLock::Mode mode, const QByteArray &lockPath)
{
    const QString holder = LockHolder::describe(lockPath);
    const QString named = holder.isEmpty() ? QString() : QStringLiteral(": ") + holder;
    if (mode != FolderLock::Mode::Shared) {
        // Readers too keep a writer out while they read; one that never lets go only delays.
        return lockFailed(folder,
                          QStringLiteral("папку теста держит другая программа (она читает или "
                                         "записывает тест)%1; изменения не сохранены, "
                                         "попробуйте ещё раз позже")
                              .arg(named));
    }
    return lockFailed(folder,
                      QStringLiteral("его слишком долго записывает другая программа%1; "
                                     "попробуйте ещё раз")
                          .arg(named));
}

EInOutError readOnly(const QString &folder)
{
    return lockFailed(folder,
                      QStringLiteral("файл блокировки \"%1\" доступен только для чтения, "
                                     "поэтому записывать тест нельзя")
                          .arg(FolderLock::FileName));
}

} // namespace

FolderLock::FolderLock(const QString &folder, Mode mode)
    : m_folder(folder)
{
    const QByteArray path = FileSystem::encodedPath(folder + QLatin1Char('/') + FileName);
    const bool exclusive = mode != Mode::Shared;
    QElapsedTimer waited;
    waited.start();
    // Another computer's writer first: this one's readers are not kept out meanwhile.
    if (exclusive && ShareLock::isShare(folder) && !ShareLock::Hold::editingHere(folder)) {
        while (!m_share) {
            try {
                m_share = std::make_unique<ShareLock::Hold>(
                    folder, false, int(std::max<qint64>(0, WaitMs - waited.elapsed())));
            } catch (const ShareLock::EHeld &) {
                if (mode != Mode::Finish || waited.elapsed() > WaitMs) {
                    throw;
                }
                // Its holder may be committing right now: done when its record goes. One that
                // died is taken over once its file is stale.
                if (!SafeWrite::commitPending(folder)) {
                    m_mayFinish = false;
                    return;
                }
                QThread::msleep(50);
            }
        }
    }
    for (;;) {
        if (m_file.openLockFile(path.constData()) != 0) {
            // Read-only media, a folder without write permission, a full disk: the files can't
            // be written there either, and a write says why itself.
            return;
        }
        while (const int error = m_file.tryLock(exclusive)) {
            if (error == EACCES) {
                m_file.close();
                // A folder this user can't write: nothing can be written there, and the write
                // says why. One they can write beside another user's lock file: refused, as
                // writing without the lock would go unguarded.
                if (!FileSystem::folderWritable(FileSystem::encodedPath(folder).constData())) {
                    return;
                }
                throw readOnly(folder);
            }
            if (error != EWOULDBLOCK) {
                m_file.close();
                return; // a file system without locks
            }
            if (waited.elapsed() > WaitMs) {
                m_file.close();
                throw busy(folder, mode, path);
            }
            QThread::msleep(5);
        }
        // The file locked must still be the folder's: one that was removed meanwhile locks
        // nothing.
        FileSystem::Status held;
        FileSystem::Status named;
        if (m_file.status(held) == 0 && FileSystem::status(path.constData(), named) == 0
            && held.device == named.device && held.inode == named.inode) {
            m_tag.take(path, exclusive);
            return;
        }
        m_file.close();
    }
}

FolderLock::~FolderLock()
{
    // The folder's files are in place before another computer's writer may begin.
    m_tag.release();
    m_file.close();
    m_share.reset();
}

void FolderLock::setWaitLimit(int ms)
{
    WaitMs = ms;
}

bool FolderLock::held() const
{
    return m_file.isOpen();
}

void FolderLock::removeFile()
{
    if (m_file.isOpen()) {
        // Removed while held, so that no other program takes the lock of a file going away.
        FileSystem::remove(
            FileSystem::encodedPath(m_folder + QLatin1Char('/') + FileName).constData());
        m_file.close(); // lets go of the lock
    }
}
