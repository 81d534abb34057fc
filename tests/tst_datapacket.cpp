// The packet reader and writer against the engine's own files, packets built here, and damaged
// bytes; cdstool is run as a separate program, as a person would run it.

#include "packet/datapacket.h"
#include "tables/xmlpacket.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace datapacket;

namespace {

// The folder comes from a macro fixed when the test is built. It has to be a plain string literal,
// because QStringLiteral and the skip messages further down paste it into other literals.
QDir samplesDir()
{
    return QDir(QStringLiteral(OTSENKA_CDS_SAMPLES));
}

// Both sets must be present. With one of them missing the sample tests skip as a whole, so a
// half-copied folder is not taken for a complete run.
bool haveSamples()
{
    return samplesDir().exists(QStringLiteral("set-a"))
           && samplesDir().exists(QStringLiteral("set-b"));
}

// Files come set by set and sorted by name inside a set, so the test rows keep the same order from
// run to run.
QStringList sampleFiles()
{
    QStringList files;
    for (const QString &set : {QStringLiteral("set-a"), QStringLiteral("set-b")}) {
        const QDir dir(samplesDir().filePath(set));
        for (const QString &name :
             dir.entryList({QStringLiteral("*.cds")}, QDir::Files, QDir::Name)) {
            files << dir.filePath(name);
        }
    }
    return files;
}

// Makes a row name such as "set-a/name". The folder is part of it so that files of the same name
// in the two sets stay apart, and completeBaseName drops just the last suffix.
QString tagOf(const QString &file)
{
    const QFileInfo info(file);
    return info.dir().dirName() + QLatin1Char('/') + info.completeBaseName();
}

// A file that cannot be opened gives the same empty result as an empty file. Callers notice it by
// the comparison that follows, not by an error here.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return f.readAll();
}

// The expected dump lies beside its packet: "x.cds" goes with "x.expected.json". The pattern is
// anchored at the end, so ".cds" elsewhere in the path is left alone.
QByteArray expectedBytesOf(const QString &cds)
{
    QString path = cds;
    path.replace(QRegularExpression(QStringLiteral("\\.cds$")), QStringLiteral(".expected.json"));
    return readAll(path);
}

// A missing or unparsable JSON file gives an empty object, which logged() then takes for a sample
// without a log. The counts in sampleSet() are what bring such a loss to light.
QJsonObject expectedOf(const QString &cds)
{
    return QJsonDocument::fromJson(expectedBytesOf(cds)).object();
}

// Decides which copy test a sample belongs to: identical bytes when there is no log, merged rows
// when there is one.
bool logged(const QJsonObject &expected)
{
    return expected.value(QStringLiteral("packet_properties"))
        .toArray()
        .contains(QStringLiteral("CHANGE_LOG"));
}

// Compares JSON values as values: key order free, numbers numerically. Returns where they differ.
QString jsonDifference(const QJsonValue &got, const QJsonValue &want, const QString &path)
{
    if (got.type() != want.type()) {
        return path + QStringLiteral(": type differs");
    }
    if (want.isObject()) {
        const QJsonObject g = got.toObject();
        const QJsonObject w = want.toObject();
        // QJsonObject returns its keys sorted, so this compares the sets of names whatever their
        // order in the text. Equal keys also mean that both lookups in the loop below find a
        // value.
        if (g.keys() != w.keys()) {
            return path + QStringLiteral(": keys ") + g.keys().join(u',') + QStringLiteral(" vs ")
                   + w.keys().join(u',');
        }
        for (const QString &key : w.keys()) {
            const QString d = jsonDifference(g.value(key), w.value(key), path + u'.' + key);
            if (!d.isEmpty()) {
                return d;
            }
        }
        return {};
    }
    if (want.isArray()) {
        const QJsonArray g = got.toArray();
        const QJsonArray w = want.toArray();
        if (g.size() != w.size()) {
            return path + QStringLiteral(": %1 elements vs %2").arg(g.size()).arg(w.size());
        }
        // The sizes are equal by now, so one index serves both arrays. The path grows with the
        // recursion, for instance "$.visible_rows[3][1]", and the first difference found ends the
        // walk.
        for (qsizetype i = 0; i < w.size(); ++i) {
            const QString d = jsonDifference(g.at(i), w.at(i), path + QStringLiteral("[%1]").arg(i));
            if (!d.isEmpty()) {
                return d;
            }
        }
        return {};
    }
    if (want.isDouble() ? got.toDouble() != want.toDouble() : got != want) {
        // The two values are wrapped in arrays because QJsonDocument takes an array or an object
        // at the top level, not a bare string or number.
        return path + QStringLiteral(": ")
               + QString::fromUtf8(QJsonDocument(QJsonArray{got}).toJson(QJsonDocument::Compact))
               + QStringLiteral(" vs ")
               + QString::fromUtf8(QJsonDocument(QJsonArray{want}).toJson(QJsonDocument::Compact));
    }
    return {};
}

// Takes the length from the view, so zero bytes inside a packet are kept. As a QByteArray the data
// can also be printed by QCOMPARE when a comparison fails.
QByteArray bytes(std::string_view s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Gives the low n bytes of v, lowest first: le(500, 2) is F4 01. Higher bits are dropped silently,
// and n must not exceed 8, since shifting a 64-bit value by 64 or more is undefined.
std::string le(std::uint64_t v, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) {
        out.push_back(char((v >> (8 * i)) & 0xFF));
    }
    return out;
}

// Packets built in the test, with the descriptors the program itself writes.
Property widthProperty(int width)
{
    // The value must be exactly as long as the declared size, here 2 bytes. The writer refuses a
    // property where the two disagree, as the "property value not of its type" case shows.
    return {"WIDTH", 2, 0x0002, le(std::uint64_t(width), 2)};
}

// A text property carries its own length in front, as wide as the size says, and that length
// counts the closing zero. "Text" becomes 05 00, the four letters and 00.
Property subtypeProperty(const std::string &subtype)
{
    return {"SUBTYPE", 2, 0x0049, le(subtype.size() + 1, 2) + subtype + '\0'};
}

Field intField(const std::string &name, std::uint16_t size = 4)
{
    return {name, size, 0x0001, 0, {}};
}

// For a string column the size is the width of the length prefix in each row, not the width of the
// text. That one goes into the WIDTH property. Up to 253 the prefix is one byte, from 254 it is
// two.
Field stringField(const std::string &name, int width)
{
    return {name, std::uint16_t(width >= 254 ? 2 : 1), 0x0049, 0, {widthProperty(width)}};
}

// Size 4 is again the width of the length prefix: a memo holding "Q" is stored as 01 00 00 00 and
// then the letter.
Field memoField(const std::string &name, int width)
{
    return {name, 4, 0x004B, 0, {subtypeProperty("Text"), widthProperty(width)}};
}

// The callers keep the text in variables that live until the packet is written. Follow that when
// adding a case, and do not build a cell from a temporary string.
Cell value(std::string_view v)
{
    return {CellState::Value, v};
}

// Not the same as value(""): a NULL is marked in the row's bitmap and takes no bytes, while an
// empty string in a string column is stored as 01 00.
Cell null()
{
    return {CellState::Null, {}};
}

// 300 string fields of `width` with long names and a property each: over 0xFFFF bytes of
// metadata.
std::vector<Field> manyLongFields(int width)
{
    // A descriptor with a three-digit number takes 265 bytes: 42 for the name and its fixed words,
    // 12 for WIDTH and 211 for NOTE. Three hundred of them come to about 79,000, well over the
    // 65,535 that a 2-byte offset can express.
    std::vector<Field> fields;
    for (int i = 0; i < 300; ++i) {
        fields.push_back(stringField("field_with_a_rather_long_name_" + std::to_string(i), width));
        fields.back().properties.push_back({"NOTE", 2, 0x0049, le(200, 2) + std::string(200, 'n')});
    }
    return fields;
}

// addRow() is given a bare pointer with no count, so each row must hold as many cells as there are
// fields.
std::string writePacket(const std::vector<Field> &fields,
                        const std::vector<Property> &properties,
                        const std::vector<std::vector<Cell>> &rows)
{
    Writer writer(fields, properties);
    for (const std::vector<Cell> &row : rows) {
        writer.addRow(row.data());
    }
    return writer.finish();
}

// Three INT/4 columns, so every row is 1 + 1 + 12 bytes; the damaged-input cases patch this.
const std::vector<Field> ThreeInts = {intField("a"), intField("b"), intField("c")};
// This stride holds only while each cell stores its four bytes. A cell marked NULL or "not
// changed" stores none and makes its row shorter, which is why changeLogReconstruction() patches
// its statuses before it cuts bytes out.
constexpr int ThreeIntsRow = 14;

// The cells count up from 0, so row r, counted from 0, holds 3r, 3r+1 and 3r+2. Column a therefore
// tells where a record came from: 12 can only be the fifth row.
std::string threeIntPacket(int rows, const std::vector<Property> &properties = {})
{
    // Filled completely before a cell is made from it. A growing vector moves its strings, and a
    // short string keeps its text inside itself, so a view taken earlier would point at freed
    // storage.
    std::vector<std::string> values;
    for (int i = 0; i < rows * 3; ++i) {
        values.push_back(le(std::uint64_t(i), 4));
    }
    std::vector<std::vector<Cell>> cells;
    for (int r = 0; r < rows; ++r) {
        cells.push_back({value(values[r * 3]), value(values[r * 3 + 1]), value(values[r * 3 + 2])});
    }
    return writePacket(ThreeInts, properties, cells);
}

// A packet with a change log: written with a look-alike property name, then renamed, since the
// writer itself never writes a log. Statuses are patched in afterwards.
std::string loggedPacket(int rows,
                         const std::vector<std::uint32_t> &log,
                         const std::vector<std::uint8_t> &status)
{
    // An array property starts with a 4-byte count of elements, not of triples: four log entries
    // give 12. Logs of a wrong length pass through here unchanged, which the "not in triples"
    // cases rely on.
    std::string triples = le(log.size(), 4);
    for (std::uint32_t v : log) {
        triples += le(v, 4);
    }
    std::string packet = threeIntPacket(rows, {{"CHANGE_LOX", 4, 0x0082, triples}});
    // Both names are 10 characters long, so no byte moves and the data offset in the header stays
    // right.
    packet.replace(packet.find("CHANGE_LOX"), 10, "CHANGE_LOG");
    // The offset is stored low byte first. The casts are needed because char may be signed, and a
    // byte of 0x80 or more would otherwise spread its sign over the whole result.
    const std::size_t dataOffset = std::uint8_t(packet[22]) | std::uint8_t(packet[23]) << 8;
    for (std::size_t r = 0; r < status.size(); ++r) {
        // The status is the first byte of a row. Rows beyond the end of the status list keep the 0
        // that the writer gave them.
        packet[dataOffset + r * ThreeIntsRow] = char(status[r]);
    }
    return packet;
}

// The same packet in the XML form: the three int columns, the log as CHANGE_LOG, each row's status
// as its RowState.
std::string loggedXmlPacket(int rows,
                            const std::vector<std::uint32_t> &log,
                            const std::vector<std::uint8_t> &status)
{
    std::string xml = "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\">"
                      "<METADATA><FIELDS><FIELD attrname=\"a\" fieldtype=\"i4\"/>"
                      "<FIELD attrname=\"b\" fieldtype=\"i4\"/><FIELD attrname=\"c\" "
                      "fieldtype=\"i4\"/></FIELDS><PARAMS CHANGE_LOG=\"";
    for (std::size_t i = 0; i < log.size(); ++i) {
        xml += (i ? " " : "") + std::to_string(log[i]);
    }
    xml += "\"/></METADATA><ROWDATA>";
    for (int r = 0; r < rows; ++r) {
        // Needs a status for each row: at() throws when the list is shorter, whereas the binary
        // builder would leave the remaining rows at 0.
        xml += "<ROW RowState=\"" + std::to_string(status.at(std::size_t(r))) + "\"";
        for (int c = 0; c < 3; ++c) {
            // The same numbers as in threeIntPacket(), so the records read from the two forms can
            // be compared directly.
            xml += std::string(" ") + char('a' + c) + "=\"" + std::to_string(3 * r + c) + "\"";
        }
        xml += "/>";
    }
    return xml + "</ROWDATA></DATAPACKET>";
}

// Meant for packets with small metadata. When the metadata passes 0xFFFF bytes these two header
// bytes are zero, and the result would point at the start of the file.
std::size_t dataOffsetOf(const std::string &packet)
{
    return std::uint8_t(packet[22]) | std::uint8_t(packet[23]) << 8;
}

// Lists the records that remain after reading, in their order. With the three-int packets this one
// column is enough to tell which rows survived and where they ended up.
std::vector<std::int64_t> firstColumn(const Packet &packet)
{
    std::vector<std::int64_t> out;
    for (std::size_t r = 0; r < packet.rowCount(); ++r) {
        out.push_back(readInteger(packet.fields[0], packet.row(r)[0].bytes));
    }
    return out;
}

} // namespace

// Types that pass through addColumn() and QFETCH. The macro specialises a Qt template, so these
// lines must stay outside the unnamed namespace.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(std::vector<datapacket::Field>)
Q_DECLARE_METATYPE(std::vector<datapacket::Property>)
Q_DECLARE_METATYPE(std::vector<std::uint32_t>)
Q_DECLARE_METATYPE(std::vector<std::uint8_t>)
using Mutation = std::function<std::string()>;
// The damaged-input table carries functions instead of bytes, so a packet is built only when its
// own row runs.
Q_DECLARE_METATYPE(Mutation)

class TestDataPacket : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the private slots in the order they are declared, and a slot named with _data
    // fills the table for the test of the same name. Renaming one of a pair without the other
    // breaks the link.
    void sampleSet();
    void dumpMatchesExpected_data();
    void dumpMatchesExpected();
    void copyOfPlainSampleIsIdentical_data();
    void copyOfPlainSampleIsIdentical();
    void copyOfLoggedSampleIsMerged_data();
    void copyOfLoggedSampleIsMerged();

    void writerBytesAsTheEngineWrites();
    void roundTrip_data();
    void roundTrip();
    void largeMetadataDropsDataOffset();
    void streamedWriteIsTheSameFile();
    void changeLogReconstruction();
    void changeLogSameInBothForms_data();
    void changeLogSameInBothForms();
    void integers_data();
    void integers();
    void writerRejectsWhatItCannotStore_data();
    void writerRejectsWhatItCannotStore();
    void damagedInput_data();
    void damagedInput();

    void dumpDecodesCodePage();
    void toolErrors_data();
    void toolErrors();
    void toolHelp();
};

// Fills the table for the sample tests with the files whose expected dump passes the filter. The
// logged and the plain copy tests use opposite filters, so each sample lands in exactly one of
// them.
static void addSampleRows(const std::function<bool(const QJsonObject &)> &wanted)
{
    QTest::addColumn<QString>("file");
    if (!haveSamples()) {
        // One row with an empty file name stands for the missing samples, and the test turns it
        // into a visible skip.
        QTest::newRow("no-samples") << QString();
        return;
    }
    for (const QString &file : sampleFiles()) {
        if (wanted(expectedOf(file))) {
            QTest::newRow(qPrintable(tagOf(file))) << file;
        }
    }
}

// A macro and not a function, because QSKIP returns from the function it is written in and must
// leave the test itself. Use it right after QFETCH, before the empty name reaches the tool.
#define SKIP_WITHOUT_SAMPLES(file) \
    if ((file).isEmpty()) { \
        QSKIP("no sample folder " OTSENKA_CDS_SAMPLES " (set OTSENKA_CDS_SAMPLES)"); \
    }

// The sample discovery itself: a missing set would silently shrink every check below.
void TestDataPacket::sampleSet()
{
    if (!haveSamples()) {
        QSKIP("no sample folder " OTSENKA_CDS_SAMPLES " (set OTSENKA_CDS_SAMPLES)");
    }
    int plain = 0;
    int withLog = 0;
    for (const QString &file : sampleFiles()) {
        (logged(expectedOf(file)) ? withLog : plain)++;
    }
    // The exact numbers are the point, so adding a sample means changing them. They also catch a
    // lost JSON file: a logged sample without its expected dump would count as plain and give 28
    // and 7.
    QCOMPARE(plain, 27);
    QCOMPARE(withLog, 8);
}

void TestDataPacket::dumpMatchesExpected_data()
{
    addSampleRows([](const QJsonObject &) { return true; });
}

// The code page is passed explicitly because the tool otherwise reads text as Windows-1251, and
// other letters would come out for the same bytes.
void TestDataPacket::dumpMatchesExpected()
{
    QFETCH(QString, file);
    SKIP_WITHOUT_SAMPLES(file);
    const ToolRun run = runTool(
        {QStringLiteral("dump"), QStringLiteral("--codepage"), QStringLiteral("cp1252"), file});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // Byte for byte: the layout and the number format (5.0 for a whole float) are part of the
    // output. The message says where the values differ, or else where the bytes do.
    const QByteArray expected = expectedBytesOf(file);
    // Equal bytes settle the matter. The rest runs only after a mismatch and serves to say where
    // it is, so it ends in a failure on each path.
    if (run.out == expected) {
        return;
    }
    QJsonParseError error;
    const QJsonDocument got = QJsonDocument::fromJson(run.out, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QString difference = jsonDifference(got.object(), expectedOf(file), QStringLiteral("$"));
    if (difference.isEmpty()) {
        qsizetype at = 0;
        // Stops at the first differing byte or at the end of the shorter text, so one output being
        // the beginning of the other is handled too.
        while (at < run.out.size() && at < expected.size() && run.out[at] == expected[at]) {
            ++at;
        }
        const qsizetype line = run.out.left(at).count('\n') + 1;
        // value() gives an empty line when one text has fewer lines than the other, where plain
        // indexing would run past the end of the list.
        const auto lineAt = [line](const QByteArray &text) {
            return QString::fromUtf8(text.split('\n').value(line - 1));
        };
        // The two quoted lines go into a single arg() call, which replaces both markers in one
        // pass. With separate calls, a "%3" inside the first line would be taken for a marker.
        difference = QStringLiteral("same values, other bytes from line %1: \"%2\" vs \"%3\"")
                         .arg(line)
                         .arg(lineAt(run.out), lineAt(expected));
    }
    QFAIL(qPrintable(difference));
}

void TestDataPacket::copyOfPlainSampleIsIdentical_data()
{
    addSampleRows([](const QJsonObject &expected) { return !logged(expected); });
}

// Without a log there is nothing to merge, so reading and writing must give back the engine's own
// bytes, descriptors and unknown properties included.
void TestDataPacket::copyOfPlainSampleIsIdentical()
{
    QFETCH(QString, file);
    SKIP_WITHOUT_SAMPLES(file);
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.cds"));
    const ToolRun run = runTool({QStringLiteral("copy"), file, copy});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QByteArray original = readAll(file);
    const QByteArray written = readAll(copy);
    // The sizes are compared first because a difference in length then shows as two plain numbers.
    QCOMPARE(written.size(), original.size());
    QVERIFY2(written == original, "the copy differs from the engine's file");
}

void TestDataPacket::copyOfLoggedSampleIsMerged_data()
{
    addSampleRows([](const QJsonObject &expected) { return logged(expected); });
}

void TestDataPacket::copyOfLoggedSampleIsMerged()
{
    QFETCH(QString, file);
    SKIP_WITHOUT_SAMPLES(file);
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.cds"));
    const ToolRun run = runTool({QStringLiteral("copy"), file, copy});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));

    const QByteArray written = readAll(copy);
    // A view into `written`, which has to stay alive and unchanged for as long as the packet is
    // used below.
    const std::string_view view(written.constData(), size_t(written.size()));
    const Packet packet = read(view);
    for (const Property &p : packet.properties) {
        QVERIFY(p.name != "CHANGE_LOG");
    }
    // Holds because the log is gone. In a file with a log the header counts the stored versions
    // too: changeLogReconstruction() has 6 stored rows and 3 records.
    QCOMPARE(std::size_t(packet.header.rows), packet.rowCount());
    // Every stored row has status 0: the first row starts at the data offset, then each row ends
    // where the next begins; a merged file is also a fixed point of read and write.
    QCOMPARE(written[packet.header.dataOffset], '\0');
    QVERIFY(bytes(write(packet)) == written);

    const QJsonObject expected = expectedOf(file);
    const ToolRun dump = runTool(
        {QStringLiteral("dump"), QStringLiteral("--codepage"), QStringLiteral("cp1252"), copy});
    QVERIFY2(dump.exitCode == 0, qPrintable(dump.err));
    const QJsonObject got = QJsonDocument::fromJson(dump.out).object();
    // Only the visible rows are compared, since the merged copy rightly lacks the CHANGE_LOG entry
    // that the expected dump lists among its properties.
    const QString difference = jsonDifference(got.value(QStringLiteral("visible_rows")),
                                              expected.value(QStringLiteral("visible_rows")),
                                              QStringLiteral("visible_rows"));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// The question table's descriptors, byte for byte as the engine writes them.
void TestDataPacket::writerBytesAsTheEngineWrites()
{
    const std::string id = le(7, 4);
    const std::string text = "Q";
    const std::string packet
        = writePacket({intField("id"), memoField("vopros", 500), stringField("otv_on_pr", 10)},
                      {{"LCID", 4, 0x0001, le(1049, 4)}},
                      {{value(id), value(text), value("")}});

    using namespace std::string_literals;
    // A descriptor is the name's length and the name, then four 2-byte words: size, type,
    // attributes and number of properties. F4 01 is the width 500 and 0A 00 the width 10. After
    // the columns come the count of packet properties, 01 00, and LCID with 1049 as 19 04 00 00.
    // The s suffix keeps the zero bytes, at which a plain literal would end.
    const std::string descriptors
        = "\x02id\x04\x00\x01\x00\x00\x00\x00\x00"s
          "\x06vopros\x04\x00\x4B\x00\x00\x00\x02\x00"s
          "\x07SUBTYPE\x02\x00\x49\x00\x05\x00Text\x00"s
          "\x05WIDTH\x02\x00\x02\x00\xF4\x01"s
          "\x09otv_on_pr\x01\x00\x49\x00\x00\x00\x01\x00\x05WIDTH\x02\x00\x02\x00\x0A\x00"s
          "\x01\x00\x04LCID\x04\x00\x01\x00\x19\x04\x00\x00"s;
    const std::size_t offset = 24 + descriptors.size();
    // In order: the signature, version 1, the header size 0x18 = 24, 3 columns as two bytes, 1 row
    // as four bytes, the flags 3, and last the data offset, which ends the 24 bytes.
    const std::string header = "\x96\x19\xE0\xBD\x01\x00\x00\x00\x18\x00\x00\x00"s
                               "\x03\x00\x01\x00\x00\x00\x03\x00\x00\x00"s
                               + le(offset, 2);
    // Status 0, bitmap, id, memo with a 4-byte length, the empty string as the engine writes it.
    const std::string row = "\x00\x00\x07\x00\x00\x00\x01\x00\x00\x00Q\x01\x00"s;
    QCOMPARE(bytes(packet), bytes(header + descriptors + row));
}

void TestDataPacket::roundTrip_data()
{
    QTest::addColumn<std::vector<Field>>("fields");
    QTest::addColumn<std::vector<Property>>("properties");
    QTest::addColumn<std::vector<std::string>>("values"); // one row; "\x01NULL" stands for NULL
    QTest::addColumn<std::vector<std::string>>("readBack");
    QTest::addColumn<std::string>("expectedRow"); // the row's bytes in the file

    using namespace std::string_literals;
    // A column of std::string cannot hold a NULL, so this marker stands in for it. roundTrip()
    // defines the same text again, and the two must stay equal.
    const std::string Null = "\x01NULL";
    // The bitmap takes two bits per column from the low end: 00 a value, 01 NULL. Here a, c and d
    // are NULL, which gives 01 + 00 + 01 + 01 read upwards, or 0x51. The fifth column starts a
    // second bitmap byte, and then only "x" and the number 5 are stored.
    QTest::newRow("nulls in the bitmap")
        << std::vector<Field>{intField("a"),
                              stringField("b", 5),
                              intField("c"),
                              memoField("d", 50),
                              intField("e")}
        << std::vector<Property>{} << std::vector<std::string>{Null, "x", Null, Null, le(5, 4)}
        << std::vector<std::string>{Null, "x", Null, Null, le(5, 4)}
        << "\x00\x51\x00\x01x\x05\x00\x00\x00"s;
    // An empty string is stored as length 1 and a zero byte, yet reads back as empty. The empty
    // memo turns into NULL: its two bits are the second pair, hence the bitmap 0x04.
    QTest::newRow("empty string 01 00, empty memo NULL")
        << std::vector<Field>{stringField("s", 10), memoField("m", 500)} << std::vector<Property>{}
        << std::vector<std::string>{"", ""} << std::vector<std::string>{"", Null}
        << "\x00\x04\x01\x00"s;
    // 300 does not fit in one length byte; the two-byte prefix holds it as 2C 01.
    QTest::newRow("WIDTH 254 takes a 2-byte prefix")
        << std::vector<Field>{stringField("long", 300)} << std::vector<Property>{}
        << std::vector<std::string>{std::string(300, 'z')}
        << std::vector<std::string>{std::string(300, 'z')}
        << "\x00\x00\x2C\x01"s + std::string(300, 'z');
    // What is written is not what was given: 05 00 goes in, 01 00 is stored and read back, which
    // is why the table has separate columns for the two.
    QTest::newRow("boolean normalised to 1")
        << std::vector<Field>{{"flag", 2, 0x0003, 0, {}}} << std::vector<Property>{}
        << std::vector<std::string>{"\x05\x00"s} << std::vector<std::string>{"\x01\x00"s}
        << "\x00\x00\x01\x00"s;
    // Past the eighth byte a number has only zeros.
    QTest::newRow("boolean of 12 bytes normalised to 1")
        << std::vector<Field>{{"flag", 12, 0x0003, 0, {}}} << std::vector<Property>{}
        << std::vector<std::string>{std::string(12, '\x07')}
        << std::vector<std::string>{"\x01"s + std::string(11, '\0')}
        << "\x00\x00\x01"s + std::string(11, '\0');
    // An ADT column holds no bytes and is always "not changed"; the packet becomes version 2.
    QTest::newRow("ADT pseudo column")
        << std::vector<Field>{{"Name", 1, 0x010C, 0, {}}, stringField("Last", 20)}
        << std::vector<Property>{} << std::vector<std::string>{"ignored", "Gates"}
        << std::vector<std::string>{Null, "Gates"} << "\x00\x02\x05Gates"s;
    // Properties of a kind the writer has no special use for must pass through byte for byte, an
    // empty array among them. The log alone is left out, since the rows written are already final;
    // that is also why loggedPacket() has to disguise its name.
    QTest::newRow("unknown properties kept, CHANGE_LOG dropped")
        << std::vector<Field>{{"n",
                               4,
                               0x0001,
                               0x0006,
                               {{"PROVFLAGS", 4, 0x0001, le(3, 4)},
                                {"ORIGIN",
                                 1,
                                 0x8049,
                                 "\x03"
                                 "T.n"s},
                                {"LIST", 2, 0x0082, le(2, 4) + le(9, 2) + le(8, 2)}}}}
        << std::vector<Property>{{"CHANGE_LOG", 4, 0x0082, le(0, 4)},
                                 {"READONLY", 1, 0x0003, "\x01"s},
                                 {"EMPTYARRAY", 4, 0x0082, le(0, 4)}}
        << std::vector<std::string>{le(1, 4)} << std::vector<std::string>{le(1, 4)}
        << "\x00\x00\x01\x00\x00\x00"s;
}

void TestDataPacket::roundTrip()
{
    QFETCH(std::vector<Field>, fields);
    QFETCH(std::vector<Property>, properties);
    QFETCH(std::vector<std::string>, values);
    QFETCH(std::vector<std::string>, readBack);
    QFETCH(std::string, expectedRow);
    const std::string Null = "\x01NULL";

    std::vector<Cell> row;
    for (const std::string &v : values) {
        row.push_back(v == Null ? null() : value(v));
    }
    const std::string file = writePacket(fields, properties, {row});
    // There is a single row, so whatever follows the data offset is that row and nothing else.
    QCOMPARE(bytes(file.substr(dataOffsetOf(file))), bytes(expectedRow));

    const Packet packet = read(file);
    // The expected version follows from the columns: one field with a code above Bytes, such as
    // the ADT column, is enough to raise it to 2.
    const bool raised = std::any_of(fields.begin(), fields.end(), [](const Field &f) {
        return f.code() > Bytes;
    });
    QCOMPARE(packet.header.major, raised ? 2 : 1);
    QCOMPARE(packet.rowCount(), std::size_t(1));
    QCOMPARE(packet.fields.size(), fields.size());
    for (std::size_t c = 0; c < fields.size(); ++c) {
        const Field &f = packet.fields[c];
        QCOMPARE(f.name, fields[c].name);
        QCOMPARE(f.type, fields[c].type);
        QCOMPARE(f.size, fields[c].size);
        QCOMPARE(f.attrs, fields[c].attrs);
        QCOMPARE(f.properties.size(), fields[c].properties.size());
        for (std::size_t i = 0; i < f.properties.size(); ++i) {
            QCOMPARE(f.properties[i].name, fields[c].properties[i].name);
            QCOMPARE(bytes(f.properties[i].value), bytes(fields[c].properties[i].value));
        }
        const Cell &cell = packet.row(0)[c];
        // Compared with readBack and not with the input, because the writer changes some cells on
        // the way: an empty memo and an ADT column come back as NULL.
        if (readBack[c] == Null) {
            QCOMPARE(int(cell.state), int(CellState::Null));
        } else {
            QCOMPARE(int(cell.state), int(CellState::Value));
            QCOMPARE(bytes(cell.bytes), bytes(readBack[c]));
        }
    }
    // The packet properties expected after reading are the given ones without the log, in the same
    // order.
    std::vector<Property> kept;
    for (const Property &p : properties) {
        if (p.name != "CHANGE_LOG") {
            kept.push_back(p);
        }
    }
    QCOMPARE(packet.properties.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        QCOMPARE(packet.properties[i].name, kept[i].name);
        QCOMPARE(bytes(packet.properties[i].value), bytes(kept[i].value));
    }
    QCOMPARE(bytes(write(packet)), bytes(file)); // a merged packet is a fixed point
}

// With more than 0xFFFF bytes of metadata the engine leaves the data offset out (flags 1).
void TestDataPacket::largeMetadataDropsDataOffset()
{
    const std::vector<Field> fields = manyLongFields(20);
    std::vector<std::string> values;
    for (int i = 0; i < 300; ++i) {
        values.push_back("v" + std::to_string(i));
    }
    std::vector<Cell> row;
    for (const std::string &v : values) {
        row.push_back(value(v));
    }
    const std::string file = writePacket(fields, {}, {row, row});
    QVERIFY(file.size() > 0xFFFF);
    // Header bytes 18 to 23: the flags are 1 instead of the usual 3, and the data offset is zero.
    QCOMPARE(bytes(file.substr(18, 6)), bytes(std::string("\x01\x00\x00\x00\x00\x00", 6)));

    const Packet packet = read(file);
    QCOMPARE(packet.rowCount(), std::size_t(2));
    // The last column of the second row comes out right only if the reader found the start of the
    // data without the offset and then measured the whole first row correctly.
    QCOMPARE(bytes(packet.row(1)[299].bytes), QByteArray("v299"));
    QCOMPARE(bytes(write(packet)), bytes(file));
}

// A file streamed in pieces is byte for byte the file written whole, across several pieces and
// with the data offset dropped; a row count other than the one promised is refused.
void TestDataPacket::streamedWriteIsTheSameFile()
{
    const std::vector<Field> fields = manyLongFields(250);
    std::vector<std::string> values;
    for (int i = 0; i < 300; ++i) {
        // Lengths run from 0 to 249, so the values include empty strings and stay within the
        // 1-byte prefix of a column 250 wide. One row comes to about 32,700 bytes, and 80 of them
        // to some 2.6 million.
        values.push_back(std::string(std::size_t(i % 250), char('a' + i % 26)));
    }
    std::vector<Cell> row;
    for (const std::string &v : values) {
        row.push_back(value(v));
    }
    const std::size_t rows = 80; // over 2 MB: three pieces
    const std::vector<std::vector<Cell>> all(rows, row);
    const std::string whole = writePacket(fields, {}, all);
    QVERIFY(whole.size() > (std::size_t(2) << 20));

    std::string streamed;
    int pieces = 0;
    Writer writer(fields, {});
    // The row count lies in the header, ahead of the rows. A writer that sends its output away in
    // pieces must know it beforehand, so streamTo() comes before the first addRow().
    writer.streamTo(
        [&](std::string_view piece) {
            streamed += piece;
            ++pieces;
        },
        std::uint32_t(rows));
    for (const std::vector<Cell> &r : all) {
        writer.addRow(r.data());
    }
    // The bytes have already gone through the callback, so finish() has nothing left to return.
    QVERIFY(writer.finish().empty());
    // A file that went out in one piece would prove nothing about the joins between pieces.
    QVERIFY(pieces >= 3);
    QVERIFY(streamed == whole);

    Writer promisedMore(fields, {});
    promisedMore.streamTo([](std::string_view) {}, 2);
    promisedMore.addRow(row.data());
    QVERIFY_THROWS_EXCEPTION(FormatError, promisedMore.finish());
}

// Edits as the engine logs them: row 1 edited twice (4, then 5), row 2 deleted, row 6 inserted;
// the last version leaves column b "not changed", so b comes from the version before it.
void TestDataPacket::changeLogReconstruction()
{
    // The log is in triples of record, previous record and action, with records counted from 1.
    // Column a of the six rows is 0, 3, 6, 9, 12, 15. Record 5 takes the place of record 1, record
    // 2 goes, record 3 stays and record 6 is added, which leaves 12, 6, 15.
    std::string file = loggedPacket(6,
                                    {4, 1, 8, 5, 4, 8, 2, 0, 2, 6, 0, 4},
                                    {0x01, 0x02, 0x00, 0x09, 0x08, 0x04});
    const std::size_t row5 = dataOffsetOf(file) + 4 * ThreeIntsRow;
    // The bitmap follows the status byte. Column b owns its bits 2 and 3, and 10 there means "not
    // changed", hence 0x08.
    file[row5 + 1] = char(0x08); // column b "not changed"
    // Status, bitmap and column a take 1 + 1 + 4 bytes, so b begins at 6. Its four bytes must go,
    // or the reader would take them for column c.
    file.erase(row5 + 6, 4);     // ... so it stores no bytes
    const Packet packet = read(file);
    QCOMPARE(packet.header.rows, 6u);
    QCOMPARE(firstColumn(packet), (std::vector<std::int64_t>{12, 6, 15}));
    // Row 4 holds 9, 10, 11, so its column b is 10. Had the bytes of row 5 been used, the answer
    // would be 13.
    QCOMPARE(readInteger(packet.fields[1], packet.row(0)[1].bytes), 10); // from version 4
}

void TestDataPacket::changeLogSameInBothForms_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<std::vector<std::uint32_t>>("log"); // triples: record, previous, action
    QTest::addColumn<std::vector<std::uint8_t>>("status");
    QTest::addColumn<QString>("error"); // empty for a log that reads

    // The messages are compared whole, not by a key word, so a change of wording in the reader has
    // to be repeated here.
    const QString log = QStringLiteral("журнал изменений (CHANGE_LOG) ");
    // Row 1 edited twice (4, then 5), row 2 deleted, row 6 inserted.
    QTest::newRow("sound") << 6 << std::vector<std::uint32_t>{4, 1, 8, 5, 4, 8, 2, 0, 2, 6, 0, 4}
                           << std::vector<std::uint8_t>{0x01, 0x02, 0x00, 0x09, 0x08, 0x04}
                           << QString();
    // A record that is its own previous version is told apart from a longer loop and gets its own
    // message.
    QTest::newRow("self-reference")
        << 2 << std::vector<std::uint32_t>{2, 2, 8} << std::vector<std::uint8_t>{0x00, 0x08}
        << log + QStringLiteral("зациклен: запись 2 названа своей же прежней версией");
    QTest::newRow("two-cycle") << 3 << std::vector<std::uint32_t>{2, 3, 8, 3, 2, 8}
                               << std::vector<std::uint8_t>{0x00, 0x08, 0x08}
                               << log + QStringLiteral("зациклен на записи 2");
    QTest::newRow("three-cycle") << 4 << std::vector<std::uint32_t>{2, 3, 8, 3, 4, 8, 4, 2, 8}
                                 << std::vector<std::uint8_t>{0x00, 0x08, 0x08, 0x08}
                                 << log + QStringLiteral("зациклен на записи 2");
    // Records are numbered from 1, so 0 names no row. As the previous record it is accepted, as
    // the deletion and the insertion in the "sound" case show.
    QTest::newRow("record 0") << 2 << std::vector<std::uint32_t>{0, 1, 8}
                              << std::vector<std::uint8_t>{0x01, 0x08}
                              << log + QStringLiteral("ссылается на запись 0, а в файле их 2");
    QTest::newRow("record past the end")
        << 2 << std::vector<std::uint32_t>{3, 1, 8} << std::vector<std::uint8_t>{0x01, 0x08}
        << log + QStringLiteral("ссылается на запись 3, а в файле их 2");
    QTest::newRow("previous past the end")
        << 2 << std::vector<std::uint32_t>{2, 5, 8} << std::vector<std::uint8_t>{0x00, 0x08}
        << log + QStringLiteral("ссылается на запись 5, а в файле их 2");
    QTest::newRow("deletion past the end")
        << 2 << std::vector<std::uint32_t>{7, 0, 2} << std::vector<std::uint8_t>{0x00, 0x00}
        << log + QStringLiteral("ссылается на запись 7, а в файле их 2");
    // Two elements cannot form a triple. The message gives the count of elements as it stands in
    // the log.
    QTest::newRow("count not a multiple of 3")
        << 2 << std::vector<std::uint32_t>{2, 1} << std::vector<std::uint8_t>{0x01, 0x08}
        << QStringLiteral("журнал изменений (CHANGE_LOG): число элементов 2 не кратно трём");
}

// One rule for both forms: the same log over the same rows, binary and XML, reads to the same
// records or is refused with the same message, naming the record.
void TestDataPacket::changeLogSameInBothForms()
{
    QFETCH(int, rows);
    QFETCH(std::vector<std::uint32_t>, log);
    QFETCH(std::vector<std::uint8_t>, status);
    QFETCH(QString, error);

    const std::string binaryFile = loggedPacket(rows, log, status);
    const std::string xmlFile = loggedXmlPacket(rows, log, status);
    Packet binary;
    xmlpacket::Document xml;
    QString binaryError;
    QString xmlError;
    // Each reader has its own try block, so a refusal by the first does not keep the second from
    // running. After a refusal the packet is still the default one, and its rows are looked at
    // only when no error is expected.
    try {
        binary = read(binaryFile);
    } catch (const FormatError &e) {
        binaryError = QString::fromUtf8(e.what());
    }
    try {
        xml = xmlpacket::read(xmlFile);
    } catch (const FormatError &e) {
        xmlError = QString::fromUtf8(e.what());
    }
    QCOMPARE(binaryError, error);
    QCOMPARE(xmlError, error);
    if (error.isEmpty()) {
        // These records belong to the "sound" log. Another row with an empty error would need its
        // own expected values.
        QCOMPARE(firstColumn(binary), (std::vector<std::int64_t>{12, 6, 15}));
        QCOMPARE(firstColumn(xml.packet), firstColumn(binary));
    }
}

// The stored bytes are written out by hand, lowest first, so that an error made alike in writing
// and reading cannot cancel itself out. Lengths are given because some values contain zero bytes.
void TestDataPacket::integers_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("size");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QByteArray>("stored");

    QTest::newRow("INT/1 -1") << int(Int) << 1 << qint64(-1) << QByteArray("\xFF", 1);
    QTest::newRow("INT/2 -2") << int(Int) << 2 << qint64(-2) << QByteArray("\xFE\xFF", 2);
    QTest::newRow("INT/4 min") << int(Int) << 4 << qint64(INT32_MIN) << QByteArray("\0\0\0\x80", 4);
    QTest::newRow("INT/8 big") << int(Int) << 8 << qint64(0x0102030405060708)
                               << QByteArray("\x08\x07\x06\x05\x04\x03\x02\x01", 8);
    QTest::newRow("UINT/2 65535") << int(UInt) << 2 << qint64(65535) << QByteArray("\xFF\xFF", 2);
    QTest::newRow("UINT/1 200") << int(UInt) << 1 << qint64(200) << QByteArray("\xC8", 1);
}

void TestDataPacket::integers()
{
    QFETCH(int, code);
    QFETCH(int, size);
    QFETCH(qint64, value);
    QFETCH(QByteArray, stored);
    const Field field{"n", std::uint16_t(size), std::uint16_t(code), 0, {}};
    QCOMPARE(bytes(integerBytes(field, value)), stored);
    QCOMPARE(readInteger(field, std::string_view(stored.constData(), size_t(stored.size()))), value);
    // One past the range does not fit.
    if (size < 8) {
        const int bits = 8 * size;
        // The nearest value outside the range: for INT/1 with -1 it is -129, for UINT/1 with 200
        // it is 256. Eight-byte fields are left out, since qint64 has no room for a value one past
        // their limit.
        const qint64 over = value < 0 ? -(qint64(1) << (bits - 1)) - 1
                                      : (code == Int ? qint64(1) << (bits - 1) : qint64(1) << bits);
        QVERIFY_THROWS_EXCEPTION(FormatError, integerBytes(field, over));
    }
}

void TestDataPacket::writerRejectsWhatItCannotStore_data()
{
    QTest::addColumn<std::vector<Field>>("fields");
    QTest::addColumn<std::string>("cell");

    // The prefix of one byte can state at most 255, and the value is one longer.
    QTest::newRow("string over the 1-byte prefix")
        << std::vector<Field>{stringField("s", 20)} << std::string(256, 'x');
    QTest::newRow("fixed value of the wrong size")
        << std::vector<Field>{intField("i")} << std::string("\x01\x00", 2);
    QTest::newRow("no fields") << std::vector<Field>{} << std::string();
    QTest::newRow("nested table") << std::vector<Field>{{"t", 1, 0x050E, 0, {}}} << std::string();
    // The cell is a proper four-byte integer, so the refusal can only come from WIDTH, which
    // declares 2 bytes and holds 1.
    QTest::newRow("property value not of its type")
        << std::vector<Field>{{"i", 4, 0x0001, 0, {{"WIDTH", 2, 0x0002, "\x01"}}}}
        << std::string("1234");
}

void TestDataPacket::writerRejectsWhatItCannotStore()
{
    QFETCH(std::vector<Field>, fields);
    QFETCH(std::string, cell);
    const Cell c = value(cell);
    // Construction, the row and the finish are tested as one block. The cases are about the
    // refusal, not about which of the three steps makes it.
    QVERIFY_THROWS_EXCEPTION(FormatError, {
        Writer writer(fields, {});
        writer.addRow(&c);
        writer.finish();
    });
}

void TestDataPacket::damagedInput_data()
{
    QTest::addColumn<Mutation>("damage");
    QTest::addColumn<QString>("says"); // a word the message must contain

    using namespace std::string_literals;
    // Overwrites in place with as many bytes as it is given, so nothing behind the patch moves and
    // the offsets listed below stay valid. Replacements with zero bytes need the s suffix to keep
    // their length.
    const auto patched = [](std::string packet, std::size_t at, const std::string &bytes) {
        packet.replace(at, bytes.size(), bytes);
        return packet;
    };
    // Offsets in a three-int packet: descriptors at 24, 10 bytes each, packet properties at 54
    // (the first one's size word at 58, its value at 62).
    QTest::newRow("empty file") << Mutation([] { return std::string(); }) << "заголовка";
    QTest::newRow("truncated header")
        << Mutation([] { return threeIntPacket(1).substr(0, 20); }) << "заголовка";
    QTest::newRow("bad magic") << Mutation([=] {
        return patched(threeIntPacket(1), 0, "PK\x03\x04");
    }) << "сигнатуры";
    QTest::newRow("version 4") << Mutation([=] {
        return patched(threeIntPacket(1), 4, "\x04\x00"s);
    }) << "версия";
    QTest::newRow("XML body") << Mutation([=] {
        return patched(threeIntPacket(1), 18, "\x03\x80"s);
    }) << "XML";
    QTest::newRow("no columns") << Mutation([=] {
        return patched(threeIntPacket(1), 12, "\x00\x00"s);
    }) << "поля";
    QTest::newRow("header size past the end")
        << Mutation([=] { return patched(threeIntPacket(1), 8, "\xFF\xFF\x00\x00"s); })
        << "заголовка";
    QTest::newRow("field name past the end")
        << Mutation([] { return threeIntPacket(0).substr(0, 27); }) << "обрывается";
    // 0x40 asks for 64 columns where three are described, so the reader walks on through the rest
    // of the file until it runs out.
    QTest::newRow("column count past the descriptors")
        << Mutation([=] { return patched(threeIntPacket(1), 12, "\x40\x00"s); }) << "обрывается";
    QTest::newRow("property length past the end") << Mutation([=] {
        return patched(threeIntPacket(1, {{"P", 2, 0x0049, "\x01\x00x"s}}), 62, "\xFF\xFF"s);
    }) << "обрывается";
    QTest::newRow("property array count huge") << Mutation([=] {
        return patched(threeIntPacket(1, {{"P", 4, 0x0082, le(0, 4)}}), 62, "\xFF\xFF\xFF\xFF"s);
    }) << "обрывается";
    QTest::newRow("property prefix width 3") << Mutation([=] {
        return patched(threeIntPacket(1, {{"P", 1, 0x0049, "\x01x"s}}), 58, "\x03"s);
    }) << "префикса";
    // The four-byte row count becomes 4,294,967,295. The expected word is that of the row count,
    // not of data that ends early, so the count itself must be questioned.
    QTest::newRow("huge row count")
        << Mutation([=] { return patched(threeIntPacket(2), 14, "\xFF\xFF\xFF\xFF"s); }) << "строк";
    // Five bytes less takes all of column c and the last byte of b from the third row.
    QTest::newRow("rows cut short") << Mutation([] {
        const std::string p = threeIntPacket(3);
        return p.substr(0, p.size() - 5);
    }) << "обрывается";
    QTest::newRow("bytes after the last row")
        << Mutation([] { return threeIntPacket(2) + "xx"; }) << "лишние";
    // The file ends with 03 and "abc", so the length byte is fourth from the end. It now claims
    // 255 bytes where three are left.
    QTest::newRow("string length past the end") << Mutation([] {
        const std::string s = "abc";
        std::string p = writePacket({stringField("s", 20)}, {}, {{value(s)}});
        p[p.size() - 4] = char(0xFF);
        return p;
    }) << "обрывается";
    // The four-byte length sits in front of the three letters, seven bytes from the end. Adding
    // such a length to a position must not wrap round to something that seems to fit.
    QTest::newRow("BLOB length 4 GB") << Mutation([] {
        const std::string s = "abc";
        std::string p = writePacket({memoField("m", 20)}, {}, {{value(s)}});
        p.replace(p.size() - 7, 4, "\xFF\xFF\xFF\xFF"s);
        return p;
    }) << "обрывается";
    // The first byte after the status is the bitmap, and 11 in its lowest pair is the one
    // combination that has no meaning.
    QTest::newRow("cell state 11") << Mutation([] {
        std::string p = threeIntPacket(1);
        p[dataOffsetOf(p) + 1] = char(0x03);
        return p;
    }) << "состояние";
    // The first descriptor starts at 24 with the name's length and the name, then the size at 26,
    // so its type is at 28. With no rows, the refusal has to come from the descriptor.
    QTest::newRow("nested table column")
        << Mutation([=] { return patched(threeIntPacket(0), 28, "\x0E\x05"s); }) << "вложенная";
    QTest::newRow("field prefix width 3") << Mutation([] {
        const std::string s = "abc";
        std::string p = writePacket({stringField("s", 20)}, {}, {{value(s)}});
        p[26] = char(3);
        return p;
    }) << "префикса";
    QTest::newRow("change log cycle") << Mutation([] {
        return loggedPacket(3, {2, 3, 8, 3, 2, 8}, {0, 8, 8});
    }) << "зациклен";
    QTest::newRow("change log names itself") << Mutation([] {
        return loggedPacket(2, {2, 2, 8}, {0, 8});
    }) << "зациклен";
    QTest::newRow("change log past the rows") << Mutation([] {
        return loggedPacket(2, {9, 1, 8}, {1, 8});
    }) << "запись 9";
    QTest::newRow("change log not in triples") << Mutation([] {
        return loggedPacket(2, {2, 1}, {1, 8});
    }) << "трём";
}

// Reading must end in a FormatError that names the kind of damage. A different exception is not
// caught here and fails the test as well.
void TestDataPacket::damagedInput()
{
    QFETCH(Mutation, damage);
    QFETCH(QString, says);
    const std::string file = damage();
    try {
        const Packet packet = read(file);
        QFAIL(qPrintable(QStringLiteral("read %1 rows of a damaged packet").arg(packet.rowCount())));
    } catch (const FormatError &e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(message.contains(says), qPrintable(message));
    }
}

// Russian text is Windows-1251 unless asked otherwise: the same byte is "а" or "à".
void TestDataPacket::dumpDecodesCodePage()
{
    const std::string text = "\xE0\xFF";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.cds"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes(
        writePacket({stringField("s", 5), memoField("m", 5)}, {}, {{value(text), value(text)}})));
    // Closed before the tool starts, so that the buffered bytes are on disk when the other process
    // opens the file.
    f.close();

    // Gives the first visible row as an array in column order. If the tool fails there is no JSON,
    // the array is empty, and the comparisons below fail on empty strings.
    const auto rowOf = [&](const QStringList &arguments) {
        const ToolRun run = runTool(arguments);
        return QJsonDocument::fromJson(run.out)
            .object()
            .value(QStringLiteral("visible_rows"))
            .toArray()
            .at(0)
            .toArray();
    };
    const QJsonArray cyrillic = rowOf({QStringLiteral("dump"), path});
    QCOMPARE(cyrillic.at(0).toString(), QStringLiteral("ая"));
    QCOMPARE(cyrillic.at(1).toString(), QStringLiteral("ая"));
    const QJsonArray latin = rowOf(
        {QStringLiteral("dump"), QStringLiteral("--codepage"), QStringLiteral("cp1252"), path});
    QCOMPARE(latin.at(0).toString(), QStringLiteral("àÿ"));
}

// --help: the commands and the exit codes they all share, on stdout, exit 0.
void TestDataPacket::toolHelp()
{
    const ToolRun run = runTool({QStringLiteral("--help")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    const QString out = QString::fromUtf8(run.out);
    // The name is looked for together with "cdstool ", so a word like "copy" in running text is
    // not enough.
    for (const char *command :
         {"dump", "copy", "convert", "import", "export", "check", "results", "renumber"}) {
        QVERIFY2(out.contains(QStringLiteral("cdstool ") + QLatin1String(command)), command);
    }
    for (const char *code : {"  0  сделано;", "  1  сделано, но", "  2  отказ или сбой"}) {
        QVERIFY2(out.contains(QString::fromUtf8(code)), qPrintable(out));
    }
}

void TestDataPacket::toolErrors_data()
{
    QTest::addColumn<QStringList>("arguments"); // %1 = a damaged file, %2 = an existing output
    QTest::addColumn<QString>("names");         // what stderr must mention

    // With no arguments the tool answers with its usage, but on stderr and with exit code 2,
    // unlike --help.
    QTest::newRow("no command") << QStringList{} << QStringLiteral("cdstool dump");
    QTest::newRow("unknown command")
        << QStringList{QStringLiteral("show"), QStringLiteral("x")} << QStringLiteral("show");
    QTest::newRow("unknown code page") << QStringList{QStringLiteral("dump"),
                                                      QStringLiteral("--codepage"),
                                                      QStringLiteral("koi8"),
                                                      QStringLiteral("%1")}
                                       << QStringLiteral("koi8");
    // The marker becomes the path of the damaged file, and the added ending names a file that the
    // test never creates.
    QTest::newRow("missing file") << QStringList{QStringLiteral("dump"), QStringLiteral("%1.none")}
                                  << QStringLiteral("bad.cds.none");
    QTest::newRow("damaged file") << QStringList{QStringLiteral("dump"), QStringLiteral("%1")}
                                  << QStringLiteral("bad.cds»: это не файл таблицы");
    QTest::newRow("copy of a damaged file")
        << QStringList{QStringLiteral("copy"), QStringLiteral("%1"), QStringLiteral("%2")}
        << QStringLiteral("bad.cds");
    QTest::newRow("convert of a damaged file")
        << QStringList{QStringLiteral("convert"), QStringLiteral("%1"), QStringLiteral("%2")}
        << QStringLiteral("bad.cds");
    QTest::newRow("convert without its output")
        << QStringList{QStringLiteral("convert"), QStringLiteral("%1")}
        << QStringLiteral("cdstool convert");
}

void TestDataPacket::toolErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, names);
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("bad.cds"));
    const QString out = dir.filePath(QStringLiteral("out.cds"));
    QFile b(bad);
    QVERIFY(b.open(QIODevice::WriteOnly));
    // At 34 bytes the text is longer than the 24-byte header, so the file is not merely too short
    // to be a packet.
    b.write("not a table at all, just some text");
    b.close();
    QFile o(out);
    QVERIFY(o.open(QIODevice::WriteOnly));
    // The output exists beforehand with known content, so a command that opens or empties its
    // target before reading the source gives itself away.
    o.write("previous");
    o.close();

    for (QString &a : arguments) {
        // The temporary folder has a new name on each run, so the table can hold only markers, and
        // the real paths are put in here.
        a.replace(QStringLiteral("%1"), bad).replace(QStringLiteral("%2"), out);
    }
    const ToolRun run = runTool(arguments);
    QCOMPARE(run.exitCode, 2); // refused, as every command refuses
    QVERIFY2(run.err.contains(names), qPrintable(run.err));
    // Errors go to stderr alone; half a result on stdout could be mistaken for a real one by
    // whoever reads it.
    QVERIFY(run.out.isEmpty());
    QCOMPARE(readAll(out), QByteArray("previous")); // a failed copy leaves the target alone
}

// No window is needed, so the test runs without a display. The class is declared in a .cpp file,
// which is why the generated .moc has to be included after it.
QTEST_GUILESS_MAIN(TestDataPacket)
#include "tst_datapacket.moc"
