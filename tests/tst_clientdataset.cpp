// TClientDataSet over real packet files in a temporary folder: opening and its errors, declared
// question fields against stored types, field text, the browse/edit/insert states, the id filter,
// change tracking and the write-back, tables made from nothing, and the engine's own sample files.

#include "packet/datapacket.h"
#include "quiz/testtables.h"
#include "tables/ansitext.h"
#include "tables/clientdataset.h"
#include "tables/datasource.h"
#include "tables/exception.h"
#include "testsupport.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <sys/stat.h>

using namespace datapacket;

namespace {

// --- Packets built byte by byte through the packet writer -------------------------------------

std::string le16(unsigned value)
{
    // Puts the low byte first, so 500 (0x01F4) becomes F4 01. Bits above the lowest sixteen are
    // dropped, so callers must stay at or below 65535.
    return std::string{char(value & 0xFF), char((value >> 8) & 0xFF)};
}

// The stored length counts the closing NUL as well: "Text" gives 05 00, the four letters and one
// zero byte. createdTableBytes spells out the same layout by hand, so the two must agree.
Property subtypeProp(const std::string &subtype)
{
    return Property{"SUBTYPE", 2, 0x49, le16(unsigned(subtype.size() + 1)) + subtype + '\0'};
}

// The width travels as a two-byte value: 10 becomes 0A 00, and 500 becomes F4 01.
Property widthProp(int width)
{
    return Property{"WIDTH", 2, 0x02, le16(unsigned(width))};
}

// The common base of the field helpers below. The attributes come last because nearly every column
// leaves them at zero; only the autoinc case of declaredFieldTypes passes one. The property list
// is taken by value and moved into the field.
Field makeField(const std::string &name,
                std::uint16_t size,
                std::uint16_t type,
                std::vector<Property> properties = {},
                std::uint16_t attrs = 0)
{
    Field f;
    f.name = name;
    f.size = size;
    f.type = type;
    f.attrs = attrs;
    f.properties = std::move(properties);
    return f;
}

// Size and type code can be varied apart, which lets declaredFieldTypes build signed and unsigned
// columns of 1, 2, 4 and 8 bytes from one helper. The defaults give the four-byte signed integer
// used for ids.
Field intField(const std::string &name, std::uint16_t size = 4, std::uint16_t code = Int)
{
    return makeField(name, size, code);
}

// For this type the size is that of the length prefix, here one byte, and not the room for text.
// The room is given by the WIDTH property, so stop_v with width 10 still has size 1.
Field stringField(const std::string &name, int width)
{
    return makeField(name, 1, 0x49, {widthProp(width)});
}

// SUBTYPE goes in before WIDTH, the same order createdTableBytes expects in a file the table makes
// itself. The width does not cap a memo's text: stringAndMemoText stores 5000 characters in one
// declared with 500.
Field memoField(const std::string &name, int width = 500)
{
    return makeField(name, 4, 0x4B, {subtypeProp("Text"), widthProp(width)});
}

// The twelve question fields as the program's own files store them.
std::vector<Field> questionFields()
{
    // The order is a contract: tests address columns by number, with 0 for id, 1 for vopros, 3 for
    // otv_on_pr, 10 for stop_v and 11 for dop. Note that otv_fo_pr at 9 is a memo, while the three
    // other flags at 3, 5 and 7 are strings.
    return {intField("id"),
            memoField("vopros"),
            memoField("otw_on"),
            stringField("otv_on_pr", 10),
            memoField("otv_tw"),
            stringField("otv_tw_pr", 10),
            memoField("otv_fr"),
            stringField("otv_fr_pr", 10),
            memoField("otv_fo"),
            memoField("otv_fo_pr", 10),
            stringField("stop_v", 10),
            stringField("dop", 150)};
}

// Tests use one column number for both this list and questionFields(), so the two must keep the
// same order. A name moved in only one of them would make the field text be checked against the
// wrong column.
const QStringList QuestionFieldNames = TestTables::questionFieldNames();

// One row: stored bytes per column, nullopt = NULL.
using Row = std::vector<std::optional<std::string>>;

// Turns rows into a finished packet. A column that is nullopt, or lies beyond the end of a short
// row, keeps its default cell and is stored as NULL. An optional holding an empty string is
// different: it becomes a value of zero length.
QByteArray packetOf(const std::vector<Field> &fields,
                    const std::vector<Row> &rows,
                    const std::vector<Property> &properties = {})
{
    Writer writer(fields, properties);
    for (const Row &row : rows) {
        std::vector<Cell> cells(fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i < row.size() && row[i]) {
                // The cell only views the bytes held in the row, so they must stay in place while
                // the writer reads them. They do, because the rows belong to the caller for the
                // whole call.
                cells[i] = Cell{CellState::Value, *row[i]};
            }
        }
        writer.addRow(cells.data());
    }
    const std::string bytes = writer.finish();
    // The length is passed along because packets contain zero bytes; without it the copy would end
    // at the first one.
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// Borrows the packet library's own integer writer. The throwaway field serves only to ask for a
// signed integer of four bytes.
std::string int32Bytes(qint32 value)
{
    return integerBytes(intField("x"), value);
}

// Stored texts in these tests come from the same encoder the table is tested with. ansiText checks
// that encoder on its own, against literal bytes and, off Windows, against Qt's converter for each
// of the 256 byte values.
std::string cp1251(const QString &text)
{
    return AnsiText::encode(text);
}

// A question row: id (nullopt = NULL), question text, flag 1, last flag, extra text.
Row question(std::optional<int> id,
             const QString &text = QStringLiteral("Вопрос"),
             const QString &flag = QStringLiteral("1"),
             const QString &last = QStringLiteral("0"),
             const QString &dop = QString())
{
    // Starts with twelve NULL columns and fills them in by position, so this must follow the order
    // of questionFields(). The flag argument sets only the first answer's flag in column 3; the
    // other three are "0".
    Row row(12);
    if (id) {
        row[0] = int32Bytes(*id);
    }
    row[1] = cp1251(text);
    for (int a = 0; a < 4; ++a) {
        // Answer texts sit in every second column: a = 0, 1, 2, 3 gives columns 2, 4, 6, 8 with
        // "Ответ 1" to "Ответ 4". The columns between them hold the flags.
        row[2 + 2 * a] = cp1251(QStringLiteral("Ответ %1").arg(a + 1));
    }
    row[3] = cp1251(flag);
    row[5] = std::string("0");
    row[7] = std::string("0");
    row[9] = std::string("0");
    row[10] = cp1251(last);
    // An empty extra text is left NULL and not stored as an empty string. viewOf shows both the
    // same way, as an id without a colon.
    if (!dop.isEmpty()) {
        row[11] = cp1251(dop);
    }
    return row;
}

// Opening for writing alone empties an existing file first, so a shorter packet leaves no tail of
// the older one. No text mode is set, so line breaks inside a packet reach the disk unchanged.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that can't be opened gives the same empty result as an empty file. A test that must tell
// the two apart has to ask for the file's existence itself, as openErrors does.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// The ids of the view in order, "-" for NULL, plus the extra text when it tells records apart.
QStringList viewOf(const TClientDataSet &table)
{
    // Record numbers start at 1. Id 1 with extra text a gives "1:a", a NULL id with e gives "-:e",
    // and a fresh record with neither gives "-". Rows are read by number, so the current record
    // stays where the test left it, and a filter narrows the list.
    QStringList rows;
    for (int r = 1; r <= table.RecordCount(); ++r) {
        const QString id = table.fieldTextAt(r, QStringLiteral("id"));
        const QString dop = table.fieldTextAt(r, QStringLiteral("dop"));
        rows << (id.isEmpty() ? QStringLiteral("-") : id)
                    + (dop.isEmpty() ? QString() : QLatin1Char(':') + dop);
    }
    return rows;
}

// Only the exception type is named by the caller; the callable's type is deduced. An exception
// that is neither E nor derived from it passes through and fails the test.
template<typename E, typename F>
QString messageOf(F &&f)
{
    try {
        f();
    } catch (const E &e) {
        return e.message();
    }
    // A text no real message contains, so a check for a wanted reason fails and prints that
    // nothing was thrown.
    return QStringLiteral("<no error>");
}

} // namespace

// Both types travel through data columns as QVariant values, so Qt needs them declared. The macro
// must stand at global scope, outside the unnamed namespace above.
Q_DECLARE_METATYPE(datapacket::Field)
Q_DECLARE_METATYPE(std::optional<std::string>)

class TestClientDataSet : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The file that writeQuestions writes and openQuestions reads. A few tests point it at a copy
    // or at another folder; init sets it back before the next test, so no test should count on the
    // value left by another.
    QString m_path;

    // A question file in the temporary folder, and a table over it with the twelve fields.
    void writeQuestions(const std::vector<Row> &rows)
    {
        // Replaces the file without regard to tables already open on it; a table opened earlier
        // keeps the records it has read.
        writeFile(m_path, packetOf(questionFields(), rows));
    }
    // The order matters: fields are declared and the name is set before Open, because the opening
    // checks the file against the declaration. With filtered set but no filter text the view still
    // shows every record, so callers may set the text later.
    std::unique_ptr<TClientDataSet> openQuestions(bool filtered = false)
    {
        auto table = std::make_unique<TClientDataSet>();
        TestTables::declareQuestionFields(*table);
        table->setFileName(m_path);
        table->setFiltered(filtered);
        table->Open();
        return table;
    }
    // Ids 1, 2, 3 with extra texts a, b, c.
    std::unique_ptr<TClientDataSet> threeQuestions()
    {
        // The starting point of most state and filter tests. The first record is current after
        // opening, and each record can be told apart by its extra text even after its id is
        // changed.
        writeQuestions({question(1, "q1", "1", "0", "a"),
                        question(2, "q2", "1", "0", "b"),
                        question(3, "q3", "1", "1", "c")});
        return openQuestions();
    }

private slots:
    // Qt Test calls this before every test function and again before every data row. The folder is
    // shared by the whole run, so the file of the row before has to go; otherwise the "missing"
    // row of openErrors would find one.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("test_all.cds"));
        QFile::remove(m_path);
    }

    // --- ANSI text ------------------------------------------------------------------------

    void ansiText()
    {
        // The same text is checked in both directions. The sample includes ё and Ё, which lie
        // outside the continuous run of Russian letters in Windows-1251 and are easily lost by a
        // conversion that only adds an offset.
        const std::string bytes = "\xCF\xF0\xE8\xE2\xE5\xF2, \xB8\xE6 \xA8"; // Привет, ёж Ё
        QCOMPARE(AnsiText::decode(bytes), QStringLiteral("Привет, ёж Ё"));
        QCOMPARE(AnsiText::encode(QStringLiteral("Привет, ёж Ё")), bytes);
        // Comparing strings treats a null and an empty QString as equal, so the check that the
        // result is not null needs a line of its own.
        QCOMPARE(AnsiText::decode(""), QString(""));
        QVERIFY(!AnsiText::decode("").isNull());
        // A character the code page lacks still takes one byte.
        QCOMPARE(AnsiText::encode(QStringLiteral("a€漢b")).size(), std::size_t(4));
#ifndef Q_OS_WIN
        // Every byte as the converter itself reads and writes it.
        QStringDecoder decoder("windows-1251");
        QStringEncoder encoder("windows-1251");
        for (int i = 0; i < 256; ++i) {
            const std::string byte(1, char(i));
            // The encoder is compared with Qt's encoding of the decoded character and not with the
            // starting byte, since a byte without a character of its own need not come back as
            // itself.
            const QString expected = decoder.decode(QByteArray::fromStdString(byte));
            QCOMPARE(AnsiText::decode(byte), expected);
            QCOMPARE(AnsiText::encode(expected), QByteArray(encoder.encode(expected)).toStdString());
        }
#endif
    }

    // --- Opening --------------------------------------------------------------------------

    void openErrors_data()
    {
        // The "missing" and "empty" rows hold the same bytes and differ only in exists, which
        // decides whether a file is created at all. The reason is only a part of the expected
        // message, so the wording around it may change.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("reason");

        QTest::newRow("missing") << QByteArray() << false << QStringLiteral("не найден");
        QTest::newRow("empty") << QByteArray() << true << QStringLiteral("пуст");
        QTest::newRow("text file") << QByteArray("id;vopros\n1;Вопрос\n") << true
                                   << QStringLiteral("не является таблицей");
        const QByteArray good = packetOf(questionFields(), {question(1)});
        // Three bytes are taken off the end of a packet that is otherwise valid. The table must
        // refuse the whole file and not open with the records it could still read.
        QTest::newRow("cut short")
            << good.left(good.size() - 3) << true << QStringLiteral("не является таблицей");
        std::vector<Field> noDop = questionFields();
        // dop is the last column, so this leaves eleven. Neither this packet nor the next one has
        // a row, which shows that fields are checked at opening and not when a value is first
        // read.
        noDop.pop_back();
        QTest::newRow("field dop missing")
            << packetOf(noDop, {}) << true << QStringLiteral("нет поля \"dop\"");
        std::vector<Field> memoId = questionFields();
        memoId[0] = memoField("id");
        QTest::newRow("id stored as memo")
            << packetOf(memoId, {}) << true << QStringLiteral("\"id\"");
    }
    void openErrors()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, exists);
        QFETCH(QString, reason);
        if (exists) {
            writeFile(m_path, bytes);
        }
        TClientDataSet table;
        TestTables::declareQuestionFields(table);
        table.setFileName(m_path);
        // Whatever the cause, the error has to name both the reason and the file, with the path in
        // the platform's own notation.
        const QString message = messageOf<EDatabaseError>([&] { table.Open(); });
        QVERIFY2(message.contains(reason), qPrintable(message));
        QVERIFY2(message.contains(QDir::toNativeSeparators(m_path)), qPrintable(message));
        // A failed opening must leave the table as if it had never been opened: inactive, with
        // field text that reads as empty and doesn't throw.
        QVERIFY(!table.Active());
        QCOMPARE(table.State(), TDataSetState::Inactive);
        QCOMPARE(table.fieldText(QStringLiteral("id")), QString());
        QVERIFY(!QFileInfo::exists(m_path) || readFile(m_path) == bytes); // never written
    }

    // Which stored types each kind of declared field accepts; an accepted one reads its value.
    void declaredFieldTypes_data()
    {
        // The column number picks which of the twelve fields is swapped for the stored type. A
        // refused case needs no value, because the opening alone has to fail.
        QTest::addColumn<int>("column");
        QTest::addColumn<Field>("stored");
        QTest::addColumn<QByteArray>("value"); // stored bytes of one row; empty = none
        QTest::addColumn<QString>("text");     // its field text, or "refused"

        const auto add = [](const char *tag,
                            int column,
                            const Field &f,
                            const std::string &value,
                            const QString &text) {
            QTest::newRow(tag) << column << f << QByteArray::fromStdString(value) << text;
        };
        const QString refused = QStringLiteral("refused");
        // Small integers are widened with their sign: F6 is 246, and 246 - 256 = -10. In the next
        // row 30 F8 is 0xF830 or 63536, and 63536 - 65536 = -2000.
        add("id INT/1", 0, intField("id", 1), std::string("\xF6", 1), "-10");
        add("id INT/2", 0, intField("id", 2), std::string("\x30\xF8", 2), "-2000");
        add("id INT/4", 0, intField("id"), int32Bytes(-70000), "-70000");
        // An autoinc column is a four-byte integer with a subtype and an attribute added. It must
        // be accepted as a plain id, and the later property count check makes sure the subtype is
        // written back.
        add("id autoinc",
            0,
            makeField("id", 4, Int, {subtypeProp("Autoinc")}, 0x02),
            int32Bytes(7),
            "7");
        // The same kind of bytes without a sign: C8 reads as 200 and not -56, and 60 EA is 0xEA60,
        // or 60000. Both fit the declared integer, so these columns are accepted.
        add("id UINT/1", 0, intField("id", 1, UInt), std::string("\xC8", 1), "200");
        add("id UINT/2", 0, intField("id", 2, UInt), std::string("\x60\xEA", 2), "60000");
        // A four-byte unsigned column and the eight-byte ones can hold numbers outside the range
        // from -2147483648 to 2147483647 that integerText allows for the field. They are refused
        // by type, before any value is looked at.
        add("id UINT/4", 0, intField("id", 4, UInt), "", refused);
        add("id INT/8", 0, intField("id", 8), "", refused);
        add("id UINT/8", 0, intField("id", 8, UInt), "", refused);
        add("id ZSTRING", 0, stringField("id", 10), "", refused);
        add("id FLOAT", 0, makeField("id", 8, Float), "", refused);
        add("id memo", 0, memoField("id"), "", refused);

        add("memo Text", 1, memoField("vopros"), cp1251("Вопрос"), "Вопрос");
        add("memo no subtype", 1, makeField("vopros", 4, 0x4B), cp1251("Вопрос"), "Вопрос");
        // A declared memo reads a Binary or Graphics column as text. This differs from a table
        // that takes its fields from the file, where undeclaredKindsSurvive expects "(BLOB)" for a
        // Binary column.
        add("memo Binary", 1, makeField("vopros", 4, 0x4B, {subtypeProp("Binary")}), "abc", "abc");
        add("memo Graphics",
            1,
            makeField("vopros", 4, 0x4B, {subtypeProp("Graphics")}),
            "abc",
            "abc");
        // Strings and memos don't stand in for each other in either direction, however wide the
        // column is; the string rows below check the reverse case.
        add("memo ZSTRING", 1, stringField("vopros", 250), "", refused);
        add("memo UNICODE", 1, makeField("vopros", 1, 0x4A, {widthProp(200)}), "", refused);
        add("memo fixed BYTES", 1, makeField("vopros", 4, Bytes), "", refused);
        add("memo VARBYTES", 1, makeField("vopros", 2, 0x4B, {widthProp(100)}), "", refused);
        add("memo INT", 1, intField("vopros"), "", refused);

        add("string ZSTRING", 3, stringField("otv_on_pr", 10), cp1251("Да"), "Да");
        add("string FixedChar",
            3,
            makeField("otv_on_pr", 1, 0x49, {subtypeProp("FixedChar"), widthProp(10)}),
            "1",
            "1");
        // A longer length prefix and a stored width of 300 don't matter to a string declared with
        // 10. What counts is the type, as storedWidthLimitsSize shows for the size.
        add("string 2-byte prefix", 3, makeField("otv_on_pr", 2, 0x49, {widthProp(300)}), "0", "0");
        add("string UNICODE", 3, makeField("otv_on_pr", 1, 0x4A, {widthProp(20)}), "", refused);
        add("string memo", 3, memoField("otv_on_pr", 10), "", refused);
        add("string INT", 3, intField("otv_on_pr"), "", refused);
        // These two rows pin the exception among the flags: otv_fo_pr is declared as a memo, so
        // the string type its siblings use is refused here.
        add("memo flag as string", 9, stringField("otv_fo_pr", 10), "", refused);
        add("memo flag as memo", 9, memoField("otv_fo_pr", 10), "1", "1");
    }
    void declaredFieldTypes()
    {
        QFETCH(int, column);
        QFETCH(Field, stored);
        QFETCH(QByteArray, value);
        QFETCH(QString, text);
        std::vector<Field> fields = questionFields();
        fields[column] = stored;
        std::vector<Row> rows;
        if (!value.isEmpty()) {
            // All other columns stay NULL, including the id when another column is tested, so
            // opening must not depend on a row being filled in.
            Row row(12);
            row[column] = value.toStdString();
            rows.push_back(row);
        }
        writeFile(m_path, packetOf(fields, rows));
        TClientDataSet table;
        TestTables::declareQuestionFields(table);
        table.setFileName(m_path);
        const QString name = QuestionFieldNames[column];
        if (text == QLatin1String("refused")) {
            const QString message = messageOf<EDatabaseError>([&] { table.Open(); });
            // The name is looked for with its quotes, so a field whose name merely contains the
            // wanted one does not satisfy the check.
            QVERIFY2(message.contains(QLatin1Char('"') + name + QLatin1Char('"')),
                     qPrintable(message));
            QVERIFY2(message.contains(QDir::toNativeSeparators(m_path)), qPrintable(message));
            QVERIFY(!table.Active());
            return;
        }
        table.Open();
        QCOMPARE(table.FieldCount(), 12);
        QCOMPARE(table.fieldText(name), text);
        // The stored form survives a write-back of a changed table.
        table.Edit();
        // The change goes into dop, a column none of the cases replace. The column under test is
        // therefore only carried along, and a table that rebuilt its fields from the declaration
        // would change its type or size here.
        table.setFieldText(QStringLiteral("dop"), QStringLiteral("x"));
        table.Post();
        table.Close();
        // The packet's cells are views into this string, so it needs a name and must outlive the
        // packet. Passing a temporary to read would leave them dangling.
        const std::string bytes = readFile(m_path).toStdString();
        const Packet back = read(bytes);
        QCOMPARE(back.fields[column].type, stored.type);
        QCOMPARE(back.fields[column].size, stored.size);
        QCOMPARE(back.fields[column].properties.size(), stored.properties.size());
        QCOMPARE(QByteArray::fromStdString(std::string(back.row(0)[column].bytes)), value);
    }

    void storedWidthLimitsSize_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("size");
        // The effective size is the smaller of the stored width and the declared size, which is 10
        // for stop_v: 5 gives 5, and both 10 and 20 give 10.
        QTest::newRow("narrower") << 5 << 5;
        QTest::newRow("same") << 10 << 10;
        QTest::newRow("wider") << 20 << 10;
    }
    void storedWidthLimitsSize()
    {
        QFETCH(int, width);
        QFETCH(int, size);
        std::vector<Field> fields = questionFields();
        fields[10] = stringField("stop_v", width);
        writeFile(m_path, packetOf(fields, {question(1)}));
        auto table = openQuestions();
        QCOMPARE(table->FieldByName(QStringLiteral("stop_v")).Size, size);
        table->Edit();
        // The text has 24 characters, more than any size in the table, so each row sees it cut:
        // with size 5 only "12345" remains. Too long a text is shortened without an error.
        table->setFieldText(QStringLiteral("stop_v"), QStringLiteral("123456789012345678901234"));
        QCOMPARE(table->fieldText(QStringLiteral("stop_v")),
                 QStringLiteral("123456789012345678901234").left(size));
    }

    // Names match regardless of case; fields beyond the twelve open and are written back.
    void namesAndExtraFields()
    {
        std::vector<Field> fields = questionFields();
        // The names are changed before the extra column goes in at position 2. After that
        // insertion dop has moved from index 11 to 12, and index 11 would be stop_v.
        fields[0].name = "ID";
        fields[11].name = "Dop";
        fields.insert(fields.begin() + 2, stringField("comment", 30));
        fields.push_back(makeField("weight", 8, Float));
        Row row = question(4, "q", "1", "0", "d");
        // The value goes in at the same place as its field, so the rest of the row stays lined up
        // with the columns. With weight at the end both lists have 14 entries.
        row.insert(row.begin() + 2, cp1251(QStringLiteral("примечание")));
        double weight = 2.5;
        row.push_back(std::string(reinterpret_cast<const char *>(&weight), 8));
        writeFile(m_path, packetOf(fields, {row}));

        auto table = openQuestions();
        // A declared table shows only its own twelve fields, under the declared spelling "id" even
        // though the file says "ID". The comment column sits between them in the file, so matching
        // has to go by name and not by position.
        QCOMPARE(table->FieldCount(), 12);
        QCOMPARE(table->Fields(0).FieldName, QStringLiteral("id"));
        QCOMPARE(table->fieldText(QStringLiteral("id")), QStringLiteral("4"));
        QCOMPARE(table->fieldText(QStringLiteral("dop")), QStringLiteral("d"));
        // Looking up an undeclared column yields nothing and doesn't throw, although its values
        // are still kept for the write-back.
        QVERIFY(!table->FindField(QStringLiteral("comment")));
        table->Edit();
        table->setFieldText(QStringLiteral("id"), QStringLiteral("5"));
        table->Post();
        table->Close();

        // Read as a header table: every stored field, stored names, extra values kept.
        TClientDataSet all;
        all.setFileName(m_path);
        all.Open();
        QCOMPARE(all.FieldCount(), 14);
        QCOMPARE(all.Fields(0).FieldName, QStringLiteral("ID"));
        QCOMPARE(all.fieldText(QStringLiteral("ID")), QStringLiteral("5"));
        QCOMPARE(all.fieldText(QStringLiteral("comment")), QStringLiteral("примечание"));
        QCOMPARE(all.fieldText(QStringLiteral("weight")), QStringLiteral("2.5"));
        QCOMPARE(all.FieldByName(QStringLiteral("comment")).kind, TFieldKind::String);
        QCOMPARE(all.FieldByName(QStringLiteral("comment")).Size, 30);
    }

    // A column of a kind the program never declares rides along a question table untouched
    // through an edit and a save, and shows its text when the table takes the file's fields.
    void undeclaredKindsSurvive_data()
    {
        QTest::addColumn<Field>("extra");
        QTest::addColumn<std::optional<std::string>>("value");
        QTest::addColumn<QString>("text");
        // Typing the shown text back: 1 stores the same bytes, 0 is refused, -1 not tried (a
        // memo's line breaks come back as CR LF).
        QTest::addColumn<int>("retyped");
        const auto bytesOf = [](auto value, std::size_t size = 0) {
            std::string raw(reinterpret_cast<const char *>(&value), sizeof value);
            raw.resize(size ? size : sizeof value);
            return std::optional<std::string>(raw);
        };
        // Dates are stored as a day count. 15 March 2024 has Julian day 2460385, and 2460385 -
        // 1721425 = 738960. The TIMESTAMP rows use the same count in milliseconds.
        const qint32 day = qint32(QDate(2024, 3, 15).toJulianDay() - 1721425);
        // Copies the two bytes of each UTF-16 unit as they lie in memory, without a closing zero:
        // "Ёжик" gives eight bytes.
        const auto utf16 = [](const QString &s) {
            return std::optional<std::string>(
                std::string(reinterpret_cast<const char *>(s.utf16()), std::size_t(s.size()) * 2));
        };
        std::string bcd("\x05\x02\x12\x34\x50", 5); // 123.45: five digits, two after the point
        // The value occupies 18 bytes whatever its digit count; the resize fills the rest with
        // zeros. The negative twin differs only in its second byte, where the top bit is set on
        // top of the 2 for the decimals.
        bcd.resize(18);
        std::string negativeBcd = bcd;
        negativeBcd[1] = char(0x82);

        QTest::newRow("BOOL true")
            << makeField("extra", 2, Bool) << bytesOf(qint16(1)) << QStringLiteral("True") << 1;
        QTest::newRow("BOOL NULL")
            << makeField("extra", 2, Bool) << std::optional<std::string>() << QString() << 1;
        QTest::newRow("FLOAT") << makeField("extra", 8, Float) << bytesOf(-0.1)
                               << QStringLiteral("-0.1") << 1;
        QTest::newRow("DATE") << makeField("extra", 4, Date) << bytesOf(day)
                              << QStringLiteral("15.03.2024") << 1;
        // 3723000 milliseconds are 3600000 + 120000 + 3000, that is 1 hour, 2 minutes and 3
        // seconds.
        QTest::newRow("TIME") << makeField("extra", 4, Time) << bytesOf(qint32(3723000))
                              << QStringLiteral("01:02:03") << 0;
        QTest::newRow("TIMESTAMP")
            << makeField("extra", 8, TimeStamp) << bytesOf(double(day) * 86400000.0 + 3723000.0)
            << QStringLiteral("15.03.2024 01:02:03") << 0;
        // At exactly midnight the time is left out of the text. expectedText follows the same rule
        // for the sample files.
        QTest::newRow("TIMESTAMP midnight")
            << makeField("extra", 8, TimeStamp) << bytesOf(double(day) * 86400000.0)
            << QStringLiteral("15.03.2024") << 0;
        QTest::newRow("BCD") << makeField("extra", 8, Bcd) << std::optional<std::string>(bcd)
                             << QStringLiteral("123.45") << 0;
        QTest::newRow("BCD negative")
            << makeField("extra", 8, Bcd) << std::optional<std::string>(negativeBcd)
            << QStringLiteral("-123.45") << 0;
        // The number is 2^63 + 5. Read as a signed value it would turn negative, so this row fails
        // if the column is handled like INT/8.
        QTest::newRow("UINT/8 above INT/8")
            << makeField("extra", 8, UInt) << bytesOf(quint64(9223372036854775813ULL))
            << QStringLiteral("9223372036854775813") << 1;
        QTest::newRow("UNICODE string")
            << makeField("extra", 1, 0x4A, {widthProp(20)}) << utf16(QStringLiteral("Ёжик"))
            << QStringLiteral("Ёжик") << 1;
        QTest::newRow("WideText memo")
            << makeField("extra", 4, 0x4B, {subtypeProp("WideText")})
            << utf16(QStringLiteral("Ёж\nёж")) << QStringLiteral("Ёж\r\nёж") << -1;
        // The value starts with a zero byte, hence the explicit length of 3. The shown "(BLOB)" is
        // only a placeholder, so typing it back must be refused and not stored as text.
        QTest::newRow("binary BLOB") << makeField("extra", 4, 0x4B, {subtypeProp("Binary")})
                                     << std::optional<std::string>(std::string("\0\x01\xFF", 3))
                                     << QStringLiteral("(BLOB)") << 0;
    }
    void undeclaredKindsSurvive()
    {
        QFETCH(Field, extra);
        QFETCH(std::optional<std::string>, value);
        QFETCH(QString, text);
        QFETCH(int, retyped);
        std::vector<Field> fields = questionFields();
        fields.push_back(extra);
        std::vector<Row> rows = {question(1), question(2)};
        for (Row &row : rows) {
            // Both records get the same value, because one is edited while the other is only
            // carried through, and checkFile expects to find it intact in each.
            row.push_back(value);
        }
        writeFile(m_path, packetOf(fields, rows));
        // Run after each of the two saves. It compares the column's description as well as the
        // values, so a save that kept the bytes but changed type, size, subtype or width is caught
        // too.
        const auto checkFile = [&]() {
            const QByteArray bytes = readFile(m_path);
            const Packet back = read(std::string_view(bytes.constData(), std::size_t(bytes.size())));
            QCOMPARE(back.rowCount(), std::size_t(2));
            const Field &stored = back.fields.back();
            QCOMPARE(stored.type, extra.type);
            QCOMPARE(stored.size, extra.size);
            QCOMPARE(stored.subtype(), extra.subtype());
            QCOMPARE(stored.width(), extra.width());
            for (std::size_t r = 0; r < 2; ++r) {
                const Cell &cell = back.row(r)[fields.size() - 1];
                // Whether there is a value is compared apart from the bytes, since a NULL cell and
                // a value of zero length would otherwise look the same.
                QCOMPARE(cell.state == CellState::Value, value.has_value());
                if (value) {
                    QCOMPARE(std::string(cell.bytes), *value);
                }
            }
        };

        // A question table: the column is no field of it, yet written back as it came.
        auto table = openQuestions();
        // This pass edits the first record and the second one below moves to the last, so each
        // record is once the changed one and once the untouched one.
        table->Edit();
        table->setFieldText(QStringLiteral("vopros"), QStringLiteral("Изменённый вопрос"));
        table->Post();
        table->Close();
        checkFile();

        // A table of the file's own fields shows the value and keeps it through another edit.
        TClientDataSet all;
        all.setFileName(m_path);
        all.Open();
        QCOMPARE(all.fieldText(QStringLiteral("extra")), text);
        all.Last();
        all.Edit();
        all.setFieldText(QStringLiteral("dop"), QStringLiteral("правка"));
        if (retyped == 1) {
            // Setting the shown text has to produce the very bytes that were read, which the final
            // checkFile proves. In the NULL case the text is empty, and storing it must leave the
            // column NULL.
            all.setFieldText(QStringLiteral("extra"), text);
        } else if (retyped == 0) {
            // The refusal must not end the edit: Post follows, and the change made to dop is
            // stored with it.
            QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                                     all.setFieldText(QStringLiteral("extra"), text));
        }
        all.Post();
        // Save writes while the table stays open, so the text can be read once more from the same
        // table before Close.
        all.Save();
        QCOMPARE(all.fieldText(QStringLiteral("extra")), text);
        all.Close();
        checkFile();
    }

    // --- Field text -----------------------------------------------------------------------

    void fieldText_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QByteArray>("stored"); // "<null>" for NULL
        QTest::addColumn<QString>("text");

        QTest::newRow("integer") << 0 << QByteArray::fromStdString(int32Bytes(-42)) << "-42";
        QTest::newRow("integer NULL") << 0 << QByteArray("<null>") << "";
        QTest::newRow("string cp1251") << 3 << QByteArray("\xC4\xE0", 2) << QStringLiteral("Да");
        QTest::newRow("string kept as stored") << 3 << QByteArray(" 1 ") << " 1 ";
        // Zero stored bytes are an empty string and not NULL; the test checks this through
        // fieldIsNull, which is expected to be true only for the "<null>" rows.
        QTest::newRow("string empty") << 3 << QByteArray() << "";
        // The 14 stored characters exceed the column's width of 10, so reading shows the first
        // ten. setFieldText applies the same cut to text being typed.
        QTest::newRow("string beyond its width is cut")
            << 3 << QByteArray("12345678901234") << "1234567890";
        QTest::newRow("memo LF") << 1 << QByteArray("a\nb\n") << "a\r\nb\r\n";
        QTest::newRow("memo CR") << 1 << QByteArray("a\rb") << "a\r\nb";
        QTest::newRow("memo CR LF") << 1 << QByteArray("a\r\nb") << "a\r\nb";
        // A CR directly followed by LF counts as one break, and any other CR or LF as one each.
        // Before the a there are LF, CR and CR LF, which makes three breaks; before the b there
        // are LF and CR, which makes two.
        QTest::newRow("memo mixed")
            << 1 << QByteArray("\n\r\r\na\n\rb") << "\r\n\r\n\r\na\r\n\r\nb";
        QTest::newRow("memo cp1251")
            << 1 << QByteArray("\xD7\xF2\xEE?\n\xC2\xF1\xB8") << QStringLiteral("Что?\r\nВсё");
        QTest::newRow("memo NULL") << 1 << QByteArray("<null>") << "";
        QTest::newRow("memo flag") << 9 << QByteArray("1") << "1";
    }
    void fieldText()
    {
        QFETCH(int, column);
        QFETCH(QByteArray, stored);
        QFETCH(QString, text);
        Row row = question(1);
        row[column] = stored == "<null>" ? std::nullopt
                                         : std::optional<std::string>(stored.toStdString());
        // The tested row comes second, behind a record with other contents. Its text is read once
        // as the current record after Next and once by number, so a mix-up of the two ways shows.
        writeQuestions({question(9), row});
        auto table = openQuestions();
        table->Next();
        const QString name = QuestionFieldNames[column];
        QCOMPARE(table->fieldText(name), text);
        QCOMPARE(table->fieldTextAt(2, name), text);
        QCOMPARE(table->fieldIsNull(name), stored == "<null>");
    }

    void noRecordHasEmptyText()
    {
        writeQuestions({});
        auto table = openQuestions();
        QVERIFY(table->IsEmpty());
        // With no record the number is 0, and the view is at its beginning and its end at once.
        // Loops that run until Eof therefore end before their first step.
        QCOMPARE(table->RecNo(), 0);
        QVERIFY(table->Bof() && table->Eof());
        for (const QString &name : QuestionFieldNames) {
            QCOMPARE(table->fieldText(name), QString());
            QVERIFY(table->fieldIsNull(name));
        }
        QCOMPARE(table->fieldTextAt(1, QStringLiteral("id")), QString());
        // Reading an unknown name gives empty text, whereas setFieldText with one throws, as the
        // next test shows.
        QCOMPARE(table->fieldText(QStringLiteral("nosuch")), QString());
    }

    // --- Changing fields ------------------------------------------------------------------

    void setFieldTextNeedsEditing()
    {
        auto table = threeQuestions();
        // Changing a field in browse state must throw and leave the stored text alone; Edit,
        // Insert or Append has to come first.
        const QString message = messageOf<EDatabaseError>(
            [&] { table->setFieldText(QStringLiteral("dop"), QStringLiteral("x")); });
        QVERIFY2(message.contains(QStringLiteral("не в режиме редактирования")),
                 qPrintable(message));
        QCOMPARE(table->fieldText(QStringLiteral("dop")), QStringLiteral("a"));
        table->Edit();
        // The table is in editing by now, so this error can only come from the unknown name.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                                 table->setFieldText(QStringLiteral("nosuch"), QStringLiteral("x")));
    }

    void integerText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result"); // "" = NULL, "!" = EConvertError
        QTest::newRow("digits") << "12"
                                << "12";
        QTest::newRow("negative") << "-7"
                                  << "-7";
        QTest::newRow("plus") << "+7"
                              << "7";
        QTest::newRow("leading zeros") << "007"
                                       << "7";
        QTest::newRow("empty is NULL") << ""
                                       << "";
        // The four rows from here mark the exact edges of a 32-bit signed integer: both limits are
        // accepted, and one step beyond either of them is refused.
        QTest::newRow("int max") << "2147483647"
                                 << "2147483647";
        QTest::newRow("int min") << "-2147483648"
                                 << "-2147483648";
        QTest::newRow("above int") << "2147483648"
                                   << "!";
        QTest::newRow("below int") << "-2147483649"
                                   << "!";
        QTest::newRow("letters") << "abc"
                                 << "!";
        QTest::newRow("digits then letters") << "12a"
                                             << "!";
        QTest::newRow("inner space") << "1 2"
                                     << "!";
        QTest::newRow("fraction") << "1.5"
                                  << "!";
        // Digits of other scripts count as letters here; only 0 to 9 with an optional sign are
        // taken.
        QTest::newRow("arabic-indic digits") << QStringLiteral("١٢") << "!";
        QTest::newRow("only sign") << "-"
                                   << "!";
    }
    void integerText()
    {
        QFETCH(QString, text);
        QFETCH(QString, result);
        auto table = threeQuestions();
        table->Edit();
        if (result == QLatin1String("!")) {
            const QString message = messageOf<EConvertError>(
                [&] { table->setFieldText(QStringLiteral("id"), text); });
            // The message must quote the text as typed. After the failed conversion the old id is
            // still there and the record does not count as modified, so leaving it would store
            // nothing.
            QCOMPARE(message, QStringLiteral("\"%1\" не является целым числом").arg(text));
            QCOMPARE(table->fieldText(QStringLiteral("id")), QStringLiteral("1"));
            QVERIFY(!table->Modified());
            return;
        }
        table->setFieldText(QStringLiteral("id"), text);
        QCOMPARE(table->fieldText(QStringLiteral("id")), result);
        QCOMPARE(table->fieldIsNull(QStringLiteral("id")), result.isEmpty());
        QVERIFY(table->Modified());
    }

    // A narrower stored integer refuses what it can't hold instead of writing it cut.
    void integerOutOfStoredRange()
    {
        std::vector<Field> fields = questionFields();
        // Two bytes reach from -32768 to 32767. 40000 is a valid declared integer, so it passes
        // the conversion and has to be refused by the stored type, with EDatabaseError and not
        // EConvertError. The lowest value, -32768, still fits.
        fields[0] = intField("id", 2);
        Row row = question(std::nullopt);
        row[0] = std::string("\x01\x00", 2);
        writeFile(m_path, packetOf(fields, {row}));
        auto table = openQuestions();
        table->Edit();
        QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                                 table->setFieldText(QStringLiteral("id"), QStringLiteral("40000")));
        table->setFieldText(QStringLiteral("id"), QStringLiteral("-32768"));
        QCOMPARE(table->fieldText(QStringLiteral("id")), QStringLiteral("-32768"));
    }

    void stringAndMemoText()
    {
        auto table = threeQuestions();
        table->Edit();
        // Eleven letters go into a field of size 10, and the last one is dropped.
        table->setFieldText(QStringLiteral("otv_on_pr"), QStringLiteral("абвгдежзийк"));
        QCOMPARE(table->fieldText(QStringLiteral("otv_on_pr")), QStringLiteral("абвгдежзий"));
        // The same empty text has two outcomes: a string keeps a value of zero length, while a
        // memo becomes NULL. The packet read back below confirms that the difference survives in
        // the file.
        table->setFieldText(QStringLiteral("stop_v"), QString());
        QVERIFY(!table->fieldIsNull(QStringLiteral("stop_v")));
        table->setFieldText(QStringLiteral("vopros"), QString());
        QVERIFY(table->fieldIsNull(QStringLiteral("vopros")));
        // Each of these letters takes one byte in the code page, so the 5000 characters must come
        // back as exactly 5000 stored bytes.
        const QString longText = QString(5000, QChar(u'ж'));
        table->setFieldText(QStringLiteral("otw_on"), longText); // a memo's size is no limit
        QCOMPARE(table->fieldText(QStringLiteral("otw_on")), longText);
        table->Post();
        table->Close();

        const std::string bytes = readFile(m_path).toStdString();
        const Packet back = read(bytes);
        QCOMPARE(back.row(0)[10].state, CellState::Value); // empty string, not NULL
        QCOMPARE(back.row(0)[10].bytes, std::string_view());
        QCOMPARE(back.row(0)[1].state, CellState::Null); // empty memo is NULL
        QCOMPARE(back.row(0)[2].bytes.size(), std::size_t(5000));
    }

    // --- States ---------------------------------------------------------------------------

    void editPostCancel()
    {
        auto table = threeQuestions();
        table->Next();
        table->Edit();
        QCOMPARE(table->State(), TDataSetState::Edit);
        QVERIFY(!table->Modified());
        table->setFieldText(QStringLiteral("vopros"), QStringLiteral("changed"));
        table->setFieldText(QStringLiteral("id"), QStringLiteral("20"));
        // Reading by row number sees the unstored edit too, so the view and the current record
        // never disagree. Cancel must then bring back both changed fields.
        QCOMPARE(table->fieldTextAt(2, QStringLiteral("vopros")), QStringLiteral("changed"));
        table->Cancel();
        QCOMPARE(table->State(), TDataSetState::Browse);
        QCOMPARE(table->fieldText(QStringLiteral("vopros")), QStringLiteral("q2"));
        QCOMPARE(table->fieldText(QStringLiteral("id")), QStringLiteral("2"));
        QCOMPARE(table->ChangeCount(), 0);

        table->Edit();
        table->setFieldText(QStringLiteral("vopros"), QStringLiteral("changed"));
        table->Post();
        QCOMPARE(table->State(), TDataSetState::Browse);
        QCOMPARE(table->RecNo(), 2);
        QCOMPARE(table->fieldText(QStringLiteral("vopros")), QStringLiteral("changed"));
        // Both the abandoned edit above and the two setFieldText calls in it count for nothing;
        // one stored record is one change.
        QCOMPARE(table->ChangeCount(), 1);
        table->Cancel(); // nothing to cancel any more
        QCOMPARE(table->fieldText(QStringLiteral("vopros")), QStringLiteral("changed"));

        // Post needs a record in edit or insert state, while Cancel without one does nothing.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, table->Post());
    }

    void insertAndAppendPlace()
    {
        auto table = threeQuestions();
        table->Next();
        table->Insert();
        QCOMPARE(table->State(), TDataSetState::Insert);
        // A new record goes in before the current one and takes its number: with 2 current, the
        // new one is 2 and "2:b" moves to 3. It is part of the view and the record count even
        // before it is stored.
        QCOMPARE(table->RecNo(), 2);
        QCOMPARE(table->RecordCount(), 4);
        QVERIFY(table->fieldIsNull(QStringLiteral("id")));
        QCOMPARE(viewOf(*table), QStringList({"1:a", "-", "2:b", "3:c"}));
        table->setFieldText(QStringLiteral("id"), QStringLiteral("9"));
        table->Post();
        QCOMPARE(viewOf(*table), QStringList({"1:a", "9", "2:b", "3:c"}));
        QCOMPARE(table->RecNo(), 2);

        table->First();
        table->Append();
        // Append ignores the current record. First was called just before, yet the new record
        // becomes number 5, behind the four others.
        QCOMPARE(table->RecNo(), 5);
        table->setFieldText(QStringLiteral("id"), QStringLiteral("10"));
        table->Post();
        QCOMPARE(viewOf(*table), QStringList({"1:a", "9", "2:b", "3:c", "10"}));
        QCOMPARE(table->ChangeCount(), 2);

        // Cancel drops the new record and returns to the one that was current.
        table->setRecNo(3);
        // Record 3 is "2:b" at this point, so the new record is put before it. After Cancel that
        // same record must be current again, which the extra text b shows.
        table->Insert();
        table->setFieldText(QStringLiteral("id"), QStringLiteral("11"));
        table->Cancel();
        QCOMPARE(viewOf(*table), QStringList({"1:a", "9", "2:b", "3:c", "10"}));
        QCOMPARE(table->fieldText(QStringLiteral("dop")), QStringLiteral("b"));
        QCOMPARE(table->ChangeCount(), 2);
    }

    // Moving away from a new record stores it when a field was changed, else drops it.
    void leavingNewRecord_data()
    {
        QTest::addColumn<QString>("move");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>("current");  // dop of the record current afterwards
        QTest::addColumn<QStringList>("view"); // the whole table afterwards
        const QStringList kept = {"1:a", "7", "2:b", "3:c"};
        const QStringList dropped = {"1:a", "2:b", "3:c"};
        // Every case starts from 1:a, new, 2:b, 3:c. Unchanged, the new record is dropped, 2:b
        // becomes current again and Next goes on to c. Changed, the record stays in the view, and
        // Next only reaches b.
        QTest::newRow("next, unchanged") << "next" << false << "c" << dropped;
        QTest::newRow("next, changed") << "next" << true << "b" << kept;
        QTest::newRow("prior, unchanged") << "prior" << false << "a" << dropped;
        QTest::newRow("prior, changed") << "prior" << true << "a" << kept;
        QTest::newRow("first, unchanged") << "first" << false << "a" << dropped;
        QTest::newRow("last, changed") << "last" << true << "c" << kept;
        QTest::newRow("recno, unchanged") << "recno" << false << "c" << dropped;
        QTest::newRow("insert, unchanged")
            << "insert" << false << "" << QStringList{"1:a", "-", "2:b", "3:c"};
        // The first new record is stored as 7, and the second goes in before it because 7 is
        // current at that moment.
        QTest::newRow("insert, changed")
            << "insert" << true << "" << QStringList{"1:a", "-", "7", "2:b", "3:c"};
        QTest::newRow("filter, unchanged") << "filter" << false << "b" << dropped;
        QTest::newRow("filter, changed") << "filter" << true << "b" << kept;
        QTest::newRow("check browse mode, changed") << "check" << true << "" << kept;
    }
    void leavingNewRecord()
    {
        QFETCH(QString, move);
        QFETCH(bool, changed);
        QFETCH(QString, current);
        QFETCH(QStringList, view);
        auto table = threeQuestions();
        table->Next();
        table->Insert();
        if (changed) {
            table->setFieldText(QStringLiteral("id"), QStringLiteral("7"));
        }
        if (move == QLatin1String("next")) {
            table->Next();
        } else if (move == QLatin1String("prior")) {
            table->Prior();
        } else if (move == QLatin1String("first")) {
            table->First();
        } else if (move == QLatin1String("last")) {
            table->Last();
        } else if (move == QLatin1String("recno")) {
            table->setRecNo(3);
        } else if (move == QLatin1String("insert")) {
            table->Insert();
        } else if (move == QLatin1String("filter")) {
            // Setting the text while the table is not filtered and then switching the filter on
            // must settle the new record on the way, just as moving does.
            table->setFilter(QStringLiteral("id='2'"));
            table->setFiltered(true);
        } else {
            table->CheckBrowseMode();
        }
        QCOMPARE(table->State(),
                 move == QLatin1String("insert") ? TDataSetState::Insert : TDataSetState::Browse);
        // Only a stored record counts. In the two insert cases the second new record is still open
        // and must not be included.
        QCOMPARE(table->ChangeCount(), changed ? 1 : 0);
        if (!current.isEmpty()) {
            QCOMPARE(table->fieldText(QStringLiteral("dop")), current);
        }
        // Shows the whole table for the filter cases. For the others Filtered is off already, and
        // setting it to the same value must not settle an open record: the insert cases still
        // expect "-" in the view.
        table->setFiltered(false);
        QCOMPARE(viewOf(*table), view);
    }

    void leavingEditedRecord()
    {
        auto table = threeQuestions();
        table->Edit();
        table->Next(); // unchanged: dropped, not counted
        QCOMPARE(table->State(), TDataSetState::Browse);
        QCOMPARE(table->ChangeCount(), 0);
        QCOMPARE(table->RecNo(), 2);
        // The second edit starts on record 2, because the unchanged first one did not stop Next
        // from moving.
        table->Edit();
        table->setFieldText(QStringLiteral("dop"), QStringLiteral("bb"));
        table->Prior(); // changed: stored
        QCOMPARE(table->ChangeCount(), 1);
        QCOMPARE(viewOf(*table), QStringList({"1:a", "2:bb", "3:c"}));
        QCOMPARE(table->RecNo(), 1);
    }

    void deleteMovesCurrent_data()
    {
        QTest::addColumn<int>("recNo");
        QTest::addColumn<QStringList>("view");
        QTest::addColumn<int>("currentAfter");
        // The record behind the deleted one takes over its number, so the number stays the same
        // unless the last record goes: deleting 3 of 3 leaves 2 current.
        QTest::newRow("first") << 1 << QStringList{"2:b", "3:c"} << 1;
        QTest::newRow("middle: next becomes current") << 2 << QStringList{"1:a", "3:c"} << 2;
        QTest::newRow("last: previous becomes current") << 3 << QStringList{"1:a", "2:b"} << 2;
    }
    void deleteMovesCurrent()
    {
        QFETCH(int, recNo);
        QFETCH(QStringList, view);
        QFETCH(int, currentAfter);
        auto table = threeQuestions();
        table->setRecNo(recNo);
        QSignalSpy data(table.get(), &TClientDataSet::dataChanged);
        table->Delete();
        QCOMPARE(viewOf(*table), view);
        QCOMPARE(table->RecNo(), currentAfter);
        QCOMPARE(table->ChangeCount(), 1);
        // An empty field name means that the whole record may have changed, which is what bound
        // controls need when another record becomes current.
        QVERIFY(data.contains(QVariantList{QString()}));
    }

    void deleteEdgeCases()
    {
        auto table = threeQuestions();
        // Deleting a record being inserted just drops it.
        table->Insert();
        table->setFieldText(QStringLiteral("id"), QStringLiteral("5"));
        table->Delete();
        QCOMPARE(table->State(), TDataSetState::Browse);
        QCOMPARE(viewOf(*table), QStringList({"1:a", "2:b", "3:c"}));
        QCOMPARE(table->ChangeCount(), 0);
        // Deleting a record in editing deletes it, its unstored changes with it.
        table->Edit();
        table->setFieldText(QStringLiteral("dop"), QStringLiteral("zz"));
        table->Delete();
        QCOMPARE(table->State(), TDataSetState::Browse);
        QCOMPARE(viewOf(*table), QStringList({"2:b", "3:c"}));
        table->Delete();
        table->Delete();
        QVERIFY(table->IsEmpty());
        QCOMPARE(table->RecNo(), 0);
        // Three stored records were deleted, one of them in the middle of an edit. The dropped
        // insert and the unstored text add nothing to the count.
        QCOMPARE(table->ChangeCount(), 3);
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, table->Delete());
    }

    void editOnEmptyViewInserts()
    {
        auto table = threeQuestions();
        // No record has id 99, so the view is empty while the table still holds three records.
        table->setFilter(QStringLiteral("id='99'"));
        table->setFiltered(true);
        QVERIFY(table->IsEmpty());
        TDataSource source;
        source.setDataSet(table.get());
        // With nothing to edit, the data source begins a new record. That record is shown although
        // it does not match the filter, and cancelling it empties the view again.
        QVERIFY(source.Edit());
        QCOMPARE(table->State(), TDataSetState::Insert);
        QCOMPARE(table->RecordCount(), 1);
        table->Cancel();
        QVERIFY(table->IsEmpty());

        table->Close();
        // On a closed table the data source answers false and doesn't throw, so a control can ask
        // without checking first.
        QVERIFY(!source.Edit());
    }

    // Bound controls put typed text into the record when it is stored by a move or by Post.
    void updateRecordBeforeStoring()
    {
        auto table = threeQuestions();
        TDataSource source;
        source.setDataSet(table.get());
        QString typed;
        // Plays the part of a control that hands over its text when asked. The signal has to come
        // before the table decides whether the record was changed; otherwise the move below would
        // drop the edit.
        connect(&source, &TDataSource::updateData, this, [&] {
            if (!typed.isEmpty()) {
                table->setFieldText(QStringLiteral("dop"), typed);
            }
        });
        table->Edit();
        typed = QStringLiteral("typed");
        table->Next(); // nothing was changed before the move: the control's text decides
        QCOMPARE(table->ChangeCount(), 1);
        QCOMPARE(viewOf(*table), QStringList({"1:typed", "2:b", "3:c"}));
        table->Edit();
        typed = QStringLiteral("posted");
        // Post asks the controls as well, so a text that was never passed to setFieldText before
        // still ends up in the record.
        table->Post();
        QCOMPARE(table->fieldText(QStringLiteral("dop")), QStringLiteral("posted"));
    }

    void signalsThroughDataSource()
    {
        auto table = threeQuestions();
        TDataSource source;
        source.setDataSet(table.get());
        QSignalSpy data(&source, &TDataSource::dataChange);
        QSignalSpy state(&source, &TDataSource::stateChange);

        table->Next();
        QCOMPARE(data.count(), 1);
        // Taking the entry out empties the spy, so the next check sees only what came after it.
        // The name is empty because a move concerns the whole record.
        QCOMPARE(data.takeFirst().at(0).toString(), QString());
        QVERIFY(source.Edit());
        QCOMPARE(state.count(), 1);
        table->setFieldText(QStringLiteral("vopros"), QStringLiteral("x"));
        // A changed field is announced by its name. This being the first entry also shows that
        // entering the edit state sent no data change of its own.
        QCOMPARE(data.takeFirst().at(0).toString(), QStringLiteral("vopros"));
        table->Cancel();
        QCOMPARE(state.count(), 2);
        QCOMPARE(data.takeFirst().at(0).toString(), QString());
        table->setFilter(QStringLiteral("id='3'"));
        table->setFiltered(true);
        QVERIFY(!data.isEmpty());
        data.clear();
        table->Close();
        // The state changed three times in all: on Edit, on Cancel and on Close. Setting the
        // filter in between must not count as a change of state.
        QCOMPARE(state.count(), 3);
        QCOMPARE(data.count(), 1);

        // Another table: the source forgets the first.
        auto other = threeQuestions();
        source.setDataSet(other.get());
        data.clear();
        // The first table is opened and moved after the source has let go of it, and none of that
        // may reach the spy. The new table's single move must arrive exactly once.
        table->Open();
        table->Next();
        QVERIFY(data.isEmpty());
        other->Next();
        QCOMPARE(data.count(), 1);
    }

    // --- Filter ---------------------------------------------------------------------------

    void filter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("view");
        // The data holds id 2 twice and one NULL id, so the rows can check that matches keep table
        // order and that a NULL matches no value.
        const QStringList all = {"1:a", "2:b", "3:c", "2:d", "-:e", "5:f"};
        QTest::newRow("id='1'") << "id='1'" << QStringList{"1:a"};
        QTest::newRow("duplicates in table order") << "id='2'" << QStringList{"2:b", "2:d"};
        QTest::newRow("spaces") << "  id = '5' " << QStringList{"5:f"};
        QTest::newRow("name in other case") << "ID='3'" << QStringList{"3:c"};
        QTest::newRow("quoted by the platform")
            << TestTables::questionFilter(QStringLiteral("3")) << QStringList{"3:c"};
        QTest::newRow("no match") << "id='4'" << QStringList{};
        // The quoted value is 1 followed by a quote mark. The filter must be accepted as well
        // formed and simply find nothing.
        QTest::newRow("doubled quote inside")
            << TestTables::questionFilter(QStringLiteral("1'")) << QStringList{};
        // A value that is no number can't equal an integer, so the view is empty and no error is
        // raised. The next row makes sure that an empty value does not pick the record whose id is
        // NULL.
        QTest::newRow("not a number") << "id='x'" << QStringList{};
        QTest::newRow("empty value") << "id=''" << QStringList{};
        QTest::newRow("empty text") << "" << all;
        QTest::newRow("blank text") << "   " << all;
    }
    void filter()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, view);
        writeQuestions({question(1, "q", "1", "0", "a"),
                        question(2, "q", "1", "0", "b"),
                        question(3, "q", "1", "0", "c"),
                        question(2, "q", "1", "0", "d"),
                        question(std::nullopt, "q", "1", "0", "e"),
                        question(5, "q", "1", "1", "f")});
        auto table = openQuestions(true);
        // Starts from the last record, so the number 1 checked below proves that setting a filter
        // goes to the first match.
        table->Last();
        table->setFilter(filter);
        QCOMPARE(table->Filter(), filter);
        QCOMPARE(viewOf(*table), view);
        QCOMPARE(table->RecNo(), view.isEmpty() ? 0 : 1);
        QCOMPARE(table->IsEmpty(), view.isEmpty());
        if (view.isEmpty()) {
            QCOMPARE(table->fieldText(QStringLiteral("vopros")), QString());
            QCOMPARE(table->fieldText(QStringLiteral("id")), QString());
        } else {
            // The part behind the colon is the extra text, so "2:b" is checked as b. This confirms
            // that the current record is the first one in the view and not merely that the list is
            // right.
            QCOMPARE(table->fieldText(QStringLiteral("dop")), view.first().section(':', 1));
        }
        QCOMPARE(table->ChangeCount(), 0);
        // Not filtered: the text is kept but lets everything through.
        table->setFiltered(false);
        QCOMPARE(table->RecordCount(), 6);
        table->setFiltered(true);
        QCOMPARE(viewOf(*table), view);
    }

    void badFilter_data()
    {
        QTest::addColumn<QString>("filter");
        // One equality with the value in single quotes is all the filter takes; every row departs
        // from that form, or names a field that is absent or not an integer.
        QTest::newRow("unquoted") << "id=1";
        QTest::newRow("other operator") << "id>'1'";
        QTest::newRow("two conditions") << "id='1' or id='2'";
        QTest::newRow("double equals") << "id=='1'";
        QTest::newRow("unclosed quote") << "id='1";
        QTest::newRow("value first") << "'1'=id";
        QTest::newRow("double quotes") << "id=\"1\"";
        QTest::newRow("trailing text") << "id='1'x";
        QTest::newRow("no such field") << "nomer='1'";
        QTest::newRow("not an integer field") << "dop='a'";
        QTest::newRow("function") << "upper(id)='1'";
    }
    void badFilter()
    {
        QFETCH(QString, filter);
        auto table = threeQuestions();
        table->setFilter(QStringLiteral("id='2'"));
        table->setFiltered(true);
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, table->setFilter(filter));
        // A refused text must change nothing: the earlier filter is still reported and still
        // narrows the view to its one record.
        QCOMPARE(table->Filter(), QStringLiteral("id='2'"));
        QCOMPARE(viewOf(*table), QStringList{"2:b"});
    }

    // The index follows stored changes: new, renumbered and deleted ids.
    void filterSeesChanges()
    {
        auto table = threeQuestions();
        table->setFiltered(true);
        table->setFilter(QStringLiteral("id='2'"));
        QCOMPARE(viewOf(*table), QStringList{"2:b"});

        table->Edit();
        table->setFieldText(QStringLiteral("id"), QStringLiteral("4"));
        table->Post(); // no longer matches: leaves the view
        QVERIFY(table->IsEmpty());
        table->setFilter(QStringLiteral("id='4'"));
        QCOMPARE(viewOf(*table), QStringList{"4:b"});

        table->setFilter(QStringLiteral("id='3'"));
        // The new record goes in before 3:c, the one match that is current, and therefore also
        // stands right before it in the whole table. The unfiltered list at the end, 4:b, 3:new,
        // 3:c, shows the same place.
        table->Insert();
        table->setFieldText(QStringLiteral("id"), QStringLiteral("3"));
        table->setFieldText(QStringLiteral("dop"), QStringLiteral("new"));
        table->Post();
        QCOMPARE(viewOf(*table), QStringList({"3:new", "3:c"}));
        QCOMPARE(table->fieldText(QStringLiteral("dop")), QStringLiteral("new"));

        table->setFilter(QStringLiteral("id='1'"));
        table->Delete();
        // Sets the same text again after the deletion, so the lookup has to leave out the deleted
        // record and not use a result found earlier.
        table->setFilter(QStringLiteral("id='1'"));
        QVERIFY(table->IsEmpty());
        table->setFilter(QString());
        QCOMPARE(viewOf(*table), QStringList({"4:b", "3:new", "3:c"}));
        // One renumbered, one new and one deleted record make three changes; switching filters
        // adds none.
        QCOMPARE(table->ChangeCount(), 3);
    }

    void filterOnOpenAndOfClosedTable()
    {
        writeQuestions({question(1, "q", "1", "0", "a"), question(2, "q", "1", "0", "b")});
        TClientDataSet table;
        TestTables::declareQuestionFields(table);
        table.setFileName(m_path);
        // A malformed text is refused even while the table is closed. Whether the field exists can
        // only be told from the file, so that error waits until Open.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, table.setFilter(QStringLiteral("id<'2'")));
        table.setFilter(QStringLiteral("id='2'"));
        table.setFiltered(true);
        table.Open();
        QCOMPARE(viewOf(table), QStringList{"2:b"});
        table.Close();
        // A filter on a field the file lacks fails the opening.
        table.setFiltered(false);
        table.setFilter(QStringLiteral("nomer='2'"));
        table.setFiltered(true);
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, table.Open());
        QVERIFY(!table.Active());
    }

    // --- Write-back -----------------------------------------------------------------------

    void unchangedTableIsNotWritten()
    {
        writeQuestions({question(1), question(2)});
        const QByteArray before = readFile(m_path);
        // An old date makes any rewrite visible, even one with the same contents; with the current
        // time a quick rewrite could go unnoticed.
        const QDateTime old = QDateTime::currentDateTime().addDays(-3);
        {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
        }
        struct stat info
        {};
        QCOMPARE(::stat(QFile::encodeName(m_path).constData(), &info), 0);
        // The inode number catches a file that was replaced by a new one with equal bytes and a
        // copied date.
        const ino_t inode = info.st_ino;

        auto table = openQuestions(true);
        table->setFilter(QStringLiteral("id='2'"));
        table->Edit();
        // Filtering, a cancelled edit and an abandoned insert are all things that must not make
        // the table count as changed.
        table->setFieldText(QStringLiteral("vopros"), QStringLiteral("not posted"));
        table->Cancel();
        table->Insert();
        table->First(); // the empty new record goes away
        table->Close();

        QCOMPARE(readFile(m_path), before);
        QCOMPARE(QFileInfo(m_path).lastModified(), old);
        QCOMPARE(::stat(QFile::encodeName(m_path).constData(), &info), 0);
        QCOMPARE(info.st_ino, inode);
    }

    void changedTableIsWrittenAndReadBack()
    {
        writeQuestions({question(1, "Сколько будет 2+2?"), question(2), question(3)});
        auto table = openQuestions();
        table->Edit();
        table->setFieldText(QStringLiteral("vopros"), QStringLiteral("Привет\r\nмир"));
        table->Post();
        table->Last();
        table->Delete();
        table->Append();
        table->setFieldText(QStringLiteral("id"), QStringLiteral("4"));
        table->setFieldText(QStringLiteral("otv_fo_pr"), QStringLiteral("1"));
        table->setFieldText(QStringLiteral("dop"), QStringLiteral("ё"));
        table->Post();
        // Every text is noted before Close, so the reopened table can be compared with what the
        // user last saw, record by record and field by field.
        QStringList expected;
        for (int r = 1; r <= table->RecordCount(); ++r) {
            for (const QString &name : QuestionFieldNames) {
                expected << table->fieldTextAt(r, name);
            }
        }
        table->Close();

        const QByteArray bytes = readFile(m_path);
        // The stored bytes are looked for directly. Comparing texts alone would not notice a wrong
        // encoding that is written and read with the same mistake.
        QVERIFY(bytes.contains("\xCF\xF0\xE8\xE2\xE5\xF2\r\n\xEC\xE8\xF0")); // Windows-1251
        QVERIFY(!bytes.contains(QStringLiteral("Привет").toUtf8()));
        const std::string fileBytes = bytes.toStdString(); // the packet's cells point into it
        const Packet packet = read(fileBytes);
        // Of the records 1, 2 and 3 the last was deleted and 4 was added, which leaves three. The
        // file must hold just these, with the changes merged in and no change log beside them.
        QCOMPARE(packet.rowCount(), std::size_t(3));
        for (const Property &p : packet.properties) {
            QVERIFY(p.name != "CHANGE_LOG");
        }

        auto again = openQuestions();
        QStringList actual;
        for (int r = 1; r <= again->RecordCount(); ++r) {
            for (const QString &name : QuestionFieldNames) {
                actual << again->fieldTextAt(r, name);
            }
        }
        QCOMPARE(actual, expected);
        QCOMPARE(again->fieldTextAt(3, QStringLiteral("dop")), QStringLiteral("ё"));
    }

    // A text nobody set goes back with the bytes it came with, even a byte the code page has no
    // character for (0x98 in Windows-1251); a cancelled edit puts the file's bytes back too.
    void untouchedTextsKeepTheirBytes()
    {
        Row odd = question(1, "q1", "1", "0", "a");
        // The byte 0x98 is placed in a memo and in a string, since both kinds must keep their
        // original bytes.
        odd[1] = std::string("\x98 \xCF\xF0\xE8\xE2\xE5\xF2");
        odd[11] = std::string("x\x98y");
        writeQuestions({odd, question(2, "q2", "1", "1", "b")});
        const QByteArray before = readFile(m_path);
        auto table = openQuestions();
        // Both odd texts are overwritten and then cancelled. Going back by way of the decoded text
        // could lose the byte, so the stored form itself has to be restored.
        table->Edit();
        table->setFieldText(QStringLiteral("vopros"), QStringLiteral("другой"));
        table->setFieldText(QStringLiteral("dop"), QStringLiteral("z"));
        table->Cancel();
        table->Last();
        table->Edit();
        table->setFieldText(QStringLiteral("dop"), QStringLiteral("bb"));
        table->Post();
        table->Close();

        const QByteArray after = readFile(m_path);
        const std::string afterBytes = after.toStdString(); // the packet's cells point into it
        const Packet packet = read(afterBytes);
        QCOMPARE(packet.rowCount(), std::size_t(2));
        QCOMPARE(std::string(packet.row(0)[1].bytes), std::string("\x98 \xCF\xF0\xE8\xE2\xE5\xF2"));
        QCOMPARE(std::string(packet.row(0)[11].bytes), std::string("x\x98y"));
        QCOMPARE(std::string(packet.row(1)[11].bytes), std::string("bb"));
        // Everything up to the one changed value, at the end of the file, is as it was.
        QCOMPARE(after.size(), before.size() + 1);
        // "b" became "bb", so the file grows by one byte. The last four bytes are left out of the
        // comparison because the changed value and its length lie there.
        QCOMPARE(after.left(before.size() - 4), before.left(before.size() - 4));
    }

    // The view is what the filter lets through; the file gets every record.
    void filteredTableWritesEveryRecord()
    {
        auto table = threeQuestions();
        table->setFilter(QStringLiteral("id='2'"));
        table->setFiltered(true);
        // Deletes the one record in view, which leaves that view empty; the second filter then
        // reaches another record of the same table. Record 1 is never shown after this point, yet
        // it must be in the file.
        table->Delete();
        table->setFilter(QStringLiteral("id='3'"));
        table->Edit();
        table->setFieldText(QStringLiteral("dop"), QStringLiteral("cc"));
        table->Post();
        table->Close();
        QCOMPARE(viewOf(*openQuestions()), QStringList({"1:a", "3:cc"}));
    }

    void unpostedRecordIsDiscarded_data()
    {
        QTest::addColumn<bool>("inserting");
        QTest::addColumn<bool>("postedBefore");
        QTest::newRow("edit, nothing else") << false << false;
        QTest::newRow("insert, nothing else") << true << false;
        QTest::newRow("edit after a posted change") << false << true;
        QTest::newRow("insert after a posted change") << true << true;
    }
    void unpostedRecordIsDiscarded()
    {
        QFETCH(bool, inserting);
        QFETCH(bool, postedBefore);
        writeQuestions({question(1, "q", "1", "0", "a"), question(2, "q", "1", "0", "b")});
        const QByteArray before = readFile(m_path);
        auto table = openQuestions();
        if (postedBefore) {
            table->Edit();
            table->setFieldText(QStringLiteral("dop"), QStringLiteral("posted"));
            table->Post();
        }
        // The unstored change is made on the second record, apart from the posted one on the
        // first, so the file read back shows clearly which of the two was kept.
        table->Last();
        if (inserting) {
            table->Insert();
            table->setFieldText(QStringLiteral("id"), QStringLiteral("3"));
        } else {
            table->Edit();
        }
        table->setFieldText(QStringLiteral("dop"), QStringLiteral("unposted"));
        // Closing throws an unstored record away, unlike moving to another record, which stores
        // it.
        table->Close();
        QVERIFY(!table->Active());
        // Without a posted change there is nothing to save, and the file must keep its exact
        // bytes.
        if (!postedBefore) {
            QCOMPARE(readFile(m_path), before);
            return;
        }
        auto again = openQuestions();
        QCOMPARE(viewOf(*again), QStringList({"1:posted", "2:b"}));
    }

    void saveToFileLeavesUnpostedOut()
    {
        auto table = threeQuestions();
        table->Edit();
        table->setFieldText(QStringLiteral("dop"), QStringLiteral("edited"));
        const QString copy = m_dir.filePath(QStringLiteral("copy.cds"));
        // Saving must leave the edit in progress alone: the state stays Edit, and the copy equals
        // the original file because the new text is not stored yet.
        table->SaveToFile(copy);
        QCOMPARE(table->State(), TDataSetState::Edit);
        QCOMPARE(readFile(copy), readFile(m_path));
        table->Insert(); // stores the edit
        // The edit is stored by now, but the record just inserted is still open, so the second
        // copy has the edited text and three records, not four.
        table->SaveToFile(copy);
        table->Cancel();
        QCOMPARE(viewOf(*table), QStringList({"1:edited", "2:b", "3:c"}));
        // Points openQuestions at the copy; init sets the path back for the next test.
        m_path = copy;
        QCOMPARE(viewOf(*openQuestions()), QStringList({"1:edited", "2:b", "3:c"}));
    }

    void deletedFileIsWrittenAgain()
    {
        writeQuestions({question(1), question(2)});
        const QByteArray before = readFile(m_path);
        auto table = openQuestions();
        QVERIFY(QFile::remove(m_path));
        // The table was not changed, but its file is gone, so closing has to write it. The result
        // must equal the old file byte for byte.
        table->Close();
        QCOMPARE(readFile(m_path), before);
    }

    void readOnlyFileKeepsItsBytes()
    {
        writeQuestions({question(1), question(2)});
        const QByteArray before = readFile(m_path);
        auto table = openQuestions();
        table->Delete();
        // The permission is taken away only after opening, so the failure comes at the write and
        // the table already holds a change worth keeping.
        QVERIFY(QFile::setPermissions(m_path,
                                      QFileDevice::ReadOwner | QFileDevice::ReadGroup
                                          | QFileDevice::ReadOther));
        const QString message = messageOf<EDatabaseError>([&] { table->Close(); });
        QVERIFY2(message.contains(QDir::toNativeSeparators(m_path)), qPrintable(message));
        QCOMPARE(readFile(m_path), before);
        // The data stays, so nothing is lost without a word; once writable, Close writes.
        QVERIFY(table->Active());
        QCOMPARE(table->RecordCount(), 1);
        QVERIFY(QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        table->Close();
        QVERIFY(!table->Active());
        QCOMPARE(viewOf(*openQuestions()), QStringList{"2"});
    }

    void readOnlyFolderKeepsTheFile()
    {
        // A folder of its own, because the shared one must stay writable for the other tests.
        QTemporaryDir dir;
        m_path = dir.filePath(QStringLiteral("test_all.cds"));
        writeQuestions({question(1), question(2)});
        const QByteArray before = readFile(m_path);
        auto table = openQuestions();
        table->Delete();
        // Others may still list and enter the folder, so the unprivileged user below can reach the
        // file and fails only at writing.
        const auto folderMode = QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                | QFileDevice::ReadOther | QFileDevice::ExeOther;
        QVERIFY(QFile::setPermissions(dir.path(), folderMode));
        {
            Unprivileged user; // root would write anyway
            QVERIFY_THROWS_EXCEPTION(EDatabaseError, table->Close());
        }
        // Gives the write permission back before anything else, since the temporary folder could
        // not be removed without it.
        QVERIFY(QFile::setPermissions(dir.path(), folderMode | QFileDevice::WriteOwner));
        QCOMPARE(readFile(m_path), before);
        // The list must hold the one original file, so a failed write may not leave a partly
        // written or temporary file next to it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"test_all.cds"});
    }

    // --- Tables made from nothing ---------------------------------------------------------

    void createdTableBytes()
    {
        // The expected file is put together by hand and not with the packet writer, so a mistake
        // in the writer can't hide itself. Names go in as a length byte and the text: "id" gives
        // 02 and two letters.
        const auto name = [](const char *text) { return QByteArray(1, char(qstrlen(text))) + text; };
        const auto width = [](int w) {
            // The literals contain zero bytes, so each one is given with its length; without it
            // the array would end at the first zero.
            return QByteArray("\x05WIDTH\x02\x00\x02\x00", 10) + char(w & 0xFF) + char(w >> 8);
        };
        const auto memo = [&](const char *field, int w) {
            return name(field) + QByteArray("\x04\x00\x4B\x00\x00\x00\x02\x00", 8)
                   + QByteArray("\x07SUBTYPE\x02\x00\x49\x00\x05\x00Text\x00", 19) + width(w);
        };
        const auto string = [&](const char *field, int w) {
            return name(field) + QByteArray("\x01\x00\x49\x00\x00\x00\x01\x00", 8) + width(w);
        };
        QByteArray meta = name("id") + QByteArray("\x04\x00\x01\x00\x00\x00\x00\x00", 8);
        meta += memo("vopros", 500) + memo("otw_on", 500) + string("otv_on_pr", 10)
                + memo("otv_tw", 500) + string("otv_tw_pr", 10) + memo("otv_fr", 500)
                + string("otv_fr_pr", 10) + memo("otv_fo", 500) + memo("otv_fo_pr", 10)
                + string("stop_v", 10) + string("dop", 150) + QByteArray("\x00\x00", 2);
        // The header is 24 bytes long, 22 fixed ones and this two-byte offset. The field
        // descriptions add up to 433 bytes, so the offset is 457, or 0x01C9, stored as C9 01. With
        // no records the file ends right there.
        const int offset = 24 + int(meta.size());
        const QByteArray header = QByteArray("\x96\x19\xE0\xBD\x01\x00\x00\x00\x18\x00\x00\x00"
                                             "\x0C\x00\x00\x00\x00\x00\x03\x00\x00\x00",
                                             22)
                                  + char(offset & 0xFF) + char(offset >> 8);

        TClientDataSet table;
        TestTables::declareQuestionFields(table);
        // Needs the fields declared beforehand but no file name; the table is open at once, with
        // no records.
        table.CreateDataSet();
        QVERIFY(table.Active());
        QVERIFY(table.IsEmpty());
        QCOMPARE(table.FieldCount(), 12);
        table.SaveToFile(m_path);
        QCOMPARE(readFile(m_path), header + meta);

        // With a file name, closing writes the file that is not there yet.
        const QString other = m_dir.filePath(QStringLiteral("new.cds"));
        TClientDataSet named;
        TestTables::declareQuestionFields(named);
        named.setFileName(other);
        named.CreateDataSet();
        // Nothing was entered, yet the missing file is written with the same bytes as above. It is
        // the same rule that brings a deleted file back.
        named.Close();
        QCOMPARE(readFile(other), header + meta);
    }

    void textBeyondCodePage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wide");
        // Signs such as № and € belong to Windows-1251 and must not make the memo wide. The ³, ≤
        // and π of the next row don't, and the emoji of the last one takes two UTF-16 units, which
        // must stay together.
        QTest::newRow("Windows-1251 only") << QStringLiteral("100 °C, № 5, 3 €, «ёж»") << false;
        QTest::newRow("beyond it") << QStringLiteral("1000 кг/м³ ≤ π·α") << true;
        QTest::newRow("beyond 16 bits") << QStringLiteral("x 😀") << true;
    }

    // A text memo that may take every character stays 8-bit while its texts fit the code page
    // and is a 16-bit text memo while one doesn't, in both the binary and the XML form; a memo
    // of the same table that does not need it stays as it was.
    void textBeyondCodePage()
    {
        QFETCH(QString, text);
        QFETCH(bool, wide);
        for (const QString &name : {QStringLiteral("t.cds"), QStringLiteral("t.xml")}) {
            const QString path = m_dir.filePath(name);
            {
                // The block ends the first table before its file is read, so the second one can
                // rely only on what was saved.
                TClientDataSet table;
                TestTables::declareQuestionFields(table);
                table.CreateDataSet();
                table.Append();
                table.setFieldText(QStringLiteral("vopros"), text);
                table.setFieldText(QStringLiteral("otw_on"), QStringLiteral("Ответ"));
                table.Post();
                table.SaveToFile(path);
            }
            const QByteArray bytes = readFile(path);
            // The count is 1 and not 2 in the wide cases, because otw_on holds a text that fits
            // and has to stay 8-bit.
            QCOMPARE(bytes.count("WideText"), wide ? 1 : 0);
            TClientDataSet back;
            TestTables::declareQuestionFields(back);
            back.setFileName(path);
            back.Open();
            QCOMPARE(back.fieldText(QStringLiteral("vopros")), text);
            QCOMPARE(back.fieldText(QStringLiteral("otw_on")), QStringLiteral("Ответ"));
            // Once the text fits again, the memo is 8-bit again.
            back.Edit();
            // The raised ³ is replaced by an ordinary 3, so every character fits the code page
            // again. Close then has to write the narrow form, although the file it was read from
            // had the wide one.
            back.setFieldText(QStringLiteral("vopros"), QStringLiteral("1000 кг/м3"));
            back.Post();
            back.Close();
            QCOMPARE(readFile(path).count("WideText"), 0);
            QFile::remove(path);
        }
    }

    // A field that must stay 8-bit refuses a character the code page lacks, with the character
    // named, and keeps its value; before, a stand-in byte took its place without a word.
    void eightBitFieldRefusesWhatItCannotHold()
    {
        TClientDataSet table;
        TestTables::declareQuestionFields(table);
        table.CreateDataSet();
        table.Append();
        table.setFieldText(QStringLiteral("dop"), QStringLiteral("заметка"));
        const QString error = errorOf(
            [&] { table.setFieldText(QStringLiteral("dop"), QStringLiteral("м²")); });
        // The message must name both the character that doesn't fit and the field, so the user can
        // find it. м alone would have been accepted; only ² is at fault.
        QVERIFY2(error.contains(QStringLiteral("«²»")) && error.contains(QStringLiteral("dop")),
                 qPrintable(error));
        QCOMPARE(table.fieldText(QStringLiteral("dop")), QStringLiteral("заметка"));
        // A table of another program's fields, the header: its string takes any topic as UNICODE.
        TClientDataSet header;
        header.addFieldDef(QStringLiteral("name_test"), TFieldKind::String, 100);
        // Strings stay 8-bit unless this is asked for, as dop shows above. It is called after the
        // field is declared and before the table is created.
        header.allowWideText(QStringLiteral("name_test"));
        header.CreateDataSet();
        header.Append();
        header.setFieldText(QStringLiteral("name_test"), QStringLiteral("Площадь, м²"));
        header.Post();
        header.SaveToFile(m_path);
        TClientDataSet reread;
        reread.setFileName(m_path);
        reread.Open();
        QCOMPARE(reread.fieldText(QStringLiteral("name_test")), QStringLiteral("Площадь, м²"));
        // The size is still 100 characters after the round trip, although each character now takes
        // two bytes in the file.
        QCOMPARE(reread.Fields(0).Size, 100);
    }

    // --- The engine's own files -----------------------------------------------------------

    void realSamples_data()
    {
        QTest::addColumn<QString>("path");
        const QString root = QStringLiteral(OTSENKA_CDS_SAMPLES);
        QDirIterator it(root, {QStringLiteral("*.cds")}, QDir::Files, QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext()) {
            files << it.next();
        }
        // The order in which a folder is walked depends on the file system; sorting gives the rows
        // the same order on each machine.
        files.sort();
        for (const QString &file : files) {
            QTest::newRow(qPrintable(QDir(root).relativeFilePath(file))) << file;
        }
        // One row with an empty path keeps the test in the report as skipped when there are no
        // samples.
        if (files.isEmpty()) {
            QTest::newRow("none") << QString();
        }
    }
    void realSamples()
    {
        QFETCH(QString, path);
        if (path.isEmpty()) {
            QSKIP("no sample files");
        }
        // The listing lies beside the sample: x.cds without its last four characters becomes
        // x.expected.json.
        QFile json(path.chopped(4) + QStringLiteral(".expected.json"));
        QVERIFY(json.open(QIODevice::ReadOnly));
        const QJsonObject expected = QJsonDocument::fromJson(json.readAll()).object();
        const QJsonArray fields = expected.value("fields").toArray();
        const QJsonArray rows = expected.value("visible_rows").toArray();

        const QString copy = m_dir.filePath(QFileInfo(path).fileName());
        // Copying refuses to overwrite, and samples in different folders may share a file name, so
        // an earlier copy has to go first. The copy also takes over the permissions of its source,
        // which is why write access is given to it below.
        QFile::remove(copy);
        QVERIFY(QFile::copy(path, copy));
        QVERIFY(QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const QByteArray original = readFile(copy);

        TClientDataSet table;
        table.setFileName(copy);
        // No fields are declared, so the table takes all of them from the file and can be compared
        // with the listing column by column.
        table.Open();
        QCOMPARE(table.FieldCount(), int(fields.size()));
        QCOMPARE(table.RecordCount(), int(rows.size()));
        for (int r = 0; r < rows.size(); ++r) {
            const QJsonArray row = rows.at(r).toArray();
            for (int f = 0; f < fields.size(); ++f) {
                const QJsonObject field = fields.at(f).toObject();
                const QString name = field.value("name").toString();
                const std::optional<QString> want = expectedText(field, row.at(f));
                // Where the listing can't tell what the table should show, the cell is passed
                // over; the comparison of both saved copies at the end still covers it.
                if (want) {
                    QCOMPARE(table.fieldTextAt(r + 1, name), *want);
                }
            }
        }
        // Written back by a table that changed nothing: the same bytes.
        const QString saved = m_dir.filePath(QStringLiteral("saved.cds"));
        table.SaveToFile(saved);
        table.Close();
        QCOMPARE(readFile(copy), original);
        // A file with a change log can't come back byte for byte, because the log is left out when
        // writing. Its records are still compared below.
        if (!expected.value("packet_properties").toArray().contains(QStringLiteral("CHANGE_LOG"))) {
            QCOMPARE(readFile(saved), original);
        }
        // Either way it reads back to the same records.
        TClientDataSet back;
        back.setFileName(saved);
        back.Open();
        QCOMPARE(back.RecordCount(), int(rows.size()));
        TClientDataSet first;
        first.setFileName(copy);
        first.Open();
        for (int r = 1; r <= back.RecordCount(); ++r) {
            for (int f = 0; f < back.FieldCount(); ++f) {
                const QString name = back.Fields(f).FieldName;
                QCOMPARE(back.fieldTextAt(r, name), first.fieldTextAt(r, name));
            }
        }
    }

private:
    // What a bound control shows for a value of the expected listing; none when the listing
    // can't tell (text outside ASCII: the samples are not in our code page).
    static std::optional<QString> expectedText(const QJsonObject &field, const QJsonValue &value)
    {
        const QString type = field.value("type").toString();
        if (value.isNull()) {
            // Only for a NULL in an ADT column is there nothing to compare; in every other type
            // NULL has to show as empty text.
            return type == QLatin1String("ADT") ? std::optional<QString>() : QString();
        }
        if (value.isBool()) {
            return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        }
        if (value.isObject()) {
            return QStringLiteral("(BLOB)");
        }
        // All JSON numbers arrive here, so the field type decides: FLOAT gets the shortest digits
        // that read back to the same value, and the rest are shown as whole numbers.
        if (value.isDouble()) {
            if (type == QLatin1String("FLOAT")) {
                return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
            }
            return QString::number(value.toInteger());
        }
        const QString text = value.toString();
        if (type == QLatin1String("DATE")) {
            return QDate::fromString(text, Qt::ISODate).toString(QStringLiteral("dd.MM.yyyy"));
        }
        if (type == QLatin1String("TIME")) {
            // Keeps hours, minutes and seconds and drops any fraction: "01:02:03.004" becomes
            // "01:02:03".
            return text.left(8);
        }
        if (type == QLatin1String("TIMESTAMP")) {
            const QDateTime stamp = QDateTime::fromString(text, Qt::ISODateWithMs);
            QString shown = stamp.date().toString(QStringLiteral("dd.MM.yyyy"));
            // The time is added only when it is not exactly midnight, as in the TIMESTAMP midnight
            // row of undeclaredKindsSurvive.
            if (stamp.time().msecsSinceStartOfDay() != 0) {
                shown += QLatin1Char(' ') + stamp.time().toString(QStringLiteral("hh:mm:ss"));
            }
            return shown;
        }
        // One character outside ASCII is enough to give up on the whole text, since the table
        // would decode its bytes with a different code page than the sample's.
        for (const QChar c : text) {
            if (c.unicode() > 127) {
                return std::nullopt;
            }
        }
        if (type == QLatin1String("BYTES")) { // a Text memo: CR LF line breaks
            QString crlf = text;
            // All breaks are first reduced to LF and only then widened. Widening directly would
            // turn an existing CR LF into CR CR LF. So "a\r\nb\rc" becomes "a\nb\nc" and then has
            // CR LF in both places.
            crlf.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            crlf.replace(QLatin1Char('\r'), QLatin1Char('\n'));
            crlf.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
            return crlf;
        }
        return text;
    }
};

// Runs the tests with a core application only, so no display is needed. The include after it is
// required because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestClientDataSet)
#include "tst_clientdataset.moc"
