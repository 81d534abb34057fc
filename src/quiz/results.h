#pragma once
// A class's results: every attempt file of a test's results/ folder, what could not be read, the
// question statistics of chosen attempts and their CSV for a spreadsheet.

#include "quiz/attempt.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

namespace Results {

struct Entry
{
    QString file; // the file's name inside results/
    Attempts::Attempt attempt;
};

struct Skipped
{
    QString file;
    QString reason;
};

struct Folder
{
    QList<Entry> entries; // oldest first
    QList<Skipped> skipped;
};

// Every attempt in `testFolder`/results (none when that folder does not exist). A damaged or
// foreign file is listed in `skipped`, never a reason to read nothing. EInOutError when the
// test's folder or its results/ can't be read at all.
Folder read(const QString &testFolder);

// How the class did on one question of the chosen attempts.
struct QuestionStats
{
    int number = 0;
    QString question;
    int asked = 0;
    int right = 0;
    int unanswered = 0;
    int commonWrong = 0; // the wrong answer chosen most (1..4), 0 when none
    QString commonWrongText;
    int commonWrongCount = 0;

    double rightShare() const { return asked ? double(right) / asked : 0; }
};

// One row per question number, in number order; the text is the latest attempt's. Ties between
// wrong answers go to the lower number.
QList<QuestionStats> statistics(const QList<Attempts::Attempt> &attempts);

// The same rows, the lowest share of right answers first (equal shares by number): the question
// the class did not understand comes at the top.
QList<QuestionStats> hardestFirst(QList<QuestionStats> stats);

// How many attempts got each grade: [0] is "2", ... [3] is "5"; grades outside 2..5 are not
// counted.
using GradeCounts = std::array<int, 4>;
GradeCounts gradeCounts(const QList<Attempts::Attempt> &attempts);

// The question statistics for a spreadsheet (as csv() writes) or as a JSON array, in the order
// given.
QByteArray statisticsCsv(const QList<QuestionStats> &stats);
QByteArray statisticsJson(const QList<QuestionStats> &stats);

// Classes and names as people type them compare equal after folding case and spaces and Latin
// letters that look Cyrillic: "7A", "7А" and "7 а" are one class, shown as "7А".
QString classKey(const QString &className);
QString shownClass(const QString &className);
QString nameKey(const QString &name);

// The classes of the newest attempts in `testFolder`/results, each once in its shown spelling,
// sorted; for the name dialog, so only the last `newest` files are read.
QStringList knownClasses(const QString &testFolder, int newest = 300);

// A text cut to `length` characters, with "…" where it was cut: a planted megabyte of a name or
// a question must not become a cell or a tooltip.
QString cut(const QString &text, qsizetype length);
constexpr qsizetype CellLength = 200;
constexpr qsizetype TooltipLength = 2000;

// One CSV row: ';' between fields, quoted as RFC 4180 asks, and a field a spreadsheet would take
// for a formula (starting with =, +, -, @, a tab or CR) gets a leading apostrophe. CR LF at the
// end.
QString csvRow(const QStringList &fields);
// UTF-8 with the byte-order mark Russian spreadsheets need to see UTF-8.
QByteArray csvBytes(const QString &text);

// UTF-8 with a byte-order mark, rows as csvRow() writes them: a header row, then one row per
// attempt in the given order.
QByteArray csv(const QList<Attempts::Attempt> &attempts);

// The date and the minutes as the CSV and the results view show them.
QString shownDate(const QDateTime &time);
QString shownMinutes(double minutes);

} // namespace Results
