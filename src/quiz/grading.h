#pragma once
// The school grade of a test result.

#include <QString>

namespace Grading {

// The least percentage for each grade; a test's options may set its own.
struct Scale
{
    int five = 91;
    int four = 81;
    int three = 71;

    bool operator==(const Scale &) const = default;
    // five >= four >= three: every better grade needs at least as much.
    bool descending() const { return five >= four && four >= three; }
};

// 5 from `five` %, 4 from `four` %, 3 from `three` %, else 2. A percentage between two bands
// (90.9 on the usual scale) gets the grade of the band below, so every percentage has exactly
// one grade.
int grade(double percent, const Scale &scale = {});

// "Вы ответили на оценку - N"
QString message(double percent, const Scale &scale = {});

// count × 100 / questions in double precision; EZeroDivide when questions is 0 (0 / 0 included).
double percent(int count, int questions);

// The fewest of `questions` correct answers that give at least `grade` (3..5); questions + 1 when
// none does. questions > 0.
int fewestFor(int grade, int questions, const Scale &scale = {});

} // namespace Grading
