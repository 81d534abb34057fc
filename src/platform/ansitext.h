#pragma once
// 8-bit text of the system's ANSI code page: the system's own on Windows, Windows-1251 elsewhere.

#include <QString>
#include <string>
#include <string_view>

namespace AnsiText {

QString decode(std::string_view bytes);
std::string encode(const QString &text);

} // namespace AnsiText
