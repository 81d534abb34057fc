/*
 * Parses strict decimal text into an int and counts such text up by one; incremented gets its
 * checks from StrToInt, so malformed and out-of-range input both end in EConvertError.
 */
#include "numbers.h"

#include "exception.h"

#include <algorithm>
#include <limits>

namespace Numbers {

int StrToInt(const QString &text)
{
    bool ok = false;
    int value = 0;
    // toInt would take surrounding spaces; a state value is digits with an optional sign only.
    const bool wellFormed = !text.isEmpty()
                            && std::all_of(text.begin()
                                               + ((text[0] == u'-' || text[0] == u'+') ? 1 : 0),
                                           text.end(),
                                           [](QChar c) { return c >= u'0' && c <= u'9'; })
                            && text != QLatin1String("-") && text != QLatin1String("+");
    if (wellFormed) {
        // The range is decided here: "2147483648" passes the character check, but toInt leaves ok
        // false.
        value = text.toInt(&ok, 10);
    }
    if (!ok) {
        throw EConvertError(QStringLiteral("\"%1\" не является целым числом").arg(text));
    }
    return value;
}

QString incremented(const QString &text)
{
    const int value = StrToInt(text);
    // Tested before adding, because signed overflow is undefined behaviour.
    if (value == std::numeric_limits<int>::max()) {
        throw EConvertError(QStringLiteral("Число %1 слишком велико, чтобы прибавить 1").arg(text));
    }
    // Formatted anew from the value, so "+007" becomes "8".
    return QString::number(value + 1);
}

} // namespace Numbers
