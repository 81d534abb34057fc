#pragma once
// A table's file: read whole, its first bytes checked to be a binary or XML packet before the
// rest is read; told apart from the file another program saved meanwhile; written through the
// one safe write.

#include "exception.h"
#include "safewrite.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <exception>

namespace TableFile {

// EInOutError when the file can't be read or is larger than maxSize; datapacket::FormatError
// when it does not start as a table does.
QByteArray read(const QString &path, qint64 maxSize);

// Which file, of what size, last changed when: another program's save (a rename over it, or a
// write in place) changes one of them.
struct Identity
{
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeSec = 0;
    std::int64_t mtimeNsec = 0;

    static Identity of(const QString &path);

    bool operator==(const Identity &) const = default;
};

// A table's file as read, and which file that was.
struct Snapshot
{
    QByteArray bytes;
    Identity identity; // taken before the read: a change while reading shows as a change on disk
};

// The file read for a table that opens it. EDatabaseError with the file's name when it can't be
// read, is no table or is empty.
Snapshot readSnapshot(const QString &path, qint64 maxSize);

// The error for a file whose packet can't be read (`e` is the packet layer's).
EDatabaseError notATable(const QString &path, const std::exception &e);

// The engine writes XML where the name ends in .xml; a table read from XML (`readAsXml`) goes
// back to its own files as XML whatever their names.
bool writesXml(const QString &path, bool readAsXml);

// The table's new file for `path` as a part of `batch`, its bytes made by `produce` while they
// are written. EDatabaseError, with the file's name when the packet can't be made.
void add(SafeWrite::AtomicBatch &batch,
         const QString &path,
         const SafeWrite::AtomicBatch::Producer &produce);

// The same as a unit of its own, committed at once. EDatabaseError.
void write(const QString &path, const SafeWrite::AtomicBatch::Producer &produce);

} // namespace TableFile
