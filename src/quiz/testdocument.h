#pragma once
// A test as the teacher's question editor holds it: the topic and the questions in the order the
// student gets them. Numbers, last-question flags and the header's count are not kept: the list's
// order is the walk, and writing the document into the tables numbers it 1..N. Each question
// remembers the record it came from, so that fields the editor does not show keep their bytes.

#include "quiz/testtables.h"

#include <QList>
#include <QString>
#include <QStringList>

class TClientDataSet;

namespace TestDocument {

constexpr int AnswerCount = 4;

struct Question
{
    QString text;
    QStringList answers{QString(), QString(), QString(), QString()};
    QStringList flags{QStringLiteral("0"),
                      QStringLiteral("0"),
                      QStringLiteral("0"),
                      QStringLiteral("0")}; // as stored: "1" correct
    int record = 0;     // its record in the question table as read (1-based); 0 for a new one
    int generation = 0; // the reading `record` refers to (see Document::generation)
    QString id;         // the number it was read with
    QString last;       // its last-question flag as read
    QString extra;      // `dop`: the picture's name (Pictures::nameIn), or text kept as read

    bool operator==(const Question &) const = default;
    // The one answer flagged correct (0-based); -1 with none or several.
    int correct() const;
    // Exactly `answer` flagged correct ("1"), the others "0"; -1 flags none.
    void setCorrect(int answer);
    // A copy that is a new question of its own (no record behind it).
    Question duplicate() const;
    // The first line of the text, for a list.
    QString title() const;
    // The picture's file in the test's folder; "" with none.
    QString picture() const;
};

struct Document
{
    QString topic;
    QList<Question> questions;
    // Counts the readings of the tables: a question kept from an earlier one (by an undo across
    // a save) no longer knows its record and is written as a new one.
    int generation = 0;

    bool operator==(const Document &) const = default;
};

// The test in the open tables, questions in the order the student program asks them: by
// number, equal numbers in table order, questions without a usable number after them in table
// order.
Document read(const TClientDataSet &header, const TClientDataSet &questions, int generation = 0);

// What writing would change besides the questions' contents: numbers not 1..N in the list's
// order, the last flag not on the last question alone, the header's count not N, or the table's
// order not the list's. Each as a line for the teacher; none when nothing changes.
QStringList renumbering(const Document &document,
                        const TClientDataSet &header,
                        const TClientDataSet &questions);

// Puts the document into the open tables: records of removed questions deleted, new questions
// appended, records in the list's order, numbers 1..N, the last flag "1" on the last question
// and "0" on the others, N and the topic in the header's first record. A value is set only where
// it differs, so untouched values and fields the editor does not know keep their bytes.
void write(const Document &document, TClientDataSet &header, TClientDataSet &questions);

// The document as bytes and back, for a copy of unsaved work: `source` names the table files it
// refers to (their fingerprint), and a document read back against other files keeps its texts
// but refers to no record. EConvertError when the bytes are not such a copy.
// The questions as a save writes them: in this order, numbered 1..N, the last one flagged last.
QList<TestTables::Question> records(const Document &document);

QByteArray toBytes(const Document &document, const QByteArray &source);
Document fromBytes(const QByteArray &bytes, const QByteArray &source);

} // namespace TestDocument
