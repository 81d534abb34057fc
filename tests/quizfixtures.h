#pragma once
// Small tests written through the program's own table layer: a header and a question table, and a
// working folder holding one.

#include "quiz/testfolder.h"
#include "quiz/testtables.h"
#include "tables/clientdataset.h"
#include "testsupport.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One question of a test table; flags are stored as given, texts in Windows-1251.
struct Question
{
    std::optional<int> id;
    QString text;
    QStringList answers; // four texts
    QStringList flags;   // four flags, "1" correct
    QString last = QStringLiteral("0");
    QString extra; // `dop`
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
            q.flags.append(a == correct ? QStringLiteral("1") : QStringLiteral("0"));
        }
        q.last = i == count ? QStringLiteral("1") : QStringLiteral("0");
        questions.append(q);
    }
    return questions;
}

inline void writeTest(const QString &dir,
                      const QString &topic,
                      const QString &questionCount,
                      const QList<Question> &questions)
{
    TestTables::writeHeader(dir + QLatin1Char('/') + TestFolder::HeaderFile, topic, questionCount);
    TClientDataSet table;
    TestTables::declareQuestionFields(table);
    table.CreateDataSet();
    for (const Question &q : questions) {
        TestTables::appendQuestion(table,
                                   {q.id ? QString::number(*q.id) : QString(),
                                    q.text,
                                    q.answers,
                                    q.flags,
                                    q.last,
                                    q.extra});
    }
    table.SaveToFile(dir + QLatin1Char('/') + TestFolder::QuestionFile);
}

// A test as a teacher hands it out: `questions` numbered questions, answer `correct` (0-based)
// right, the header counting them, and the marker of a folder already set up (none when null).
struct SampleTest
{
    QString topic = QStringLiteral("Проверка знаний");
    int questions = 3;
    int correct = 0;
    QByteArray marker = QByteArrayLiteral("1");

    void writeTo(const QString &folder) const
    {
        if (!marker.isNull()) {
            putFile(folder + QLatin1Char('/') + TestFolder::MarkerFile, marker);
        }
        writeTest(folder, topic, QString::number(questions), numberedQuestions(questions, correct));
    }
};

// A temporary working folder (WorkDir) holding a sample test, for a window to be built over.
class TestDir : public WorkDir
{
public:
    explicit TestDir(const SampleTest &test = {}) { test.writeTo(path()); }
};
