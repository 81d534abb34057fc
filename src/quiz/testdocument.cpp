/*
 * Moves a test between its two tables, an in-memory list of questions, and a JSON copy of unsaved
 * work. Reading remembers the record a question came from and stamps it with the document's
 * generation; that pair later decides which stored records are kept and which questions are new.
 * Writing makes the table follow the list: it deletes unclaimed records, appends new ones, moves
 * them into place and only then fills in fields. Numbers, the last mark and the declared count are
 * derived from list position at that point, so stored values serve only to tell the teacher
 * beforehand what will change.
 */
#include "testdocument.h"

#include "quiz/pictures.h"
#include "quiz/studentwalk.h"
#include "quiz/testtables.h"
#include "tables/clientdataset.h"
#include "tables/exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QHash>

#include <algorithm>
#include <optional>

namespace TestDocument {

namespace {

// Flags and the last mark are compared as exact text, so a stored value such as "01" counts as
// neither.
const QString One = QStringLiteral("1");
const QString Zero = QStringLiteral("0");
using TestTables::ExtraField;
using TestTables::IdField;
using TestTables::LastField;
using TestTables::TextField;
using TestTables::TopicField;

// Sets a field of the current record only when its text differs, so an untouched value keeps
// its bytes; the record goes into editing on the first change.
void set(TClientDataSet &table, const QString &field, const QString &text)
{
    if (table.fieldText(field) == text) {
        return;
    }
    // A record just appended is already being edited, so Edit is called only from browsing.
    if (table.State() == TDataSetState::Browse) {
        table.Edit();
    }
    table.setFieldText(field, text);
}

// If set found nothing to change, the table is still browsing and the record is left without a
// Post.
void post(TClientDataSet &table)
{
    if (table.State() != TDataSetState::Browse) {
        table.Post();
    }
}

} // namespace

// Returns the 0-based index of the single answer flagged "1", or -1 when there is none or more
// than one. Flags 0,1,0 give 1, while 0,1,1 give -1.
int Question::correct() const
{
    int found = -1;
    for (int a = 0; a < AnswerCount; ++a) {
        if (flags.value(a) == One) {
            if (found >= 0) {
                return -1;
            }
            found = a;
        }
    }
    return found;
}

// Leaves exactly one flag set, which is what correct() needs; an index outside the answers, such
// as -1, clears them all. The flags list must already hold AnswerCount entries, since they are
// assigned by index.
void Question::setCorrect(int answer)
{
    for (int a = 0; a < AnswerCount; ++a) {
        flags[a] = a == answer ? One : Zero;
    }
}

// The record, number and last mark are deliberately left out, so the copy does not claim the
// original's place in the table when the document is written.
Question Question::duplicate() const
{
    Question copy;
    copy.generation = generation;
    copy.text = text;
    copy.answers = answers;
    copy.flags = flags;
    copy.extra = extra;
    return copy;
}

QString Question::picture() const
{
    return Pictures::nameIn(extra);
}

QString Question::title() const
{
    const QString line = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    return line.endsWith(QLatin1Char('\r')) ? line.chopped(1) : line;
}

// An inactive question table still yields the topic, with no questions. The list follows
// numberOrder rather than table order, so a question's index and its record may differ.
Document read(const TClientDataSet &header, const TClientDataSet &questions, int generation)
{
    Document document;
    document.generation = generation;
    if (header.Active() && header.RecordCount() > 0) {
        document.topic = header.fieldTextAt(1, TopicField);
    }
    if (!questions.Active()) {
        return document;
    }
    const int count = questions.RecordCount();
    QList<TestTables::Question> stored;
    stored.reserve(count);
    for (int r = 1; r <= count; ++r) {
        stored.append(TestTables::questionAt(questions, r));
    }
    document.questions.reserve(count);
    for (const int index : StudentWalk::numberOrder(stored)) {
        const TestTables::Question &from = stored[index];
        Question q;
        q.text = from.text;
        q.answers = from.answers;
        q.flags = from.flags;
        // numberOrder gives 0-based indexes into stored, while table records count from 1.
        q.record = index + 1;
        q.generation = generation;
        q.id = from.id;
        q.last = from.last;
        q.extra = from.extra;
        document.questions.append(q);
    }
    return document;
}

// Describes, without changing anything, what write will alter beyond the teacher's own edits. An
// empty list means the numbering, last mark, declared count and order already agree.
QStringList renumbering(const Document &document,
                        const TClientDataSet &header,
                        const TClientDataSet &questions)
{
    QStringList changes;
    const int count = int(document.questions.size());
    bool numbers = false;
    bool last = false;
    // A differing record count means records will be added or removed, which counts as a change of
    // order even if the remaining places match.
    bool order = questions.Active() && questions.RecordCount() != count;
    for (int i = 0; i < count; ++i) {
        const Question &q = document.questions[i];
        if (q.record == 0 || q.generation != document.generation) {
            continue; // a new question: numbered as it is written, nothing to say
        }
        // Numbers are compared as text, so a stored "01" for the first question is reported
        // although its value is 1.
        numbers = numbers || q.id != QString::number(i + 1);
        last = last || q.last != (i + 1 == count ? One : Zero);
        order = order || q.record != i + 1;
    }
    if (numbers) {
        changes.append(
            QStringLiteral("вопросы получат номера от 1 до %1 по порядку списка").arg(count));
    }
    if (last) {
        changes.append(QStringLiteral("последним будет отмечен только вопрос %1").arg(count));
    }
    const QString declared = header.Active() && header.RecordCount() > 0
                                 ? header.fieldTextAt(1, TestTables::CountField)
                                 : QString();
    if (declared != QString::number(count)) {
        changes.append(QStringLiteral("в заголовке будет записано количество вопросов %1 (было "
                                      "«%2»)")
                           .arg(QString::number(count), declared));
    }
    // Order is mentioned only when the numbers stay as they are, for example when the list holds
    // records 2 and 1 already numbered 1 and 2. Otherwise the renumbering message covers it.
    if (order && !numbers) {
        changes.append(QStringLiteral("записи в таблице встанут в порядке списка"));
    }
    return changes;
}

// Both tables must be open. The steps depend on their order: places are worked out before
// deleting, and fields are filled only once record i + 1 belongs to question i.
void write(const Document &document, TClientDataSet &header, TClientDataSet &questions)
{
    // Edits still open are settled first, because the record count and positions are relied on
    // from here on.
    questions.CheckBrowseMode();
    header.CheckBrowseMode();
    // Records of removed questions go, from the end so the places before stay.
    const int stored = questions.RecordCount();
    std::vector<bool> kept(std::size_t(stored) + 1, false);
    // A record number is trusted only within the document's own generation and the table's current
    // range, and only while no earlier question has claimed it. Because kept is captured by
    // reference, claims made in the loop below count at once.
    const auto known = [&](const Question &q) {
        return q.generation == document.generation && q.record >= 1 && q.record <= stored
               && !kept[std::size_t(q.record)];
    };
    std::vector<int> recordOf; // per question of the list: its record, 0 for a new one
    recordOf.reserve(std::size_t(document.questions.size()));
    for (const Question &q : document.questions) {
        // A record claimed twice (a question pasted back twice) belongs to the first.
        const bool mine = known(q);
        recordOf.push_back(mine ? q.record : 0);
        if (mine) {
            kept[std::size_t(q.record)] = true;
        }
    }
    // Maps an old record number to its place once the unclaimed ones are gone. With four records,
    // of which 1 and 3 are kept, record 1 stays at 1 and record 3 becomes 2.
    std::vector<int> placeAfterDeletes(std::size_t(stored) + 1, 0);
    int place = 0;
    for (int r = 1; r <= stored; ++r) {
        placeAfterDeletes[std::size_t(r)] = kept[std::size_t(r)] ? ++place : 0;
    }
    for (int r = stored; r >= 1; --r) {
        if (!kept[std::size_t(r)]) {
            questions.setRecNo(r);
            questions.Delete();
        }
    }
    // New questions at the end, then every record moved to its place in the list.
    std::vector<int> at; // the current place of each question of the list
    at.reserve(std::size_t(document.questions.size()));
    for (const int record : recordOf) {
        if (record != 0) {
            at.push_back(placeAfterDeletes[std::size_t(record)]);
        } else {
            questions.Append();
            // The empty record is posted straight away so that it counts in RecordCount, which
            // gives its place; its fields are filled in the last pass.
            questions.Post();
            at.push_back(questions.RecordCount());
        }
    }
    const int count = int(at.size());
    // Places before i are final, so a record only ever moves up. For a list of old record 3, a new
    // question and old record 1, at starts as 2,3,1. Moving 2 to 1 gives 1,3,2, and moving 3 to 2
    // gives 1,2,3.
    for (int i = 0; i < count; ++i) {
        const int from = at[std::size_t(i)];
        const int to = i + 1;
        if (from == to) {
            continue;
        }
        questions.moveRecord(from, to);
        // Those between the two places moved one down.
        for (int j = i + 1; j < count; ++j) {
            // Without this shift the remaining entries would point at the wrong records after a
            // move.
            if (at[std::size_t(j)] >= to && at[std::size_t(j)] < from) {
                ++at[std::size_t(j)];
            }
        }
        at[std::size_t(i)] = to;
    }
    for (int i = 0; i < count; ++i) {
        const Question &q = document.questions[i];
        questions.setRecNo(i + 1);
        set(questions, IdField, QString::number(i + 1));
        set(questions, TextField, q.text);
        for (int a = 0; a < AnswerCount; ++a) {
            set(questions, QLatin1String(TestTables::AnswerFields[a]), q.answers.value(a));
            set(questions, QLatin1String(TestTables::FlagFields[a]), q.flags.value(a));
        }
        set(questions, LastField, i + 1 == count ? One : Zero);
        set(questions, ExtraField, q.extra);
        post(questions);
    }
    if (count > 0) {
        questions.First();
    }
    // Only the first header record is used; one is created when the table is empty.
    if (header.RecordCount() == 0) {
        header.Append();
    } else {
        header.First();
    }
    set(header, TopicField, document.topic);
    set(header, TestTables::CountField, QString::number(count));
    post(header);
}

// Builds the records as write would number and mark them, without touching a table.
QList<TestTables::Question> records(const Document &document)
{
    QList<TestTables::Question> out;
    const qsizetype count = document.questions.size();
    out.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const Question &q = document.questions[i];
        TestTables::Question t;
        t.id = QString::number(i + 1);
        t.text = q.text;
        t.answers = q.answers;
        t.flags = q.flags;
        t.last = i + 1 == count ? One : Zero;
        t.extra = q.extra;
        out.append(t);
    }
    return out;
}

// The source bytes tie the copy to the files it was made over, so fromBytes can tell whether the
// record numbers still apply.
QByteArray toBytes(const Document &document, const QByteArray &source)
{
    QJsonArray questions;
    for (const Question &q : document.questions) {
        // A question from another generation is saved with record 0, since its number refers to a
        // different reading of the table.
        const bool known = q.generation == document.generation;
        questions.append(
            QJsonObject{{QStringLiteral("text"), q.text},
                        {QStringLiteral("answers"), QJsonArray::fromStringList(q.answers)},
                        {QStringLiteral("flags"), QJsonArray::fromStringList(q.flags)},
                        {QStringLiteral("record"), known ? q.record : 0},
                        {QStringLiteral("id"), q.id},
                        {QStringLiteral("last"), q.last},
                        {QStringLiteral("extra"), q.extra}});
    }
    const QJsonObject object{{QStringLiteral("topic"), document.topic},
                             {QStringLiteral("source"), QString::fromLatin1(source.toHex())},
                             {QStringLiteral("questions"), questions}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Throws EConvertError when the bytes are not valid JSON or the root is not an object. Missing
// fields inside it become empty text or zero.
Document fromBytes(const QByteArray &bytes, const QByteArray &source)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject()) {
        throw EConvertError(QStringLiteral("Копия несохранённых изменений повреждена"));
    }
    const QJsonObject object = json.object();
    // Records only mean something in the files the copy was made over.
    const bool sameFiles = object.value(QStringLiteral("source")).toString()
                           == QString::fromLatin1(source.toHex());
    Document document;
    document.topic = object.value(QStringLiteral("topic")).toString();
    // Pads or cuts the list to exactly AnswerCount entries, so code that indexes answers or flags
    // directly stays within range.
    const auto texts = [](const QJsonValue &value) {
        QStringList list;
        for (const QJsonValue &item : value.toArray()) {
            list.append(item.toString());
        }
        while (list.size() < AnswerCount) {
            list.append(QString());
        }
        return list.mid(0, AnswerCount);
    };
    for (const QJsonValue &value : object.value(QStringLiteral("questions")).toArray()) {
        const QJsonObject o = value.toObject();
        Question q;
        q.text = o.value(QStringLiteral("text")).toString();
        q.answers = texts(o.value(QStringLiteral("answers")));
        q.flags = texts(o.value(QStringLiteral("flags")));
        // When the source differs, every record becomes 0, and writing then treats all the
        // questions as new and replaces the stored records.
        q.record = sameFiles ? o.value(QStringLiteral("record")).toInt() : 0;
        q.id = o.value(QStringLiteral("id")).toString();
        q.last = o.value(QStringLiteral("last")).toString();
        q.extra = o.value(QStringLiteral("extra")).toString();
        document.questions.append(q);
    }
    return document;
}

} // namespace TestDocument
