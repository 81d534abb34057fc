#pragma once
// Whole numbers held as text, as the windows keep their counters: strict parsing and counting on.

#include <QString>

namespace Numbers {

// Decimal text as a 32-bit integer: an optional sign and digits, nothing else. EConvertError.
int StrToInt(const QString &text);

// The decimal text of value + 1. EConvertError on overflow.
QString incremented(const QString &text);

} // namespace Numbers
