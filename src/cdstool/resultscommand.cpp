#include "resultscommand.h"

#include "quiz/results.h"
#include "tables/exception.h"
#include "tables/filesystemqt.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int AllRead = 0;
constexpr int SomeSkipped = 1;
constexpr int Unreadable = 2;

enum class Form { Lines, Csv, Json };

// A full disk or a closed pipe behind the output is an error, not a silent success.
bool put(FILE *stream, const QByteArray &bytes)
{
    errno = 0;
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size())
           && std::fflush(stream) == 0 && !std::ferror(stream);
}

// One line per attempt whatever a student typed: no control character reaches the terminal.
QByteArray lines(const QList<Attempts::Attempt> &attempts)
{
    QString text;
    for (const Attempts::Attempt &a : attempts) {
        // One arg() call: a name holding "%4" stays as typed.
        text += QStringLiteral("%1  %2  %3  %4 из %5  оценка %6  %7 мин\n")
                    .arg(Results::shownDate(a.finished),
                         Results::printable(a.name, Attempts::MaxNameLength),
                         Results::printable(a.className, Attempts::MaxNameLength),
                         QString::number(a.correct),
                         QString::number(a.total),
                         QString::number(a.grade),
                         Results::shownMinutes(a.minutes()));
    }
    return text.toUtf8();
}

} // namespace

int resultsCommand(int argc, char **argv)
{
    Form form = Form::Lines;
    int i = 2;
    if (i < argc && std::strcmp(argv[i], "--csv") == 0) {
        form = Form::Csv;
        ++i;
    } else if (i < argc && std::strcmp(argv[i], "--json") == 0) {
        form = Form::Json;
        ++i;
    }
    if (i + 1 != argc) {
        put(stderr,
            QStringLiteral("Использование: cdstool results [--csv|--json] ПАПКА\n").toUtf8());
        return Unreadable;
    }
    // Each attempt passed on as it is read: only what the chosen form needs is kept (the lines
    // and the CSV sort by finishing time; JSON goes out in the files' order, which is that too).
    QList<Attempts::Attempt> attempts;
    QList<Results::Skipped> skipped;
    bool written = true;
    int outError = 0;
    bool first = true;
    Results::Visitor visitor;
    visitor.entry = [&](Results::Entry &&entry) {
        if (form == Form::Json) {
            if (written) {
                QByteArray piece = first ? QByteArray("[\n") : QByteArray(",\n");
                piece += Attempts::toJson(entry.attempt).trimmed();
                written = put(stdout, piece);
                outError = written ? 0 : errno;
            }
            first = false;
            return;
        }
        entry.attempt.answers.clear();
        attempts.append(std::move(entry.attempt));
    };
    visitor.skipped = [&](Results::Skipped &&s) { skipped.append(std::move(s)); };
    visitor.settled = [&](const QString &line) {
        put(stderr, QStringLiteral("cdstool: %1\n").arg(Results::printable(line, 1000)).toUtf8());
    };
    try {
        Results::visit(QFile::decodeName(argv[i]), visitor);
    } catch (const Exception &e) {
        put(stderr, QStringLiteral("cdstool: %1\n").arg(e.message()).toUtf8());
        return Unreadable;
    }
    if (form == Form::Json) {
        if (written) {
            written = put(stdout, first ? QByteArray("[]\n") : QByteArray("\n]\n"));
            outError = written ? 0 : errno;
        }
    } else {
        std::stable_sort(attempts.begin(),
                         attempts.end(),
                         [](const Attempts::Attempt &a, const Attempts::Attempt &b) {
                             return a.finished < b.finished;
                         });
        written = put(stdout, form == Form::Csv ? Results::csv(attempts) : lines(attempts));
        outError = written ? 0 : errno;
    }
    if (!written) {
        put(stderr,
            QStringLiteral("cdstool: не удаётся вывести результат: %1\n")
                .arg(outError ? FileSystem::reason(outError) : QStringLiteral("ошибка вывода"))
                .toUtf8());
        return Unreadable;
    }
    for (const Results::Skipped &s : std::as_const(skipped)) {
        put(stderr,
            QStringLiteral("cdstool: пропущен файл «%1»: %2\n")
                .arg(Results::printable(s.file, 255), Results::printable(s.reason, 1000))
                .toUtf8());
    }
    return skipped.isEmpty() ? AllRead : SomeSkipped;
}
