#pragma once
// A test's own options, in "otsenka.ini" beside its tables (UTF-8 or UTF-16 with its mark, INI
// form). Everything is off unless the teacher switches it on, so a test without the file, or
// without a key, behaves as it always did.

#include "quiz/grading.h"

#include <QString>
#include <QStringList>

class QJsonObject;

namespace TestOptions {

inline const QString FileName = QStringLiteral("otsenka.ini");

// What the reader takes: the most questions drawn, the longest time limit.
constexpr int MaxDraw = 10000;
constexpr int MaxMinutes = 24 * 60;

struct Options
{
    bool journal = false; // ask the student's name and keep each attempt in results/
    bool retake = true;   // "Пройти тест повторно" on the result screen
    Grading::Scale grades;
    bool shuffleQuestions = false; // a new order of the questions for each attempt
    int draw = 0;                  // ask only this many, drawn for each attempt; 0 = all
    bool counter = false;          // "Вопрос N из M" while answering
    bool shuffleAnswers = false;   // the answers of each question in a new order
    int minutes = 0;               // a limit for the whole attempt; 0 = none
    bool review = false;           // after the grade, each question with both answers

    bool operator==(const Options &) const = default;
    // The order of the questions is the walk's own, not the numbers'.
    bool ordersQuestions() const { return shuffleQuestions || draw > 0; }
    // The options as the journal records them with an attempt.
    QJsonObject toJson() const;
};

struct Loaded
{
    Options options;      // all the defaults where anything in the file can't be taken
    QStringList problems; // one per line that can't be taken, with why
    QString problem;      // the problems in one text; empty when the file was taken
    bool present = false;
};

// The options of the test in `folder`. Never throws: a file with a line that can't be read gives
// the defaults and says which line and why (the workbench and the checker report it, the student
// program runs the test as it always did).
Loaded load(const QString &folder);

// The same from the file's bytes.
Loaded parse(const QByteArray &bytes);

// The file's bytes for `options`.
QByteArray serialize(const Options &options);

// Writes `options` into `folder` through the safe write. EInOutError.
void save(const QString &folder, const Options &options);

} // namespace TestOptions
