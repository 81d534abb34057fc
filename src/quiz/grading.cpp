/*
 * Turns a count of right answers into a percentage and that into a grade from 2 to 5, and searches
 * for the smallest count that earns a wanted grade. The search calls the same two functions as the
 * forward path, so both agree at the band edges.
 */
#include "grading.h"

#include "tables/exception.h"

namespace Grading {

int grade(double percent, const Scale &scale)
{
    if (percent >= scale.five) {
        return 5;
    }
    if (percent >= scale.four) {
        return 4;
    }
    if (percent >= scale.three) {
        return 3;
    }
    return 2;
}

QString message(double percent, const Scale &scale)
{
    return QStringLiteral("Вы ответили на оценку - %1").arg(grade(percent, scale));
}

double percent(int count, int questions)
{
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

int fewestFor(int wanted, int questions, const Scale &scale)
{
    // The grade only grows with the count, so bisection finds the edge: counts may be large.
    qint64 lo = 0;
    qint64 hi = qint64(questions) + 1; // questions + 1 stands for "never"
    while (lo < hi) {
        // With 10 questions on the usual scale, a wanted 4 narrows 0..11 to 9: 80 % misses 81, 90
        // % reaches it.
        const qint64 mid = lo + (hi - lo) / 2;
        if (mid <= questions && grade(percent(int(mid), questions), scale) >= wanted) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return int(lo);
}

} // namespace Grading
