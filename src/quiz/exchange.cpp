#include "exchange.h"

#include "exchangeformats.h"
#include "testfolder.h"
#include "studentwalk.h"
#include "testtables.h"

#include "tables/clientdataset.h"
#include "tables/exception.h"
#include "tables/filesystem.h"
#include "tables/filesystemqt.h"
#include "tables/folderlock.h"
#include "tables/regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace Exchange {

namespace {

// The question in the genitive, as "В тексте …" takes it.
QString numbered(int n, const Item &item)
{
    const QString start = item.text.simplified().left(40);
    return start.isEmpty() ? QStringLiteral("вопроса %1").arg(n)
                           : QStringLiteral("вопроса %1 («%2»)").arg(n).arg(start);
}

// The character at `i` (a surrogate pair taken whole) and its code point.
QString characterAt(const QString &text, qsizetype i, char32_t &code)
{
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        code = QChar::surrogateToUcs4(text[i], text[i + 1]);
        return text.mid(i, 2);
    }
    code = text[i].unicode();
    return text.mid(i, 1);
}

void checkText(const QString &text, const QString &question)
{
    QStringEncoder encoder("windows-1251", QStringConverter::Flag::Stateless);
    QStringDecoder decoder("windows-1251", QStringConverter::Flag::Stateless);
    if (QString(decoder.decode(encoder.encode(text))) == text) {
        return;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = 0;
        const QString ch = characterAt(text, i, code);
        if (QString(decoder.decode(encoder.encode(ch))) != ch) {
            throw Exception(QStringLiteral("В тексте %1 есть символ «%2» (U+%3), которого нет в "
                                           "кодировке Windows-1251: замените или уберите его")
                                .arg(question,
                                     ch,
                                     QString::number(uint(code), 16)
                                         .toUpper()
                                         .rightJustified(4, QLatin1Char('0'))));
        }
    }
}

void setQuestion(TestTables::Question &q, const Item &item, int number, bool last)
{
    q.id = QString::number(number);
    q.text = item.text;
    q.answers.clear();
    q.flags.clear();
    for (int a = 0; a < 4; ++a) {
        q.answers.append(item.answers.value(a));
        q.flags.append(item.right.value(a) ? QStringLiteral("1") : QStringLiteral("0"));
    }
    q.last = last ? QStringLiteral("1") : QStringLiteral("0");
}

// Takes back the folders an import made, deepest first, each only while it holds nothing (the
// lock file aside): a folder another program wrote into meanwhile stays.
void removeFolders(const QStringList &made)
{
    for (qsizetype i = made.size() - 1; i >= 0; --i) {
        const QString &path = made[i];
        if (i == made.size() - 1) {
            try {
                TestFolder::WriteGuard guard(path);
                const QStringList left = QDir(path).entryList(
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
                if (left != QStringList{FolderLock::FileName}) {
                    return;
                }
                guard.removeLockFile();
            } catch (const Exception &) {
                return;
            }
        }
        if (!QDir().rmdir(path)) {
            return;
        }
    }
}

// Makes `folder` and the folders above it that are missing; returns those made, outermost
// first. EInOutError with the reason.
QStringList makeFolders(const QString &folder)
{
    QStringList missing;
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    while (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        missing.prepend(path);
        const QString up = QFileInfo(path).path();
        if (up == path) {
            break;
        }
        path = up;
    }
    QStringList made;
    for (const QString &p : std::as_const(missing)) {
        const int error = FileSystem::makeFolder(FileSystem::encodedPath(p).constData());
        if (error == 0) {
            made.append(p);
        } else if (error != EEXIST) { // made by another program meanwhile: not ours to remove
            removeFolders(made);
            throw EInOutError(QStringLiteral("Не удаётся создать папку \"%1\": %2")
                                  .arg(QDir::toNativeSeparators(p), FileSystem::reason(error)));
        }
    }
    return made;
}

} // namespace

std::optional<Format> formatNamed(const QString &name)
{
    const QString n = name.toLower();
    if (n == QLatin1String("text")) {
        return Format::Text;
    }
    if (n == QLatin1String("gift")) {
        return Format::Gift;
    }
    if (n == QLatin1String("aiken")) {
        return Format::Aiken;
    }
    if (n == QLatin1String("moodlexml")) {
        return Format::MoodleXml;
    }
    return std::nullopt;
}

QString formatName(Format format)
{
    switch (format) {
    case Format::Text:
        return QStringLiteral("text");
    case Format::Gift:
        return QStringLiteral("gift");
    case Format::Aiken:
        return QStringLiteral("aiken");
    case Format::MoodleXml:
        return QStringLiteral("moodlexml");
    }
    return {};
}

QString Item::where() const
{
    QString place;
    if (line > 0) {
        place = QStringLiteral("строка %1").arg(line);
    }
    if (!title.isEmpty()) {
        place += (place.isEmpty() ? QStringLiteral("вопрос «%1»") : QStringLiteral(" («%1»)"))
                     .arg(title);
    }
    return place.isEmpty() ? QStringLiteral("вопрос без названия") : place;
}

QString decodeText(const QByteArray &bytes)
{
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder utf16(QStringDecoder::Utf16LE);
        text = utf16.decode(bytes.mid(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(QStringDecoder::Utf16BE);
        text = utf16.decode(bytes.mid(2));
    } else {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        text = utf8.decode(bytes);
        if (utf8.hasError()) {
            QStringDecoder cp1251("windows-1251", QStringConverter::Flag::Stateless);
            text = cp1251.decode(bytes);
        }
    }
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString tooManyAnswers()
{
    return QStringLiteral("вариантов ответа больше %1").arg(MaxAnswers);
}

void accept(Bank &bank, Item item)
{
    const qsizetype count = item.answers.size();
    const qsizetype right = std::count(item.right.begin(), item.right.end(), true);
    QString reason;
    if (item.text.trimmed().isEmpty()) {
        reason = QStringLiteral("нет текста вопроса");
    } else if (count < 2) {
        reason = QStringLiteral("меньше двух вариантов ответа");
    } else if (count > 4) {
        reason = QStringLiteral("вариантов ответа %1, а в тесте их не больше четырёх").arg(count);
    } else if (right == 0) {
        reason = QStringLiteral("нет верного ответа");
    } else if (right > 1) {
        reason = QStringLiteral("верных ответов %1, а в тесте верный ответ один").arg(right);
    }
    // Counted as they come, so that a huge bank stops early, not after filling the memory.
    if (bank.items.size() + bank.skipped.size() >= 2 * MaxQuestions
        || (reason.isEmpty() && bank.items.size() >= MaxQuestions)) {
        throw Exception(QStringLiteral("В файле больше %1 вопросов: столько в один тест не "
                                       "импортируется, разделите файл на части")
                            .arg(MaxQuestions));
    }
    if (!reason.isEmpty()) {
        bank.skipped.append({item.where(), reason});
        return;
    }
    if (count < 4) {
        bank.warnings.append({item.where(),
                              QStringLiteral("вариантов ответа %1: остальные "
                                             "оставлены пустыми")
                                  .arg(count)});
    }
    bank.items.append(std::move(item));
}

QString categoryTopic(const QString &path)
{
    // Moodle writes a '/' inside a category's name as "//".
    QStringList parts;
    QString part;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (path[i] == u'/' && i + 1 < path.size() && path[i + 1] == u'/') {
            part += u'/';
            ++i;
        } else if (path[i] == u'/') {
            parts.append(part);
            part.clear();
        } else {
            part += path[i];
        }
    }
    parts.append(part);
    while (!parts.isEmpty() && parts.last().trimmed().isEmpty()) {
        parts.removeLast();
    }
    return parts.isEmpty() ? QString() : parts.last().trimmed();
}

QString categoryPath(const QString &topic)
{
    return QStringLiteral("$course$/top/") + QString(topic).replace(u'/', QLatin1String("//"));
}

namespace {

Bank parseFormat(Format format, const QByteArray &bytes)
{
    switch (format) {
    case Format::Text:
        return parsePlainText(decodeText(bytes));
    case Format::Gift:
        return parseGift(decodeText(bytes));
    case Format::Aiken:
        return parseAiken(decodeText(bytes));
    case Format::MoodleXml:
        return parseMoodleXml(bytes);
    }
    return {};
}

// The same reason many times over says no more than a few times and the count of the rest.
QList<Note> collapsed(const QList<Note> &notes)
{
    constexpr int Shown = 5;
    QHash<QString, int> seen;
    QList<Note> out;
    QStringList order;
    for (const Note &note : notes) {
        const int n = ++seen[note.reason];
        if (n == 1) {
            order.append(note.reason);
        }
        if (n <= Shown) {
            out.append(note);
        }
    }
    for (const QString &reason : std::as_const(order)) {
        if (seen[reason] > Shown) {
            out.append({QStringLiteral("ещё %1").arg(seen[reason] - Shown), reason});
        }
    }
    return out;
}

} // namespace

Bank parse(Format format, const QByteArray &bytes)
{
    Bank bank = parseFormat(format, bytes);
    bank.skipped = collapsed(bank.skipped);
    bank.warnings = collapsed(bank.warnings);
    return bank;
}

Bank importFile(Format format, const QString &path)
{
    // A FIFO or device is refused, not waited on.
    return parse(format, RegularFile::read(path, MaxBankBytes));
}

QByteArray render(Format format,
                  const QString &topic,
                  const QList<Item> &items,
                  QList<Note> *skipped)
{
    QList<Note> ignored;
    QList<Note> &notes = skipped ? *skipped : ignored;
    switch (format) {
    case Format::Text:
        return renderPlainText(topic, items).toUtf8();
    case Format::Gift:
        return renderGift(topic, items).toUtf8();
    case Format::Aiken:
        return renderAiken(items, notes).toUtf8();
    case Format::MoodleXml:
        return renderMoodleXml(topic, items);
    }
    return {};
}

void checkStorable(const QList<Item> &items, int firstNumber)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Item &item = items[i];
        const QString question = numbered(int(i) + firstNumber, item);
        checkText(item.text, question);
        for (const QString &answer : item.answers) {
            checkText(answer, question);
        }
    }
}

void writeNewTest(const QString &folder, const QString &topic, const QList<Item> &items)
{
    const TestFolder target(folder);
    if (const QString refusal = target.refusalToCreate(); !refusal.isEmpty()) {
        throw EInOutError(refusal);
    }
    if (items.isEmpty()) {
        throw Exception(QStringLiteral("Нет ни одного вопроса, подходящего для теста"));
    }
    checkStorable(items);
    checkText(topic, QStringLiteral("темы"));
    TClientDataSet questions;
    TestTables::declareQuestionFields(questions);
    questions.CreateDataSet();
    for (qsizetype i = 0; i < items.size(); ++i) {
        TestTables::Question q;
        setQuestion(q, items[i], int(i) + 1, i + 1 == items.size());
        TestTables::appendQuestion(questions, q);
    }
    const QStringList made = makeFolders(folder);
    try {
        target.create(topic, &questions);
    } catch (...) {
        removeFolders(made);
        throw;
    }
}

Item itemOf(const TestTables::Question &question)
{
    Item item;
    item.text = question.text;
    item.text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (int a = 0; a < 4; ++a) {
        QString answer = question.answers.value(a);
        answer.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        const bool right = question.flags.value(a).trimmed() == u"1";
        if (answer.isEmpty() && !right) {
            continue; // a missing answer
        }
        item.answers.append(answer);
        item.right.append(right);
    }
    return item;
}

TestTables::Question questionOf(const Item &item)
{
    TestTables::Question q;
    setQuestion(q, item, 0, false);
    q.id.clear();
    q.last.clear();
    const auto crlf = [](QString text) {
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        return text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    };
    q.text = crlf(q.text);
    for (QString &answer : q.answers) {
        answer = crlf(answer);
    }
    return q;
}

QList<Item> itemsOf(TClientDataSet &questions)
{
    QList<TestTables::Question> stored;
    for (int r = 1; r <= questions.RecordCount(); ++r) {
        stored.append(TestTables::questionAt(questions, r));
    }
    QList<Item> items;
    for (const int index : StudentWalk::numberOrder(stored)) {
        Item item = itemOf(stored[index]);
        const auto number = TestTables::questionNumber(stored[index].id);
        item.title = QStringLiteral("Вопрос %1").arg(number ? QString::number(*number) : QString());
        items.append(std::move(item));
    }
    return items;
}

Exported exportFolder(const QString &folder, Format format)
{
    TClientDataSet header;
    TClientDataSet questions;
    TestFolder(folder).open(header, questions);
    const QString topic = header.fieldText(TestTables::TopicField);
    const QList<Item> items = itemsOf(questions);
    header.closeWithoutWriting();
    questions.closeWithoutWriting();
    Exported out;
    out.bytes = render(format, topic, items, &out.skipped);
    return out;
}

} // namespace Exchange
