/*
 * Maps a test's tables onto a generic dataset and plain records. One field table drives both the
 * name list and the declarations, so the question schema is kept in a single place. Questions are
 * read by record number without moving the dataset's cursor, and are written by appending and
 * posting one record at a time. A header is built in memory with no file name and reaches the disk
 * when it is saved to a path.
 */
#include "testtables.h"

#include "tables/clientdataset.h"

namespace TestTables {

namespace {

struct QuestionField
{
    const char *name;
    TFieldKind kind;
    int size;
};

// The row order is the order of both the declared fields and the name list. The fourth flag,
// otv_fo_pr, is a memo where the other three flags are strings, and it is not among the fields
// given wide text below.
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
    static const QStringList names = [] {
        QStringList list;
        for (const QuestionField &field : QuestionFields) {
            list.append(QLatin1String(field.name));
        }
        return list;
    }();
    return names;
}

// Has to run while the table is closed: addFieldDef raises an error on an open one.
void declareQuestionFields(TClientDataSet &questions)
{
    for (const QuestionField &field : QuestionFields) {
        questions.addFieldDef(QLatin1String(field.name), field.kind, field.size);
    }
    // The texts take every character a teacher types: a test whose texts fit the code page
    // keeps 8-bit memos the older program reads as it always did, and a memo holding a character
    // beyond it is a 16-bit text memo, which the question table's opening rule accepts. The
    // string fields stay 8-bit, as that rule demands.
    for (const char *name : {"vopros", "otw_on", "otv_tw", "otv_fr", "otv_fo"}) {
        questions.allowWideText(QLatin1String(name));
    }
}

QString QuotedStr(const QString &text)
{
    QString quoted = text;
    // Doubling comes before the wrapping, so the outer quotes stay single: it's becomes 'it''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString questionFilter(const QString &number)
{
    return IdField + QLatin1Char('=') + QuotedStr(number);
}

// Empty text, text that is no number and a value beyond int all give none, which keeps 0 distinct
// from "no number".
std::optional<int> questionNumber(const QString &idText)
{
    bool ok = false;
    const int value = idText.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// A record number outside the table gives empty texts, not an error, and both lists still get four
// entries.
Question questionAt(const TClientDataSet &questions, int recNo)
{
    Question q;
    q.id = questions.fieldTextAt(recNo, IdField);
    q.text = questions.fieldTextAt(recNo, TextField);
    for (int a = 0; a < 4; ++a) {
        q.answers.append(questions.fieldTextAt(recNo, QLatin1String(AnswerFields[a])));
        q.flags.append(questions.fieldTextAt(recNo, QLatin1String(FlagFields[a])));
    }
    q.last = questions.fieldTextAt(recNo, LastField);
    q.extra = questions.fieldTextAt(recNo, ExtraField);
    return q;
}

void appendQuestion(TClientDataSet &questions, const Question &question)
{
    const auto &answerFields = AnswerFields;
    const auto &flagFields = FlagFields;
    questions.Append();
    questions.setFieldText(IdField, question.id);
    questions.setFieldText(TextField, question.text);
    // value(a) gives an empty string past the end of a list, so a question with fewer than four
    // answers or flags can be stored.
    for (int a = 0; a < 4; ++a) {
        questions.setFieldText(QLatin1String(answerFields[a]), question.answers.value(a));
        questions.setFieldText(QLatin1String(flagFields[a]), question.flags.value(a));
    }
    questions.setFieldText(LastField, question.last);
    if (!question.extra.isEmpty()) {
        questions.setFieldText(ExtraField, question.extra);
    }
    questions.Post();
}

void makeHeader(TClientDataSet &header, const QString &topic, const QString &questionCount)
{
    // Fields are declared before CreateDataSet, which refuses a table without them.
    header.addFieldDef(TopicField, TFieldKind::String, TopicLength);
    header.addFieldDef(CountField, TFieldKind::Integer);
    header.allowWideText(TopicField);
    header.CreateDataSet();
    header.Append();
    header.setFieldText(TopicField, topic);
    header.setFieldText(CountField, questionCount);
    header.Post();
}

void writeHeader(const QString &path, const QString &topic, const QString &questionCount)
{
    TClientDataSet header;
    makeHeader(header, topic, questionCount);
    header.SaveToFile(path);
}

} // namespace TestTables
