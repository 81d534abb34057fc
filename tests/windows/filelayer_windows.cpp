// The packet library and the file layer's Win32 branch, run on Windows (or under Wine): the
// recorded tables and the bundled test read through them, a whole-file write made the way the
// safe write makes it (a new file, synced, a commit record put in place, renamed over the old
// one), the folder lock (also through a lock file that may only be read), and the renames that
// must be refused. Standard C++ only: there is no Qt for Windows to build against here.
//
//   filelayer_windows RECORDED SAMPLE   (two folders: the recorded tables with their
//                                        .expected.json, and the bundled test)
// Prints "N passed, M failed"; exit code 0 only when nothing failed.

#include "packet/datapacket.h"
#include "tables/filesystem.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

namespace {

int passed = 0;
int failed = 0;

void check(bool ok, const std::string &what)
{
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    }
}

// A whole file through the layer; false when it can't be read.
bool readFile(const std::string &path, std::string &out)
{
    FileSystem::File file;
    if (file.openRead(path.c_str()) != 0) {
        return false;
    }
    out.clear();
    char buffer[65536];
    for (;;) {
        std::size_t got = 0;
        if (file.read(buffer, sizeof buffer, got) != 0) {
            return false;
        }
        if (got == 0) {
            return file.close() == 0;
        }
        out.append(buffer, got);
    }
}

bool writeNew(const std::string &path, const std::string &bytes)
{
    FileSystem::File file;
    if (file.createExclusive(path.c_str(), 0644) != 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::size_t wrote = 0;
        if (file.write(bytes.data() + done, bytes.size() - done, wrote) != 0 || wrote == 0) {
            return false;
        }
        done += wrote;
    }
    return file.sync() == 0 && file.close() == 0;
}

long jsonNumber(const std::string &json, const std::string &key)
{
    std::smatch match;
    const std::regex pattern("\"" + key + "\": (\\d+)");
    return std::regex_search(json, match, pattern) ? std::stol(match[1]) : -1;
}

// Every recorded table read as on Linux: its header and first field as recorded beside it.
void recordedTables(const std::filesystem::path &folder)
{
    int tables = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".cds") {
            continue;
        }
        const std::string name = entry.path().filename().string();
        std::string bytes;
        std::string json;
        std::filesystem::path expected = entry.path();
        expected.replace_extension(".expected.json");
        if (!readFile(entry.path().string(), bytes) || !readFile(expected.string(), json)) {
            check(false, name + ": not read");
            continue;
        }
        try {
            const datapacket::Packet packet = datapacket::read(bytes);
            std::smatch first;
            std::regex_search(json, first, std::regex("\"name\": \"([^\"]*)\""));
            check(long(packet.header.columns) == jsonNumber(json, "columns")
                      && long(packet.header.rows) == jsonNumber(json, "rows")
                      && long(packet.header.dataOffset) == jsonNumber(json, "data_offset")
                      && !packet.fields.empty() && packet.fields[0].name == first[1].str(),
                  name + ": read as recorded");
        } catch (const std::exception &e) {
            check(false, name + ": " + e.what());
        }
        ++tables;
    }
    check(tables > 0, "recorded tables found");
}

// The bundled test's two tables: a header of one record, twelve question fields.
void bundledTest(const std::filesystem::path &folder)
{
    std::string header;
    std::string questions;
    check(readFile((folder / "test_name.cds").string(), header)
              && readFile((folder / "test_all.cds").string(), questions),
          "bundled test read");
    try {
        const datapacket::Packet h = datapacket::read(header);
        const datapacket::Packet q = datapacket::read(questions);
        check(h.rowCount() == 1 && h.fields.size() == 2 && h.fields[0].name == "name_test",
              "bundled header");
        check(q.fields.size() == 12 && q.fields[0].name == "id" && q.rowCount() > 0,
              "bundled questions");
        // Written back by our writer and read again, the same records.
        const datapacket::Packet again = datapacket::read(datapacket::write(q));
        check(again.rowCount() == q.rowCount(), "bundled questions written and read back");
    } catch (const std::exception &e) {
        check(false, std::string("bundled test: ") + e.what());
    }
}

// A file replaced as the safe write replaces it: the new bytes in a file of their own, a commit
// record naming the rename, the rename over the old file, the record gone.
void safeWrite()
{
    const std::string target = "table.cds";
    const std::string temp = "table.cds.tmp1";
    const std::string record = ".otsenka-commit";
    check(writeNew(target, "old"), "old file written");
    check(writeNew(temp, "new"), "new bytes in a file of their own");
    check(writeNew(record + ".tmp", "otsenka-commit 1\n" + temp + "/" + target + "\n")
              && FileSystem::rename((record + ".tmp").c_str(), record.c_str()) == 0,
          "commit record put in place");
    const int synced = FileSystem::syncFolder(".");
    check(synced == 0 || synced == EINVAL, "folder synced or said it can't be");
    check(FileSystem::rename(temp.c_str(), target.c_str()) == 0, "renamed over the old file");
    check(FileSystem::remove(record.c_str()) == 0, "commit record removed");
    std::string bytes;
    check(readFile(target, bytes) && bytes == "new", "the new bytes in place");
    FileSystem::Status st;
    check(FileSystem::status(temp.c_str(), st) == ENOENT, "no temporary left");
    check(FileSystem::status(target.c_str(), st) == 0 && st.kind == FileSystem::Kind::Regular
              && st.size == 3 && st.writable(),
          "status of the new file");
    check(writeNew(target, "again") == false, "a new file never over one that is there");
    check(FileSystem::link(target.c_str(), "second.cds") == 0 && readFile("second.cds", bytes)
              && bytes == "new",
          "a second name");
    FileSystem::Status folder;
    check(FileSystem::status(".", folder) == 0 && folder.kind == FileSystem::Kind::Folder,
          "a folder is a folder");
}

// What must be refused: a rename over a file that is there, into a folder that is not, and a
// file that is not there.
void refusedRenames()
{
    check(writeNew("mine.cds", "mine") && writeNew("theirs.cds", "theirs"), "two files written");
    check(FileSystem::renameNoReplace("mine.cds", "theirs.cds") == EEXIST,
          "no rename over a file that is there");
    std::string bytes;
    check(readFile("theirs.cds", bytes) && bytes == "theirs", "the file there kept");
    check(readFile("mine.cds", bytes) && bytes == "mine", "the file renamed kept");
    check(FileSystem::rename("mine.cds", "missing/mine.cds") == ENOENT,
          "no rename into a missing folder");
    check(FileSystem::rename("nothing.cds", "other.cds") == ENOENT, "no rename of a missing file");
    check(FileSystem::renameNoReplace("mine.cds", "new.cds") == 0, "a rename to a free name");
}

// Readers share the folder, a writer holds it alone, and a lock goes with its handle.
void folderLock()
{
    const char *name = ".otsenka.lock";
    FileSystem::File writer;
    FileSystem::File reader;
    FileSystem::File second;
    check(writer.openLockFile(name) == 0 && reader.openLockFile(name) == 0
              && second.openLockFile(name) == 0,
          "lock file opened three times");
    check(writer.tryLock(true) == 0, "a writer takes the lock");
    check(reader.tryLock(false) == EWOULDBLOCK, "a reader waits for the writer");
    check(second.tryLock(true) == EWOULDBLOCK, "a second writer waits too");
    check(writer.close() == 0, "the writer lets go");
    check(reader.tryLock(false) == 0 && second.tryLock(false) == 0, "two readers at once");
    FileSystem::File late;
    check(late.openLockFile(name) == 0 && late.tryLock(true) == EWOULDBLOCK,
          "no writer while they read");
}

// A lock file this user may only read (another user's): it opens to read, takes a shared lock
// that delays a writer, and is refused the exclusive lock at once instead of waiting; a second
// reader of it is never kept out. Made so here by a handle that lets nobody else write: a
// read-only attribute would do on Windows, but Wine run as root opens such a file to write.
void readOnlyLockFile()
{
    const char *name = ".readonly.lock";
    {
        FileSystem::File maker;
        check(maker.openLockFile(name) == 0 && maker.isWritable(), "a lock file made to write");
    }
    const std::filesystem::path path = std::filesystem::absolute(name);
    HANDLE denyWriting = CreateFileW(path.c_str(),
                                     GENERIC_READ,
                                     FILE_SHARE_READ,
                                     nullptr,
                                     OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL,
                                     nullptr);
    check(denyWriting != INVALID_HANDLE_VALUE, "the lock file held so that nobody may write it");
    FileSystem::File reader;
    check(reader.openLockFile(name) == 0 && !reader.isWritable(),
          "a lock file that can't be written opened only to read");
    check(reader.tryLock(true) == EACCES, "no exclusive lock through a file opened to read");
    check(reader.tryLock(false) == 0, "a shared lock through it");
    FileSystem::File other;
    check(other.openLockFile(name) == 0 && other.tryLock(false) == 0, "another reader shares it");
    CloseHandle(denyWriting);
    FileSystem::File writer;
    check(writer.openLockFile(name) == 0 && writer.isWritable(), "a writer opens it to write");
    check(writer.tryLock(true) == EWOULDBLOCK, "the reader that may only read delays the writer");
    check(reader.close() == 0 && other.close() == 0, "the readers let go");
    check(writer.tryLock(true) == 0, "then the writer takes it");
}

// A local folder and shares told apart; a UNC name is a share's without asking the network.
void location()
{
    using FileSystem::Location;
    check(FileSystem::location(".") == Location::Local, "the working folder is on a local disk");
    check(FileSystem::location("\\\\server\\share\\test") == Location::Network,
          "a UNC name is a share's");
    check(FileSystem::location("//server/share/test") == Location::Network,
          "a UNC name with forward slashes too");
    check(FileSystem::location("\\\\?\\UNC\\server\\share\\test") == Location::Network,
          "a long UNC name too");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: filelayer_windows RECORDED SAMPLE\n");
        return 2;
    }
    recordedTables(argv[1]);
    bundledTest(argv[2]);
    const std::filesystem::path scratch = std::filesystem::temp_directory_path()
                                          / "otsenka-filelayer";
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    std::filesystem::current_path(scratch);
    safeWrite();
    refusedRenames();
    folderLock();
    readOnlyLockFile();
    location();
    std::filesystem::current_path(scratch.parent_path());
    std::filesystem::remove_all(scratch);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
