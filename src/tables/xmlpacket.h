#pragma once
// The engine's XML packet form (<DATAPACKET>): the same table as the binary packet, written as
// XML. Read into, and written from, the in-memory packet the binary codec uses, so a table does
// not care which form its file has. Strings and memos are the same ANSI bytes as in a binary
// packet; BLOBs are base64, NULL is a missing attribute.

#include "packet/datapacket.h"

#include <QString>

#include <memory>
#include <string>
#include <string_view>

class QXmlStreamReader;

namespace xmlpacket {

// What an XML reader is let do with a file, checked over its bytes in one pass before any XML
// parser sees them: nesting depth and attributes per element (Qt's own checks recurse per level
// and compare attributes pairwise), and no DTD that declares entities (one entity used many
// times makes a small file huge; neither the engine nor Moodle writes one).
struct Limits
{
    int depth = 0;
    int attributes = 0;
};
// The reason in Russian, "" when the bytes keep within the limits.
QString exceedsLimits(std::string_view bytes, const Limits &limits);

// The reader's error in Russian with its place (Qt's own texts are English).
QString errorText(const QXmlStreamReader &xml);

// True when the bytes are XML (after an optional byte-order mark and blanks), whatever the
// file's name: a binary packet starts with its magic number, never with '<'.
bool isXml(std::string_view bytes);

// Enough of a file's start to tell the two forms apart before the rest is read.
constexpr std::size_t HeadSize = 4096;
// Refuses a start that is neither an XML packet's nor a binary one's signature
// (datapacket::FormatError).
void checkHead(std::string_view head);

// A packet with the bytes its cells point into: the file's own for a binary packet, converted
// values for an XML one.
struct Document
{
    std::unique_ptr<std::string> storage;
    datapacket::Packet packet;
    bool xml = false;
};

// Reads an XML packet: fields, packet properties, visible rows (RowState and CHANGE_LOG applied,
// and a broken log refused, by the binary form's rule in packet/changelog.h).
// datapacket::FormatError in Russian on anything it can't read.
Document read(std::string_view bytes);

// Either form, told apart by the content. A binary packet's cells point into `bytes`.
Document readAny(std::string_view bytes);

// Writes a merged XML packet as the engine does: no encoding declaration (the text is the ANSI
// bytes as they are), one line, rows in the order given. Same use as datapacket::Writer.
class Writer
{
public:
    Writer(const std::vector<datapacket::Field> &fields,
           const std::vector<datapacket::Property> &properties);
    void addRow(const datapacket::Cell *cells);
    std::string finish();
    void reserve(std::size_t bytes);

private:
    std::vector<datapacket::Field> m_fields;
    std::vector<std::string> m_names; // the attribute name of each column
    std::string m_out;
};

std::string write(const datapacket::Packet &packet);

} // namespace xmlpacket
