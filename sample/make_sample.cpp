// Writes a test's two tables from a plain text file: the topic on the first line, then blocks
// separated by blank lines, each a question and its four answers, the correct one marked with '*'.
// Lines starting with '#' are comments. Used to make the bundled sample:
//   make_sample sample/questions.txt sample

#include "data/testtables.h"
#include "platform/clientdataset.h"
#include "platform/exception.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace {

void make(const QString &source, const QString &dir)
{
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        throw Exception(QStringLiteral("Не удаётся прочитать \"%1\"").arg(source));
    }
    QStringList lines;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1Char('#'))) {
            lines.append(line.trimmed());
        }
    }
    const QString topic = lines.value(0);
    QList<QStringList> blocks;
    QStringList block;
    for (int i = 1; i <= lines.size(); ++i) {
        const QString line = lines.value(i);
        if (!line.isEmpty()) {
            block.append(line);
        } else if (!block.isEmpty()) {
            if (block.size() != 5) {
                throw Exception(QStringLiteral("Вопрос \"%1\": нужно ровно четыре ответа")
                                    .arg(block.first()));
            }
            blocks.append(block);
            block.clear();
        }
    }

    TClientDataSet questions;
    TestTables::declareQuestionFields(questions);
    questions.CreateDataSet();
    const char *const answerFields[] = {"otw_on", "otv_tw", "otv_fr", "otv_fo"};
    const char *const flagFields[] = {"otv_on_pr", "otv_tw_pr", "otv_fr_pr", "otv_fo_pr"};
    for (int q = 0; q < blocks.size(); ++q) {
        questions.Append();
        questions.setFieldText(QStringLiteral("id"), QString::number(q + 1));
        questions.setFieldText(QStringLiteral("vopros"), blocks[q][0]);
        for (int a = 0; a < 4; ++a) {
            QString answer = blocks[q][a + 1];
            const bool correct = answer.startsWith(QLatin1Char('*'));
            if (correct) {
                answer.remove(0, 1);
            }
            questions.setFieldText(QLatin1String(answerFields[a]), answer);
            questions.setFieldText(QLatin1String(flagFields[a]),
                                   correct ? QStringLiteral("1") : QStringLiteral("0"));
        }
        questions.setFieldText(QStringLiteral("stop_v"), q + 1 == blocks.size()
                                                             ? QStringLiteral("1")
                                                             : QStringLiteral("0"));
        questions.Post();
    }

    TClientDataSet header;
    header.addFieldDef(QStringLiteral("name_test"), TFieldKind::String, 100);
    header.addFieldDef(QStringLiteral("id"), TFieldKind::Integer);
    header.CreateDataSet();
    header.Append();
    header.setFieldText(QStringLiteral("name_test"), topic);
    header.setFieldText(QStringLiteral("id"), QString::number(blocks.size()));
    header.Post();

    header.SaveToFile(dir + QLatin1Char('/') + TestTables::HeaderFile);
    questions.SaveToFile(dir + QLatin1Char('/') + TestTables::QuestionFile);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: make_sample QUESTIONS.txt DIR\n", stderr);
        return 1;
    }
    try {
        make(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
