/*
 * Turns a test attempt into indented JSON and back, and puts it into a results folder as a file of
 * its own. Reading is strict: the first required field that is missing, of a wrong type or out of
 * range throws, while writing cuts long texts to the lengths the reader accepts. writeInto() makes
 * the folder, settles leftover temporaries and only then writes under a fresh name.
 * settleUnfinished() uses the same strict reader to decide whether a leftover is a whole attempt
 * worth renaming into place or a broken one to remove.
 */
#include "attempt.h"

#include "tables/exception.h"
#include "tables/filesystemqt.h"
#include "tables/safewrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace Attempts {

namespace {

// Local date and time without an offset; isoTime() appends that itself.
const QString Iso = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

// Ends each failed check of the reader; being noreturn, it lets the callers use the value right
// after the check. settleUnfinished() catches what it throws and puts the message in its report.
[[noreturn]] void notAnAttempt(const QString &why)
{
    throw EConvertError(QStringLiteral("не результат теста: %1").arg(why));
}

// A missing key gives an undefined value, which is no string, so it is refused just like a number
// or null; an empty string passes. The length counts UTF-16 units, as left() does when toJson()
// cuts.
QString text(const QJsonObject &object, const QString &key, int maxLength)
{
    const QJsonValue value = object.value(key);
    if (!value.isString()) {
        notAnAttempt(QStringLiteral("нет строки «%1»").arg(key));
    }
    QString read = value.toString();
    if (read.size() > maxLength) {
        notAnAttempt(QStringLiteral("строка «%1» длиннее %2 знаков").arg(key).arg(maxLength));
    }
    return read;
}

// Checked before it is made an int: a number beyond int's range has no int value.
int whole(const QJsonObject &object, const QString &key, int min, int max)
{
    const QJsonValue value = object.value(key);
    // The default 0.5 is no whole number, so a value that isn't a number fails the floor test as
    // well as isDouble().
    const double number = value.toDouble(0.5);
    // The range is tested in its negated form so that NaN, for which every comparison is false, is
    // refused too. For 1 to 4, 3.0 passes, 3.5 fails as its floor is 3, and 5 fails the range.
    if (!value.isDouble() || !(number >= double(min) && number <= double(max))
        || number != std::floor(number)) {
        notAnAttempt(QStringLiteral("нет целого числа «%1» от %2 до %3").arg(key).arg(min).arg(max));
    }
    return int(number);
}

// The 64 characters leave ample room for the 25 of isoTime(). A time with an offset names the same
// moment on any computer; one without it is taken as local time.
QDateTime time(const QJsonObject &object, const QString &key)
{
    const QDateTime value = QDateTime::fromString(text(object, key, 64), Qt::ISODate);
    if (!value.isValid()) {
        notAnAttempt(QStringLiteral("«%1» не дата и время").arg(key));
    }
    return value;
}

QJsonObject toObject(const Answer &answer)
{
    QJsonObject object;
    object.insert(QStringLiteral("number"), answer.number);
    object.insert(QStringLiteral("question"), answer.question.left(MaxTextLength));
    // A question passed without choosing is written as an explicit null, since answerFrom()
    // refuses an answer where the key is missing.
    object.insert(QStringLiteral("chosen"),
                  answer.chosen ? QJsonValue(*answer.chosen) : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("chosen_text"), answer.chosenText.left(MaxTextLength));
    object.insert(QStringLiteral("correct"), answer.correct);
    return object;
}

Answer answerFrom(const QJsonValue &value)
{
    if (!value.isObject()) {
        notAnAttempt(QStringLiteral("ответ не объект"));
    }
    const QJsonObject object = value.toObject();
    Answer answer;
    answer.number = whole(object, QStringLiteral("number"), 0, MaxCount);
    answer.question = text(object, QStringLiteral("question"), MaxTextLength);
    const QJsonValue chosen = object.value(QStringLiteral("chosen"));
    // Only an explicit null means that nothing was chosen. A missing key is undefined, not null,
    // so it goes on to whole() and is refused there.
    if (!chosen.isNull()) {
        answer.chosen = whole(object, QStringLiteral("chosen"), 1, 4);
    }
    answer.chosenText = text(object, QStringLiteral("chosen_text"), MaxTextLength);
    const QJsonValue correct = object.value(QStringLiteral("correct"));
    // Checked by type, because toBool() would quietly read 1 or "true" as false.
    if (!correct.isBool()) {
        notAnAttempt(QStringLiteral("нет признака «correct»"));
    }
    answer.correct = correct.toBool();
    return answer;
}

// Keeps the file name to letters, digits and '-' whatever the computer calls itself.
QString fileSafe(const QString &name)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9-]+"));
    QString safe = name;
    // The pattern takes a whole run of other characters, so each run becomes one '-'. "ПК 12_а"
    // gives "-12-", and after the loop below "12-"; a name all in Cyrillic shrinks to "-", then to
    // nothing, and ends as "pc".
    safe.replace(unsafe, QStringLiteral("-"));
    safe = safe.left(40);
    while (safe.startsWith(QLatin1Char('-'))) {
        safe.remove(0, 1);
    }
    return safe.isEmpty() ? QStringLiteral("pc") : safe;
}

} // namespace

// Goes by the moments, not the clock readings, so differing offsets don't matter: 90 seconds give
// 1.5. The result is negative when the finish lies before the start, as after the clock was set
// back.
double Attempt::minutes() const
{
    if (!started.isValid() || !finished.isValid()) {
        return 0;
    }
    return double(started.secsTo(finished)) / 60.0;
}

QString isoTime(const QDateTime &time)
{
    const int offset = time.offsetFromUtc();
    // The sign is written separately and the parts come from the absolute value, or an offset of
    // less than an hour would lose its minus. 10800 seconds give 180 minutes and "+03:00"; -12600
    // give 210 and "-03:30".
    const int minutes = std::abs(offset) / 60;
    return time.toString(Iso) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
           + QStringLiteral("%1:%2")
                 .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                 .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// The keys here must match those fromJson() asks for. Only "options" and "timed_out" may be left
// out, as the reader has a default for them.
QByteArray toJson(const Attempt &attempt)
{
    QJsonArray answers;
    for (const Answer &answer : attempt.answers) {
        answers.append(toObject(answer));
    }
    QJsonObject object;
    // Cut to what a reader takes: a longer text would make the whole attempt unreadable.
    object.insert(QStringLiteral("name"), attempt.name.left(MaxNameLength));
    object.insert(QStringLiteral("class"), attempt.className.left(MaxNameLength));
    object.insert(QStringLiteral("topic"), attempt.topic.left(MaxTextLength));
    object.insert(QStringLiteral("started"), isoTime(attempt.started));
    object.insert(QStringLiteral("finished"), isoTime(attempt.finished));
    object.insert(QStringLiteral("correct"), attempt.correct);
    object.insert(QStringLiteral("total"), attempt.total);
    object.insert(QStringLiteral("grade"), attempt.grade);
    object.insert(QStringLiteral("computer"), attempt.computer.left(MaxComputerLength));
    object.insert(QStringLiteral("answers"), answers);
    if (!attempt.options.isEmpty()) {
        object.insert(QStringLiteral("options"), attempt.options);
    }
    if (attempt.timedOut) {
        object.insert(QStringLiteral("timed_out"), true);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// Stops at the first field that fails, so a caller gets either a complete attempt or an exception.
// Keys it doesn't know are ignored.
Attempt fromJson(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        notAnAttempt(QStringLiteral("не JSON (ошибка в позиции %1)").arg(error.offset));
    }
    if (!document.isObject()) {
        notAnAttempt(QStringLiteral("не объект JSON"));
    }
    const QJsonObject object = document.object();
    Attempt attempt;
    attempt.name = text(object, QStringLiteral("name"), MaxNameLength);
    attempt.className = text(object, QStringLiteral("class"), MaxNameLength);
    attempt.topic = text(object, QStringLiteral("topic"), MaxTextLength);
    attempt.started = time(object, QStringLiteral("started"));
    attempt.finished = time(object, QStringLiteral("finished"));
    attempt.correct = whole(object, QStringLiteral("correct"), 0, MaxCount);
    attempt.total = whole(object, QStringLiteral("total"), 0, MaxCount);
    attempt.grade = whole(object, QStringLiteral("grade"), 0, 100);
    attempt.computer = text(object, QStringLiteral("computer"), MaxComputerLength);
    const QJsonValue answers = object.value(QStringLiteral("answers"));
    if (!answers.isArray()) {
        notAnAttempt(QStringLiteral("нет списка «answers»"));
    }
    const QJsonArray array = answers.toArray();
    // The count is checked before room is reserved and the answers are converted, so an oversized
    // list is refused early.
    if (array.size() > MaxAnswers) {
        notAnAttempt(QStringLiteral("ответов больше %1").arg(MaxAnswers));
    }
    attempt.answers.reserve(array.size());
    for (const QJsonValue &answer : array) {
        attempt.answers.append(answerFrom(answer));
    }
    // These two are optional: when missing or of another type they become an empty object and
    // false, without an error.
    attempt.options = object.value(QStringLiteral("options")).toObject();
    attempt.timedOut = object.value(QStringLiteral("timed_out")).toBool(false);
    return attempt;
}

// Gives the name as it is; fileSafe() cleans it only for the file name, so the journal keeps the
// real one.
QString computerName()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("pc") : name;
}

QString fileName(const Attempt &attempt)
{
    // An attempt without a valid finish time is named by the present moment, so that the name
    // still starts with a date.
    const QDateTime when = attempt.finished.isValid() ? attempt.finished
                                                      : QDateTime::currentDateTime();
    // The low half counts this program's attempts, so that two of one second never draw the
    // same name; the pid tells programs apart, the random half programs of one pid elsewhere.
    static std::atomic<quint32> sequence{QRandomGenerator::system()->generate()};
    // fetch_add() hands each thread a different count, and its low 16 bits repeat only after 65536
    // names. With random bits 7A3C and a count ending in FFFF the part reads "7a3cffff"; the next
    // one ends in "0000".
    const quint32 random = (QRandomGenerator::system()->generate() & 0xFFFF0000u)
                           | (sequence.fetch_add(1) & 0xFFFFu);
    return QStringLiteral("%1_%2_%3_%4.json")
        .arg(when.toString(QStringLiteral("yyyyMMdd-HHmmss")),
             fileSafe(attempt.computer),
             QString::number(QCoreApplication::applicationPid()),
             QStringLiteral("%1").arg(random, 8, 16, QLatin1Char('0')));
}

QString fallbackFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("otsenka/") + ResultsFolder);
}

// The order matters: the folder must exist before it can be listed for leftovers or written to.
// The report of settleUnfinished() is dropped here, as the caller only wants its own attempt
// written.
QString writeInto(const Attempt &attempt, const QString &resultsFolder)
{
    std::error_code error;
    std::filesystem::create_directories(resultsFolder.toStdU16String(), error);
    if (error) {
        // The portable condition is the errno value on every system.
        const std::error_condition condition = error.default_error_condition();
        // FileSystem::reason() is given errno values, so a condition of another category, whose
        // number would mean something else, is reported as a general input/output error.
        const int code = condition.category() == std::generic_category() ? condition.value() : EIO;
        throw EInOutError(
            QStringLiteral("Не удаётся создать папку \"%1\": %2")
                .arg(QDir::toNativeSeparators(resultsFolder), FileSystem::reason(code)));
    }
    settleUnfinished(resultsFolder);
    const QString path = QDir(resultsFolder).filePath(fileName(attempt));
    SafeWrite::AtomicBatch batch;
    // The lock marks the temporary as still being written, so that settleUnfinished() in another
    // program leaves it alone.
    batch.setLockTemporaries(true);
    batch.setCreateOnly(true); // never over another student's attempt
    batch.add(path, toJson(attempt));
    batch.commit();
    return path;
}

// Works through the files one by one; a leftover that is broken or can't be moved adds a line to
// the report and doesn't stop the rest.
QStringList settleUnfinished(const QString &resultsFolder,
                             const std::function<void(const QString &, Attempt &&)> &unplaced)
{
    QStringList report;
    const QDir dir(resultsFolder);
    // The safe write's temporaries of attempts (older versions' dot-named ones too).
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &temp : files) {
        const QString name = SafeWrite::temporaryTarget(temp);
        // Only temporaries whose target is a .json file are attempts; those ending in ".old" are
        // passed over.
        if (!name.endsWith(QLatin1String(".json")) || temp.endsWith(QLatin1String(".old"))) {
            continue;
        }
        const QString tempPath = dir.filePath(temp);
        SafeWrite::settleAbandoned(tempPath, MaxFileSize, [&](const QByteArray &bytes) {
            const QByteArray from = FileSystem::encodedPath(tempPath);
            std::optional<Attempt> whole;
            QString broken;
            // The exception is caught inside the callback: its message becomes the reason in the
            // report, and `whole` stays empty, which marks the file as broken.
            try {
                if (bytes.size() > MaxFileSize) {
                    notAnAttempt(QStringLiteral("файл больше %1 МБ").arg(MaxFileSize >> 20));
                }
                whole = fromJson(bytes);
            } catch (const Exception &e) {
                broken = e.message();
            }
            if (!whole) {
                const int error = FileSystem::remove(from.constData());
                report.append(
                    error == 0
                        ? QStringLiteral("«%1»: запись результата была прервана, незаконченный "
                                         "файл удалён (%2)")
                              .arg(temp, broken)
                        : QStringLiteral("«%1»: запись результата была прервана, незаконченный "
                                         "файл не удалён: %2")
                              .arg(temp, FileSystem::reason(error)));
                return;
            }
            // Renaming without replacing means that an attempt already stored under that name is
            // kept, and the call gives EEXIST instead.
            const int error = FileSystem::renameNoReplace(from.constData(),
                                                          FileSystem::encodedPath(dir.filePath(name))
                                                              .constData());
            if (error == 0) {
                report.append(QStringLiteral("«%1»: запись результата была прервана, результат "
                                             "сохранён как «%2»")
                                  .arg(temp, name));
                return;
            }
            report.append(QStringLiteral("«%1»: запись результата была прервана, результат не "
                                         "сохранён под своим именем: %2")
                              .arg(temp, FileSystem::reason(error)));
            // For EEXIST, handing the attempt over would show it twice. The attempt is moved out,
            // so `whole` must not be used after this.
            if (unplaced && error != EEXIST) { // one that is there is listed on its own
                unplaced(temp, std::move(*whole));
            }
        });
    }
    return report;
}

// Call this before the first write() to the folder if all students are to use it: writeInto() also
// makes a missing folder, but doesn't share it, and this method then leaves it as it is.
void makeResultsFolder(const QString &testFolder)
{
    const QString path = QDir(testFolder).filePath(ResultsFolder);
    const QByteArray name = FileSystem::encodedPath(path);
    // Tries to create first and sorts out EEXIST afterwards; a check beforehand could be outdated
    // by another program making the folder in between.
    const int error = FileSystem::makeFolder(name.constData());
    if (error == EEXIST) {
        FileSystem::Status st;
        // Only a status that was read and shows something other than a folder is an error. If the
        // status can't be read, the folder is taken as there, and a later write will tell.
        if (FileSystem::status(name.constData(), st) == 0 && st.kind != FileSystem::Kind::Folder) {
            throw EInOutError(QStringLiteral("Не удаётся создать папку результатов \"%1\": на её "
                                             "месте уже есть файл")
                                  .arg(QDir::toNativeSeparators(path)));
        }
        return;
    }
    if (error != 0) {
        throw EInOutError(QStringLiteral("Не удаётся создать папку результатов \"%1\": %2")
                              .arg(QDir::toNativeSeparators(path), FileSystem::reason(error)));
    }
    // Reached only for a folder made just now. When sharing fails the folder stays, so a second
    // call finds it there and returns without an error.
    if (const int refused = FileSystem::shareFolder(name.constData())) {
        throw EInOutError(
            QStringLiteral("Папка результатов \"%1\" создана, но открыть её для записи всем "
                           "ученикам не удалось: %2. Попросите администратора разрешить "
                           "ученикам создавать в ней файлы")
                .arg(QDir::toNativeSeparators(path), FileSystem::reason(refused)));
    }
}

// Adds the same subfolder name as makeResultsFolder(), so both must be given the test's own
// folder.
QString write(const Attempt &attempt, const QString &folder)
{
    return writeInto(attempt, QDir(folder).filePath(ResultsFolder));
}

} // namespace Attempts
