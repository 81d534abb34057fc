/*
 * Turns the import, export and renumber arguments into calls on the exchange and test-folder code,
 * and the notes that come back into lines on stderr. Import and export check the argument count,
 * then the format name, and do their work in a try block where an Exception becomes one message
 * and code 2. Import reports what was left out before it writes the folder, so those notes are
 * seen even if the write then fails.
 */
#include "importexport.h"

#include "quiz/charactersupport.h"
#include "quiz/exchange.h"
#include "quiz/testfolder.h"
#include "quiz/testtables.h"
#include "tables/exception.h"
#include "tables/safewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

namespace {

constexpr int Skipped = 1;
constexpr int Failed = 2;

void say(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

int usage()
{
    say(QStringLiteral("Использование:\n"
                       "  cdstool import ФОРМАТ ФАЙЛ ПАПКА [--topic ТЕМА]\n"
                       "  cdstool export ФОРМАТ ПАПКА ФАЙЛ\n"
                       "ФОРМАТ: text, gift, aiken или moodlexml"));
    return Failed;
}

int failed(const QString &message)
{
    say(QStringLiteral("cdstool: ") + message);
    return Failed;
}

// An unknown name is reported here and comes back as an empty optional; the callers then add the
// usage text and stop.
std::optional<Exchange::Format> formatArgument(const char *name)
{
    const auto format = Exchange::formatNamed(QString::fromLocal8Bit(name));
    if (!format) {
        say(QStringLiteral("cdstool: неизвестный формат «%1»").arg(QString::fromLocal8Bit(name)));
    }
    return format;
}

void report(const QString &label, const QList<Exchange::Note> &notes)
{
    for (const Exchange::Note &note : notes) {
        // One arg() call with three values replaces in a single pass, so a "%3" inside a note's
        // place stays as typed.
        say(QStringLiteral("%1: %2: %3").arg(label, note.where, note.reason));
    }
}

} // namespace

int importCommand(int argc, char **argv)
{
    // argc is compared before argv[5] is read. With "--topic" but no value argc is 6, which
    // matches neither form and gives the usage text.
    if (argc != 5 && !(argc == 7 && std::strcmp(argv[5], "--topic") == 0)) {
        return usage();
    }
    const auto format = formatArgument(argv[2]);
    if (!format) {
        return usage();
    }
    const QString file = QFile::decodeName(argv[3]);
    const QString folder = QFile::decodeName(argv[4]);
    try {
        const Exchange::Bank bank = Exchange::importFile(*format, file);
        QString topic = argc == 7 ? QString::fromLocal8Bit(argv[6]) : bank.topic;
        // A blank topic falls back to the file name, and that includes a blank --topic, which
        // doesn't go back to the topic found in the file. completeBaseName drops just the last
        // suffix: "algebra.v2.txt" gives "algebra.v2".
        if (topic.trimmed().isEmpty()) {
            topic = QFileInfo(file).completeBaseName();
        }
        report(QStringLiteral("пропущено"), bank.skipped);
        report(QStringLiteral("не перенесено"), bank.lost);
        report(QStringLiteral("предупреждение"), bank.warnings);
        Exchange::writeNewTest(folder, topic.trimmed(), bank.items);
        const QList<Exchange::Note> symbols = Exchange::beyondCodePage(bank.items);
        report(QStringLiteral("примечание"), symbols);
        QStringList texts{topic};
        for (const Exchange::Item &item : bank.items) {
            texts << item.text << item.answers;
        }
        const QStringList beyond = CharacterSupport::beyondCodePage(texts);
        if (!beyond.isEmpty()) {
            say(CharacterSupport::olderProgramNotice(beyond));
        }
        say(QStringLiteral("Тест «%1»: вопросов %2, пропущено %3")
                .arg(topic.trimmed())
                .arg(bank.items.size())
                .arg(bank.skipped.size()));
        // Skipped questions and lost details turn the code to 1. Warnings and the symbol notes are
        // for reading and leave it at 0.
        return bank.skipped.isEmpty() && bank.lost.isEmpty() ? 0 : Skipped;
    } catch (const Exception &e) {
        return failed(e.message());
    }
}

int exportCommand(int argc, char **argv)
{
    if (argc != 5) {
        return usage();
    }
    const auto format = formatArgument(argv[2]);
    if (!format) {
        return usage();
    }
    try {
        const Exchange::Exported out = Exchange::exportFolder(QFile::decodeName(argv[3]), *format);
        // The file is written even when some questions were skipped. If the write throws, the
        // error is shown without the list of skips.
        SafeWrite::writeAtomically(QFile::decodeName(argv[4]), out.bytes);
        report(QStringLiteral("не выгружено"), out.skipped);
        return out.skipped.isEmpty() ? 0 : Skipped;
    } catch (const Exception &e) {
        return failed(e.message());
    }
}

int renumberCommand(int argc, char **argv)
{
    if (argc != 3) {
        say(QStringLiteral("Использование: cdstool renumber ПАПКА"));
        return Failed;
    }
    const QString folder = QFile::decodeName(argv[2]);
    try {
        const int count = TestFolder(folder).renumber();
        say(QStringLiteral("Вопросы перенумерованы: %1").arg(count));
        return 0;
    } catch (const Exception &e) {
        return failed(e.message());
    }
}
