#include "results.h"

#include "tables/exception.h"
#include "tables/regularfile.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <array>
#include <map>

namespace Results {

namespace {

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

// Equal texts held once: a class's attempts repeat the same questions and answers.
class Pool
{
public:
    // The bytes a text newly takes.
    qint64 share(QString &text)
    {
        const auto found = m_texts.constFind(text);
        if (found != m_texts.cend()) {
            text = *found;
            return 0;
        }
        m_texts.insert(text);
        return 2 * qint64(text.size()) + 64;
    }

private:
    QSet<QString> m_texts;
};

qint64 held(Attempts::Attempt &attempt, Pool &pool)
{
    qint64 bytes = qint64(sizeof(Entry)) + 256
                   + qint64(attempt.answers.size()) * qint64(sizeof(Attempts::Answer));
    for (QString *text : {&attempt.name, &attempt.className, &attempt.topic, &attempt.computer}) {
        bytes += pool.share(*text);
    }
    for (Attempts::Answer &answer : attempt.answers) {
        bytes += pool.share(answer.question) + pool.share(answer.chosenText);
    }
    return bytes;
}

} // namespace

void visit(const QString &testFolder, const Visitor &visitor)
{
    const QFileInfo test(testFolder);
    if (!test.isDir()) {
        throw EInOutError(
            QStringLiteral("Папка \"%1\" не найдена").arg(QDir::toNativeSeparators(testFolder)));
    }
    const QDir results(QDir(testFolder).filePath(Attempts::ResultsFolder));
    if (!results.exists()) {
        return;
    }
    if (!QFileInfo(results.path()).isReadable()) {
        throw EInOutError(QStringLiteral("Не удаётся прочитать папку \"%1\": нет прав доступа")
                              .arg(QDir::toNativeSeparators(results.path())));
    }
    const QStringList settled
        = Attempts::settleUnfinished(results.path(),
                                     [&](const QString &file, Attempts::Attempt &&a) {
                                         if (visitor.entry) {
                                             visitor.entry({file, std::move(a)});
                                         }
                                     });
    if (visitor.settled) {
        for (const QString &line : settled) {
            visitor.settled(line);
        }
    }
    // Hidden files are the safe write's temporaries of attempts being written right now.
    const QStringList files = results.entryList(QDir::Files | QDir::System, QDir::Name);
    for (const QString &file : files) {
        try {
            Attempts::Attempt attempt = Attempts::fromJson(
                RegularFile::read(results.filePath(file), Attempts::MaxFileSize));
            if (visitor.entry) {
                visitor.entry({file, std::move(attempt)});
            }
        } catch (const Exception &error) {
            if (visitor.skipped) {
                visitor.skipped({file, error.message()});
            }
        }
    }
}

Folder read(const QString &testFolder)
{
    Folder folder;
    Pool pool;
    qint64 used = 0;
    Visitor visitor;
    visitor.entry = [&](Entry &&entry) {
        if (used > MaxFolderMemory) {
            folder.skipped.append(
                {entry.file,
                 QStringLiteral("не прочитан: прочитанные результаты уже занимают больше %1 МБ "
                                "памяти; перенесите старые результаты в другую папку")
                     .arg(MaxFolderMemory >> 20)});
            return;
        }
        used += held(entry.attempt, pool);
        folder.entries.append(std::move(entry));
    };
    visitor.skipped = [&](Skipped &&skipped) { folder.skipped.append(std::move(skipped)); };
    visitor.settled = [&](const QString &line) { folder.settled.append(line); };
    visit(testFolder, visitor);
    std::stable_sort(folder.entries.begin(),
                     folder.entries.end(),
                     [](const Entry &a, const Entry &b) {
                         return a.attempt.finished < b.attempt.finished;
                     });
    return folder;
}

QString printable(const QString &text, int maxLength)
{
    QString out;
    const QString cut = text.size() > maxLength ? text.left(maxLength) : text;
    out.reserve(cut.size());
    for (const QChar c : cut) {
        const char16_t u = c.unicode();
        if (u == u'\\') {
            out += QStringLiteral("\\\\");
        } else if (u == u'\n') {
            out += QStringLiteral("\\n");
        } else if (u == u'\r') {
            out += QStringLiteral("\\r");
        } else if (u == u'\t') {
            out += QStringLiteral("\\t");
        } else if (u < 0x20 || (u >= 0x7F && u < 0xA0)) {
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        } else if (c.category() == QChar::Other_Format || u == 0x2028 || u == 0x2029) {
            // Direction overrides and other invisible marks could make a line read otherwise.
            out += QStringLiteral("\\u{%1}").arg(int(u), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    if (cut.size() < text.size()) {
        out += QChar(0x2026);
    }
    return out;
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
