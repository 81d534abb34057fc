#pragma once
// The school grade of a test result.

#include <QString>

namespace Grading {

// 5 from 91 %, 4 from 81 %, 3 from 71 %, else 2. A percentage between two bands (90.9) gets the
// grade of the band below, so every percentage has exactly one grade.
int grade(double percent);

// "Вы ответили на оценку - N"
QString message(double percent);

// count × 100 / questions in double precision; EZeroDivide when questions is 0 (0 / 0 included).
double percent(int count, int questions);

} // namespace Grading
