#pragma once
// Who holds a folder's lock file. The lock that excludes is an open-file lock, which names no
// process; each holder therefore also takes a per-process record lock of the same kind on a byte
// of its own (the name tag), and a writer kept out asks the system whose lock that is. Losing the
// tag (any close of the lock file in that process drops it) only loses the name, never the
// exclusion. Windows locks name nobody: there the holder is "another program".

#include <QString>

namespace LockHolder {

// The tag's byte: far past the byte the folder's lock covers.
constexpr long long TagOffset = 0x40000000;

// A name tag held while it lives.
class Tag
{
public:
    Tag() = default;
    ~Tag();
    Tag(const Tag &) = delete;
    Tag &operator=(const Tag &) = delete;

    // Shared or exclusive as the lock it names; fails silently (the name is then unknown).
    void take(const QByteArray &lockPath, bool exclusive);
    void release();

private:
    int m_fd = -1;
};

// "cdstool (пользователь nobody, процесс 1234)" for the process holding a tag on the lock file,
// or empty when no process can be named.
QString describe(const QByteArray &lockPath);

// A name another user chose (a process's, or one in an owner file), as a message shows it: control
// characters, which could drive the teacher's terminal, shown as "?", and at most `max`
// characters.
QString shown(const QString &name, int max = 64);

} // namespace LockHolder
