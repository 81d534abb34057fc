/*
 * Reads a whole file into memory under a size bound, turning each failure into an EInOutError that
 * names the path. The file is opened once, and its kind and size are taken from that open file
 * before its bytes are read. An optional check of the head runs between two calls of one reading
 * loop, which share the same buffer.
 */
#include "regularfile.h"

#include "exception.h"
#include "filesystemqt.h"

#include <QDir>

#include <cerrno>

namespace RegularFile {

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QByteArray encoded(const QString &path)
{
    return FileSystem::encodedPath(path);
}

} // namespace

QByteArray read(const QString &path,
                qint64 maxSize,
                const std::function<void(const QByteArray &head)> &checkHead,
                qsizetype headSize)
{
    const auto failed = [&](const QString &why) {
        return EInOutError(
            QStringLiteral("Не удаётся прочитать файл \"%1\": %2").arg(shown(path), why));
    };
    FileSystem::File file;
    if (const int error = file.openRead(encoded(path).constData())) {
        if (error == ENOENT) {
            throw EInOutError(QStringLiteral("Файл \"%1\" не найден").arg(shown(path)));
        }
        throw failed(FileSystem::reason(error));
    }
    FileSystem::Status st;
    if (const int error = file.status(st)) {
        throw failed(FileSystem::reason(error));
    }
    if (st.kind != FileSystem::Kind::Regular) {
        throw failed(FileSystem::notRegular(st.kind));
    }
    const auto tooLarge = [&](qint64 size) {
        return failed(QStringLiteral("файл слишком велик (%1 байт, допускается не больше %2)")
                          .arg(size)
                          .arg(maxSize));
    };
    QByteArray bytes;
    // Straight into the result, the whole file in one read where it can. A file growing while it
    // is read is cut off at the bound, not followed without end.
    const auto readUpTo = [&](qint64 limit) {
        // Starts after the bytes already held, so the second call continues behind the head
        // instead of reading it again.
        qsizetype filled = bytes.size();
        while (filled < limit) {
            if (filled == bytes.size()) {
                // The extra byte lets the end show without growing the buffer: for a size of
                // 100000 and a larger limit, 100001 bytes are made, and the read into the last one
                // returns 0.
                const qint64 want = std::max<qint64>(
                    {qint64(st.size) + 1, qint64(filled) * 2, qint64(filled) + 65536});
                bytes.resize(qsizetype(std::min<qint64>(limit, want)));
            }
            std::size_t n = 0;
            if (const int error = file.read(bytes.data() + filled,
                                            std::size_t(bytes.size() - filled),
                                            n)) {
                bytes.resize(filled);
                throw failed(FileSystem::reason(error));
            }
            if (n == 0) {
                break;
            }
            filled += qsizetype(n);
        }
        bytes.resize(filled);
    };
    if (checkHead && headSize > 0) {
        readUpTo(std::min<qint64>(headSize, maxSize + 1));
        checkHead(bytes);
    }
    // Tested after checkHead, so a file refused by its start gets that error rather than the one
    // about size.
    if (st.size > maxSize) {
        throw tooLarge(st.size);
    }
    // One byte past the bound tells a full file from an oversized one: with maxSize 10, ten bytes
    // pass and an eleventh is refused.
    readUpTo(maxSize + 1);
    if (bytes.size() > maxSize) {
        throw tooLarge(bytes.size());
    }
    return bytes;
}

} // namespace RegularFile
