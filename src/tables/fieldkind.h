#pragma once
// Field kinds: which kind a stored descriptor is, which stored forms a declared kind accepts, the
// descriptor a new table gets, and the text of each kind's values, both ways.

#include "clientdataset.h"
#include "packet/datapacket.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace fieldkind {

bool isIntegerCode(const datapacket::Field &f); // INT or UINT of 1, 2, 4 or 8 bytes
TFieldKind storedKind(const datapacket::Field &f);
bool accepts(TFieldKind declared, const datapacket::Field &f);
datapacket::Field descriptorFor(const TFieldDef &def);

QString typeName(const datapacket::Field &f); // "INT/4", "BYTES/4 Text": for messages
QString kindName(TFieldKind kind);            // in Russian, for messages

// The values a column of this integer descriptor holds.
void integerRange(const datapacket::Field &f, qint64 &minValue, qint64 &maxValue);

// Decimal text as the platform converts it to a 32-bit integer: optional sign, digits.
std::optional<qint64> parseInteger(const QString &text);
// Decimal digits of an unsigned 8-byte value, an optional plus before them.
std::optional<quint64> parseUnsigned64(const QString &text);

// The text of a stored value of a type the program does not edit as text.
QString rawText(const datapacket::Field &f, TFieldKind kind, const std::string &raw);
// The stored bytes of `text` for such a field; EConvertError when the text is no such value,
// nothing when the kind is not edited as text at all.
std::optional<std::string> rawFromText(const datapacket::Field &f,
                                       TFieldKind kind,
                                       const QString &text);

} // namespace fieldkind
