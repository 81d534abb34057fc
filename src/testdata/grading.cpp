/*
 * Works out what share of a test's questions a count makes, maps a percentage to a grade from 2 to
 * 5, and adds one to numbers kept as text. message goes through grade, and incremented through
 * StrToInt. No state is kept between calls, and input that gives no number leaves as an exception.
 */
#include "grading.h"

#include "tables/exception.h"

#include <algorithm>
#include <limits>

namespace Grading {

int grade(double percent)
{
    // Tested from the top down, without rounding: 90.9 fails here and gets 4.
    if (percent >= 91) {
        return 5;
    }
    if (percent >= 81) {
        return 4;
    }
    if (percent >= 71) {
        return 3;
    }
    return 2;
}

QString message(double percent)
{
    return QStringLiteral("Вы ответили на оценку - %1").arg(grade(percent));
}

double percent(int count, int questions)
{
    // Division of doubles by zero would give NaN or infinity without throwing, so zero is caught
    // first.
    if (questions == 0) {
        if (count == 0) {
            throw EZeroDivide(QStringLiteral(
                "Недопустимая операция с плавающей точкой: 0 / 0 при вычислении процента "
                "(в тесте 0 вопросов)"));
        }
        throw EZeroDivide(
            QStringLiteral("Деление на ноль при вычислении процента: в тесте указано 0 вопросов"));
    }
    return double(count) * 100.0 / double(questions);
}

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
    // Digits alone may still not fit: for 2147483648 toInt leaves ok false.
    if (wellFormed) {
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
    // Adding one to the largest int would be undefined behaviour.
    if (value == std::numeric_limits<int>::max()) {
        throw EConvertError(QStringLiteral("Число %1 слишком велико, чтобы прибавить 1").arg(text));
    }
    return QString::number(value + 1);
}

} // namespace Grading
