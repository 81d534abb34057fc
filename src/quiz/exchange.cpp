/*
 * Carries test questions between exchange files and test folders, with Item as the form both
 * directions meet in. Inbound, parse() picks a parser by format, accept() decides whether a parsed
 * question is taken, cut to four answers or skipped with a reason, and writeNewTest() turns items
 * into tables and picture files, taking back the folders it made when that fails. Outbound,
 * exportFolder() opens the tables, itemsOf() turns rows into items and render() writes the bytes.
 * No state is kept between calls: what was skipped, lost or doubtful travels beside the items as
 * lists of notes.
 */
#include "exchange.h"

#include "charactersupport.h"
#include "exchangeformats.h"
#include "pictures.h"
#include "studentwalk.h"
#include "testfolder.h"
#include "testtables.h"

#include "tables/clientdataset.h"
#include "tables/exception.h"
#include "tables/filesystem.h"
#include "tables/filesystemqt.h"
#include "tables/folderlock.h"
#include "tables/regularfile.h"
#include "tables/sharelock.h"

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
    // simplified() turns line breaks into blanks, so the quoted start stays on one line of the
    // report. It goes in by the last arg(), so a "%1" inside the question's text is not taken for
    // a place to fill.
    const QString start = item.text.simplified().left(40);
    return start.isEmpty() ? QStringLiteral("вопроса %1").arg(n)
                           : QStringLiteral("вопроса %1 («%2»)").arg(n).arg(start);
}

// Fills the numbered fields, the text and the four answer slots of `q`; its picture field is left
// to the caller.
void setQuestion(TestTables::Question &q, const Item &item, int number, bool last)
{
    q.id = QString::number(number);
    q.text = item.text;
    q.answers.clear();
    q.flags.clear();
    // Four slots are filled whatever the item holds: value() gives "" and false past the end, so a
    // question with two answers gets two empty ones flagged "0".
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
    // Stops at the first folder that can't go, since the folders above it then aren't empty
    // either.
    for (qsizetype i = made.size() - 1; i >= 0; --i) {
        const QString &path = made[i];
        // Only the deepest folder can hold files of the import; those above it held just the next
        // one, and rmdir refuses them if anything else has appeared.
        if (i == made.size() - 1) {
            // The guard lives to the end of this block, so the lock is let go before rmdir runs
            // below.
            try {
                TestFolder::WriteGuard guard(path);
                // Hidden and system entries are asked for too, so that such a file also counts as
                // content and keeps the folder.
                const QStringList left = QDir(path).entryList(
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
                // The owner file on a share is this import's own, removed with the guard.
                if (left != QStringList{FolderLock::FileName}
                    && left != QStringList{FolderLock::FileName, ShareLock::FileName}) {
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
    // Climbs from the target to the first folder that exists, prepending on the way: for /a/b/c
    // with only /a there, the list is /a/b, /a/b/c, the order they must be made in.
    QStringList missing;
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    // exists() follows links and is false for a link whose target is gone; the second test ends
    // the climb there instead of listing the link as a folder to make.
    while (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        missing.prepend(path);
        const QString up = QFileInfo(path).path();
        // The root is its own parent; without this stop the climb would never end on a path with
        // no existing root.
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
            // The caller never receives the list when this throws, so the folders made so far have
            // to be taken back here.
            removeFolders(made);
            throw EInOutError(QStringLiteral("Не удаётся создать папку \"%1\": %2")
                                  .arg(QDir::toNativeSeparators(p), FileSystem::reason(error)));
        }
    }
    return made;
}

} // namespace

// The name is matched in any letter case, and an unknown one gives no value, leaving the message
// to the caller. The names must stay the same as those formatName() returns.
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
    // With a line and a title it reads "строка 12 («Имя»)", with a title alone "вопрос «Имя»".
    if (!title.isEmpty()) {
        place += (place.isEmpty() ? QStringLiteral("вопрос «%1»") : QStringLiteral(" («%1»)"))
                     .arg(title);
    }
    return place.isEmpty() ? QStringLiteral("вопрос без названия") : place;
}

QString decodeText(const QByteArray &bytes)
{
    QString text;
    // A byte order mark settles the encoding and is cut off before decoding, so it doesn't end up
    // in the first line. The Windows-1251 fallback is not tried after a mark.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder utf16(QStringDecoder::Utf16LE);
        text = utf16.decode(bytes.mid(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(QStringDecoder::Utf16BE);
        text = utf16.decode(bytes.mid(2));
    } else {
        // Stateless makes a sequence cut off at the end of the bytes an error as well, instead of
        // being held back for a next call; hasError() then sends the whole input to Windows-1251.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        text = utf8.decode(bytes);
        if (utf8.hasError()) {
            QStringDecoder cp1251("windows-1251", QStringConverter::Flag::Stateless);
            text = cp1251.decode(bytes);
        }
    }
    // The pairs go first: replacing lone CRs before them would make two line breaks out of each CR
    // LF.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString tooManyAnswers()
{
    return QStringLiteral("вариантов ответа больше %1").arg(MaxAnswers);
}

// The checks run from the most basic fault on, and the first that applies is the one reason noted.
// A question with more than four answers passes if exactly one is right, as it can be cut down
// below.
void accept(Bank &bank, Item item)
{
    const qsizetype count = item.answers.size();
    const qsizetype right = std::count(item.right.begin(), item.right.end(), true);
    QString reason;
    if (item.text.trimmed().isEmpty()) {
        reason = QStringLiteral("нет текста вопроса");
    } else if (count < 2) {
        reason = QStringLiteral("меньше двух вариантов ответа");
    } else if (count > 4 && right != 1) {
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
    // After the limit check, so a skipped question counts towards the 20000 in total. Once 10000
    // are taken, one more that fits throws, while one that doesn't is still just noted.
    if (!reason.isEmpty()) {
        bank.skipped.append({item.where(), reason});
        return;
    }
    if (count > 4) {
        // The right one and the first three others, in their order; the rest are listed.
        QStringList answers;
        QList<bool> rights;
        QStringList left;
        int others = 0;
        // Exactly one answer is right here, so four are kept. Of A to F with F right, A, B, C and
        // F stay and D, E are listed; with B right, A, B, C and D stay.
        for (qsizetype a = 0; a < count; ++a) {
            if (item.right.value(a) || others < 3) {
                others += item.right.value(a) ? 0 : 1;
                answers.append(item.answers[a]);
                rights.append(item.right.value(a));
            } else {
                left.append(QStringLiteral("«%1»").arg(item.answers[a].simplified()));
            }
        }
        item.answers = answers;
        item.right = rights;
        // This goes to `lost` rather than `skipped` because the question itself is still imported.
        // `count` keeps the number the file had, so the warning below doesn't fire for a question
        // that was cut.
        bank.lost.append({item.where(),
                          QStringLiteral("вариантов ответа %1, а в тесте их не больше четырёх: "
                                         "оставлены верный и три других, не вошли %2")
                              .arg(count)
                              .arg(left.join(QStringLiteral(", ")))});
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
        // The pair is tested before the single slash and its second half is stepped over:
        // "top/A//B" gives the parts "top" and "A/B".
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
    // Blank names at the end are dropped, so "top/Алгебра/" still gives "Алгебра"; a path of blank
    // names gives an empty topic.
    while (!parts.isEmpty() && parts.last().trimmed().isEmpty()) {
        parts.removeLast();
    }
    return parts.isEmpty() ? QString() : parts.last().trimmed();
}

QString categoryPath(const QString &topic)
{
    // Slashes are doubled so that categoryTopic() doesn't split the topic there: "A/B" becomes
    // "$course$/top/A//B".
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
        // The raw bytes are passed on, since an XML document declares its own encoding.
        return parseMoodleXml(bytes);
    }
    return {};
}

// The same reason many times over says no more than a few times and the count of the rest.
QList<Note> collapsed(const QList<Note> &notes)
{
    // Reasons are compared as whole strings, so two that differ in a number are counted apart.
    // Eight notes with one reason become five and a closing "ещё 3".
    constexpr int Shown = 5;
    QHash<QString, int> seen;
    QList<Note> out;
    // A QHash has no useful order; this list keeps the closing counts in the order the reasons
    // first appeared.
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
    // Only after parsing is done: accept() measures its limit by the size of `skipped`, which must
    // be the full count until then. `lost` is passed on whole.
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
    // Takes the notes when the caller wants none, so the code below can write to `notes` without a
    // test for null.
    QList<Note> ignored;
    QList<Note> &notes = skipped ? *skipped : ignored;
    if (format == Format::Gift || format == Format::Aiken) {
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (!items[i].picture.isEmpty()) {
                // An item without a title is named by its place in the list, counted from 1.
                notes.append({items[i].title.isEmpty() ? QStringLiteral("вопрос %1").arg(i + 1)
                                                       : items[i].title,
                              QStringLiteral("рисунок «%1» не переносится в формат %2: "
                                             "вопрос выгружен без него")
                                  .arg(items[i].pictureName,
                                       format == Format::Gift ? QStringLiteral("GIFT")
                                                              : QStringLiteral("Aiken"))});
            }
        }
    }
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

QList<Note> beyondCodePage(const QList<Item> &items, int firstNumber)
{
    QList<Note> notes;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Item &item = items[i];
        // Answers and text are searched together, so a question gets one note at most, with the
        // characters of its answers listed before those found just in its text.
        const QStringList found = CharacterSupport::beyondCodePage(QStringList(item.answers)
                                                                   << item.text);
        if (!found.isEmpty()) {
            // With firstNumber 11 the first item is reported as question 11, which suits items
            // appended after ten others.
            notes.append({numbered(int(i) + firstNumber, item),
                          QStringLiteral("знаки %1 сохранены точно; старая программа для "
                                         "Windows может показать их неверно")
                              .arg(CharacterSupport::listed(found))});
        }
    }
    return notes;
}

void writeNewTest(const QString &folder, const QString &topic, const QList<Item> &items)
{
    const TestFolder target(folder);
    // This refusal and the one for an empty list come before anything is made, so neither leaves a
    // trace on the disk.
    if (const QString refusal = target.refusalToCreate(); !refusal.isEmpty()) {
        throw EInOutError(refusal);
    }
    if (items.isEmpty()) {
        throw Exception(QStringLiteral("Нет ни одного вопроса, подходящего для теста"));
    }
    // The whole table is built in memory first; a failure here needs no clean-up.
    TClientDataSet questions;
    TestTables::declareQuestionFields(questions);
    questions.CreateDataSet();
    QList<QPair<QString, QByteArray>> pictures;
    for (qsizetype i = 0; i < items.size(); ++i) {
        TestTables::Question q;
        setQuestion(q, items[i], int(i) + 1, i + 1 == items.size());
        if (!items[i].picture.isEmpty()) {
            // The name comes from the content, so two questions with the same picture share one
            // file.
            q.extra = Pictures::nameFor(items[i].picture);
            pictures.append({q.extra, items[i].picture});
        }
        TestTables::appendQuestion(questions, q);
    }
    const QStringList made = makeFolders(folder);
    // The pictures first: a test never names a picture that is not there yet.
    const QString pictureFolder = QDir(folder).filePath(Pictures::FolderName);
    // Has to be asked before the first store(), which makes the folder when missing; afterwards
    // there is no telling whose it is.
    const bool madePictureFolder = !pictures.isEmpty() && !QFileInfo::exists(pictureFolder);
    try {
        for (const auto &[name, bytes] : std::as_const(pictures)) {
            Pictures::store(folder, name, bytes);
        }
        target.create(topic, &questions);
    } catch (...) {
        // The pictures folder goes first, as removeFolders() gives up on a folder that still holds
        // something. One that was there before the call is kept, and so is a test folder that
        // already existed, because `made` doesn't name it.
        if (madePictureFolder) {
            QDir(pictureFolder).removeRecursively();
        }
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
        // Later answers move up: "a", "", "c", "" with the third flagged gives the answers a, c
        // and the marks false, true. An empty answer marked right is kept, or the question would
        // lose its right answer.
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
    // The number 0 and the last flag are placeholders, cleared right after: both depend on the
    // table the question is put into.
    setQuestion(q, item, 0, false);
    q.id.clear();
    q.last.clear();
    // Goes through LF first, so a text that already holds CR LF doesn't end up with CR CR LF.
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

QList<Item> itemsOf(TClientDataSet &questions, const QString &folder, QList<Note> *lost)
{
    // Records are counted from 1, list indexes from 0. All rows are read before any is converted,
    // because numberOrder() needs the whole list and answers with indexes into it.
    QList<TestTables::Question> stored;
    for (int r = 1; r <= questions.RecordCount(); ++r) {
        stored.append(TestTables::questionAt(questions, r));
    }
    QList<Item> items;
    for (const int index : StudentWalk::numberOrder(stored)) {
        Item item = itemOf(stored[index]);
        const auto number = TestTables::questionNumber(stored[index].id);
        // A row whose id gives no number gets the title without one.
        item.title = QStringLiteral("Вопрос %1").arg(number ? QString::number(*number) : QString());
        const QString picture = Pictures::nameIn(stored[index].extra);
        // Without a folder the pictures are neither loaded nor reported as lost.
        if (!folder.isEmpty() && !picture.isEmpty()) {
            const Pictures::Loaded loaded = Pictures::load(folder, picture);
            if (loaded.problem.isEmpty()) {
                item.picture = loaded.bytes;
                item.pictureName = picture;
            } else if (lost) {
                // The question still goes out, just without its picture.
                lost->append({item.title, QStringLiteral("рисунок не выгружен: ") + loaded.problem});
            }
        }
        items.append(std::move(item));
    }
    return items;
}

Exported exportFolder(const QString &folder, Format format)
{
    TClientDataSet header;
    TClientDataSet questions;
    TestFolder(folder).open(header, questions);
    // Must be read before the header is closed on the next line; the question table likewise stays
    // open until itemsOf() has gone through it.
    const QString topic = header.fieldText(TestTables::TopicField);
    header.closeWithoutWriting();
    Exported out;
    const QList<Item> items = itemsOf(questions, folder, &out.skipped);
    // Closed without writing, as an export must leave the test's tables as they were.
    questions.closeWithoutWriting();
    // Adds to the same list itemsOf() used, so pictures that couldn't be read come before what the
    // format can't hold.
    out.bytes = render(format, topic, items, &out.skipped);
    return out;
}

} // namespace Exchange
