#pragma once
// The two tables of a test as records: the header (topic `name_test`, question count `id`) and
// the questions (twelve declared fields). Their files, and how they are opened and written, are
// TestFolder's.

#include <QString>
#include <QStringList>

#include <optional>

class TClientDataSet;

namespace TestTables {

// The header's fields, and the topic's width as new tests write it.
inline const QString TopicField = QStringLiteral("name_test");
inline const QString CountField = QStringLiteral("id");
constexpr int TopicLength = 100;

// The question fields every reader names.
inline const QString IdField = QStringLiteral("id");
inline const QString TextField = QStringLiteral("vopros");
inline const QString LastField = QStringLiteral("stop_v");
inline const QString ExtraField = QStringLiteral("dop");

// The question fields the walk reads, by answer.
inline const char *const AnswerFields[] = {"otw_on", "otv_tw", "otv_fr", "otv_fo"};
inline const char *const FlagFields[] = {"otv_on_pr", "otv_tw_pr", "otv_fr_pr", "otv_fo_pr"};

// The twelve question fields' names, in their declared order.
const QStringList &questionFieldNames();

// The twelve question fields, in their order.
void declareQuestionFields(TClientDataSet &questions);

// The most bytes of a question table a test opens: 10 000 questions (the most an import
// makes) of 6 KB each, five texts of 500 characters with room to spare. Refused before it is
// read, a larger file can't keep the student's window away or use up the memory.
constexpr qint64 QuestionTableLimit = qint64(64) << 20;
// A header holds one record.
constexpr qint64 HeaderTableLimit = qint64(1) << 20;

// The platform's quoting: wrapped in single quotes, a quote inside doubled.
QString QuotedStr(const QString &text);

// The question view's filter for one question number: id='N'.
QString questionFilter(const QString &number);

// One question, every value as field text: answers and flags four each, `last` the stop_v flag.
struct Question
{
    QString id;
    QString text;
    QStringList answers;
    QStringList flags;
    QString last;
    QString extra; // `dop`: the picture's file name, or text of another program
};

// A question number as the student window reads it: the field's digits; none when empty.
std::optional<int> questionNumber(const QString &idText);

// Record `recNo` (1-based, table order) of an open, unfiltered question table.
Question questionAt(const TClientDataSet &questions, int recNo);

// Appends one question to an open question table and posts it.
void appendQuestion(TClientDataSet &questions, const Question &question);

// A new header table of one record (topic, question count as field text), open, with no file.
void makeHeader(TClientDataSet &header, const QString &topic, const QString &questionCount);

// Writes a new header table holding one record (topic, question count as field text) to `path`.
void writeHeader(const QString &path, const QString &topic, const QString &questionCount);

} // namespace TestTables
