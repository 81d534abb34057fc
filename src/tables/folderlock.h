#pragma once
// A lock on a folder whose files are written as one unit: a lock file in the folder, shared by
// readers while they read the files, held by one writer alone from its check of what is on disk
// through its last rename. Held by the open file, so a writer that dies lets go at once. On a
// network share, where such locks hold only on one computer, a writer also holds the folder's
// owner file (ShareLock) for its time, unless this program has the test open for editing there.

#include "filesystem.h"
#include "lockholder.h"

#include <QString>

#include <memory>

namespace ShareLock {
class Hold;
}

class FolderLock
{
public:
    // Finish: exclusive, for a reader finishing a commit another writer left half-done. On a
    // share whose owner file another program holds, that writer may be in the middle of it:
    // waited for until its commit is done (mayFinish() then false), else EInOutError naming it.
    enum class Mode { Shared, Exclusive, Finish };

    inline static const QString FileName = QStringLiteral(".otsenka.lock");

    // Waits for the lock, fifteen seconds at most (EInOutError: another program holds it too
    // long; a writer is also kept out by readers, so a reader that never lets go delays a save,
    // and its message says the folder is held). Exclusive needs the lock file open for writing:
    // another user's lock file that this one may only read is EInOutError at once, and such a
    // user's shared lock never keeps a reader out. Where the lock file can't be made or locked (read-only media, a full disk, a file
    // system without locks) it goes on without: nobody can write there, or the write itself
    // fails with its reason. A writer kept out is told which program holds the lock, where the
    // system can say. On a share held by another program: ShareLock::EHeld.
    FolderLock(const QString &folder, Mode mode);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    // How long a lock is waited for; a test of a holder that never lets go shortens it.
    static void setWaitLimit(int ms);

    bool held() const;
    // False when a commit left half-done was another computer's writer's, which completed it.
    bool mayFinish() const { return m_mayFinish; }
    // Removes the lock file while holding it, so that the folder can go (an import that failed
    // takes back the folder it made). The lock is let go.
    void removeFile();

private:
    QString m_folder;
    std::unique_ptr<ShareLock::Hold> m_share; // on a share, for this write
    FileSystem::File m_file;                  // open while the lock is held
    LockHolder::Tag m_tag;                    // names this process to a writer kept out
    bool m_mayFinish = true;
};
