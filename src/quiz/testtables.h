#pragma once
// The two tables of a test: the header ("test_name.cds": topic `name_test`, question count `id`)
// and the questions ("test_all.cds", twelve declared fields). Both windows open them the same way.

#include "tables/exception.h"

#include <QString>
#include <QStringList>

#include <optional>

#include <memory>

class FolderLock;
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

// The most bytes of a question table a test opens: 10 000 questions (the most an import
// makes) of 6 KB each, five texts of 500 characters with room to spare. Refused before it is
// read, a larger file can't keep the student's window away or use up the memory.
constexpr qint64 QuestionTableLimit = qint64(64) << 20;
// A header holds one record.
constexpr qint64 HeaderTableLimit = qint64(1) << 20;

// A test folder held for reading both tables as one: a write another program left half-done
// (killed, power lost) is finished first, then no writer can put its files in place until the
// guard goes, so the two tables always come from one save.
class ReadGuard
{
public:
    explicit ReadGuard(const QString &folder); // EDatabaseError
    ~ReadGuard();

private:
    std::unique_ptr<FolderLock> m_lock;
};

// A test folder held by one writer from its check of the files on disk through its last
// rename: a write left half-done is finished, the temporaries of writers that died are removed.
class WriteGuard
{
public:
    explicit WriteGuard(const QString &folder); // EDatabaseError
    ~WriteGuard();
    // Lets go and removes the lock file, for a folder about to be removed.
    void removeLockFile();

private:
    std::unique_ptr<FolderLock> m_lock;
};

// Opens both tables from the current working directory, header first; throws on the first that
// fails, leaving the rest unopened.
void open(TClientDataSet &header, TClientDataSet &questions);

// Another program wrote the test's files since this one read them: nothing was written.
class ETestChanged : public EDatabaseError
{
public:
    explicit ETestChanged(const QStringList &files);
    QStringList files;
};

// Writes the tables of a test that need it (changed, or their file gone; with `whole` both) as
// one unit: the new files are all made first, then they replace the old ones, so a test never
// ends with a new header beside old questions, also across a crash. The check for a change on
// disk and the write hold the folder alone: a file another program wrote since it was read
// (and not accepted with acceptDiskVersion) is ETestChanged. On failure no file is replaced and
// both tables keep their changes. EDatabaseError with the reason.
void writeBack(TClientDataSet &header, TClientDataSet &questions, bool whole = false);

// The files on disk now, as the teacher is asked about them (noteDiskVersion), become the ones
// the tables go over when the teacher keeps this window's test (acceptDiskVersion); a change
// made after the question is still a change.
void noteDiskVersion(TClientDataSet &header, TClientDataSet &questions);
void acceptDiskVersion(TClientDataSet &header, TClientDataSet &questions);

// Both tables written into `folder` as one unit, under their usual names; from then on those
// files are the tables' own. EDatabaseError.
void saveTo(TClientDataSet &header, TClientDataSet &questions, const QString &folder);

// Both tables and `extra` files (name, bytes) written into `folder` as one unit, under their
// usual names; from then on those tables' files are there. EDatabaseError.
void saveTestTo(TClientDataSet &header,
                TClientDataSet &questions,
                const QString &folder,
                const QList<QPair<QString, QByteArray>> &extra);
// The test in `folder` numbered 1..N in the order the student is asked (as the editor's save
// numbers), written back as one unit, its folder held throughout.
// Returns the number of questions. EDatabaseError.
int renumberFolder(const QString &folder);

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
    QString extra; // `dop`: the picture's file name, or text of another program
};

// A question number as the student window reads it: the field's digits; none when empty.
std::optional<int> questionNumber(const QString &idText);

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
