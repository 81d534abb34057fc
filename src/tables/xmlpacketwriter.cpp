/*
 * Builds the XML text of a packet in a single string, m_out. The constructor writes the prolog,
 * the field descriptions and the packet properties, each addRow appends one ROW element, and
 * finish closes the document and hands the string over. That order is needed because rows go
 * straight behind the ROWDATA tag the constructor leaves open. The attribute names made there stay
 * in field order in m_names and label the row values. Type names, value texts and escaping come
 * from xmlvalues.
 */
#include "xmlpacket.h"

#include "packet/changelog.h"
#include "xmlvalues.h"

#include <QString>

#include <algorithm>

using datapacket::Cell;
using datapacket::CellState;
using datapacket::Field;
using datapacket::Packet;
using datapacket::Property;
using xmlvalues::fail;

namespace xmlpacket {

namespace {

// Only the value is escaped, so callers pass names that are fixed or have been through
// attributeName.
void attribute(std::string &out, std::string_view name, std::string_view value)
{
    out.push_back(' ');
    out += name;
    out += "=\"";
    xmlvalues::appendEscaped(out, value);
    out.push_back('"');
}

// A name usable as an XML attribute, as the engine makes one: other characters become '_'.
std::string attributeName(const std::string &name)
{
    std::string out = name;
    // Works byte by byte, and a digit, '.' or '-' may not come first: "1st No" becomes "_st_No".
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char ch = out[i];
        const bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_';
        const bool digit = (ch >= '0' && ch <= '9') || ch == '.' || ch == '-';
        if (!(letter || (i > 0 && digit))) {
            out[i] = '_';
        }
    }
    return out.empty() ? std::string("_") : out;
}

} // namespace

Writer::Writer(const std::vector<Field> &fields, const std::vector<Property> &properties)
    : m_fields(fields)
{
    if (fields.empty()) {
        fail(QStringLiteral("у таблицы нет ни одного поля"));
    }
    m_out = "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\">"
            "<METADATA><FIELDS>";
    for (const Field &f : fields) {
        std::string name = attributeName(f.name);
        // Two fields can end up with one name, which XML forbids within an element: after "A B"
        // has become "A_B", a field really called "A_B" gets "A_B_".
        while (std::find(m_names.begin(), m_names.end(), name) != m_names.end()) {
            name += "_";
        }
        m_names.push_back(name);
        m_out += "<FIELD";
        if (name != f.name) {
            attribute(m_out, "fieldname", f.name);
        }
        attribute(m_out, "attrname", name);
        attribute(m_out, "fieldtype", xmlvalues::fieldTypeName(f));
        for (const xmlvalues::AttributeFlag &flag : xmlvalues::FieldFlags) {
            if (f.attrs & flag.bit) {
                attribute(m_out, flag.name, "true");
            }
        }
        for (const Property &p : f.properties) {
            // A property without a text form is left out silently.
            if (const auto text = xmlvalues::propertyText(p)) {
                attribute(m_out, attributeName(p.name), *text);
            }
        }
        m_out += "/>";
    }
    m_out += "</FIELDS><PARAMS";
    for (const Property &p : properties) {
        if (p.name == datapacket::ChangeLogName) {
            continue; // the rows are merged
        }
        if (const auto text = xmlvalues::propertyText(p)) {
            attribute(m_out, attributeName(p.name), *text);
        }
    }
    m_out += "/></METADATA><ROWDATA>";
}

void Writer::reserve(std::size_t bytes)
{
    // The argument counts bytes still to come, on top of the header already written.
    m_out.reserve(m_out.size() + bytes);
}

// cells must point to one cell per field, in field order.
void Writer::addRow(const Cell *cells)
{
    // If a value cannot be written, the text is cut back to this point, so the rows before it stay
    // intact.
    const std::size_t rowStart = m_out.size();
    m_out += "<ROW";
    try {
        for (std::size_t c = 0; c < m_fields.size(); ++c) {
            const Field &f = m_fields[c];
            const Cell &cell = cells[c];
            if (cell.state != CellState::Value || f.pseudo()) {
                continue;
            }
            const std::string_view b = cell.bytes;
            // attributeText reads fixed-size values at fixed offsets, so their length is checked
            // first.
            if (!f.varying() && b.size() != f.size) {
                xmlvalues::wrongSize(f, b);
            }
            bool escaped = false;
            const std::string text = xmlvalues::attributeText(f, b, escaped);
            if (f.code() == datapacket::Bytes && b.empty()) {
                continue; // an empty BLOB is NULL
            }
            m_out.push_back(' ');
            m_out += m_names[c];
            m_out += "=\"";
            // Such text already holds references, whose '&' a second pass would turn into "&amp;".
            if (escaped) {
                m_out += text;
            } else {
                xmlvalues::appendEscaped(m_out, text);
            }
            m_out.push_back('"');
        }
    } catch (...) {
        m_out.resize(rowStart);
        throw;
    }
    m_out += "/>";
}

std::string Writer::finish()
{
    m_out += "</ROWDATA></DATAPACKET>";
    // The text is moved out, so this is the writer's last call.
    return std::move(m_out);
}

std::string write(const Packet &packet)
{
    Writer writer(packet.fields, packet.properties);
    for (std::size_t r = 0; r < packet.rowCount(); ++r) {
        writer.addRow(packet.row(r));
    }
    return writer.finish();
}

} // namespace xmlpacket
