#include "results.h"

#include "tables/exception.h"
#include "tables/regularfile.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <array>
#include <map>

namespace Results {

namespace {

// An attempt file is a few kilobytes per hundred questions; anything far larger is not one.
constexpr qint64 MaxAttemptSize = 16 * 1024 * 1024;

QString quoted(const QString &field)
{
    if (!field.contains(QLatin1Char(';')) && !field.contains(QLatin1Char('"'))
        && !field.contains(QLatin1Char('\n')) && !field.contains(QLatin1Char('\r'))) {
        return field;
    }
    QString escaped = field;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

Folder read(const QString &testFolder)
{
    const QFileInfo test(testFolder);
    if (!test.isDir()) {
        throw EInOutError(
            QStringLiteral("Папка \"%1\" не найдена").arg(QDir::toNativeSeparators(testFolder)));
    }
    Folder folder;
    const QDir results(QDir(testFolder).filePath(Attempts::ResultsFolder));
    if (!results.exists()) {
        return folder;
    }
    if (!QFileInfo(results.path()).isReadable()) {
        throw EInOutError(QStringLiteral("Не удаётся прочитать папку \"%1\": нет прав доступа")
                              .arg(QDir::toNativeSeparators(results.path())));
    }
    // Hidden files are the safe write's temporaries of attempts being written right now.
    const QFileInfoList files = results.entryInfoList(QDir::Files | QDir::System, QDir::Name);
    for (const QFileInfo &file : files) {
        try {
            Attempts::Attempt attempt = Attempts::fromJson(
                RegularFile::read(file.filePath(), MaxAttemptSize));
            folder.entries.append({file.fileName(), std::move(attempt)});
        } catch (const Exception &error) {
            folder.skipped.append({file.fileName(), error.message()});
        }
    }
    std::stable_sort(folder.entries.begin(),
                     folder.entries.end(),
                     [](const Entry &a, const Entry &b) {
                         return a.attempt.finished < b.attempt.finished;
                     });
    return folder;
}

QList<QuestionStats> statistics(const QList<Attempts::Attempt> &attempts)
{
    struct Tally
    {
        QuestionStats stats;
        std::array<int, 5> wrong{};
        std::array<QString, 5> wrongText;
    };
    std::map<int, Tally> byNumber;
    for (const Attempts::Attempt &attempt : attempts) {
        for (const Attempts::Answer &answer : attempt.answers) {
            Tally &tally = byNumber[answer.number];
            tally.stats.number = answer.number;
            tally.stats.question = answer.question;
            ++tally.stats.asked;
            if (answer.correct) {
                ++tally.stats.right;
            } else if (!answer.chosen) {
                ++tally.stats.unanswered;
            } else {
                ++tally.wrong[std::size_t(*answer.chosen)];
                tally.wrongText[std::size_t(*answer.chosen)] = answer.chosenText;
            }
        }
    }
    QList<QuestionStats> rows;
    for (auto &[number, tally] : byNumber) {
        for (int choice = 1; choice <= 4; ++choice) {
            if (tally.wrong[std::size_t(choice)] > tally.stats.commonWrongCount) {
                tally.stats.commonWrong = choice;
                tally.stats.commonWrongCount = tally.wrong[std::size_t(choice)];
                tally.stats.commonWrongText = tally.wrongText[std::size_t(choice)];
            }
        }
        rows.append(tally.stats);
    }
    return rows;
}

QString shownDate(const QDateTime &time)
{
    return time.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

QString shownMinutes(double minutes)
{
    // Russian spreadsheets read a decimal comma.
    QLocale russian(QLocale::Russian);
    russian.setNumberOptions(QLocale::OmitGroupSeparator);
    return russian.toString(minutes, 'f', 1);
}

QByteArray csv(const QList<Attempts::Attempt> &attempts)
{
    QString text = QStringLiteral("Дата;Ученик;Класс;Верно;Вопросов;Оценка;Время (мин)\r\n");
    for (const Attempts::Attempt &attempt : attempts) {
        const QStringList fields{shownDate(attempt.finished),
                                 attempt.name,
                                 attempt.className,
                                 QString::number(attempt.correct),
                                 QString::number(attempt.total),
                                 QString::number(attempt.grade),
                                 shownMinutes(attempt.minutes())};
        QStringList row;
        for (const QString &field : fields) {
            row.append(quoted(field));
        }
        text += row.join(QLatin1Char(';')) + QStringLiteral("\r\n");
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

} // namespace Results
