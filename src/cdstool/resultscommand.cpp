#include "resultscommand.h"

#include "quiz/results.h"
#include "tables/exception.h"
#include "tables/filesystemqt.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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

QByteArray lines(const QList<Attempts::Attempt> &attempts)
{
    QString text;
    for (const Attempts::Attempt &a : attempts) {
        // One arg() call: a name holding "%4" stays as typed.
        text += QStringLiteral("%1  %2  %3  %4 из %5  оценка %6  %7 мин\n")
                    .arg(Results::shownDate(a.finished),
                         a.name,
                         a.className,
                         QString::number(a.correct),
                         QString::number(a.total),
                         QString::number(a.grade),
                         Results::shownMinutes(a.minutes()));
    }
    return text.toUtf8();
}

QByteArray json(const QList<Attempts::Attempt> &attempts)
{
    QJsonArray array;
    for (const Attempts::Attempt &a : attempts) {
        array.append(QJsonDocument::fromJson(Attempts::toJson(a)).object());
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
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
    Results::Folder folder;
    try {
        folder = Results::read(QFile::decodeName(argv[i]));
    } catch (const Exception &e) {
        put(stderr, QStringLiteral("cdstool: %1\n").arg(e.message()).toUtf8());
        return Unreadable;
    }
    QList<Attempts::Attempt> attempts;
    for (const Results::Entry &entry : folder.entries) {
        attempts.append(entry.attempt);
    }
    const QByteArray out = form == Form::Csv    ? Results::csv(attempts)
                           : form == Form::Json ? json(attempts)
                                                : lines(attempts);
    if (!put(stdout, out)) {
        const int error = errno;
        put(stderr,
            QStringLiteral("cdstool: не удаётся вывести результат: %1\n")
                .arg(error ? FileSystem::reason(error) : QStringLiteral("ошибка вывода"))
                .toUtf8());
        return Unreadable;
    }
    for (const Results::Skipped &skipped : folder.skipped) {
        put(stderr,
            QStringLiteral("cdstool: пропущен файл «%1»: %2\n")
                .arg(skipped.file, skipped.reason)
                .toUtf8());
    }
    return folder.skipped.isEmpty() ? AllRead : SomeSkipped;
}
