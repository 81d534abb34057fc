#pragma once
// Whole files: text with its byte-order mark kept, and bytes replaced atomically.

#include <QByteArray>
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

// Reads the whole file, decoded by its byte-order mark or else as ANSI text. EInOutError.
Text load(const QString &path);

// Replaces the file by `text` in `encoding`, preceded by that encoding's mark. EInOutError.
void save(const QString &path, const QString &text, Encoding encoding);

// Replaces the file by `bytes` through a temporary file renamed over it, so a failed write leaves
// the old file as it was. A file without write permission counts as read-only. EInOutError.
void writeAtomically(const QString &path, const QByteArray &bytes);

} // namespace TextFile
