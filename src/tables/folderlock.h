#pragma once
// A lock on a folder whose files are written as one unit: a lock file in the folder, shared by
// readers while they read the files, held by one writer alone from its check of what is on disk
// through its last rename. Held by the open file, so a writer that dies lets go at once.

#include "filesystem.h"

#include <QString>

class FolderLock
{
public:
    enum class Mode { Shared, Exclusive };

    inline static const QString FileName = QStringLiteral(".otsenka.lock");

    // Waits for the lock, fifteen seconds at most (EInOutError: another program holds it too
    // long; a writer is also kept out by readers, so a reader that never lets go delays a save,
    // and its message says the folder is held). Exclusive needs the lock file open for writing:
    // another user's lock file that this one may only read is EInOutError at once, and such a
    // user's shared lock never keeps a reader out. Where the lock file can't be made or locked (read-only media, a full disk, a file
    // system without locks) it goes on without: nobody can write there, or the write itself
    // fails with its reason.
    FolderLock(const QString &folder, Mode mode);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    // How long a lock is waited for; a test of a holder that never lets go shortens it.
    static void setWaitLimit(int ms);

    bool held() const;
    // Removes the lock file while holding it, so that the folder can go (an import that failed
    // takes back the folder it made). The lock is let go.
    void removeFile();

private:
    QString m_folder;
    FileSystem::File m_file; // open while the lock is held
};
