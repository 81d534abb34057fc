#pragma once
// Russian words after a number: the noun's form goes by the number's last digits ("1 вопрос",
// "2 вопроса", "5 вопросов", "11 вопросов", "21 вопрос"), which no single form gets right.

#include <QString>

namespace Wording {

// `one` after 1, 21, 101…; `few` after 2–4, 22–24…; `many` after 0, 5–20, 25–30…
inline QString plural(qint64 n, const QString &one, const QString &few, const QString &many)
{
    const qint64 m = n < 0 ? -n : n;
    const qint64 last = m % 10;
    const qint64 lastTwo = m % 100;
    if (last == 1 && lastTwo != 11) {
        return one;
    }
    if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) {
        return few;
    }
    return many;
}

// The number and the noun in its form: "3 записи".
inline QString counted(qint64 n, const QString &one, const QString &few, const QString &many)
{
    return QString::number(n) + QLatin1Char(' ') + plural(n, one, few, many);
}

} // namespace Wording
