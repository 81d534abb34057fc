#include "tablefilter.h"

#include "exception.h"

namespace tablefilter {

Expression parse(const QString &text)
{
    const auto refuse = [&text]() {
        return EDatabaseError(
            QStringLiteral("Выражение фильтра \"%1\" не поддерживается: ожидается вид id='N'")
                .arg(text));
    };
    Expression parsed;
    qsizetype i = 0;
    const qsizetype n = text.size();
    const auto skipSpaces = [&]() {
        while (i < n && text.at(i).isSpace()) {
            ++i;
        }
    };
    skipSpaces();
    const qsizetype nameStart = i;
    while (i < n
           && ((text.at(i).isLetterOrNumber() && text.at(i).unicode() < 128)
               || text.at(i) == QLatin1Char('_'))) {
        ++i;
    }
    if (i == nameStart || text.at(nameStart).isDigit()) {
        throw refuse();
    }
    parsed.fieldName = text.mid(nameStart, i - nameStart);
    skipSpaces();
    if (i >= n || text.at(i) != QLatin1Char('=')) {
        throw refuse();
    }
    ++i;
    skipSpaces();
    if (i >= n || text.at(i) != QLatin1Char('\'')) {
        throw refuse();
    }
    ++i;
    bool closed = false;
    while (i < n) {
        const QChar c = text.at(i++);
        if (c == QLatin1Char('\'')) {
            if (i < n && text.at(i) == QLatin1Char('\'')) {
                parsed.value += c;
                ++i;
            } else {
                closed = true;
                break;
            }
        } else {
            parsed.value += c;
        }
    }
    skipSpaces();
    if (!closed || i != n) {
        throw refuse();
    }
    return parsed;
}

} // namespace tablefilter
