#pragma once
// The two tables of a test: the header ("test_name.cds": topic `name_test`, question count `id`)
// and the questions ("test_all.cds", twelve declared fields). Both windows open them the same way.

#include <QString>
#include <QStringList>

class TClientDataSet;

namespace TestTables {

inline const QString HeaderFile = QStringLiteral("test_name.cds");
inline const QString QuestionFile = QStringLiteral("test_all.cds");
inline const QString MarkerFile = QStringLiteral("test.dat");

// The question fields the walk reads, by answer.
inline const char *const AnswerFields[] = {"otw_on", "otv_tw", "otv_fr", "otv_fo"};
inline const char *const FlagFields[] = {"otv_on_pr", "otv_tw_pr", "otv_fr_pr", "otv_fo_pr"};

// A folder that holds a test, or part of one: either table or the marker. Nothing is ever
// created over it.
bool holdsTest(const QString &folder);

// The twelve question fields' names, in their declared order.
const QStringList &questionFieldNames();

// The twelve question fields, in their order.
void declareQuestionFields(TClientDataSet &questions);

// Opens both tables from the current working directory, header first; throws on the first that
// fails, leaving the rest unopened.
void open(TClientDataSet &header, TClientDataSet &questions);

// Writes the tables of a test that need it (changed, or their file gone) as one unit: the new
// files are all made first, then they replace the old ones, so a test never ends with a new
// header beside old questions. On failure no file is replaced and both tables keep their
// changes. EDatabaseError with the reason.
void writeBack(TClientDataSet &header, TClientDataSet &questions);

// Both tables written into `folder` as one unit, under their usual names; from then on those
// files are the tables' own. EDatabaseError.
void saveTo(TClientDataSet &header, TClientDataSet &questions, const QString &folder);

// Both tables and `extra` files (name, bytes) written into `folder` as one unit, under their
// usual names; from then on those tables' files are there. EDatabaseError.
void saveTestTo(TClientDataSet &header,
                TClientDataSet &questions,
                const QString &folder,
                const QList<QPair<QString, QByteArray>> &extra);

// The names of the test's files another program changed since they were read or saved.
QStringList changedOnDisk(const TClientDataSet &header, const TClientDataSet &questions);

// Opens both tables again from their files, dropping what was not saved.
void reopen(TClientDataSet &header, TClientDataSet &questions);

// The same from `folder`.
void openIn(const QString &folder, TClientDataSet &header, TClientDataSet &questions);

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
};

// Record `recNo` (1-based, table order) of an open, unfiltered question table.
Question questionAt(const TClientDataSet &questions, int recNo);

// Appends one question to an open question table and posts it.
void appendQuestion(TClientDataSet &questions, const Question &question);

// Writes a new header table holding one record (topic, question count as field text) to `path`.
void writeHeader(const QString &path, const QString &topic, const QString &questionCount);

// Writes a complete new test into `folder`: the header with one record (the topic, and the
// number of `questions`' records as the count), the question table (`questions`, open and
// declared; none: twelve fields and no records), and the marker "1". A folder that already holds
// either table is refused before anything is written; the three files are written as one unit.
// EInOutError or EDatabaseError, in Russian.
void createTest(const QString &folder, const QString &topic, TClientDataSet *questions = nullptr);

} // namespace TestTables
