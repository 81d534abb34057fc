#pragma once
// The few file-system calls the tables' writes, reads and locks need, one branch per system.
// Standard C++ only, so that the Windows branch can be compiled without a Windows Qt. Paths are
// the system's bytes for a name (UTF-8 on Windows). A result is 0 or an errno value; on Windows
// the system's error mapped to the nearest one, so that one list of reasons serves both.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace FileSystem {

enum class Kind { Regular, Folder, Link, Fifo, Device, Socket, Other };

struct Status
{
    Kind kind = Kind::Other;
    std::uint32_t mode = 0; // permission bits; on Windows 0444 for a read-only file, else 0666
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    // Which file, of what size, last changed when.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeSec = 0;
    std::int64_t mtimeNsec = 0;

    bool writable() const { return (mode & 0222) != 0; }
};

int status(const char *path, Status &out);     // a link followed
int linkStatus(const char *path, Status &out); // a link itself

// An open file, closed when it goes.
class File
{
public:
    File() = default;
    ~File();
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    bool isOpen() const { return m_handle != -1; }
    int openRead(const char *path); // never waits for a writer of a FIFO
    // A new file, never one that is there (EEXIST), with the permission bits `mode`.
    int createExclusive(const char *path, std::uint32_t mode);
    // Made when missing; opened only to read where it can't be written (another user's), and
    // then it takes only a shared lock.
    int openLockFile(const char *path);

    int read(char *data, std::size_t size, std::size_t &got);          // got 0: the end
    int write(const char *data, std::size_t size, std::size_t &wrote); // may write less
    int status(Status &out) const;
    // Takes the mode of the file it replaces, where it differs, and, where the system lets us,
    // its owner. A file system that can't change them (EPERM, EOPNOTSUPP, ENOSYS: a share, FUSE)
    // leaves the file as it was made. `modeFault`, from tests, stands for the system's answer to
    // the mode change.
    int takeModeAndOwner(const Status &old, int modeFault = 0);
    int sync(); // the bytes on disk
    // A record lock on the whole file, held until it is closed. EWOULDBLOCK while another holds
    // a lock that excludes this one; EACCES for an exclusive lock on a file opened only to read
    // (so that whoever may only read can delay a writer but never shut out a reader); ENOLCK or
    // EOPNOTSUPP where the file system has no locks.
    int tryLock(bool exclusive);
    bool isWritable() const { return m_writable; }
    int close();

private:
    std::intptr_t m_handle = -1;
    bool m_writable = false;
};

// The folder's entries on disk after a rename in it. EINVAL: this file system can't sync a
// folder, its renames are as durable as they get.
int syncFolder(const char *path);
int rename(const char *from, const char *to); // replaces a file there
// Never over a file that is there (EEXIST), where the file system can tell.
int renameNoReplace(const char *from, const char *to);
int link(const char *from, const char *to); // a second name
int remove(const char *path);
int makeFolder(const char *path);
// Lets every account make files in the folder and none remove or replace another's (01777, as
// /tmp). On Windows the folder keeps the access list it took from its parent.
int shareFolder(const char *path);
// Whether this program may make files in the folder (its effective user); false where it
// can't tell.
bool folderWritable(const char *path);
// The working folder as the system names it; false when it can't say.
bool currentFolder(char *out, std::size_t size);
// Where a file or folder lives. On a network or FUSE file system the owner and mode the client
// shows may be made up and its locks may hold on this computer only.
enum class Location { Local, Network, Fuse };
// A path that can't be looked at counts as local: whatever is done there next fails with its
// reason.
Location location(const char *path);
inline bool isNetwork(const char *path)
{
    return location(path) != Location::Local;
}
// For tests: every path then counts as being at `location`; none puts back the real answer.
void pretendLocation(std::optional<Location> location);

// As by kill -9: for tests of a writer that dies half-way.
[[noreturn]] void killSelf();

} // namespace FileSystem
