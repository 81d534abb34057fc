#pragma once
// Questions in and out of a test: Otsenka's own plain text, GIFT, Aiken and Moodle XML. A file is
// parsed into items (question, answers, which is right); only single-answer questions with two to
// four answers fit a test, everything else is listed with its place and reason, never dropped
// silently. Items become a new test folder or are appended to an open test; a test folder is
// rendered back into any of the formats. No widgets: the table tool and the editor both use it.

#include "quiz/testtables.h"
#include <QByteArray>

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class TClientDataSet;

namespace Exchange {

enum class Format { Text, Gift, Aiken, MoodleXml };

// The most one import takes: a question bank's file size, and questions in it (taken and
// skipped each, so that a huge file stops early). Far above a school test; a file beyond is
// refused with the reason.
constexpr qint64 MaxBankBytes = qint64(16) << 20;
constexpr qsizetype MaxQuestions = 10000;

// "text", "gift", "aiken", "moodlexml"
std::optional<Format> formatNamed(const QString &name);
QString formatName(Format format);

// One question as a file holds it.
struct Item
{
    QString text;
    QStringList answers;
    QList<bool> right;
    int line = 0;  // where it starts in the file, 0 when unknown
    QString title; // its name in the file, if it has one
    // The question's picture, its bytes as they came (empty: none), and its file name.
    QByteArray picture;
    QString pictureName;

    QString where() const; // "строка 12", "вопрос «Имя»" or "вопрос N"
};

// Something passed over or worth a look, and why.
struct Note
{
    QString where;
    QString reason;
};

struct Bank
{
    QString topic; // the first category or title, or the text format's topic line
    QList<Item> items;
    QList<Note> skipped;
    QList<Note> warnings;
    QList<Note> lost; // parts of questions that came in without them (a picture, an answer)
};

// Text input: UTF-8 with or without a mark, UTF-16 with a mark, else Windows-1251 (what is valid
// UTF-8 is taken as UTF-8). Line breaks become LF.
QString decodeText(const QByteArray &bytes);

// The questions of a file that fit a test, and the skip list; a reason that repeats is listed a
// few times, then counted. Exception when the file can't be read as that format at all (e.g.
// XML that is not well-formed) or holds more than MaxQuestions.
Bank parse(Format format, const QByteArray &bytes);

// The file at `path` parsed (what the editor's import appends). EInOutError when it can't be read.
Bank importFile(Format format, const QString &path);

// A file of the format holding the items; what the format can't hold goes to `skipped`.
QByteArray render(Format format,
                  const QString &topic,
                  const QList<Item> &items,
                  QList<Note> *skipped = nullptr);

// The questions holding characters beyond the tables' 8-bit code page (kept exactly, in 16-bit
// text memos), each with those characters, for the report.
QList<Note> beyondCodePage(const QList<Item> &items, int firstNumber = 1);

// Writes a new test into `folder` (made if missing): both tables, numbered 1..N in the given
// order, the last flag on the last question, and test.dat "1". Refuses a folder that already
// holds a test. Exception on failure.
void writeNewTest(const QString &folder, const QString &topic, const QList<Item> &items);

// The questions of an open question table, in the order of their numbers; with `folder`, the
// pictures they name are read from it (a picture that can't be read goes to `lost`).
QList<Item> itemsOf(TClientDataSet &questions,
                    const QString &folder = QString(),
                    QList<Note> *lost = nullptr);

// One question of a table as an item and back: answers left empty and not marked right are
// missing answers; line breaks LF in an item, CR LF in a table. A question has no number.
Item itemOf(const TestTables::Question &question);
TestTables::Question questionOf(const Item &item);

struct Exported
{
    QByteArray bytes;
    QList<Note> skipped;
};

// The test in `folder` rendered in `format`. Exception when its tables can't be read.
Exported exportFolder(const QString &folder, Format format);

} // namespace Exchange
