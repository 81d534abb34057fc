/*
 * Defines the columns of a test's question table and works on the header and question tables as a
 * pair: opening, saving, comparing with the disk and creating. The functions that save the pair
 * collect both tables in one atomic batch, commit it, and mark the tables as saved only
 * afterwards, so a failed commit never leaves a table counted as saved. Single questions are read
 * and appended through the Question structure, with answers and flags matched by index.
 */
#include "testtables.h"

#include "tables/clientdataset.h"
#include "tables/exception.h"
#include "tables/textfile.h"

#include <QDir>
#include <QFileInfo>

#include <vector>

namespace TestTables {

namespace {

struct QuestionField
{
    const char *name;
    TFieldKind kind;
    int size;
};

// Both the list of names and the declared table are built from this array, in this order, so a
// column added here reaches both.
const QuestionField QuestionFields[] = {
    {"id", TFieldKind::Integer, 0},
    {"vopros", TFieldKind::Memo, 500},
    {"otw_on", TFieldKind::Memo, 500},
    {"otv_on_pr", TFieldKind::String, 10},
    {"otv_tw", TFieldKind::Memo, 500},
    {"otv_tw_pr", TFieldKind::String, 10},
    {"otv_fr", TFieldKind::Memo, 500},
    {"otv_fr_pr", TFieldKind::String, 10},
    {"otv_fo", TFieldKind::Memo, 500},
    {"otv_fo_pr", TFieldKind::Memo, 10},
    {"stop_v", TFieldKind::String, 10},
    {"dop", TFieldKind::String, 150},
};

} // namespace

const QStringList &questionFieldNames()
{
    // The lambda runs once, on the first call. The list is static, so the returned reference stays
    // valid for later use.
    static const QStringList names = [] {
        QStringList list;
        for (const QuestionField &field : QuestionFields) {
            list.append(QLatin1String(field.name));
        }
        return list;
    }();
    return names;
}

void declareQuestionFields(TClientDataSet &questions)
{
    for (const QuestionField &field : QuestionFields) {
        questions.addFieldDef(QLatin1String(field.name), field.kind, field.size);
    }
}

void open(TClientDataSet &header, TClientDataSet &questions)
{
    // Taken once; the separator is the platform's own, the names are fixed.
    openIn(QDir::currentPath(), header, questions);
}

void openIn(const QString &dir, TClientDataSet &header, TClientDataSet &questions)
{
    // Each table is closed before its file name changes and opened again after. The header is
    // opened and checked before the questions are touched, so if it fails the question table still
    // has its former file.
    header.setActive(false);
    header.setFileName(dir + QLatin1Char('/') + HeaderFile);
    header.setActive(true);
    // The windows bind controls to these two; a header without them can't serve a test.
    header.FieldByName(QStringLiteral("name_test"));
    header.FieldByName(QStringLiteral("id"));
    questions.setActive(false);
    questions.setFileName(dir + QLatin1Char('/') + QuestionFile);
    questions.setActive(true);
}

namespace {

// Gives a failed commit the database error type with the same message, so callers that save tables
// have one type to catch for it.
void commit(TextFile::AtomicBatch &batch)
{
    try {
        batch.commit();
    } catch (const EInOutError &e) {
        throw EDatabaseError(e.message());
    }
}

} // namespace

void writeBack(TClientDataSet &header, TClientDataSet &questions)
{
    TextFile::AtomicBatch batch;
    // Remembers which tables went into the batch. A table that needed no write is neither written
    // nor marked.
    std::vector<TClientDataSet *> written;
    for (TClientDataSet *table : {&header, &questions}) {
        if (table->needsWrite()) {
            table->writeInto(batch);
            written.push_back(table);
        }
    }
    // Must come before the marking: if it throws, the loop below is skipped and the tables keep
    // their unsaved state.
    commit(batch);
    for (TClientDataSet *table : written) {
        table->markSaved();
    }
}

// Both tables are written whether or not they have changes, since the target folder may hold
// neither. markSaved gets the new path, again after the commit.
void saveTo(TClientDataSet &header, TClientDataSet &questions, const QString &folder)
{
    const QString headerPath = QDir(folder).filePath(HeaderFile);
    const QString questionPath = QDir(folder).filePath(QuestionFile);
    TextFile::AtomicBatch batch;
    header.writeInto(batch, headerPath);
    questions.writeInto(batch, questionPath);
    commit(batch);
    header.markSaved(headerPath);
    questions.markSaved(questionPath);
}

void saveTestTo(TClientDataSet &header,
                TClientDataSet &questions,
                const QString &folder,
                const QList<QPair<QString, QByteArray>> &extra)
{
    const QString headerPath = QDir(folder).filePath(HeaderFile);
    const QString questionPath = QDir(folder).filePath(QuestionFile);
    TextFile::AtomicBatch batch;
    // Adding to the batch can fail as well as committing it, so file errors from this stage are
    // turned into the same type that commit() throws.
    try {
        header.writeInto(batch, headerPath);
        questions.writeInto(batch, questionPath);
        // The extra files join the same batch as the tables, so they are committed with them as
        // one unit. Their names are resolved against the target folder.
        for (const auto &[name, bytes] : extra) {
            batch.add(QDir(folder).filePath(name), bytes);
        }
    } catch (const EInOutError &e) {
        throw EDatabaseError(e.message());
    }
    commit(batch);
    header.markSaved(headerPath);
    questions.markSaved(questionPath);
}

// Gives bare file names, the header's first. An empty list means neither table's file has changed.
QStringList changedOnDisk(const TClientDataSet &header, const TClientDataSet &questions)
{
    QStringList changed;
    for (const TClientDataSet *table : {&header, &questions}) {
        if (table->changedOnDisk()) {
            changed.append(QFileInfo(table->FileName()).fileName());
        }
    }
    return changed;
}

void reopen(TClientDataSet &header, TClientDataSet &questions)
{
    for (TClientDataSet *table : {&header, &questions}) {
        // Edits not yet saved are dropped here on purpose; the tables are then read again from
        // their files.
        table->closeWithoutWriting();
        table->Open();
    }
}

// Wraps the text in single quotes and doubles those inside it, so a quote can't end the literal
// early: O'Neil becomes 'O''Neil'.
QString QuotedStr(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The number is quoted although the id column is an Integer: "12" gives id='12'.
QString questionFilter(const QString &number)
{
    return QStringLiteral("id=") + QuotedStr(number);
}

// One of the three names is enough, so a folder with nothing but the marker file counts as holding
// a test.
bool holdsTest(const QString &folder)
{
    const QDir dir(folder);
    for (const QString &name : {HeaderFile, QuestionFile, MarkerFile}) {
        // A dangling link still takes the name.
        const QFileInfo file(dir.filePath(name));
        // exists() follows a link and is false when its target is gone, so the link itself is
        // tested too.
        if (file.exists() || file.isSymLink()) {
            return true;
        }
    }
    return false;
}

Question questionAt(const TClientDataSet &questions, int recNo)
{
    Question q;
    q.id = questions.fieldTextAt(recNo, QStringLiteral("id"));
    q.text = questions.fieldTextAt(recNo, QStringLiteral("vopros"));
    for (int a = 0; a < 4; ++a) {
        q.answers.append(questions.fieldTextAt(recNo, QLatin1String(AnswerFields[a])));
        q.flags.append(questions.fieldTextAt(recNo, QLatin1String(FlagFields[a])));
    }
    q.last = questions.fieldTextAt(recNo, QStringLiteral("stop_v"));
    return q;
}

void appendQuestion(TClientDataSet &questions, const Question &question)
{
    const auto &answerFields = AnswerFields;
    const auto &flagFields = FlagFields;
    questions.Append();
    questions.setFieldText(QStringLiteral("id"), question.id);
    questions.setFieldText(QStringLiteral("vopros"), question.text);
    for (int a = 0; a < 4; ++a) {
        // value() gives an empty string past the end of the list, so a question with two answers
        // gets blank third and fourth fields instead of an out-of-range read.
        questions.setFieldText(QLatin1String(answerFields[a]), question.answers.value(a));
        questions.setFieldText(QLatin1String(flagFields[a]), question.flags.value(a));
    }
    questions.setFieldText(QStringLiteral("stop_v"), question.last);
    questions.Post();
}

namespace {

// A header table of one record, open, with no file yet.
void makeHeader(TClientDataSet &header, const QString &topic, const QString &questionCount)
{
    header.addFieldDef(QStringLiteral("name_test"), TFieldKind::String, 100);
    header.addFieldDef(QStringLiteral("id"), TFieldKind::Integer);
    header.CreateDataSet();
    header.Append();
    header.setFieldText(QStringLiteral("name_test"), topic);
    // In the header table "id" holds the number of questions, not an identifier.
    header.setFieldText(QStringLiteral("id"), questionCount);
    header.Post();
}

} // namespace

void writeHeader(const QString &path, const QString &topic, const QString &questionCount)
{
    TClientDataSet header;
    makeHeader(header, topic, questionCount);
    header.SaveToFile(path);
}

// Refuses a missing folder, or one where any of the three names is taken, before building or
// writing anything. A null questions pointer asks for a test without questions.
void createTest(const QString &folder, const QString &topic, TClientDataSet *questions)
{
    const QDir dir(folder);
    if (!dir.exists()) {
        throw EInOutError(
            QStringLiteral("Папка \"%1\" не найдена").arg(QDir::toNativeSeparators(folder)));
    }
    for (const QString &name : {HeaderFile, QuestionFile, MarkerFile}) {
        const QFileInfo file(dir.filePath(name));
        if (file.exists() || file.isSymLink()) {
            throw EInOutError(
                QStringLiteral("В папке \"%1\" уже есть тест (файл \"%2\"): новый тест "
                               "не создан, чтобы не затереть его")
                    .arg(QDir::toNativeSeparators(folder), name));
        }
    }
    TClientDataSet empty;
    if (!questions) {
        declareQuestionFields(empty);
        empty.CreateDataSet();
        // The pointer now refers to a local table, so the code below needn't tell the two cases
        // apart; the table lives until the function returns.
        questions = &empty;
    }
    TClientDataSet header;
    // The count comes from the table itself, so header and questions agree from the start; a new
    // empty test gets "0".
    makeHeader(header, topic, QString::number(questions->RecordCount()));
    // The three files as one unit: half a test would be refused next time and fail the student
    // program.
    TextFile::AtomicBatch batch;
    header.writeInto(batch, dir.filePath(HeaderFile));
    questions->writeInto(batch, dir.filePath(QuestionFile));
    batch.add(dir.filePath(MarkerFile), QByteArrayLiteral("1"));
    commit(batch);
}

} // namespace TestTables
