#pragma once
// A lock on a folder whose files are written as one unit: a lock file in the folder, shared by
// readers while they read the files, held by one writer alone from its check of what is on disk
// through its last rename. Held by the open file, so a writer that dies lets go at once.

#include <QString>

class FolderLock
{
public:
    enum class Mode { Shared, Exclusive };

    inline static const QString FileName = QStringLiteral(".otsenka.lock");

    // Waits for the lock, a few seconds at most. A reader in a folder where the lock file can't
    // be made (read-only media) reads without it: nobody can write there either. EInOutError
    // for a writer that can't lock, or when another program holds the lock too long.
    FolderLock(const QString &folder, Mode mode);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    bool held() const;
    // Removes the lock file while holding it, so that the folder can go (an import that failed
    // takes back the folder it made). The lock is let go.
    void removeFile();

private:
    void release();

    QString m_folder;
#ifdef Q_OS_WIN
    void *m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};
