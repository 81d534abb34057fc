/*
 * Turns the bytes of an XML packet into the in-memory packet and tells XML input apart from
 * binary. A byte scan checks the limits first, then a pull parser feeds a small state machine that
 * gathers columns, packet properties and row values. Values are appended to one string owned by
 * the document, and cells are recorded as offsets into it. Once parsing has stopped, a last step
 * moves the fields into the packet, works out which rows are visible and turns offsets into views.
 * That order matters: a view made earlier would dangle as soon as the string grew. Failures leave
 * as exceptions, so a half-read document is not returned.
 */
#include "xmlpacket.h"

#include "packet/changelog.h"
#include "xmlvalues.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <memory>
#include <vector>

using datapacket::Cell;
using datapacket::CellState;
using datapacket::Field;
using datapacket::FormatError;
using datapacket::Packet;
using xmlvalues::fail;
using xmlvalues::Mode;

namespace xmlpacket {

namespace {

// A field as the packet will hold it, paired with the name that ROW elements use for it. The two
// names can differ, because the field takes its name from fieldname when there is one.
struct Column
{
    Field field;
    QString attribute; // its name in a ROW
};

// The attribute bit a FIELD attribute of this name sets, 0 for none.
std::uint16_t flagBit(const QString &name)
{
    for (const xmlvalues::AttributeFlag &flag : xmlvalues::FieldFlags) {
        if (name == QLatin1String(flag.name)) {
            return flag.bit;
        }
    }
    return 0;
}

// Builds a column from the attributes of a FIELD element. XML attributes come in any order, so the
// loop just collects them, and the checks and the type wait until all have been seen. Errors
// thrown here carry no position; field() adds it.
Column columnOf(const QXmlStreamAttributes &attributes, Mode mode)
{
    Column c;
    QString type;
    QString fieldName;
    for (const QXmlStreamAttribute &a : attributes) {
        const QString name = a.name().toString();
        const QStringView value = a.value();
        const bool yes = value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        if (name == QLatin1String("attrname")) {
            c.attribute = value.toString();
        } else if (name == QLatin1String("fieldname")) {
            fieldName = value.toString();
        } else if (name == QLatin1String("fieldtype")) {
            type = value.toString();
        } else if (const std::uint16_t bit = flagBit(name)) {
            // A flag whose value is not "true", in whatever letter case, leaves its bit clear and
            // is not kept as a property either.
            c.field.attrs |= yes ? bit : 0;
        } else {
            c.field.properties.push_back(xmlvalues::propertyOf(name, value, mode, false));
        }
    }
    if (c.attribute.isEmpty()) {
        fail(QStringLiteral("у поля нет имени (attrname)"));
    }
    // Without a fieldname the attribute name serves as the field name too. Rows are still matched
    // by attrname in both cases.
    const QString shown = fieldName.isEmpty() ? c.attribute : fieldName;
    c.field.name = xmlvalues::ansiBytes(shown, mode);
    // The limit applies to the converted bytes, not to the characters of the QString.
    if (c.field.name.size() > 0xFF) {
        fail(QStringLiteral("имя поля «%1» длиннее 255 байт").arg(shown));
    }
    if (type.isEmpty()) {
        fail(QStringLiteral("у поля «%1» не указан тип (fieldtype)").arg(shown));
    }
    if (!xmlvalues::setFieldType(c.field, type.toStdString())) {
        fail(QStringLiteral("поле «%1»: тип «%2» не поддерживается").arg(shown, type));
    }
    return c;
}

// Starts with a space so that it can be appended directly to a message.
QString where(const QXmlStreamReader &xml)
{
    return QStringLiteral(" (строка %1, позиция %2)").arg(xml.lineNumber()).arg(xml.columnNumber());
}

constexpr int MaxDepth = 32;
constexpr int MaxAttributes = 4096;
// Together these cap the cells at twice the file's bytes plus 65536. For a file of 100000 bytes
// that is 265536 cells: with 1000 fields, 265 rows fit and the 266th is refused, since it would
// need 266000.
constexpr std::size_t CellsPerByte = 2;
constexpr std::size_t SmallTableCells = 1 << 16;

// A cell as a position in the storage string, not a view, because the string may reallocate while
// later values are appended. The defaults describe NULL, which is what a field without an
// attribute in its row keeps.
struct PendingCell
{
    CellState state = CellState::Null;
    std::size_t offset = 0;
    std::size_t length = 0;
};

} // namespace

// One forward scan that jumps from '<' to '<'. Comments, CDATA sections and processing
// instructions are skipped whole, so markup characters inside them count for nothing. Unterminated
// constructs run to the end of the bytes and end the scan without a reason of their own; malformed
// XML is left for the parser to report.
QString exceedsLimits(std::string_view bytes, const Limits &limits)
{
    // UTF-16 scanned as UTF-8, so every '<' is a byte of its own.
    std::string converted;
    if (bytes.size() >= 2
        && ((bytes[0] == '\xFF' && bytes[1] == '\xFE')
            || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
        const bool little = bytes[0] == '\xFF';
        // Code units are assembled by hand in the order the mark gives: FF FE 3C 00 and FE FF 00
        // 3C both yield 0x003C, '<'. The division drops an odd last byte.
        QString text(qsizetype((bytes.size() - 2) / 2), Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const auto lo = std::uint8_t(bytes[std::size_t(2 + 2 * i + (little ? 0 : 1))]);
            const auto hi = std::uint8_t(bytes[std::size_t(2 + 2 * i + (little ? 1 : 0))]);
            text[i] = QChar(char16_t(lo | (hi << 8)));
        }
        // The view now points into this string, which is why it is declared outside the block and
        // lives as long as the scan.
        converted = text.toStdString();
        bytes = converted;
    }
    const auto starts = [&](std::size_t at, std::string_view what) {
        return bytes.substr(at, what.size()) == what;
    };
    const auto skipPast = [&](std::size_t from, std::string_view end) {
        const std::size_t found = bytes.find(end, from);
        return found == std::string_view::npos ? bytes.size() : found + end.size();
    };
    int depth = 0;
    std::size_t i = 0;
    while ((i = bytes.find('<', i)) != std::string_view::npos) {
        if (starts(i, "<!--")) {
            i = skipPast(i + 4, "-->");
        } else if (starts(i, "<![CDATA[")) {
            i = skipPast(i + 9, "]]>");
        } else if (starts(i, "<?")) {
            i = skipPast(i + 2, "?>");
        } else if (starts(i, "<!ENTITY")) {
            return QStringLiteral("файл объявляет сущности (<!ENTITY>), такой XML не читается");
        } else if (starts(i, "<!DOCTYPE")) {
            // Defaults declared inside it (<!ATTLIST>) add attributes no pre-scan counts; neither
            // the tables' writer nor Moodle writes one, so any internal subset is refused.
            char quote = 0;
            // Quotes are tracked so that a '[' or '>' inside a quoted identifier does not end the
            // search.
            std::size_t j = i + 9;
            for (; j < bytes.size(); ++j) {
                const char c = bytes[j];
                if (quote) {
                    quote = c == quote ? 0 : quote;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '[' || c == '>') {
                    break;
                }
            }
            if (j < bytes.size() && bytes[j] == '[') {
                return QStringLiteral("файл объявляет сущности или атрибуты в описании типа "
                                      "документа (<!DOCTYPE … [ … ]>), такой XML не читается");
            }
            i = j;
        } else if (starts(i, "<!")) {
            // A declaration outside a DOCTYPE is not XML; refused all the same.
            return QStringLiteral("файл содержит объявление вне документа (<!…>), такой XML не "
                                  "читается");
        } else if (starts(i, "</")) {
            --depth;
            i = skipPast(i + 2, ">");
        } else {
            // Attributes are counted by the '=' signs outside quotes, and a '>' inside quotes does
            // not close the tag. In <a b="x>y" c="1=2"> the count is 2.
            int attributes = 0;
            char quote = 0;
            std::size_t j = i + 1;
            for (; j < bytes.size(); ++j) {
                const char c = bytes[j];
                if (quote) {
                    quote = c == quote ? 0 : quote;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    ++attributes;
                } else if (c == '>') {
                    break;
                }
            }
            if (attributes > limits.attributes) {
                return QStringLiteral("у элемента больше %1 атрибутов").arg(limits.attributes);
            }
            // The order of the conditions matters: depth goes up just for a tag that is closed and
            // not self-closing, as a self-closing one has no end tag to bring it down again. With
            // a limit of 32, the 32nd open level passes and the 33rd is refused.
            if (j < bytes.size() && bytes[j - 1] != '/' && ++depth > limits.depth) {
                return QStringLiteral("элементы вложены глубже %1 уровней").arg(limits.depth);
            }
            i = j;
        }
    }
    return QString();
}

QString errorText(const QXmlStreamReader &xml)
{
    QString what;
    switch (xml.error()) {
    case QXmlStreamReader::PrematureEndOfDocumentError:
        what = QStringLiteral("файл обрывается, не закончив документ");
        break;
    case QXmlStreamReader::UnexpectedElementError:
        what = QStringLiteral("неожиданный элемент");
        break;
    // A custom error holds the text given to raiseError(), so it is shown as it is.
    case QXmlStreamReader::CustomError:
        what = xml.errorString();
        break;
    default:
        what = QStringLiteral("нарушены правила записи XML");
        break;
    }
    return what + where(xml);
}

// A UTF-16 mark settles the question at once, because the byte-wise test for blanks and '<' below
// does not fit two-byte characters. Empty or blank input gives false and so is treated as binary
// by the callers here.
bool isXml(std::string_view bytes)
{
    std::size_t i = 0;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        i = 3;
    } else if (bytes.size() >= 2
               && ((bytes[0] == '\xFF' && bytes[1] == '\xFE')
                   || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
        return true;
    }
    while (i < bytes.size()
           && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) {
        ++i;
    }
    return i < bytes.size() && bytes[i] == '<';
}

void checkHead(std::string_view head)
{
    if (!isXml(head)) {
        datapacket::checkSignature(head);
    }
}

namespace {

// Reads the packet element by element: the part of the packet it is in decides what an element
// means. Values are gathered in the document's storage, cells placed once all rows are read.
class PacketReader
{
public:
    PacketReader(std::string_view bytes, Document &doc)
        : m_mode(xmlvalues::modeOf(bytes))
        , m_doc(doc)
        , m_size(bytes.size())
    {
        // In this mode fromLatin1 turns each byte into the character with the same number, so Qt
        // decodes nothing and the original byte values stay recoverable. Otherwise the parser gets
        // the bytes and settles the encoding itself.
        if (m_mode == Mode::RawBytes) {
            m_text = xmlvalues::markHighReferences(
                QString::fromLatin1(bytes.data(), qsizetype(bytes.size())));
            m_xml.addData(m_text);
        } else {
            m_xml.addData(QByteArray(bytes.data(), qsizetype(bytes.size())));
        }
        m_doc.xml = true;
        // The string sits on the heap so that its characters stay put when the Document is moved.
        // Held directly, a short string could keep its characters inside the object, and the
        // cells' views would break on a move.
        m_doc.storage = std::make_unique<std::string>();
    }

    void readElements();
    void finish();

private:
    // The element whose children are being read. startElement() moves inwards and endElement()
    // moves back out; Done stops the loop.
    enum class Part { Start, Packet, Metadata, Fields, Field, Rows, Done };

    void endElement(QStringView name);
    void startElement(QStringView name, const QXmlStreamAttributes &attributes);
    void field(const QXmlStreamAttributes &attributes);
    void row(const QXmlStreamAttributes &attributes);

    Mode m_mode;
    Document &m_doc;
    // Size of the input in bytes, the basis for the cap on cells in row().
    std::size_t m_size;
    QXmlStreamReader m_xml;
    QString m_text; // the reader keeps a pointer to its input
    std::vector<Column> m_columns;
    // Attribute name to index in m_columns, used to find the column of a ROW attribute.
    QHash<QString, int> m_byAttribute;
    // The cells of all rows in one flat array, a full set of columns per row, so column c of row r
    // is at r * columns + c.
    std::vector<PendingCell> m_pending;
    // One state per row read; its size is also the number of complete rows.
    std::vector<std::uint8_t> m_status;
    Part m_part = Part::Start;
};

void PacketReader::readElements()
{
    // A parser error also makes atEnd() true, so the loop ends on it and the error is looked at
    // afterwards.
    while (m_part != Part::Done && !m_xml.atEnd()) {
        const QXmlStreamReader::TokenType token = m_xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            endElement(m_xml.name());
        } else if (token == QXmlStreamReader::StartElement) {
            startElement(m_xml.name(), m_xml.attributes());
        }
    }
    if (m_xml.hasError()) {
        fail(QStringLiteral("ошибка XML: %1").arg(errorText(m_xml)));
    }
    if (m_part == Part::Start) {
        fail(QStringLiteral("в файле нет пакета данных"));
    }
    if (m_columns.empty()) {
        fail(QStringLiteral("в пакете нет описания полей"));
    }
}

// Sees the ends of just those elements that startElement() entered; skipped ones have their end
// consumed along with them. That is why a DATAPACKET end here must be the root's.
void PacketReader::endElement(QStringView name)
{
    if (name == u"DATAPACKET") {
        m_part = Part::Done; // what follows the packet is not the engine's
    } else if (name == u"FIELDS" && m_part == Part::Fields) {
        m_part = Part::Metadata;
    } else if (name == u"FIELD" && m_part == Part::Field) {
        m_part = Part::Fields;
    } else if (name == u"METADATA" || name == u"ROWDATA") {
        m_part = Part::Packet;
    }
}

// A branch that returns has entered the element, and its children will be handled in the new part.
// A branch that breaks has finished with it, and the element is skipped with everything inside.
void PacketReader::startElement(QStringView name, const QXmlStreamAttributes &attributes)
{
    switch (m_part) {
    case Part::Start:
        if (name != u"DATAPACKET") {
            fail(QStringLiteral("это XML, но не пакет данных: первый элемент <%1>")
                     .arg(name.toString()));
        }
        m_part = Part::Packet;
        return;
    case Part::Packet:
        if (name == u"METADATA") {
            m_part = Part::Metadata;
            return;
        }
        if (name == u"ROWDATA") {
            // Rows need the columns to be known, and a second field list is refused once there are
            // any. So the column count cannot change between rows, which the flat cell array
            // depends on.
            if (m_columns.empty()) {
                fail(QStringLiteral("строки идут раньше описания полей") + where(m_xml));
            }
            m_part = Part::Rows;
            return;
        }
        break;
    case Part::Metadata:
        if (name == u"FIELDS") {
            if (!m_columns.empty()) {
                fail(QStringLiteral("поля описаны дважды") + where(m_xml));
            }
            m_part = Part::Fields;
            return;
        }
        if (name == u"PARAMS") {
            for (const QXmlStreamAttribute &a : attributes) {
                m_doc.packet.properties.push_back(
                    xmlvalues::propertyOf(a.name().toString(), a.value(), m_mode, true));
            }
        }
        break;
    case Part::Fields:
        if (name == u"FIELD") {
            field(attributes);
            return;
        }
        break;
    case Part::Field:
        // Nested FIELDS belong to ADT, array and nested-table columns.
        if (name == u"FIELDS") {
            fail(QStringLiteral("составные поля (ADT, массивы, вложенные таблицы) не "
                                "поддерживаются")
                 + where(m_xml));
        }
        break;
    case Part::Rows:
        if (name == u"ROW") {
            row(attributes); // its end is skipped below
        }
        break;
    case Part::Done:
        return;
    }
    m_xml.skipCurrentElement();
}

void PacketReader::field(const QXmlStreamAttributes &attributes)
{
    try {
        m_columns.push_back(columnOf(attributes, m_mode));
    } catch (const FormatError &e) {
        fail(QString::fromStdString(e.what()) + where(m_xml));
    }
    // Rows find columns by attribute name, so with two columns of the same name one could not be
    // reached.
    if (m_byAttribute.contains(m_columns.back().attribute)) {
        fail(QStringLiteral("поле «%1» описано дважды").arg(m_columns.back().attribute)
             + where(m_xml));
    }
    // The header stores the column count in 16 bits, so 65535 is the most it can hold.
    if (m_columns.size() > 0xFFFF) {
        fail(QStringLiteral("слишком много полей"));
    }
    m_byAttribute.insert(m_columns.back().attribute, int(m_columns.size() - 1));
    m_part = Part::Field;
}

void PacketReader::row(const QXmlStreamAttributes &attributes)
{
    std::string &store = *m_doc.storage;
    const std::size_t first = m_pending.size();
    // A row without attributes holds a cell per field in a few bytes: the cells a file of this
    // size can honestly hold, not what its field count times its rows asks for.
    if (first + m_columns.size() > CellsPerByte * m_size + SmallTableCells) {
        fail(QStringLiteral("в таблице %1 полей и больше %2 строк: для файла в %3 байт это "
                            "слишком много")
                 .arg(m_columns.size())
                 .arg(m_status.size())
                 .arg(m_size));
    }
    // New cells start as NULL, and the loop below fills in those that have an attribute. An
    // attribute that is present makes its cell a value, even with no bytes in it.
    m_pending.resize(first + m_columns.size());
    std::uint8_t rowStatus = 0;
    for (const QXmlStreamAttribute &a : attributes) {
        const QStringView attribute = a.name();
        const auto found = m_byAttribute.constFind(attribute.toString());
        // Columns are looked up first, so if a field uses the name RowState the attribute is that
        // field's value and the row's state stays 0.
        if (found == m_byAttribute.cend()) {
            if (attribute == u"RowState") {
                const auto v = xmlvalues::parseInteger(a.value());
                if (!v || *v < 0 || *v > 0xFF) {
                    fail(QStringLiteral("неверное состояние строки «%1»").arg(a.value().toString())
                         + where(m_xml));
                }
                rowStatus = std::uint8_t(*v);
            }
            continue; // the engine ignores what it does not know
        }
        const Column &c = m_columns[std::size_t(*found)];
        std::string value;
        try {
            value = xmlvalues::valueBytes(c.field, a.value(), m_mode);
        } catch (const FormatError &e) {
            fail(QString::fromStdString(e.what()) + where(m_xml));
        }
        PendingCell &cell = m_pending[first + std::size_t(*found)];
        cell.state = CellState::Value;
        cell.offset = store.size();
        cell.length = value.size();
        store += value;
    }
    m_status.push_back(rowStatus);
}

// The fields and header from what was read, then the cells of the visible rows.
void PacketReader::finish()
{
    Packet &packet = m_doc.packet;
    bool raised = false;
    for (Column &c : m_columns) {
        // The code is read before the field is moved away on the next line. One field with a code
        // above Bytes is enough to raise the major version to 2.
        raised = raised || c.field.code() > datapacket::Bytes;
        packet.fields.push_back(std::move(c.field));
    }
    packet.header.major = raised ? 2 : 1;
    packet.header.columns = std::uint16_t(packet.fields.size());
    // Counts the rows read, including those the log or their state hides below, so it can exceed
    // the number of rows in the cells.
    packet.header.rows = std::uint32_t(std::min<std::size_t>(m_status.size(), UINT32_MAX));

    // The log and row states as in a binary packet, by the same rule.
    const datapacket::Property *log = datapacket::changeLogOf(packet.properties);
    const std::vector<std::uint32_t> visible
        = datapacket::visibleRows(m_status,
                                  log ? datapacket::versionLinks(*log, m_status.size())
                                      : std::vector<datapacket::VersionLink>());
    const std::string_view store = *m_doc.storage;
    const std::size_t width = packet.fields.size();
    packet.cells.reserve(visible.size() * width);
    for (const std::size_t r : visible) {
        for (std::size_t c = 0; c < width; ++c) {
            // With 3 columns, column 1 of row 2 is at 2 * 3 + 1 = 7. Hidden rows are passed over,
            // though their bytes stay in the storage.
            const PendingCell &p = m_pending[r * width + c];
            packet.cells.push_back(Cell{p.state, store.substr(p.offset, p.length)});
        }
    }
}

} // namespace

// The cells point into the returned document's own storage, so the caller may release the input
// bytes afterwards.
Document read(std::string_view bytes)
{
    // A row needs an attribute per field and its state; the engine nests five levels.
    const QString refused = exceedsLimits(bytes, Limits{MaxDepth, MaxAttributes});
    if (!refused.isEmpty()) {
        fail(refused);
    }
    Document doc;
    PacketReader reader(bytes, doc);
    reader.readElements();
    reader.finish();
    return doc;
}

Document readAny(std::string_view bytes)
{
    if (isXml(bytes)) {
        return read(bytes);
    }
    // For the binary form the storage stays null and xml stays false.
    Document doc;
    doc.packet = datapacket::read(bytes);
    return doc;
}

} // namespace xmlpacket
