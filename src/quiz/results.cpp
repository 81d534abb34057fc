/*
 * Gathers the saved attempts of one test folder and turns them into question statistics, CSV and
 * JSON. visit() settles unfinished attempts, then parses the result files one at a time and passes
 * each outcome to optional callbacks; read() is a visitor that collects them under a memory budget
 * and sorts them by finishing time. That order matters later, because statistics() keeps the
 * question text it meets last. The exports build their rows as text and encode once at the end.
 * Class and name keys share one folding routine, so spelling variants compare equal.
 */
#include "results.h"

#include "tables/exception.h"
#include "tables/regularfile.h"
#include "tables/safewrite.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <utility>

namespace Results {

namespace {

// A quote inside the field is doubled before the whole is wrapped, so a"b becomes "a""b"; a field
// without a separator, quote or line break is returned untouched.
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
        // On a hit the caller's string is replaced by the pooled one, so both share one buffer and
        // the caller's own copy can be freed. A text of 10 characters costs 2 * 10 + 64 = 84 bytes
        // the first time and 0 after that.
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

// Estimates what keeping this attempt adds to memory, and changes the attempt as it goes: its
// strings are swapped for pooled ones. The pool has to live across calls for repeated questions to
// be charged once.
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

// A spreadsheet runs a cell starting with one of these as a formula (CSV injection); the
// apostrophe makes it text and is not shown.
QString neutralised(const QString &field)
{
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    // The emptiness test comes first because front() needs at least one character. Only the first
    // character counts: "=1+1" becomes "'=1+1", while "1=1" is left alone.
    if (!field.isEmpty() && formulaStarts.contains(field.front())) {
        return QLatin1Char('\'') + field;
    }
    return field;
}

// Latin capitals drawn like Cyrillic ones, as a keyboard left on the wrong layout types them.
QChar cyrillicTwin(QChar c)
{
    switch (c.unicode()) {
    case 'A':
        return QChar(0x0410);
    case 'B':
        return QChar(0x0412);
    case 'C':
        return QChar(0x0421);
    case 'E':
        return QChar(0x0415);
    case 'H':
        return QChar(0x041D);
    case 'K':
        return QChar(0x041A);
    case 'M':
        return QChar(0x041C);
    case 'O':
        return QChar(0x041E);
    case 'P':
        return QChar(0x0420);
    case 'T':
        return QChar(0x0422);
    case 'X':
        return QChar(0x0425);
    case 'Y':
        return QChar(0x0423);
    default:
        return {};
    }
}

bool isLatinLetter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
           || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

// Upper case with Latin look-alikes made Cyrillic, unless the text holds a Latin letter with no
// Cyrillic twin ("10IT" stays Latin) or, for names, no Cyrillic at all ("Tom" stays Tom).
QString folded(const QString &text, bool needsCyrillic)
{
    QString upper = text.toUpper();
    // Done before any return below, so "Пётр" and "Петр" get the same key whichever way the
    // function ends.
    upper.replace(QChar(0x0401), QChar(0x0415)); // Ё
    bool cyrillic = false;
    for (QChar c : std::as_const(upper)) {
        if (isLatinLetter(c) && cyrillicTwin(c).isNull()) {
            return upper;
        }
        cyrillic = cyrillic || c.script() == QChar::Script_Cyrillic;
    }
    // "TOM" consists entirely of letters with twins, so the loop above lets it through; this test
    // is what keeps it Latin when a name is folded.
    if (needsCyrillic && !cyrillic) {
        return upper;
    }
    for (QChar &c : upper) {
        if (const QChar twin = cyrillicTwin(c); !twin.isNull()) {
            c = twin;
        }
    }
    return upper;
}

} // namespace

// A missing test folder is an error, but a missing results folder just means that there are no
// attempts yet. The callbacks are optional, and each is checked before it is called.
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
    // An unreadable folder would list as empty and look like a test nobody has taken, so it is
    // reported before the listing.
    if (!QFileInfo(results.path()).isReadable()) {
        throw EInOutError(QStringLiteral("Не удаётся прочитать папку \"%1\": нет прав доступа")
                              .arg(QDir::toNativeSeparators(results.path())));
    }
    // Runs before the listing below, which therefore sees the folder as settling leaves it.
    // Attempts handed over here reach the entry callback ahead of those read from the listed
    // files, so a visitor can't count on name order overall.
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
    // The safe write's temporaries are attempts being written right now (older versions' are
    // hidden).
    const QStringList files = results.entryList(QDir::Files | QDir::System, QDir::Name);
    // No name filter is applied, and QDir::System adds special entries such as sockets on Unix, so
    // foreign items also get as far as the read and can be reported by name.
    for (const QString &file : files) {
        if (SafeWrite::isTemporary(file)) {
            continue;
        }
        // The try block sits inside the loop so that one bad file costs only itself. It also
        // covers the entry callback: an Exception thrown there is reported as this file being
        // skipped.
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
        // Checked before the new entry is added, so the attempt that crosses the limit is still
        // kept. After that the total stops growing and each later entry is refused and listed by
        // file name, while the walk itself goes on.
        if (used > MaxFolderMemory) {
            folder.skipped.append(
                {entry.file,
                 QStringLiteral("не прочитан: прочитанные результаты уже занимают больше %1 МБ "
                                "памяти; перенесите старые результаты в другую папку")
                     .arg(MaxFolderMemory >> 20)});
            return;
        }
        // Must come before the move: held() reads the attempt and swaps its strings for shared
        // ones.
        used += held(entry.attempt, pool);
        folder.entries.append(std::move(entry));
    };
    visitor.skipped = [&](Skipped &&skipped) { folder.skipped.append(std::move(skipped)); };
    visitor.settled = [&](const QString &line) { folder.settled.append(line); };
    visit(testFolder, visitor);
    // Stable, so attempts finished at the same moment stay in the order visit() delivered them.
    std::stable_sort(folder.entries.begin(),
                     folder.entries.end(),
                     [](const Entry &a, const Entry &b) {
                         return a.attempt.finished < b.attempt.finished;
                     });
    return folder;
}

// Makes text fit on one line with control and invisible characters spelled out. Backslashes are
// doubled so that a typed \n, shown as \\n, can't be mistaken for a real line break, shown as \n.
// The limit applies to the source text: escapes can make the result longer than maxLength.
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
            // Two hex digits padded with zero: the character 7 comes out as \x07.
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

// Each answer raises asked and exactly one of right, unanswered or a wrong-choice counter. The map
// is keyed by question number, which gives the rows their order.
QList<QuestionStats> statistics(const QList<Attempts::Attempt> &attempts)
{
    struct Tally
    {
        QuestionStats stats;
        // Indexed directly by the choice number 1..4, hence five slots.
        std::array<int, 5> wrong{};
        std::array<QString, 5> wrongText;
    };
    std::map<int, Tally> byNumber;
    for (const Attempts::Attempt &attempt : attempts) {
        for (const Attempts::Answer &answer : attempt.answers) {
            Tally &tally = byNumber[answer.number];
            tally.stats.number = answer.number;
            // Overwritten on each attempt, so the last one in the list decides the wording; pass
            // attempts oldest first to get the latest text.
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
            // The strict comparison gives ties to the lower choice: with counts 2, 3, 3, 0 the
            // result is choice 2, chosen 3 times. With no wrong answers nothing exceeds the
            // initial 0 and commonWrong stays 0.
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
    // Without this option large values would carry a group separator; 1234.5 has to come out as
    // "1234,5".
    russian.setNumberOptions(QLocale::OmitGroupSeparator);
    return russian.toString(minutes, 'f', 1);
}

QString csvRow(const QStringList &fields)
{
    QStringList row;
    row.reserve(fields.size());
    for (const QString &field : fields) {
        // Neutralising has to come before quoting. Quoted first, a field such as =A;B would begin
        // with a quote mark and its "=" would go unnoticed.
        row.append(quoted(neutralised(field)));
    }
    return row.join(QLatin1Char(';')) + QStringLiteral("\r\n");
}

QByteArray csvBytes(const QString &text)
{
    // The mark belongs at the start of the file only, so callers join their rows first and convert
    // the whole text once.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QByteArray csv(const QList<Attempts::Attempt> &attempts)
{
    QString text = csvRow({QStringLiteral("Дата"),
                           QStringLiteral("Ученик"),
                           QStringLiteral("Класс"),
                           QStringLiteral("Верно"),
                           QStringLiteral("Вопросов"),
                           QStringLiteral("Оценка"),
                           QStringLiteral("Время (мин)")});
    for (const Attempts::Attempt &attempt : attempts) {
        text += csvRow({shownDate(attempt.finished),
                        attempt.name,
                        attempt.className,
                        QString::number(attempt.correct),
                        QString::number(attempt.total),
                        QString::number(attempt.grade),
                        shownMinutes(attempt.minutes())});
    }
    return csvBytes(text);
}

// Equal shares keep their incoming order, so they go by number only if the input does, as the rows
// of statistics() do. Cross-multiplying avoids division: 1 of 3 comes before 2 of 5 because 1 * 5
// < 2 * 3, and qint64 keeps the products from overflowing. Rows need asked above 0, since a row
// with 0 of 0 would compare equal to any other.
QList<QuestionStats> hardestFirst(QList<QuestionStats> stats)
{
    std::stable_sort(stats.begin(), stats.end(), [](const QuestionStats &a, const QuestionStats &b) {
        // Compared as fractions, so 1 of 3 and 2 of 6 are equal and go by number.
        return qint64(a.right) * b.asked < qint64(b.right) * a.asked;
    });
    return stats;
}

GradeCounts gradeCounts(const QList<Attempts::Attempt> &attempts)
{
    // The braces zero the counters; a plain local std::array would start with indeterminate
    // values.
    GradeCounts counts{};
    for (const Attempts::Attempt &attempt : attempts) {
        if (attempt.grade >= 2 && attempt.grade <= 5) {
            ++counts[std::size_t(attempt.grade - 2)];
        }
    }
    return counts;
}

QByteArray statisticsCsv(const QList<QuestionStats> &stats)
{
    QString text = csvRow({QStringLiteral("№"),
                           QStringLiteral("Вопрос"),
                           QStringLiteral("Задан"),
                           QStringLiteral("Верно"),
                           QStringLiteral("Доля верных (%)"),
                           QStringLiteral("Без ответа"),
                           QStringLiteral("Частый неверный ответ"),
                           QStringLiteral("Его текст"),
                           QStringLiteral("Выбран раз")});
    for (const QuestionStats &q : stats) {
        text += csvRow({QString::number(q.number),
                        q.question,
                        QString::number(q.asked),
                        QString::number(q.right),
                        QString::number(qRound(q.rightShare() * 100)),
                        QString::number(q.unanswered),
                        q.commonWrong ? QString::number(q.commonWrong) : QString(),
                        q.commonWrongText,
                        QString::number(q.commonWrongCount)});
    }
    return csvBytes(text);
}

QByteArray statisticsJson(const QList<QuestionStats> &stats)
{
    QJsonArray array;
    for (const QuestionStats &q : stats) {
        QJsonObject row;
        row.insert(QStringLiteral("number"), q.number);
        row.insert(QStringLiteral("question"), q.question);
        row.insert(QStringLiteral("asked"), q.asked);
        row.insert(QStringLiteral("right"), q.right);
        row.insert(QStringLiteral("right_share"), q.rightShare());
        row.insert(QStringLiteral("unanswered"), q.unanswered);
        row.insert(QStringLiteral("common_wrong"),
                   q.commonWrong ? QJsonValue(q.commonWrong) : QJsonValue(QJsonValue::Null));
        row.insert(QStringLiteral("common_wrong_text"), q.commonWrongText);
        row.insert(QStringLiteral("common_wrong_count"), q.commonWrongCount);
        array.append(row);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

// Removes whitespace everywhere, not just at the ends, so "7 а" and "7а" match. Cyrillic is not
// required, because a class typed as "7A" may hold a single Latin letter and still has to fold.
QString classKey(const QString &className)
{
    QString compact;
    compact.reserve(className.size());
    for (QChar c : className) {
        if (!c.isSpace()) {
            compact.append(c);
        }
    }
    return folded(compact, false);
}

// The shown form is the key itself, which lets knownClasses() remove duplicates by comparing shown
// spellings.
QString shownClass(const QString &className)
{
    return classKey(className);
}

// Unlike a class, a name keeps one space between its words: " Иванов   Пётр " becomes "ИВАНОВ
// ПЕТР".
QString nameKey(const QString &name)
{
    return folded(name.simplified(), true);
}

QStringList knownClasses(const QString &testFolder, int newest)
{
    const QDir results(QDir(testFolder).filePath(Attempts::ResultsFolder));
    // The names start with the date and time, so the last ones by name are the newest.
    QFileInfoList files = results.entryInfoList({QStringLiteral("*.json")},
                                                QDir::Files,
                                                QDir::Name | QDir::Reversed);
    // Removes duplicates and sorts by character code, not by number, so "10А" comes before "7А".
    std::set<QString> classes;
    // The limit counts files tried, so one that can't be parsed still uses up a place.
    for (qsizetype i = 0; i < files.size() && i < newest; ++i) {
        try {
            const QString shown = shownClass(
                Attempts::fromJson(RegularFile::read(files[i].filePath(), Attempts::MaxFileSize))
                    .className);
            if (!shown.isEmpty()) {
                classes.insert(cut(shown, Attempts::MaxNameLength));
            }
        } catch (const Exception &) {
            // Not an attempt: it offers no class.
        }
    }
    return QStringList(classes.begin(), classes.end());
}

QString cut(const QString &text, qsizetype length)
{
    if (text.size() <= length) {
        return text;
    }
    // One place is reserved for the ellipsis: cutting "abcdefg" to 5 keeps "abcd" and adds the
    // mark. A length of 0 or less still yields the mark alone for a non-empty text.
    qsizetype keep = std::max<qsizetype>(length - 1, 0);
    // Lengths count UTF-16 units, so the cut could fall inside a surrogate pair. Dropping the
    // leading half avoids a broken character and makes the result one unit shorter.
    if (keep > 0 && text[keep - 1].isHighSurrogate()) {
        --keep;
    }
    return text.left(keep) + QChar(0x2026);
}

} // namespace Results
