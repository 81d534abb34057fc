#pragma once
// 8-bit text of the system's ANSI code page: the system's own on Windows, Windows-1251 elsewhere.

#include <QString>
#include <string>
#include <string_view>

namespace AnsiText {

QString decode(std::string_view bytes);
std::string encode(const QString &text);

// Where the first character the code page lacks starts in `text` (a surrogate pair counts as one
// character), -1 when the whole text has its bytes: encode() would put a stand-in byte there.
qsizetype firstUnfit(QStringView text);
inline bool fits(QStringView text)
{
    return firstUnfit(text) < 0;
}
// The character starting at `at`, a surrogate pair taken whole.
QString characterAt(QStringView text, qsizetype at);

// A message of the packet layer: its own words in UTF-8, names quoted from a file in the ANSI
// code page. Valid UTF-8 is taken as such, every other byte as ANSI text.
QString decodeMessage(std::string_view bytes);

} // namespace AnsiText
