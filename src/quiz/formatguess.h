#pragma once
// Which exchange format a file's content is in, for an import that does not ask the teacher.

#include "exchange.h"

namespace Exchange {

// Moodle XML by its root element, GIFT by answers in braces, Aiken by lettered answers and an
// "ANSWER:" line, Otsenka's plain text by answers starting with "*" or "-"; none when the
// content looks like none of them.
std::optional<Format> guessFormat(const QByteArray &bytes);

// "простой текст", "GIFT", "Aiken", "Moodle XML": the format as the teacher knows it.
QString formatTitle(Format format);

} // namespace Exchange
