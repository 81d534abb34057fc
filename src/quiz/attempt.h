#pragma once
// One student's attempt at a test, as the results journal keeps it: a JSON file of its own in the
// test's results/ folder, so a whole class writing to one shared folder needs no locking.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace Attempts {

inline const QString ResultsFolder = QStringLiteral("results");
constexpr int MaxNameLength = 60; // a name and a class, as typed and as read

// What an attempt file may hold; a file over these is refused with the reason, and the writer
// cuts its texts to them, so that what one program writes the other reads.
constexpr qint64 MaxFileSize = qint64(4) << 20;
constexpr int MaxTextLength = 10000; // a topic, a question, an answer
constexpr int MaxComputerLength = 255;
constexpr int MaxAnswers = 20000;
constexpr int MaxCount = 1000000; // numbers, correct and total

struct Answer
{
    int number = 0;            // the question's number in the test
    QString question;          // its text
    std::optional<int> chosen; // the answer's number in the test (1..4), whatever place it was
                               // shown in; none when the student went on without choosing
    QString chosenText;
    bool correct = false;

    bool operator==(const Answer &) const = default;
};

struct Attempt
{
    QString name;
    QString className;
    QString topic;
    QDateTime started;
    QDateTime finished;
    int correct = 0;
    int total = 0; // the count the grade is reckoned against (the header's, or the drawn one)
    int grade = 0;
    QString computer;
    QList<Answer> answers; // in the order asked
    QJsonObject options;   // the test's options in force; empty in an older journal
    bool timedOut = false; // the time limit ended it

    bool operator==(const Attempt &) const = default;
    // Minutes from start to finish, 0 when either time is unknown.
    double minutes() const;
};

// ISO 8601 with the time-zone offset, to the second: 2026-12-15T16:05:09+03:00.
QString isoTime(const QDateTime &time);

QByteArray toJson(const Attempt &attempt);
// The attempt in `bytes`; EConvertError naming what is wrong when they are not one.
Attempt fromJson(const QByteArray &bytes);

// This computer's name as the journal gives it.
QString computerName();

// A file name no other attempt can take, even on another computer finishing in the same
// second: date-time, computer, process id and a random part.
QString fileName(const Attempt &attempt);

// Where an attempt goes when the test's folder refuses it: the user's local application data.
QString fallbackFolder();

// Makes the test's results/ folder where it is missing, so that every student's account can
// write its attempts there: shared and sticky (01777), so that none can remove or replace
// another's. One that is there is left as it was set. EInOutError with the reason.
void makeResultsFolder(const QString &testFolder);

// Writes the attempt as a new file in `folder`/results (made when missing) through the safe
// write; returns the file's path. EInOutError with the reason.
QString write(const Attempt &attempt, const QString &folder);

// The same straight into `resultsFolder`. Its temporary stays locked while it is written, and
// what writers that died left there is settled first (settleUnfinished()).
QString writeInto(const Attempt &attempt, const QString &resultsFolder);

// What a writer killed half-way left in `resultsFolder`: a temporary that holds a whole attempt
// is put in place under its own name, a broken one removed. One line each, for a report;
// temporaries still being written are left alone. A whole attempt that can't be put in place
// (a folder this user can't write) is handed to `unplaced` with its file's name.
QStringList settleUnfinished(
    const QString &resultsFolder,
    const std::function<void(const QString &file, Attempt &&attempt)> &unplaced = {});

} // namespace Attempts
