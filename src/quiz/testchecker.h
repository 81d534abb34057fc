#pragma once
// The test checker: reads a test (its two tables and the first-run marker) and says what would
// leave a student stuck or graded wrong (errors) and what looks like a slip (warnings), with the
// grade table for the declared number of questions. No widgets: the editor and cdstool share it.

#include "quiz/testoptions.h"
#include "quiz/testtables.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class TClientDataSet;
namespace TestDocument {
struct Document;
}

namespace TestChecker {

enum class Severity { Error, Warning };

struct Finding
{
    Severity severity = Severity::Error;
    QString code;                // stable name, e.g. "numbering-gap"
    std::optional<int> question; // the question number it is about, where there is one
    QString message;             // Russian, for the teacher
    int record = 0;              // the question record to go to (1-based, table order), 0 for none
};

// Which numbers of correct answers give `grade`; none when lowest > highest.
struct GradeRange
{
    int grade = 2;
    int lowest = 0;
    int highest = -1;
    bool reachable() const { return lowest <= highest; }
};

struct Result
{
    QList<Finding> findings;  // errors first, then warnings
    std::optional<int> count; // the header's number of questions, when it is a usable one
    QList<GradeRange> grades; // 5, 4, 3, 2; empty without a usable count
    int gradedAgainst = 0;    // the count the grades are reckoned against (drawn or declared)
    int errorCount() const;
};

// A test as the checker sees it: every value as field text.
struct Test
{
    QStringList headerCounts;              // the header's `id` of every record, in table order
    QList<TestTables::Question> questions; // in table order
    std::optional<QString> marker;         // the text of test.dat; none when it is missing
    QString markerProblem;                 // why it could not be read, when it exists but can't be
    QString optionsProblem;                // what of otsenka.ini is not taken, and why
    QStringList optionsProblems;           // the same, one line each
    TestOptions::Options options;          // the options in force
    // The pictures the questions name, each with what is wrong with its file ("" when nothing).
    QHash<QString, QString> pictureProblems;
};

// Looks at the picture files `test`'s questions name in `folder` that it has not looked at yet;
// `pending` names pictures not written yet (the editor holds their bytes): nothing to look at.
void notePictures(Test &test, const QString &folder, const QSet<QString> &pending = {});

// The open tables of a window (all records, whatever the view) and the marker of `folder`.
Test fromTables(const TClientDataSet &header,
                const TClientDataSet &questions,
                const QString &folder);

// Reads the folder's two tables and marker. EDatabaseError when a table can't be read or is not
// the table it should be.
Test readFolder(const QString &folder);

// The test as the checker will see it once `document` is written over `onDisk`: a missing
// marker written as "1".
Test asWritten(const TestDocument::Document &document, const Test &onDisk);

Result check(const Test &test);

// "error" / "warning", as cdstool prints them.
QString severityName(Severity severity);

// "5: 10 верных", "4: не получить", "2: от 0 до 7 верных"… for the editor; one line per grade,
// 5 first.
QStringList gradeTableText(const Result &result);

// What the scale means for a test of `questions`: "5 — от 9 верных из 10", "4 — не получить"…;
// one line per grade, 5 first. questions > 0.
QStringList scaleMeaning(const Grading::Scale &scale, int questions);

} // namespace TestChecker
