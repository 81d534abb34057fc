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

// Parses the whole source before building any table, so an unreadable file or a block of the wrong
// size throws while neither output file has been touched.
void make(const QString &source, const QString &dir)
{
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        throw Exception(QStringLiteral("Не удаётся прочитать \"%1\"").arg(source));
    }
    QStringList lines;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // The test sees the line before trimming, so an indented '#' is kept as text. A comment is
        // dropped outright rather than left blank, so one inside a block does not split it.
        if (!line.startsWith(QLatin1Char('#'))) {
            lines.append(line.trimmed());
        }
    }
    const QString topic = lines.value(0);
    QList<QStringList> blocks;
    QStringList block;
    // Runs one past the last line on purpose: value() gives an empty string there, which closes a
    // final block that has no blank line after it.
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
    for (int q = 0; q < blocks.size(); ++q) {
        // Numbers start at 1, and the last field is "1" for the final question alone: with 3
        // blocks, q = 2 gives number "3" and 3 == 3.
        TestTables::Question question{QString::number(q + 1), blocks[q][0], {}, {},
                                      q + 1 == blocks.size() ? QStringLiteral("1")
                                                             : QStringLiteral("0")};
        for (int a = 1; a <= 4; ++a) {
            QString answer = blocks[q][a];
            // The mark moves from the text to the flag: "*Paris" is stored as answer "Paris" with
            // flag "1", an unmarked answer as it stands with "0".
            const bool correct = answer.startsWith(QLatin1Char('*'));
            question.answers.append(correct ? answer.mid(1) : answer);
            question.flags.append(correct ? QStringLiteral("1") : QStringLiteral("0"));
        }
        TestTables::appendQuestion(questions, question);
    }

    TestTables::writeHeader(dir + QLatin1Char('/') + TestTables::HeaderFile, topic,
                            QString::number(blocks.size()));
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
