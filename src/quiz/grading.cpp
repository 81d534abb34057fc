#include "grading.h"

#include "tables/exception.h"

namespace Grading {

int grade(double percent)
{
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

} // namespace Grading
