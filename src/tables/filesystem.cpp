#include "filesystem.h"

#include <cerrno>

namespace FileSystem {

namespace {

std::optional<Location> g_pretended;

Location locationOnDisk(const char *path); // one for each system, below

} // namespace

Location location(const char *path)
{
    return g_pretended ? *g_pretended : locationOnDisk(path);
}

void pretendLocation(std::optional<Location> location)
{
    g_pretended = location;
}

} // namespace FileSystem

#ifdef _WIN32

#include <windows.h>

#include <string>

namespace FileSystem {

namespace {

// The handle travels as an integer so that the header needs no windows.h. The closed value -1 is
// the same bit pattern as INVALID_HANDLE_VALUE.
HANDLE handleOf(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// Converts in two passes, the first only measuring. When measuring fails the buffer is a single
// zero, so the result is an empty name and the call that gets it reports the error.
std::wstring wide(const char *path)
{
    // Length -1 means the input ends at its zero, which is then counted too: "ab" gives 3, and the
    // resize below brings the string back to 2.
    const int size = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    std::wstring out(size > 0 ? std::size_t(size) : 1, L'\0');
    if (size > 0) {
        MultiByteToWideChar(CP_UTF8, 0, path, -1, out.data(), size);
    }
    out.resize(out.size() - 1); // the terminating zero
    return out;
}

// Many system errors fold into one errno value, and one without a case becomes EIO. Callers branch
// on some of the results, such as EACCES and EWOULDBLOCK in FolderLock, so moving a case can
// change behaviour and not just a message.
int errorOf(DWORD error)
{
    switch (error) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return EBUSY;
    // A lock held by someone else has to come out as EWOULDBLOCK: FolderLock waits and retries on
    // that value alone.
    case ERROR_LOCK_VIOLATION:
    case ERROR_IO_PENDING:
        return EWOULDBLOCK;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
        return EOPNOTSUPP;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_BAD_NETPATH:
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NETWORK_UNREACHABLE:
        return ENETUNREACH;
    default:
        return EIO;
    }
}

// Has to run straight after the call that failed, because another system call in between may
// replace the thread's last error.
int lastError()
{
    return errorOf(GetLastError());
}

// Leaves `out` untouched on failure. Owner and group stay 0 on this system, as nothing here fills
// them.
int statusOf(HANDLE handle, Status &out)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(handle, &info)) {
        return lastError();
    }
    out = Status{};
    // Tested before the folder attribute, since a link to a folder carries both and would
    // otherwise be reported as a folder.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        out.kind = Kind::Link; // only seen when the point itself was opened
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        out.kind = Kind::Folder;
    } else {
        switch (GetFileType(handle)) {
        case FILE_TYPE_DISK:
            out.kind = Kind::Regular;
            break;
        case FILE_TYPE_PIPE:
            out.kind = Kind::Fifo;
            break;
        case FILE_TYPE_CHAR:
            out.kind = Kind::Device;
            break;
        default:
            out.kind = Kind::Other;
        }
    }
    // Access lists, not mode bits: only the read-only attribute says "no writes".
    out.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    out.device = info.dwVolumeSerialNumber;
    // Together with the volume number this tells whether two handles are the same file, which
    // FolderLock relies on. The halves are joined as high * 2^32 + low, so high 1 and low 2 give
    // 4294967298.
    out.inode = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    out.size = std::int64_t((std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    // 100 ns steps since 1601.
    const std::uint64_t ticks = (std::uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32)
                                | info.ftLastWriteTime.dwLowDateTime;
    // For example, 25000007 ticks give 2 seconds and 5000007 * 100 = 500000700 nanoseconds. The
    // seconds keep the 1601 origin, while the POSIX branch counts from 1970, so these times are
    // only comparable with others from this branch.
    out.mtimeSec = std::int64_t(ticks / 10000000);
    out.mtimeNsec = std::int64_t(ticks % 10000000) * 100;
    return 0;
}

// Asks only for the attributes, not the contents, so the query also works on a file that another
// program has open without sharing it.
int statusAt(const char *path, Status &out, DWORD flags)
{
    const HANDLE handle = CreateFileW(wide(path).c_str(),
                                      FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr,
                                      OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | flags, // a folder too
                                      nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return lastError();
    }
    // The result is kept in a local before the handle is closed, so that CloseHandle can't disturb
    // the error.
    const int error = statusOf(handle, out);
    CloseHandle(handle);
    return error;
}

// Delete sharing lets a file be removed or renamed while it is open; FolderLock removes its lock
// file while still holding it.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

} // namespace

int status(const char *path, Status &out)
{
    return statusAt(path, out, 0);
}

// The flag opens the link instead of its target, and statusOf then sees the reparse attribute and
// reports Kind::Link.
int linkStatus(const char *path, Status &out)
{
    return statusAt(path, out, FILE_FLAG_OPEN_REPARSE_POINT);
}

File::~File()
{
    close();
}

// Leaves m_writable false, so a file opened here can take only a shared lock.
int File::openRead(const char *path)
{
    const HANDLE handle = CreateFileW(wide(path).c_str(),
                                      GENERIC_READ,
                                      ShareAll,
                                      nullptr,
                                      OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, // a folder opens, to be refused
                                      nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return lastError();
    }
    m_handle = reinterpret_cast<std::intptr_t>(handle);
    return 0;
}

// CREATE_NEW makes the existence check and the creation one step, and a taken name comes back as
// EEXIST. Write sharing is left out, so no other program can open the file for writing while it is
// being filled.
int File::createExclusive(const char *path, std::uint32_t mode)
{
    (void) mode; // the read-only attribute is never given to a file still to be written
    const HANDLE handle = CreateFileW(wide(path).c_str(),
                                      GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr,
                                      CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL,
                                      nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return lastError();
    }
    m_handle = reinterpret_cast<std::intptr_t>(handle);
    m_writable = true;
    return 0;
}

// Tries to open for reading and writing, making the file if needed, and falls back to reading an
// existing one. The hidden attribute passed here only affects a file this call creates.
int File::openLockFile(const char *path)
{
    const std::wstring name = wide(path);
    HANDLE handle = CreateFileW(name.c_str(),
                                GENERIC_READ | GENERIC_WRITE,
                                ShareAll,
                                nullptr,
                                OPEN_ALWAYS,
                                FILE_ATTRIBUTE_HIDDEN,
                                nullptr);
    // Records the outcome of the first attempt only. After the fallback it stays false even though
    // the file is open, and tryLock then refuses an exclusive lock.
    m_writable = handle != INVALID_HANDLE_VALUE;
    if (m_writable) {
        // Hidden also when an older program made it: a leading dot hides nothing here.
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_HIDDEN)) {
            SetFileAttributesW(name.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
        }
    } else {
        handle = CreateFileW(name.c_str(),
                             GENERIC_READ,
                             ShareAll,
                             nullptr,
                             OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    }
    if (handle == INVALID_HANDLE_VALUE) {
        return lastError();
    }
    m_handle = reinterpret_cast<std::intptr_t>(handle);
    return 0;
}

int File::read(char *data, std::size_t size, std::size_t &got)
{
    DWORD n = 0;
    // The system counts in 32 bits, so one call moves at most 1 GiB. A larger request just comes
    // back short, and the caller has to go on until `got` is 0.
    const DWORD want = size > 0x40000000 ? 0x40000000 : DWORD(size);
    if (!ReadFile(handleOf(m_handle), data, want, &n, nullptr)) {
        const DWORD error = GetLastError();
        // A pipe whose writer has gone is the end of the data, reported as 0 bytes just as POSIX
        // read() does.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
            got = 0;
            return 0;
        }
        return errorOf(error);
    }
    got = n;
    return 0;
}

// One call may take only part of the data, at most 1 GiB, so the caller continues from data +
// wrote. On failure `wrote` is not set.
int File::write(const char *data, std::size_t size, std::size_t &wrote)
{
    DWORD n = 0;
    const DWORD want = size > 0x40000000 ? 0x40000000 : DWORD(size);
    if (!WriteFile(handleOf(m_handle), data, want, &n, nullptr)) {
        return lastError();
    }
    wrote = n;
    return 0;
}

int File::status(Status &out) const
{
    return statusOf(handleOf(m_handle), out);
}

int File::takeModeAndOwner(const Status &old, int modeFault)
{
    (void) old; // a new file gets its folder's access list, as the old one had
    (void) modeFault;
    return 0;
}

int File::sync()
{
    return FlushFileBuffers(handleOf(m_handle)) ? 0 : lastError();
}

int File::tryLock(bool exclusive)
{
    // LockFileEx would lock a file opened only to read exclusively too; the rule is ours.
    if (exclusive && !m_writable) {
        return EACCES;
    }
    // A zeroed structure puts the lock at offset 0, and the call below locks one byte there. Each
    // user of this layer locks that same byte, which is enough to exclude one another, and the
    // range may lie past the end of an empty file.
    OVERLAPPED place = {};
    const DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY;
    return LockFileEx(handleOf(m_handle), flags, 0, 1, 0, &place) ? 0 : lastError();
}

int File::close()
{
    // Makes a repeated close harmless, which the destructor needs after an explicit one.
    if (m_handle == -1) {
        return 0;
    }
    const bool ok = CloseHandle(handleOf(m_handle)); // lets go of a lock too
    m_handle = -1;
    m_writable = false;
    return ok ? 0 : lastError();
}

int syncFolder(const char *path)
{
    // A folder's handle can't be flushed without administrator rights; the renames are written
    // through (MOVEFILE_WRITE_THROUGH) instead.
    (void) path;
    return 0;
}

// Neither rename here allows copying, so a move to another volume fails with EXDEV and is never
// done as a slow copy that could stop half-way.
int rename(const char *from, const char *to)
{
    return MoveFileExW(wide(from).c_str(),
                       wide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : lastError();
}

int renameNoReplace(const char *from, const char *to)
{
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH) ? 0
                                                                                     : lastError();
}

// The system call takes the new name first, the reverse of this function's order.
int link(const char *from, const char *to)
{
    return CreateHardLinkW(wide(to).c_str(), wide(from).c_str(), nullptr) ? 0 : lastError();
}

int remove(const char *path)
{
    return DeleteFileW(wide(path).c_str()) ? 0 : lastError();
}

int makeFolder(const char *path)
{
    return CreateDirectoryW(wide(path).c_str(), nullptr) ? 0 : lastError();
}

int shareFolder(const char *path)
{
    (void) path; // access lists: the share's administrator sets them
    return 0;
}

bool folderWritable(const char *path)
{
    (void) path; // an access list can't be read as simply: the write says why itself
    return false;
}

bool currentFolder(char *out, std::size_t size)
{
    wchar_t here[MAX_PATH + 1];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, here);
    // On success n is the length without the terminating zero; when the buffer is too short it is
    // the size needed. A value above MAX_PATH therefore means that nothing usable was stored.
    if (n == 0 || n > MAX_PATH) {
        return false;
    }
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, here, -1, out, int(size), nullptr, nullptr);
    return bytes > 0;
}

namespace {

Location locationOnDisk(const char *path)
{
    const std::wstring name = wide(path);
    const DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return Location::Local;
    }
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) {
        return Location::Local;
    }
    full.resize(length);
    // \\server\share and \\?\UNC\server\share; \\?\C:\ and \\.\ name local things.
    if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        return Location::Network;
    }
    if (full.rfind(L"\\\\", 0) == 0 && full.rfind(L"\\\\?\\", 0) != 0
        && full.rfind(L"\\\\.\\", 0) != 0) {
        return Location::Network;
    }
    std::wstring root(full.size() + 2, L'\0');
    if (!GetVolumePathNameW(full.c_str(), root.data(), DWORD(root.size()))) {
        return Location::Local;
    }
    return GetDriveTypeW(root.c_str()) == DRIVE_REMOTE ? Location::Network : Location::Local;
}

} // namespace

void killSelf()
{
    TerminateProcess(GetCurrentProcess(), 9);
    // Never reached in practice, but the function is declared [[noreturn]] and must not run off
    // its end.
    for (;;) {
    }
}

} // namespace FileSystem

#else

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <climits>
#include <cstdlib>
#include <mntent.h>
#include <sys/vfs.h>
#endif

namespace FileSystem {

namespace {

// Kind::Link can only come from lstat(), since stat() and fstat() describe the file a link leads
// to.
Kind kindOf(mode_t mode)
{
    if (S_ISREG(mode)) {
        return Kind::Regular;
    }
    if (S_ISDIR(mode)) {
        return Kind::Folder;
    }
    if (S_ISLNK(mode)) {
        return Kind::Link;
    }
    if (S_ISFIFO(mode)) {
        return Kind::Fifo;
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return Kind::Device;
    }
    if (S_ISSOCK(mode)) {
        return Kind::Socket;
    }
    return Kind::Other;
}

Status statusOf(const struct stat &st)
{
    Status out;
    out.kind = kindOf(st.st_mode);
    // Drops the file type bits and keeps the permissions with the set-id and sticky bits: 0100644
    // becomes 0644.
    out.mode = std::uint32_t(st.st_mode & 07777);
    out.owner = st.st_uid;
    out.group = st.st_gid;
    out.device = std::uint64_t(st.st_dev);
    out.inode = std::uint64_t(st.st_ino);
    out.size = std::int64_t(st.st_size);
    out.mtimeSec = std::int64_t(st.st_mtim.tv_sec);
    out.mtimeNsec = std::int64_t(st.st_mtim.tv_nsec);
    return out;
}

int fdOf(std::intptr_t handle)
{
    return int(handle);
}

} // namespace

int status(const char *path, Status &out)
{
    struct stat st = {};
    if (::stat(path, &st) != 0) {
        return errno;
    }
    out = statusOf(st);
    return 0;
}

// Differs from status() for a link whose target is gone: that one gives ENOENT, this one succeeds
// and reports the link.
int linkStatus(const char *path, Status &out)
{
    struct stat st = {};
    if (::lstat(path, &st) != 0) {
        return errno;
    }
    out = statusOf(st);
    return 0;
}

File::~File()
{
    close();
}

// A folder opens here without an error too, so a caller that wants a regular file has to check the
// kind through status(). O_CLOEXEC keeps the descriptor out of programs started later.
int File::openRead(const char *path)
{
    // Not blocking: opening a FIFO would otherwise wait for a writer forever.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    m_handle = fd;
    return 0;
}

// O_EXCL refuses any name already taken, even a link that leads nowhere. The umask still cuts
// `mode`: 0666 under umask 022 makes a 0644 file, which takeModeAndOwner can widen afterwards.
int File::createExclusive(const char *path, std::uint32_t mode)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
    if (fd < 0) {
        return errno;
    }
    m_handle = fd;
    m_writable = true;
    return 0;
}

int File::openLockFile(const char *path)
{
    // O_EXCL shows whether this call made the file. Only its maker sets the group and mode below;
    // an existing lock file is opened as it is.
    int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        // Writable by whoever may write the folder, and only by them: a writer of the test takes
        // its lock, a reader only delays one.
        const char *slash = std::strrchr(path, '/');
        // "/data/t/x" gives "/data/t" and a bare name gives ".". For "/x" the result is empty,
        // which the stat() below turns into "/".
        const std::string folder = slash ? std::string(path, std::size_t(slash - path)) : ".";
        struct stat st = {};
        if (::stat(folder.empty() ? "/" : folder.c_str(), &st) == 0) {
            // Group write access is only right if the file has the folder's group, so that is set
            // first; -1 leaves the owner alone. The mode then follows the folder: 0755 gives 0644,
            // 0775 gives 0664. fchmod is used since the umask doesn't cut it as it cuts the mode
            // given to open().
            if ((st.st_mode & 0020) != 0) {
                [[maybe_unused]] const int ignored = ::fchown(fd, uid_t(-1), st.st_gid);
            }
            ::fchmod(fd, mode_t(0644 | (st.st_mode & 0022)));
        }
    } else {
        fd = ::open(path, O_RDWR | O_CLOEXEC);
    }
    // Set before the read-only attempt, so that it says whether the file is open for writing and
    // not merely open.
    m_writable = fd >= 0;
    if (fd < 0) {
        // Another user's lock file: a reader's shared lock still keeps writers out meanwhile.
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        return errno;
    }
    m_handle = fd;
    return 0;
}

int File::read(char *data, std::size_t size, std::size_t &got)
{
    for (;;) {
        const ssize_t n = ::read(fdOf(m_handle), data, size);
        if (n >= 0) {
            got = std::size_t(n);
            return 0;
        }
        // A signal that arrives before any data is no failure, so the call is repeated; any other
        // error goes to the caller.
        if (errno != EINTR) {
            return errno;
        }
    }
}

int File::write(const char *data, std::size_t size, std::size_t &wrote)
{
    for (;;) {
        // Capped at 1 GiB as in the Windows branch. A short count is a success, and the caller
        // sends the rest.
        const ssize_t n = ::write(fdOf(m_handle), data, size < (1u << 30) ? size : (1u << 30));
        if (n >= 0) {
            wrote = std::size_t(n);
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

int File::status(Status &out) const
{
    struct stat st = {};
    if (::fstat(fdOf(m_handle), &st) != 0) {
        return errno;
    }
    out = statusOf(st);
    return 0;
}

int File::takeModeAndOwner(const Status &old, int modeFault)
{
    Status made;
    if (const int error = status(made)) {
        return error;
    }
    // The umask may have cut the mode the file was made with. A share may refuse any change,
    // and may turn one into file attributes of its own: none is asked for where none is needed.
    if (made.mode != old.mode) {
        int error = modeFault;
        if (error == 0 && ::fchmod(fdOf(m_handle), mode_t(old.mode)) != 0) {
            error = errno;
        }
        if (error != 0 && error != EPERM && error != EOPNOTSUPP && error != ENOSYS) {
            return error;
        }
    }
    if (::geteuid() == 0 && (made.owner != old.owner || made.group != old.group)) {
        [[maybe_unused]] const int ignored = ::fchown(fdOf(m_handle), old.owner, old.group);
    }
    return 0;
}

int File::sync()
{
    return ::fsync(fdOf(m_handle)) == 0 ? 0 : errno;
}

int File::tryLock(bool exclusive)
{
    // Record locks, not flock(): a write lock needs the file open for writing, so whoever may
    // only read the lock file can't take it. Open-file-description locks where the kernel has
    // them, so that two locks of one program are two locks and closing one keeps the other.
    if (exclusive && !m_writable) {
        return EACCES;
    }
    struct flock lock = {};
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    // Its first byte only, as on Windows: the bytes past it are free for the holders' name tags
    // (LockHolder), which an open-file lock over the whole file would conflict with.
    lock.l_len = 1;
#ifdef F_OFD_SETLK
    int command = F_OFD_SETLK;
#else
    int command = F_SETLK;
#endif
    for (;;) {
        if (::fcntl(fdOf(m_handle), command, &lock) == 0) {
            return 0;
        }
        const int error = errno;
#ifdef F_OFD_SETLK
        if (error == EINVAL && command == F_OFD_SETLK) {
            command = F_SETLK; // an older kernel
            continue;
        }
#endif
        if (error == EAGAIN || error == EACCES) {
            return EWOULDBLOCK;
        }
        if (error == EBADF) {
            return EACCES; // opened without the access this lock needs
        }
        if (error != EINTR) {
            return error;
        }
    }
}

int File::close()
{
    if (m_handle == -1) {
        return 0;
    }
    // Not repeated after EINTR: on Linux the descriptor is already released, and its number may by
    // then belong to another file.
    const int result = ::close(fdOf(m_handle)); // lets go of a lock too
    m_handle = -1;
    m_writable = false;
    return result == 0 ? 0 : errno;
}

int syncFolder(const char *path)
{
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return 0; // the rename stands; a folder that can't be opened can't be synced either
    }
    const int result = ::fsync(fd);
    // Saved at once, as the close() that follows may change errno.
    const int error = errno;
    ::close(fd);
    return result == 0 ? 0 : error;
}

int rename(const char *from, const char *to)
{
    return ::rename(from, to) == 0 ? 0 : errno;
}

// Tries three ways in turn: a rename that refuses a taken name, a hard link followed by removing
// the old name, and last a look at the target before a plain rename.
int renameNoReplace(const char *from, const char *to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // These two mean that the kernel or the file system doesn't know the flag, so the next way is
    // tried. Any other error, EEXIST among them, is the final answer.
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
#endif
    // A file system without it: a second name fails where one is taken.
    if (::link(from, to) == 0) {
        ::unlink(from);
        return 0;
    }
    // Reached when the link failed. These two values stand for a file system without hard links;
    // others, such as EEXIST for a taken name, are returned.
    if (errno != EPERM && errno != EOPNOTSUPP) {
        return errno;
    }
    // lstat() and not stat(), so that a link leading nowhere also counts as a taken name.
    struct stat st = {};
    if (::lstat(to, &st) == 0) {
        return EEXIST;
    }
    // This is the function above and not the C one, so its result is already 0 or an errno value.
    return rename(from, to);
}

int link(const char *from, const char *to)
{
    return ::link(from, to) == 0 ? 0 : errno;
}

int remove(const char *path)
{
    return ::unlink(path) == 0 ? 0 : errno;
}

// The umask cuts these permissions, so a usual 022 leaves 0755.
int makeFolder(const char *path)
{
    return ::mkdir(path, 0777) == 0 ? 0 : errno;
}

int shareFolder(const char *path)
{
    return ::chmod(path, 01777) == 0 ? 0 : errno;
}

// AT_EACCESS asks for the effective user, the one whose rights decide when a file is made; plain
// access() would judge by the real one.
bool folderWritable(const char *path)
{
    return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
}

// A buffer too small for the name and its zero gives false, not a shortened path.
bool currentFolder(char *out, std::size_t size)
{
    return ::getcwd(out, size) != nullptr;
}

namespace {

#ifdef __linux__

// The file system types whose owners, modes and locks the client makes up, by statfs() magic;
// none for a kind not told by its magic either way (the mount table tells it then).
std::optional<Location> locationOfType(std::uint32_t type)
{
    switch (type) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // XFS
    case 0x9123683E: // Btrfs
    case 0x01021994: // tmpfs
    case 0x794C7630: // overlayfs
    case 0xF2F52010: // F2FS
    case 0x2FC12FC1: // ZFS
    case 0x4D44:     // FAT
    case 0x2011BAB0: // exFAT
    case 0x5346544E: // NTFS
    case 0x7366746E: // ntfs3
    case 0x9660:     // ISO 9660
    case 0x15013346: // UDF
        return Location::Local;
    case 0x517B:     // smbfs
    case 0xFE534D42: // SMB2
    case 0xFF534D42: // cifs
    case 0x6969:     // NFS
    case 0x01021997: // 9p
    case 0x5346414F: // AFS
    case 0x6B414653: // kAFS
    case 0x73757245: // Coda
    case 0x00C36400: // Ceph
    case 0x564C:     // NCP
    case 0x0BD00BD0: // Lustre
    case 0x47504653: // GPFS
        return Location::Network;
    case 0x65735546: // FUSE: sshfs, smbnetfs, gvfs, ntfs-3g...
        return Location::Fuse;
    default:
        return std::nullopt;
    }
}

// The same by the mount table's name of the type, for a kind the magic numbers above miss.
Location locationOfType(const std::string &type)
{
    if (type == "fuse" || type == "fuseblk" || type.rfind("fuse.", 0) == 0) {
        return Location::Fuse;
    }
    static const char *const network[] = {"cifs",
                                          "smb3",
                                          "smbfs",
                                          "nfs",
                                          "nfs4",
                                          "9p",
                                          "afs",
                                          "coda",
                                          "ceph",
                                          "ncpfs",
                                          "lustre",
                                          "glusterfs",
                                          "gpfs",
                                          "beegfs",
                                          "davfs"};
    for (const char *name : network) {
        if (type == name) {
            return Location::Network;
        }
    }
    return Location::Local;
}

// The type of the mount that holds `path` (the last of the longest matching mount points).
Location locationInMountTable(const char *path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path, resolved)) {
        return Location::Local;
    }
    FILE *table = ::setmntent("/proc/self/mounts", "r");
    if (!table) {
        return Location::Local;
    }
    const std::string here = resolved;
    std::size_t longest = 0;
    std::string type;
    struct mntent entry = {};
    char buffer[4096];
    while (::getmntent_r(table, &entry, buffer, sizeof buffer)) {
        const std::string dir = entry.mnt_dir;
        const bool holds = dir == "/" || here == dir
                           || (here.size() > dir.size() && here.compare(0, dir.size(), dir) == 0
                               && here[dir.size()] == '/');
        if (holds && dir.size() >= longest) {
            longest = dir.size();
            type = entry.mnt_type;
        }
    }
    ::endmntent(table);
    return locationOfType(type);
}

Location locationOnDisk(const char *path)
{
    struct statfs fs = {};
    if (::statfs(path, &fs) != 0) {
        return Location::Local;
    }
    // The mount table only where the magic can't tell: reading it costs more than the rest.
    const std::optional<Location> byMagic = locationOfType(std::uint32_t(fs.f_type));
    return byMagic ? *byMagic : locationInMountTable(path);
}

#else

Location locationOnDisk(const char *path)
{
    (void) path; // not told apart on this system yet
    return Location::Local;
}

#endif

} // namespace

void killSelf()
{
    ::kill(::getpid(), SIGKILL);
    // Keeps the [[noreturn]] promise should the signal not take effect before kill() returns.
    for (;;) {
        ::pause();
    }
}

} // namespace FileSystem

#endif
