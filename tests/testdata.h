/*
 * Builds a list of questions in memory and writes it, with a one-record header, as two table files
 * in a given folder. A test takes the list from numberedQuestions, may alter single entries, and
 * hands it to writeTest, which turns each Question into one record. The question count in the
 * header comes from the caller as text and is not compared with the list, so the two can differ.
 */
#pragma once
// Small tests written through the program's own table layer: a header and a question table.

#include "data/testtables.h"
#include "platform/clientdataset.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One question of a test table; flags are stored as given, texts in Windows-1251.
struct Question
{
    // With no value here writeTest stores an empty text in the id field instead of a number.
    std::optional<int> id;
    QString text;
    QStringList answers;          // four texts
    QStringList flags;            // four flags, "1" correct
    QString last = QStringLiteral("0");
};

// `count` questions numbered 1..count, answer `correct` (0-based) flagged, the last one flagged
// last.
inline QList<Question> numberedQuestions(int count, int correct = 0)
{
    QList<Question> questions;
    for (int i = 1; i <= count; ++i) {
        Question q;
        q.id = i;
        q.text = QStringLiteral("Вопрос номер %1?").arg(i);
        for (int a = 0; a < 4; ++a) {
            q.answers.append(QStringLiteral("Ответ %1 на вопрос %2").arg(a + 1).arg(i));
            // With correct = 2 the flags become 0, 0, 1, 0; a value outside 0..3 leaves all four
            // at 0.
            q.flags.append(a == correct ? QStringLiteral("1") : QStringLiteral("0"));
        }
        q.last = i == count ? QStringLiteral("1") : QStringLiteral("0");
        questions.append(q);
    }
    return questions;
}

inline void writeTest(const QString &dir, const QString &topic, const QString &questionCount,
               const QList<Question> &questions)
{
    TClientDataSet header;
    header.addFieldDef(QStringLiteral("name_test"), TFieldKind::String, 100);
    header.addFieldDef(QStringLiteral("id"), TFieldKind::Integer);
    header.CreateDataSet();
    header.Append();
    header.setFieldText(QStringLiteral("name_test"), topic);
    header.setFieldText(QStringLiteral("id"), questionCount);
    header.Post();
    header.SaveToFile(dir + QLatin1Char('/') + TestTables::HeaderFile);

    TClientDataSet table;
    TestTables::declareQuestionFields(table);
    table.CreateDataSet();
    static const char *const answerFields[] = {"otw_on", "otv_tw", "otv_fr", "otv_fo"};
    static const char *const flagFields[] = {"otv_on_pr", "otv_tw_pr", "otv_fr_pr", "otv_fo_pr"};
    for (const Question &q : questions) {
        table.Append();
        table.setFieldText(QStringLiteral("id"), q.id ? QString::number(*q.id) : QString());
        table.setFieldText(QStringLiteral("vopros"), q.text);
        for (int a = 0; a < 4; ++a) {
            // value(a) gives an empty string past the end of the list, so a question with fewer
            // than four answers or flags still makes a record.
            table.setFieldText(QLatin1String(answerFields[a]), q.answers.value(a));
            table.setFieldText(QLatin1String(flagFields[a]), q.flags.value(a));
        }
        table.setFieldText(QStringLiteral("stop_v"), q.last);
        table.Post();
    }
    table.SaveToFile(dir + QLatin1Char('/') + TestTables::QuestionFile);
}
