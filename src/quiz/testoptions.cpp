/*
 * Turns a test's hand-written options file into an Options value and back. load reads the file and
 * hands its bytes to parse, which decodes them, walks the lines and stores values through the
 * pointers in the table built by keysOf. Problems are collected line by line instead of stopping
 * at the first, and a single one puts all options back to their defaults. serialize writes the
 * groups and names that keysOf lists, so a key added to one must be added to the other.
 */
#include "testoptions.h"

#include "tables/exception.h"
#include "tables/regularfile.h"
#include "tables/safewrite.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

#include <optional>

namespace TestOptions {

namespace {

// A hand-written options file is small; anything larger is not one.
constexpr qint64 MaxSize = 64 * 1024;

// What people type for yes and no, in any letter case.
std::optional<bool> boolean(const QString &value)
{
    // Lowering the case first lets "TRUE" and "Да" match the lower-case words below.
    const QString v = value.toLower();
    for (const char *yes : {"true", "yes", "on", "1"}) {
        if (v == QLatin1String(yes)) {
            return true;
        }
    }
    for (const char *no : {"false", "no", "off", "0"}) {
        if (v == QLatin1String(no)) {
            return false;
        }
    }
    if (v == QStringLiteral("да")) {
        return true;
    }
    if (v == QStringLiteral("нет")) {
        return false;
    }
    // Neither yes nor no: kept apart from false so that parse can report a mistyped value.
    return std::nullopt;
}

// Digits only, within [lowest, highest].
std::optional<int> whole(const QString &value, int lowest, int highest)
{
    // Six digits at most always fit an int, so toInt below can't overflow. Leading zeros count
    // towards the length: "000100" is 100, while "0000100" is rejected.
    if (value.isEmpty() || value.size() > 6) {
        return std::nullopt;
    }
    // Compared with '0' to '9' directly, so signs, inner spaces and digits of other scripts are
    // refused; "-5" and "+5" both fail here.
    for (const QChar c : value) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    const int number = value.toInt();
    if (number < lowest || number > highest) {
        return std::nullopt;
    }
    return number;
}

// One row of the key table. Exactly one of `flag` and `number` is set, and parse tells the two
// kinds apart by testing `flag`; the limits matter for numbers only.
struct Key
{
    const char *group;
    const char *name;
    bool *flag;  // a yes/no key, or
    int *number; // a whole number in [lowest, highest]
    int lowest;
    int highest;
};

// The rows point into `o`, so they may be used only while that object lives. The same name can
// stand in two groups, as "shuffle" does, which is why a row is identified by both.
QList<Key> keysOf(Options &o)
{
    return {
        {"grades", "five", nullptr, &o.grades.five, 0, 100},
        {"grades", "four", nullptr, &o.grades.four, 0, 100},
        {"grades", "three", nullptr, &o.grades.three, 0, 100},
        {"questions", "shuffle", &o.shuffleQuestions, nullptr, 0, 0},
        {"questions", "draw", nullptr, &o.draw, 0, MaxDraw},
        {"questions", "counter", &o.counter, nullptr, 0, 0},
        {"answers", "shuffle", &o.shuffleAnswers, nullptr, 0, 0},
        {"time", "minutes", nullptr, &o.minutes, 0, MaxMinutes},
        {"results", "journal", &o.journal, nullptr, 0, 0},
        {"results", "retake", &o.retake, nullptr, 0, 0},
        {"results", "review", &o.review, nullptr, 0, 0},
    };
}

// Chooses the encoding by the leading bytes and reports through `sound` whether they all decoded.
// The Stateless flag makes a sequence cut off at the end count as an error too.
QString decoded(const QByteArray &bytes, bool &sound)
{
    sound = true;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // Notepad's "Unicode": UTF-16 with its mark.
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                            : QStringDecoder::Utf16BE,
                               QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(bytes.mid(2));
        sound = !decoder.hasError();
        return text;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    sound = !decoder.hasError();
    // A mark left at the start would keep a first line such as "[grades]" from being recognised as
    // a group.
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    return text;
}

} // namespace

// Uses the same groups and key names as the options file, with numbers and booleans as JSON values
// and not text.
QJsonObject Options::toJson() const
{
    return QJsonObject{
        {QStringLiteral("grades"),
         QJsonObject{{QStringLiteral("five"), grades.five},
                     {QStringLiteral("four"), grades.four},
                     {QStringLiteral("three"), grades.three}}},
        {QStringLiteral("questions"),
         QJsonObject{{QStringLiteral("shuffle"), shuffleQuestions},
                     {QStringLiteral("draw"), draw},
                     {QStringLiteral("counter"), counter}}},
        {QStringLiteral("answers"), QJsonObject{{QStringLiteral("shuffle"), shuffleAnswers}}},
        {QStringLiteral("time"), QJsonObject{{QStringLiteral("minutes"), minutes}}},
        {QStringLiteral("results"),
         QJsonObject{{QStringLiteral("journal"), journal},
                     {QStringLiteral("retake"), retake},
                     {QStringLiteral("review"), review}}},
    };
}

// Works on bytes alone, so it needs no file. The result is marked present even when the text is
// refused, and `problem` is the list of `problems` joined into one line.
Loaded parse(const QByteArray &bytes)
{
    Loaded loaded;
    loaded.present = true;
    const auto refuse = [&](int line, const QString &why) {
        loaded.problems.append(QStringLiteral("%1, строка %2: %3").arg(FileName).arg(line).arg(why));
    };
    bool sound = true;
    const QString text = decoded(bytes, sound);
    // Nothing was read into the options yet, so returning here leaves them at their defaults.
    if (!sound) {
        loaded.problems.append(
            QStringLiteral("файл %1 не в кодировке UTF-8 (или UTF-16 с меткой)").arg(FileName));
        loaded.problem = loaded.problems.join(QStringLiteral("; "));
        return loaded;
    }
    Options &options = loaded.options;
    // The rows write straight into loaded.options, which stays in place until the function
    // returns.
    const QList<Key> keys = keysOf(options);
    // The line of the last accepted grade, for the check after the loop, which concerns three
    // values and has no line of its own.
    int scaleLine = 0;
    QString group;
    // True at first with an empty group name, so keys above the first group are parsed but match
    // no row.
    bool groupKnown = true;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        // Trimming also removes the '\r' that Windows line endings leave after the split at '\n'.
        const QString line = lines[i].trimmed();
        const int lineNumber = i + 1;
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))
            || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            const QString after = close < 0 ? QString() : line.mid(close + 1).trimmed();
            // Whatever follows under a group that can't be read is not taken either.
            groupKnown = close > 0
                         && (after.isEmpty() || after.startsWith(QLatin1Char(';'))
                             || after.startsWith(QLatin1Char('#')));
            if (!groupKnown) {
                refuse(lineNumber, QStringLiteral("нет закрывающей скобки группы"));
                continue;
            }
            // For "[time] ; limit" the bracket closes at index 5, so the four characters after the
            // opening one give "time".
            group = line.mid(1, close - 1).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Covers both a missing '=' (-1) and a line with no name before it (0). It comes before
        // the groupKnown test, so such a line is reported under an unreadable group as well.
        if (equals <= 0) {
            refuse(lineNumber, QStringLiteral("ожидается «имя=значение»"));
            continue;
        }
        if (!groupKnown) {
            continue;
        }
        const QString name = line.left(equals).trimmed();
        // Split at the first '='. From "draw = 10 ; per student" the name is "draw" and the value,
        // once cut at the ';' and trimmed, is "10".
        QString value = line.mid(equals + 1);
        // No value holds ';' or '#': what follows one is a comment.
        const qsizetype comment = value.indexOf(QRegularExpression(QStringLiteral("[;#]")));
        if (comment >= 0) {
            value.truncate(comment);
        }
        value = value.trimmed();
        // Group and name are compared with letter case. No two rows share both, so at most one
        // applies to a line, and when a key is repeated in the file the later valid value wins.
        for (const Key &key : keys) {
            if (group != QLatin1String(key.group) || name != QLatin1String(key.name)) {
                continue;
            }
            if (key.flag) {
                if (const auto flag = boolean(value)) {
                    *key.flag = *flag;
                } else {
                    refuse(lineNumber,
                           QStringLiteral("у «%1» значение «%2», а не да или нет (true/false)")
                               .arg(name, value.left(40)));
                }
            } else if (const auto number = whole(value, key.lowest, key.highest)) {
                *key.number = *number;
                if (group == QLatin1String("grades")) {
                    scaleLine = lineNumber;
                }
            } else {
                // The value is cut to 40 characters so that a long line can't swamp the message.
                refuse(lineNumber,
                       QStringLiteral("у «%1» значение «%2», а нужно целое число от %3 до %4")
                           .arg(name, value.left(40))
                           .arg(key.lowest)
                           .arg(key.highest));
            }
        }
        // Other programs' groups are theirs, a later version's keys its own.
    }
    if (!options.grades.descending()) {
        loaded.problems.append(
            QStringLiteral("%1, строка %2: оценки пять=%3, четыре=%4, три=%5 — за лучшую оценку "
                           "нужно не меньше процентов, чем за худшую")
                .arg(FileName)
                .arg(scaleLine)
                .arg(options.grades.five)
                .arg(options.grades.four)
                .arg(options.grades.three));
    }
    // Taken whole or not at all: a test runs with the options its teacher meant, or as it
    // always did, never with half of them.
    if (!loaded.problems.isEmpty()) {
        options = {};
    }
    loaded.problem = loaded.problems.join(QStringLiteral("; "));
    return loaded;
}

Loaded load(const QString &folder)
{
    const QString path = QDir(folder).filePath(FileName);
    // A dangling link does not count as a missing file: it goes on to the read below instead of
    // silently giving the defaults.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        return {};
    }
    try {
        return parse(RegularFile::read(path, MaxSize));
    } catch (const Exception &error) {
        // The options keep their defaults, but `present` and the message let the caller tell an
        // unreadable file from none.
        Loaded loaded;
        loaded.present = true;
        loaded.problems.append(error.message());
        loaded.problem = error.message();
        return loaded;
    }
}

// Writes each option, defaults included, in forms parse accepts: true or false, and plain digits.
// Ranges are not checked here, so the caller's numbers must lie within the limits in keysOf or the
// next parse refuses the file.
QByteArray serialize(const Options &o)
{
    const auto flag = [](bool on) { return on ? QByteArrayLiteral("true") : "false"; };
    const auto number = [](int n) { return QByteArray::number(n); };
    return "[grades]\nfive=" + number(o.grades.five) + "\nfour=" + number(o.grades.four)
           + "\nthree=" + number(o.grades.three)
           + "\n\n[questions]\nshuffle=" + flag(o.shuffleQuestions) + "\ndraw=" + number(o.draw)
           + "\ncounter=" + flag(o.counter) + "\n\n[answers]\nshuffle=" + flag(o.shuffleAnswers)
           + "\n\n[time]\nminutes=" + number(o.minutes) + "\n\n[results]\njournal="
           + flag(o.journal) + "\nretake=" + flag(o.retake) + "\nreview=" + flag(o.review) + "\n";
}

// Replaces the whole file with the generated text, so comments and groups of other programs in an
// earlier one are not carried over. Errors from the write reach the caller.
void save(const QString &folder, const Options &options)
{
    SafeWrite::writeAtomically(QDir(folder).filePath(FileName), serialize(options));
}

} // namespace TestOptions
