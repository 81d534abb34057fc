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

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace Attempts {

namespace {

const QString Iso = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

[[noreturn]] void notAnAttempt(const QString &why)
{
    throw EConvertError(QStringLiteral("не результат теста: %1").arg(why));
}

QString text(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString()) {
        notAnAttempt(QStringLiteral("нет строки «%1»").arg(key));
    }
    return value.toString();
}

int whole(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    const double number = value.toDouble(0.5);
    if (!value.isDouble() || number != double(int(number))) {
        notAnAttempt(QStringLiteral("нет целого числа «%1»").arg(key));
    }
    return int(number);
}

QDateTime time(const QJsonObject &object, const QString &key)
{
    const QDateTime value = QDateTime::fromString(text(object, key), Qt::ISODate);
    if (!value.isValid()) {
        notAnAttempt(QStringLiteral("«%1» не дата и время").arg(key));
    }
    return value;
}

QJsonObject toObject(const Answer &answer)
{
    QJsonObject object;
    object.insert(QStringLiteral("number"), answer.number);
    object.insert(QStringLiteral("question"), answer.question);
    object.insert(QStringLiteral("chosen"),
                  answer.chosen ? QJsonValue(*answer.chosen) : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("chosen_text"), answer.chosenText);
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
    answer.number = whole(object, QStringLiteral("number"));
    answer.question = text(object, QStringLiteral("question"));
    const QJsonValue chosen = object.value(QStringLiteral("chosen"));
    if (!chosen.isNull()) {
        const int index = whole(object, QStringLiteral("chosen"));
        if (index < 1 || index > 4) {
            notAnAttempt(QStringLiteral("выбран ответ %1").arg(index));
        }
        answer.chosen = index;
    }
    answer.chosenText = text(object, QStringLiteral("chosen_text"));
    const QJsonValue correct = object.value(QStringLiteral("correct"));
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
    safe.replace(unsafe, QStringLiteral("-"));
    safe = safe.left(40);
    while (safe.startsWith(QLatin1Char('-'))) {
        safe.remove(0, 1);
    }
    return safe.isEmpty() ? QStringLiteral("pc") : safe;
}

} // namespace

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
    const int minutes = std::abs(offset) / 60;
    return time.toString(Iso) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
           + QStringLiteral("%1:%2")
                 .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                 .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray toJson(const Attempt &attempt)
{
    QJsonArray answers;
    for (const Answer &answer : attempt.answers) {
        answers.append(toObject(answer));
    }
    QJsonObject object;
    object.insert(QStringLiteral("name"), attempt.name);
    object.insert(QStringLiteral("class"), attempt.className);
    object.insert(QStringLiteral("topic"), attempt.topic);
    object.insert(QStringLiteral("started"), isoTime(attempt.started));
    object.insert(QStringLiteral("finished"), isoTime(attempt.finished));
    object.insert(QStringLiteral("correct"), attempt.correct);
    object.insert(QStringLiteral("total"), attempt.total);
    object.insert(QStringLiteral("grade"), attempt.grade);
    object.insert(QStringLiteral("computer"), attempt.computer);
    object.insert(QStringLiteral("answers"), answers);
    if (!attempt.options.isEmpty()) {
        object.insert(QStringLiteral("options"), attempt.options);
    }
    if (attempt.timedOut) {
        object.insert(QStringLiteral("timed_out"), true);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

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
    attempt.name = text(object, QStringLiteral("name"));
    attempt.className = text(object, QStringLiteral("class"));
    attempt.topic = text(object, QStringLiteral("topic"));
    attempt.started = time(object, QStringLiteral("started"));
    attempt.finished = time(object, QStringLiteral("finished"));
    attempt.correct = whole(object, QStringLiteral("correct"));
    attempt.total = whole(object, QStringLiteral("total"));
    attempt.grade = whole(object, QStringLiteral("grade"));
    attempt.computer = text(object, QStringLiteral("computer"));
    const QJsonValue answers = object.value(QStringLiteral("answers"));
    if (!answers.isArray()) {
        notAnAttempt(QStringLiteral("нет списка «answers»"));
    }
    for (const QJsonValue &answer : answers.toArray()) {
        attempt.answers.append(answerFrom(answer));
    }
    attempt.options = object.value(QStringLiteral("options")).toObject();
    attempt.timedOut = object.value(QStringLiteral("timed_out")).toBool(false);
    return attempt;
}

QString computerName()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("pc") : name;
}

QString fileName(const Attempt &attempt)
{
    const QDateTime when = attempt.finished.isValid() ? attempt.finished
                                                      : QDateTime::currentDateTime();
    const quint32 random = QRandomGenerator::system()->generate();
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

QString writeInto(const Attempt &attempt, const QString &resultsFolder)
{
    std::error_code error;
    std::filesystem::create_directories(resultsFolder.toStdU16String(), error);
    if (error) {
        // The portable condition is the errno value on every system.
        const std::error_condition condition = error.default_error_condition();
        const int code = condition.category() == std::generic_category() ? condition.value() : EIO;
        throw EInOutError(
            QStringLiteral("Не удаётся создать папку \"%1\": %2")
                .arg(QDir::toNativeSeparators(resultsFolder), FileSystem::reason(code)));
    }
    const QString path = QDir(resultsFolder).filePath(fileName(attempt));
    SafeWrite::writeAtomically(path, toJson(attempt));
    return path;
}

QString write(const Attempt &attempt, const QString &folder)
{
    return writeInto(attempt, QDir(folder).filePath(ResultsFolder));
}

} // namespace Attempts
