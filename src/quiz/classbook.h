#pragma once
// A class across its tests, as a paper register keeps it: one row per student (names and classes
// compared folded), one column per test with the grade of her last attempt, her best and how many
// she made, and the averages of both. Reading the folders is apart from building the table, so a
// filter changes the table without reading anything again.

#include "quiz/results.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ClassBook {

// The test folders a teacher means by `folder`: the folder itself when it holds a test, else
// its sub-folders that do, by name.
QStringList testFolders(const QString &folder);

struct Source
{
    QString folder;
    QString topic; // the newest attempt's, else the folder's name
    Results::Folder results;
    QString problem; // why the folder could not be read; empty when it was
};

// Each folder's journal; a folder that can't be read is kept with its problem, never a reason
// to read nothing.
QList<Source> read(const QStringList &folders);

struct Filter
{
    QString className; // any spelling; empty for every class
    QDate from;        // either may be invalid: no bound
    QDate to;
};

struct Cell
{
    int count = 0;
    int lastGrade = 0;
    QDateTime lastFinished;
    int bestGrade = 0;
    int bestCorrect = 0;
    QDateTime bestFinished;
};

struct Student
{
    QString name;                     // as she wrote it last
    QString className;                // in its one spelling
    QList<std::optional<Cell>> cells; // one per test, none where she made no attempt
    // The mean of her last grades over the tests she sat; 0 with none.
    double average() const;
};

struct Book
{
    QList<Source const *> tests; // the columns
    QList<Student> students;     // by class, then name
    QStringList classes;         // every class of the sources, shown spelling, sorted
    // The mean of the last grades in test `column`; 0 when nobody sat it.
    double average(qsizetype column) const;
};

// The table of `sources` (which must outlive it) with the attempts the filter lets through.
Book build(const QList<Source> &sources, const Filter &filter = {});

// How a cell reads: "5", or with more attempts "4 (лучшая 5, попыток: 3)".
QString shownCell(const Cell &cell);
QString shownAverage(double average);

// The book for a spreadsheet: a row per student with the last grade, best grade, count and
// date per test and her average, then the tests' averages.
QByteArray csv(const Book &book);

} // namespace ClassBook
