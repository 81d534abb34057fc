#pragma once
// The owner file of a folder on a network share. Locks taken on one computer are not seen on
// another through many SMB clients (the lock lives in the client), so on a network or FUSE file
// system a writer also makes an owner file in the folder, the way office suites guard a document:
// made by exclusive create, read back after a moment (exclusive create is not exclusive through
// some clients: whoever reads back someone else's lost), naming the computer, the user, the
// program and since when. An editing session keeps it fresh; a write holds it for its time. One
// left by a program that died is taken over once it is stale, or at once on its own computer
// when its process is gone.

#include "exception.h"

#include <QDateTime>
#include <QString>

namespace ShareLock {

inline const QString FileName = QStringLiteral(".otsenka.owner");

// Whether the folder is on a network or FUSE file system (Windows: a network drive or a UNC
// path), where locks do not hold between computers. Tests make a folder count as one through
// FileSystem::pretendLocation.
bool isShare(const QString &folder);
// Tests: how old an owner file not kept fresh is stale, and how long a new one is left before it
// is read back.
void setTimes(int staleSeconds, int settleMs);
// How often an editing session rewrites its owner file's time.
constexpr int RefreshSeconds = 30;

struct Owner
{
    QString computer;
    QString user;
    QString program;
    qint64 pid = 0;
    QDateTime since;
    bool editing = false; // an editing session, else one write
    QString token;        // which holder, told apart from another of the same program
    bool known = false;   // the file could be read as an owner file

    // "на компьютере PC-1, пользователь ivanova, с 10:42 (otsenka-editor)"
    QString describe() const;
};

// The owner file in `folder` now; known false when there is none or it can't be read.
Owner current(const QString &folder);

// Another program holds the folder.
class EHeld : public EInOutError
{
public:
    EHeld(const QString &folder, const Owner &owner);
    Owner owner;
};

// The owner file held by this program while the object lives, removed when it goes (if still
// its own).
class Hold
{
public:
    // Takes the folder's owner file. Another's editing session is EHeld at once; another's write
    // is waited for, `waitMs` at most, then EHeld. Where no file can be made there (a read-only
    // folder or medium) it goes on without: nothing can be written there either.
    Hold(const QString &folder, bool editing, int waitMs);
    ~Hold();
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

    bool held() const { return !m_token.isEmpty(); }
    // Rewrites the time (editing sessions, every RefreshSeconds). False when the file is no
    // longer this program's: taken over while this one was away, or removed.
    bool refresh();
    // Whether the owner file is still this one's.
    bool stillOurs() const;

    // An editing session of this program over `folder`: its writes need no file of their own.
    // EHeld when the session's file was taken over by another.
    static bool editingHere(const QString &folder);

private:
    QString m_folder;
    QString m_path;
    QString m_token;
    Owner m_owner;
    bool m_editing = false;
};

} // namespace ShareLock
