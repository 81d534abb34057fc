// The engine's XML packet form: its twins of the binary samples read to the same records, tables
// converted both ways by cdstool, a table that opens XML whatever its name and writes it back so,
// change logs and row states, declared encodings, and damaged XML.

#include "tables/clientdataset.h"
#include "tables/exception.h"
#include "tables/xmlpacket.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>
#include <functional>

using namespace datapacket;

namespace {

// Checks the XML packet code by reading a packet, or writing it and reading it back, and comparing
// the result with the same records held in another form. recordDifference does the comparison for
// the sample tests, pairing fields and rows by position and reporting the first mismatch as text.
// The remaining tests build a small packet from the TwoColumns template or their own literal and
// alter it as needed, so they run without the sample folder. Data reaches the code under test
// three ways: straight through xmlpacket::read and write, through a TClientDataSet on a temporary
// file, and through runs of cdstool.
QString samples(const QString &relative)
{
    return QDir(QStringLiteral(OTSENKA_CDS_SAMPLES)).filePath(relative);
}

// The presence of set-a stands for the whole sample tree: tests that read set-b rely on this
// answer too. When it is false, the tests that need samples skip instead of failing.
bool haveSamples()
{
    return QDir(QStringLiteral(OTSENKA_CDS_SAMPLES)).exists(QStringLiteral("set-a"));
}

// Borrows the bytes without copying, so the array must outlive the view and stay unchanged while
// it is used. The length is passed explicitly, which keeps zero bytes inside binary packets and
// UTF-16 text from ending the view early.
std::string_view view(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

// Needs at least eight bytes in b. Its caller checks that both cells have exactly that size first,
// because the copy itself tests nothing.
double asDouble(std::string_view b)
{
    double v = 0;
    // Copying the bytes avoids reading a double through a pointer that may not be aligned for one.
    std::memcpy(&v, b.data(), sizeof v);
    return v;
}

// Where two packets' records differ, or "" when they hold the same values. The XML form writes
// floats with 15 significant digits, so floats compare to that precision when `roughFloats`.
QString recordDifference(const Packet &got,
                         const Packet &want,
                         bool roughFloats,
                         const std::function<bool(std::size_t, std::size_t)> &skip = {})
{
    // The counts are compared first because the loops below index both packets by the bounds of
    // the wanted one; a shorter packet would otherwise be read past its end.
    if (got.fields.size() != want.fields.size()) {
        return QStringLiteral("%1 fields vs %2").arg(got.fields.size()).arg(want.fields.size());
    }
    if (got.rowCount() != want.rowCount()) {
        return QStringLiteral("%1 rows vs %2").arg(got.rowCount()).arg(want.rowCount());
    }
    for (std::size_t r = 0; r < want.rowCount(); ++r) {
        for (std::size_t c = 0; c < want.fields.size(); ++c) {
            const Cell &g = got.row(r)[c];
            const Cell &w = want.row(r)[c];
            // The callback gets the row and column, and a true answer drops the cell from the
            // comparison entirely, its NULL state included. An empty function skips nothing.
            if (skip && skip(r, c)) {
                continue;
            }
            const QString at = QStringLiteral("row %1, %2: ")
                                   .arg(r)
                                   .arg(QString::fromStdString(want.fields[c].name));
            // State goes before content, so a NULL and an empty value count as different even when
            // both have no bytes.
            if (g.state != w.state) {
                return at + QStringLiteral("NULL differs");
            }
            const bool isFloat = want.fields[c].code() == Float && w.bytes.size() == 8;
            // A wanted float that is not eight bytes long, or one met by a cell of another size,
            // falls through to the exact byte comparison, which reports the mismatch.
            if (isFloat && roughFloats && g.bytes.size() == 8) {
                const double a = asDouble(g.bytes);
                const double b = asDouble(w.bytes);
                // The tolerance is relative above 1 and absolute below it. A wanted 250 allows a
                // gap of 2.5e-12, while a wanted 0.001 still allows 1e-14, so values near zero do
                // not demand an impossibly small gap.
                if (std::fabs(a - b) > 1e-14 * std::max(std::fabs(b), 1.0)) {
                    return at + QStringLiteral("%1 vs %2").arg(a, 0, 'g', 17).arg(b, 0, 'g', 17);
                }
            } else if (g.bytes != w.bytes) {
                // Latin-1 turns each byte into one character whatever the field's encoding, and 60
                // characters are enough to place the mismatch without printing a whole BLOB.
                return at + QString::fromLatin1(g.bytes.data(), qsizetype(g.bytes.size())).left(60)
                       + QStringLiteral(" vs ")
                       + QString::fromLatin1(w.bytes.data(), qsizetype(w.bytes.size())).left(60);
            }
        }
    }
    return {};
}

// Memo text edited apart in the two files: line ends and trailing blanks aside.
std::string normalisedMemo(std::string_view text)
{
    std::string out;
    for (const char ch : text) {
        if (ch != '\r') {
            out.push_back(ch);
        }
    }
    // Carriage returns are already gone here, so a mixed tail comes off in one pass: "a \r\n" has
    // become "a \n", then loses the line feed and the space, leaving "a". Blanks and line feeds
    // inside the text stay and still have to match.
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) {
        out.pop_back();
    }
    return out;
}

// The first place sits directly after the tag name PARAMS, so attributes put there must begin with
// a space, as in " LCID=..."; an empty string gives a plain <PARAMS/>. The second place takes
// complete ROW elements.
const char *const TwoColumns = "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET "
                               "Version=\"2.0\"><METADATA><FIELDS>"
                               "<FIELD attrname=\"n\" fieldtype=\"i4\"/>"
                               "<FIELD attrname=\"s\" fieldtype=\"string\" WIDTH=\"20\"/>"
                               "</FIELDS><PARAMS%1/></METADATA><ROWDATA>%2</ROWDATA></DATAPACKET>";

QByteArray twoColumnPacket(const QString &params, const QString &rows)
{
    // Both texts go in with one arg call, so a percent sign followed by a digit in the first is
    // not taken for a place to fill with the second. The result is UTF-8, and a test that wants
    // other bytes must replace them afterwards.
    return QString::fromLatin1(TwoColumns).arg(params, rows).toUtf8();
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table first,
// and the slot of the same name without that ending then runs once per row, reading its columns
// with QFETCH.
class TestXmlPacket : public QObject
{
    Q_OBJECT

private slots:
    // Every XML twin of the engine's samples reads to the records of its binary file: fields,
    // NULLs, dates, times, BLOBs as base64, memos, booleans.
    void twinsMatchBinary_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("binary");
        if (!haveSamples()) {
            // The row of empty strings makes the test function run once and report a skip with the
            // folder it looked for.
            QTest::newRow("no samples") << QString() << QString();
            return;
        }
        const QDir setA(samples(QStringLiteral("set-a")));
        int twins = 0;
        for (const QString &name : setA.entryList({QStringLiteral("*.xml")}, QDir::Files)) {
            // Pairing is by base name: customer.xml is set against customer.cds in the same
            // folder.
            QTest::newRow(qPrintable(name))
                << setA.filePath(name)
                << setA.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".cds"));
            ++twins;
        }
        // Guards against a folder that has lost files, where fewer rows would otherwise pass
        // unnoticed. Adding or removing a twin in set-a means changing this number.
        QCOMPARE(twins, 20);
        // This pair is listed by hand because the names differ and the files lie in different
        // sets.
        QTest::newRow("customer-before-edit.xml")
            << samples(QStringLiteral("set-b/customer-before-edit.xml"))
            << samples(QStringLiteral("set-a/customer.cds"));
    }

    void twinsMatchBinary()
    {
        QFETCH(QString, xml);
        QFETCH(QString, binary);
        if (xml.isEmpty()) {
            QSKIP("no sample folder " OTSENKA_CDS_SAMPLES);
        }
        const QByteArray xmlBytes = fileBytes(xml);
        const QByteArray binaryBytes = fileBytes(binary);
        // Detection is checked in both directions, so a test that accepted everything as XML would
        // fail on the binary twin.
        QVERIFY(xmlpacket::isXml(view(xmlBytes)));
        QVERIFY(!xmlpacket::isXml(view(binaryBytes)));
        const xmlpacket::Document got = xmlpacket::read(view(xmlBytes));
        const Packet want = read(view(binaryBytes));
        QVERIFY(got.xml);
        QCOMPARE(got.packet.properties.size(), want.properties.size());
        // The loop stops at the shorter field list, which leaves a difference in count to be
        // reported by recordDifference below rather than by an access out of range.
        for (std::size_t i = 0; i < want.fields.size() && i < got.packet.fields.size(); ++i) {
            const Field &g = got.packet.fields[i];
            const Field &w = want.fields[i];
            if (w.name != "State/Prov") { // spelled State_Prov in custoly.xml
                QCOMPARE(g.name, w.name);
            }
            QCOMPARE(g.type, w.type);
            QCOMPARE(g.size, w.size);
            QCOMPARE(g.attrs, w.attrs);
            QCOMPARE(g.subtype(), w.subtype());
            QCOMPARE(g.width(), w.width());
        }
        // biolife: the first seven memos differ in line ends and trailing blanks, and the first
        // record's Category was edited in the XML only.
        const bool biolife = xml.endsWith(QLatin1String("biolife.xml"));
        // The exemptions are as narrow as the known edits: Notes in rows 0 to 6 and Category in
        // row 0, of biolife alone. Notes from row 7 onwards must still match byte for byte.
        const auto skip = [&](std::size_t r, std::size_t c) {
            if (!biolife) {
                return false;
            }
            const std::string &field = want.fields[c].name;
            return (field == "Notes" && r < 7) || (field == "Category" && r == 0);
        };
        const QString difference = recordDifference(got.packet, want, true, skip);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // The skipped cells are checked here instead, so an exemption does not hide a wrong value.
        // The column number is confirmed by name before it is used.
        if (biolife) {
            const std::size_t notes = 6;
            QCOMPARE(want.fields[notes].name, std::string("Notes"));
            for (std::size_t r = 0; r < 7; ++r) {
                QCOMPARE(normalisedMemo(got.packet.row(r)[notes].bytes),
                         normalisedMemo(want.row(r)[notes].bytes));
            }
            QCOMPARE(got.packet.row(0)[1].bytes, std::string_view("Triggerfishy"));
        }
    }

    // The XML packet with no binary twin: a SQL time stamp column, an empty PARAMS.
    void maptableReads()
    {
        if (!haveSamples()) {
            QSKIP("no sample folder " OTSENKA_CDS_SAMPLES);
        }
        const QByteArray bytes = fileBytes(samples(QStringLiteral("set-b/maptable.xml")));
        const xmlpacket::Document doc = xmlpacket::read(view(bytes));
        QCOMPARE(doc.packet.fields.size(), std::size_t(13));
        QCOMPARE(doc.packet.rowCount(), std::size_t(55));
        QVERIFY(doc.packet.properties.empty());
        QCOMPARE(doc.packet.fields[0].attrs, std::uint16_t(0x04)); // required
        QCOMPARE(doc.packet.row(0)[1].bytes, std::string_view("Kauai Dive Shoppe"));
        // Both forms write it and read it back the same.
        const std::string binary = write(doc.packet);
        // Floats are compared exactly in both round trips, since the values being written were
        // themselves read from XML text.
        QCOMPARE(recordDifference(read(binary), doc.packet, false), QString());
        const std::string again = xmlpacket::write(doc.packet);
        const xmlpacket::Document reread = xmlpacket::read(again);
        QCOMPARE(recordDifference(reread.packet, doc.packet, false), QString());
        // Fixes the written shape of a time stamp: the date without separators, a T, the time with
        // colons, and three more digits directly after the seconds with no point between them.
        QVERIFY(again.find("LASTINVOICEDATE=\"19950202T01:05:03000\"") != std::string::npos);
    }

    // Every binary sample through `cdstool convert` to XML and back reads equal, value for value
    // (change logs merged on the way).
    void convertRoundTrip_data()
    {
        QTest::addColumn<QString>("file");
        if (!haveSamples()) {
            QTest::newRow("no samples") << QString();
            return;
        }
        for (const QString &set : {QStringLiteral("set-a"), QStringLiteral("set-b")}) {
            const QDir dir(samples(set));
            for (const QString &name : dir.entryList({QStringLiteral("*.cds")}, QDir::Files)) {
                if (name == QLatin1String("adtdemo.cds")) {
                    continue; // an ADT column: no XML form here, tested below
                }
                // The set is part of the row name, so a file of the same name in both sets gives
                // two distinct rows.
                QTest::newRow(qPrintable(set + QLatin1Char('/') + name)) << dir.filePath(name);
            }
        }
    }

    void convertRoundTrip()
    {
        QFETCH(QString, file);
        if (file.isEmpty()) {
            QSKIP("no sample folder " OTSENKA_CDS_SAMPLES);
        }
        QTemporaryDir dir;
        const QString xml = dir.filePath(QStringLiteral("t.xml"));
        const QString back = dir.filePath(QStringLiteral("back.cds"));
        const ToolRun toXml = runTool({QStringLiteral("convert"), file, xml});
        QCOMPARE(toXml.exitCode, 0);
        // Exit code 0 is not enough: a warning on the error stream also fails the test.
        QVERIFY2(toXml.err.isEmpty(), qPrintable(toXml.err));
        QVERIFY(fileBytes(xml).startsWith("<?xml"));
        // The second run starts from the XML file alone, so whatever the first run left out of it
        // shows up as a difference below.
        QCOMPARE(runTool({QStringLiteral("convert"), xml, back}).exitCode, 0);
        const QByteArray original = fileBytes(file);
        const QByteArray returned = fileBytes(back);
        QVERIFY(!xmlpacket::isXml(view(returned)));
        const Packet want = read(view(original));
        const Packet got = read(view(returned));
        // No rounding is allowed here, so the number text in the XML must bring every sample float
        // back to the same eight bytes.
        QCOMPARE(recordDifference(got, want, false), QString());
        QCOMPARE(got.fields.size(), want.fields.size());
        // recordDifference compares values by position and uses field names only in its messages,
        // so names, types and subtypes need this loop of their own.
        for (std::size_t i = 0; i < want.fields.size(); ++i) {
            QCOMPARE(got.fields[i].name, want.fields[i].name);
            QCOMPARE(got.fields[i].type, want.fields[i].type);
            QCOMPARE(got.fields[i].subtype(), want.fields[i].subtype());
        }
    }

    void convertRefusesWhatXmlCannotHold()
    {
        if (!haveSamples()) {
            QSKIP("no sample folder " OTSENKA_CDS_SAMPLES);
        }
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("adt.xml"));
        // The output file exists beforehand so that the last check can tell whether a refused
        // conversion leaves it alone. Opening it for writing before the fields were examined would
        // lose the old content.
        putFile(out, "previous");
        const ToolRun run = runTool(
            {QStringLiteral("convert"), samples(QStringLiteral("set-b/adtdemo.cds")), out});
        QCOMPARE(run.exitCode, 2);
        const QString &err = run.err;
        QVERIFY2(err.contains(QStringLiteral("составные поля")), qPrintable(err));
        QCOMPARE(fileBytes(out), QByteArray("previous"));
    }

    // The XML writer never writes what no XML reader takes back: a control character other than
    // tab and line breaks, a lone surrogate or a non-character is refused; a character beyond
    // 16 bits is one reference, not two halves.
    void writerKeepsToXml_data()
    {
        QTest::addColumn<QByteArray>("text");      // ANSI bytes of the string field
        QTest::addColumn<QString>("wide");         // the UTF-16 field
        QTest::addColumn<QByteArray>("wideBytes"); // in place of `wide` where not empty
        QTest::addColumn<QString>("refused");      // the error, or "" when it reads back the same
        const QString plain = QStringLiteral("ёж");
        // XML readers turn a raw tab or line break in an attribute value into a space, so these
        // characters survive only when written as references.
        QTest::newRow("tab and line breaks")
            << QByteArray("a\tb\r\nc") << plain << QByteArray() << QString();
        // U+1F600 takes two UTF-16 units, D83D and DE00, so the field holds four units in eight
        // bytes, and the same eight must come back.
        QTest::newRow("outside 16 bits")
            << QByteArray("a") << QString::fromUcs4(U"x\U0001F600y") << QByteArray() << QString();
        QTest::newRow("substitute character")
            << QByteArray("PL\x1A") << plain << QByteArray()
            << QStringLiteral("символ с кодом 26 нельзя записать в XML");
        QTest::newRow("escape character")
            << QByteArray("\x1B[0m") << plain << QByteArray()
            << QStringLiteral("символ с кодом 27 нельзя записать в XML");
        // The bytes are low byte first: 61 00 is the letter a, and 3D D8 is D83D, or 55357 in the
        // message. The length is given because the zero byte would otherwise end the literal after
        // the a.
        QTest::newRow("lone high surrogate")
            << QByteArray("a") << QString() << QByteArray("a\0\x3D\xD8", 4)
            << QStringLiteral("символ с кодом 55357 нельзя записать в XML");
        // Here the zero comes first: 00 DE is DE00, or 56832. Without the explicit length the
        // array would be empty and the test would fall back to the wide column.
        QTest::newRow("lone low surrogate")
            << QByteArray("a") << QString() << QByteArray("\x00\xDE", 2)
            << QStringLiteral("символ с кодом 56832 нельзя записать в XML");
        QTest::newRow("non-character")
            << QByteArray("a") << QString() << QByteArray("\xFF\xFF", 2)
            << QStringLiteral("символ с кодом 65535 нельзя записать в XML");
    }

    void writerKeepsToXml()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, wide);
        QFETCH(QByteArray, wideBytes);
        QFETCH(QString, refused);
        // This packet only supplies the two field descriptions and one row. Both attributes are
        // given a value because a missing attribute reads as NULL, and the cells must hold values
        // for the bytes put in below to be written.
        const QByteArray xml
            = "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA>"
              "<FIELDS><FIELD attrname=\"s\" fieldtype=\"string\" WIDTH=\"20\"/>"
              "<FIELD attrname=\"w\" fieldtype=\"string.uni\" WIDTH=\"40\"/></FIELDS><PARAMS/>"
              "</METADATA><ROWDATA><ROW s=\"x\" w=\"x\"/></ROWDATA></DATAPACKET>";
        xmlpacket::Document document = xmlpacket::read(view(xml));
        if (wideBytes.isEmpty()) {
            for (const QChar ch : std::as_const(wide)) {
                // Stores each unit low byte first, the order the string.uni field uses: U+0451
                // becomes 51 04.
                wideBytes.append(char(ch.unicode() & 0xFF)).append(char(ch.unicode() >> 8));
            }
        }
        document.packet.cells[0].bytes = view(text);
        document.packet.cells[1].bytes = view(wideBytes);
        std::string written;
        try {
            written = xmlpacket::write(document.packet);
        } catch (const FormatError &e) {
            // Compares the whole message, so an error in a row that expects success fails here
            // too, against the empty string.
            QCOMPARE(QString::fromUtf8(e.what()), refused);
            return;
        }
        // Reaching this line means the writer accepted the text, which is wrong for a row that
        // names an error; the XML it produced is then shown.
        QVERIFY2(refused.isEmpty(), written.c_str());
        const xmlpacket::Document back = xmlpacket::read(written);
        QCOMPARE(back.packet.cells[0].bytes, view(text));
        QCOMPARE(back.packet.cells[1].bytes, view(wideBytes));
    }

    // A table file holding XML opens whatever its name, and a changed table goes back to its
    // file as XML with the text as Windows-1251 bytes; SaveToFile picks XML by the name.
    void tableKeepsItsForm()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("test_all.cds"));
        QStringEncoder cp1251("windows-1251");
        // The packet is built around the marker @@ and the marker is replaced afterwards, because
        // twoColumnPacket returns UTF-8 while the text must be in the file as Windows-1251 bytes
        // with no encoding declared.
        QByteArray text
            = twoColumnPacket(QStringLiteral(" LCID=\"1049\""),
                              QStringLiteral("<ROW n=\"1\" s=\"%1\"/><ROW n=\"2\"/>")
                                  .arg(QStringLiteral("@@")))
                  .replace("@@", QByteArray(cp1251.encode(QStringLiteral("Ёжик &amp; «ты»"))));
        putFile(path, text);

        TClientDataSet table;
        table.setFileName(path);
        table.Open();
        QCOMPARE(table.RecordCount(), 2);
        QCOMPARE(table.fieldText(QStringLiteral("s")), QStringLiteral("Ёжик & «ты»"));
        table.Next();
        // The second ROW has no s attribute, and that absence is how a NULL is stored.
        QVERIFY(table.fieldIsNull(QStringLiteral("s")));
        table.Edit();
        table.setFieldText(QStringLiteral("s"), QStringLiteral("Ещё <один>\r\nрядок"));
        table.Post();
        table.Close();

        const QByteArray written = fileBytes(path);
        QVERIFY(written.startsWith("<?xml version=\"1.0\" standalone=\"yes\"?>"));
        QVERIFY(written.contains("LCID=\"1049\""));
        // The angle brackets must be escaped for the file to stay well-formed, and CR and LF must
        // be references because a reader would turn raw ones into spaces.
        QVERIFY(written.contains(
            QByteArray(cp1251.encode(QStringLiteral("Ещё &lt;один&gt;&#013;&#010;")))));
        table.Open();
        table.Last();
        QCOMPARE(table.fieldText(QStringLiteral("s")), QStringLiteral("Ещё <один>\r\nрядок"));

        // The capital letters check that the extension is matched without regard to case.
        const QString copy = dir.filePath(QStringLiteral("copy.XML"));
        const QString binary = dir.filePath(QStringLiteral("copy.cds"));
        table.SaveToFile(copy);
        // The table was opened from XML, yet this copy must be binary: the name given to
        // SaveToFile decides, not the form of the table's own file.
        table.SaveToFile(binary);
        table.Close();
        QVERIFY(fileBytes(copy).startsWith("<?xml"));
        QVERIFY(fileBytes(binary).startsWith("\x96\x19\xE0\xBD"));
    }

    // A declared encoding is the parser's to decode; the table still holds ANSI text.
    void declaredEncoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The word standalone occurs once in the packet, in the XML declaration, and XML requires
        // encoding to stand before it there.
        const QByteArray utf8 = twoColumnPacket(QString(),
                                                QStringLiteral("<ROW n=\"1\" s=\"Привет\"/>"))
                                    .replace("standalone", "encoding=\"UTF-8\" standalone");
        QTest::newRow("UTF-8 declared") << utf8;
        QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF") + utf8;
        QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        // The declared name is changed along with the bytes, so the byte order mark and the
        // declaration agree.
        QTest::newRow("UTF-16 mark") << QByteArray(
            utf16.encode(QString::fromUtf8(QByteArray(utf8).replace("UTF-8", "UTF-16"))));
    }

    // The same word must come out of all three files. The .cds name gives no hint of XML, so the
    // form has to be recognised from the first bytes, including a byte order mark and two-byte
    // characters.
    void declaredEncoding()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.cds"));
        putFile(path, bytes);
        TClientDataSet table;
        table.setFileName(path);
        table.Open();
        QCOMPARE(table.fieldText(QStringLiteral("s")), QStringLiteral("Привет"));
    }

    // Row states and the change log as in a binary packet: hidden versions dropped, a modified
    // record shown at the place of its first version.
    void changeLogApplied()
    {
        // The log is read in threes. 4 1 8 ties row 4 to row 1, so "new" appears first in place of
        // "old". Row 5, named by 5 0 4 and 5 0 2, disappears. Five rows in the file therefore give
        // three, with n equal to 1, 2 and 3.
        const QByteArray bytes = twoColumnPacket(
            QStringLiteral(" CHANGE_LOG=\"4 1 8 5 0 4 5 0 2\""),
            QStringLiteral("<ROW RowState=\"1\" n=\"1\" s=\"old\"/><ROW n=\"2\" s=\"two\"/>"
                           "<ROW RowState=\"0\" n=\"3\"/><ROW RowState=\"8\" n=\"1\" s=\"new\"/>"
                           "<ROW RowState=\"6\" n=\"9\"/>"));
        const xmlpacket::Document doc = xmlpacket::read(view(bytes));
        QCOMPARE(doc.packet.rowCount(), std::size_t(3));
        QCOMPARE(readInteger(doc.packet.fields[0], doc.packet.row(0)[0].bytes), 1);
        QCOMPARE(doc.packet.row(0)[1].bytes, std::string_view("new"));
        QCOMPARE(readInteger(doc.packet.fields[0], doc.packet.row(1)[0].bytes), 2);
        QCOMPARE(readInteger(doc.packet.fields[0], doc.packet.row(2)[0].bytes), 3);
        // Written merged: no log, no row states.
        const std::string merged = xmlpacket::write(doc.packet);
        QVERIFY(merged.find("CHANGE_LOG") == std::string::npos);
        QVERIFY(merged.find("RowState") == std::string::npos);
    }

    // Damaged or foreign XML: a clear error, and a table that does not open.
    void damagedXml_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("says");
        // The rows below work on a copy, since replace changes an array in place. Most change one
        // spot of this valid packet, so the error expected has a single cause.
        const QByteArray good = twoColumnPacket(QString(), QStringLiteral("<ROW n=\"1\" s=\"a\"/>"));
        // The two closing tags take 23 of the 30 bytes; the other 7 come from the ROW element, so
        // the text ends inside a tag.
        QTest::newRow("cut short") << good.left(good.size() - 30) << QStringLiteral("ошибка XML");
        QTest::newRow("not well-formed")
            << QByteArray(good).replace("<ROW n", "<ROW <n") << QStringLiteral("ошибка XML");
        QTest::newRow("other XML")
            << QByteArray("<?xml version=\"1.0\"?><quiz/>") << QStringLiteral("<quiz>");
        QTest::newRow("no fields")
            << QByteArray("<DATAPACKET Version=\"2.0\"><ROWDATA/></DATAPACKET>")
            << QStringLiteral("описания полей");
        QTest::newRow("unknown type")
            << QByteArray(good).replace("\"i4\"", "\"blob9\"") << QStringLiteral("blob9");
        QTest::newRow("no type") << QByteArray(good).replace(" fieldtype=\"i4\"", "")
                                 << QStringLiteral("не указан тип");
        QTest::newRow("number that is not")
            << QByteArray(good).replace("n=\"1\"", "n=\"one\"") << QStringLiteral("«one»");
        // The text is a proper number but exceeds 2147483647, the largest value of a four-byte
        // integer, so it must be refused rather than wrapped.
        QTest::newRow("number too big") << QByteArray(good).replace("n=\"1\"", "n=\"99999999999\"")
                                        << QStringLiteral("не помещается");
        QTest::newRow("field twice") << QByteArray(good).replace("attrname=\"s\"", "attrname=\"n\"")
                                     << QStringLiteral("описано дважды");
        // Eight digits as a date needs, but month 13 and day 40.
        QTest::newRow("bad date") << QByteArray(good)
                                         .replace("\"i4\"", "\"date\"")
                                         .replace("n=\"1\"", "n=\"20241340\"")
                                  << QStringLiteral("20241340");
        // The minus sign makes this eight characters long, the same as a good date, so a check of
        // length alone would let it through.
        QTest::newRow("year before 1")
            << QByteArray(good).replace("\"i4\"", "\"date\"").replace("n=\"1\"", "n=\"-0010101\"")
            << QStringLiteral("-0010101");
        QTest::newRow("bad base64") << QByteArray(good)
                                           .replace("\"string\"", "\"bin.hex\" SUBTYPE=\"Binary\"")
                                           .replace("s=\"a\"", "s=\"**\"")
                                    << QStringLiteral("«**»");
        // Declarations: neither the engine nor Moodle writes them, and attribute defaults
        // declared there escape every count made of the file as written.
        const QByteArray head = "<?xml version=\"1.0\" standalone=\"yes\"?>";
        QTest::newRow("attribute defaults")
            << QByteArray(good)
                   .replace(head, head + "<!DOCTYPE DATAPACKET [<!ATTLIST ROW a CDATA \"x\">]>")
            << QStringLiteral("DOCTYPE");
        QTest::newRow("empty internal subset")
            << QByteArray(good).replace(head, head + "<!DOCTYPE DATAPACKET [ ]>")
            << QStringLiteral("DOCTYPE");
        // This is not well-formed in any case; the row fixes that the message speaks of the
        // declaration instead of a general XML error.
        QTest::newRow("declaration outside a DOCTYPE")
            << QByteArray(good).replace(head, head + "<!ATTLIST ROW a CDATA \"x\">")
            << QStringLiteral("объявление");
        QTest::newRow("nested fields")
            << QByteArray(good).replace("<FIELD attrname=\"n\" fieldtype=\"i4\"/>",
                                        "<FIELD attrname=\"n\" fieldtype=\"i4\"><FIELDS/></FIELD>")
            << QStringLiteral("составные поля");
    }

    // Tries the same bytes at both levels: the reader must throw FormatError with a message naming
    // the cause, and the table must turn the failure into EDatabaseError.
    void damagedXml()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, says);
        try {
            xmlpacket::read(view(bytes));
            // QFAIL records the failure and returns, so the table part does not run once the
            // reader has accepted damaged bytes.
            QFAIL("read a damaged packet");
        } catch (const FormatError &e) {
            const QString message = QString::fromUtf8(e.what());
            QVERIFY2(message.contains(says), qPrintable(message));
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("test_all.cds"));
        putFile(path, bytes);
        TClientDataSet table;
        table.setFileName(path);
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, table.Open());
        QVERIFY(!table.Active());
        // A failed Open must leave the user's file exactly as it was, damage included.
        QCOMPARE(fileBytes(path), bytes);
    }
};

// The tests need no window system, so the main function creates an application without a GUI. The
// moc file is included below because the Q_OBJECT class is defined in this source file, not in a
// header.
QTEST_GUILESS_MAIN(TestXmlPacket)
#include "tst_xmlpacket.moc"
