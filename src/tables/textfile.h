#pragma once
// Whole files: text with its byte-order mark kept, and bytes replaced atomically.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <string_view>

namespace TextFile {

enum class Encoding { Ansi, Utf8, Utf16LE, Utf16BE };

struct Text
{
    QString text; // line breaks as CR LF
    Encoding encoding = Encoding::Ansi;
};

// Every line break (CR, LF or CR LF) as CR LF, as a memo shows its text.
QString withCrLf(const QString &text);

// The bytes of a regular file, at most `maxSize` of them. A folder, FIFO or device is refused with
// its own message and never waited on. With `checkHead`, the first `headSize` bytes (fewer in a
// shorter file) are shown to it before the rest is read, so that it can refuse a file by its
// start. EInOutError.
QByteArray readRegular(const QString &path,
                       qint64 maxSize,
                       const std::function<void(const QByteArray &head)> &checkHead = {},
                       qsizetype headSize = 0);

// The most bytes a marker or other small text file may hold.
constexpr qint64 SmallTextLimit = 4096;

// Reads the whole file, decoded by its byte-order mark or else as ANSI text; a file longer than
// `maxSize` is refused. EInOutError.
Text load(const QString &path, qint64 maxSize = SmallTextLimit);

// Replaces the file by `text` in `encoding`, preceded by that encoding's mark. EInOutError.
void save(const QString &path, const QString &text, Encoding encoding);

// Replaces the file by `bytes` through a temporary file in the same folder, written, checked and
// synced, then renamed over it: a failure at any step leaves the old file as it was and nothing
// behind; a success means the new bytes are on disk. A file without write permission counts as
// read-only. EInOutError with the system's reason in Russian.
void writeAtomically(const QString &path, const QByteArray &bytes);

// Several files replaced as one unit: add() writes and syncs each new file beside its target,
// commit() renames them all over their targets. A failing add() leaves every target untouched;
// a rename failing in commit() puts back the files already replaced. Temporaries not committed
// are removed when the batch goes.
class AtomicBatch
{
public:
    AtomicBatch();
    ~AtomicBatch();
    AtomicBatch(const AtomicBatch &) = delete;
    AtomicBatch &operator=(const AtomicBatch &) = delete;

    void add(const QString &path, const QByteArray &bytes); // EInOutError
    // The same, with the bytes made while they are written: `produce` hands them over piece by
    // piece, so a large file is never whole in memory. An error it raises is passed on, and
    // that file is then not part of the batch.
    using Producer = std::function<void(const std::function<void(std::string_view)> &write)>;
    void add(const QString &path, const Producer &produce);
    void commit(); // EInOutError
    bool isEmpty() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The system's reason for an error number, in Russian.
QString reason(int error);

// Tests make a step of the coming writes fail as a broken or full disk would: the step fails
// with `error` after `skip` successful runs of it. clearFaults() ends it.
enum class WriteStep { Create, Write, Sync, Rename };
void injectFault(WriteStep step, int error, int skip = 0);
void clearFaults();

} // namespace TextFile
