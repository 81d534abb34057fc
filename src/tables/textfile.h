#pragma once
// Small text files (a test's marker): read with their byte-order mark, written back in the same
// encoding.

#include <QString>

namespace TextFile {

enum class Encoding { Ansi, Utf8, Utf16LE, Utf16BE };

struct Text
{
    QString text; // line breaks as CR LF
    Encoding encoding = Encoding::Ansi;
};

// Every line break (CR, LF or CR LF) as CR LF, as a memo shows its text.
QString withCrLf(const QString &text);

// The most bytes a marker or other small text file may hold.
constexpr qint64 SmallTextLimit = 4096;

// Reads the whole file, decoded by its byte-order mark or else as ANSI text; a file longer than
// `maxSize` is refused. EInOutError.
Text load(const QString &path, qint64 maxSize = SmallTextLimit);

// Replaces the file by `text` in `encoding`, preceded by that encoding's mark, holding its
// folder's lock (FolderLock). A link in its place is replaced by a file of its own, never
// written through to wherever it points. EInOutError.
void save(const QString &path, const QString &text, Encoding encoding);

} // namespace TextFile
