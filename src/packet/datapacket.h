#pragma once
// The engine's binary data packet (.cds): bytes in, bytes out. Strings and memos stay bytes here;
// decoding text is the table's business. Every length is checked against the bytes that are left.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace datapacket {

enum TypeCode : std::uint8_t {
    Int = 1,
    UInt = 2,
    Bool = 3,
    Float = 4,
    Bcd = 5,
    Date = 6,
    Time = 7,
    TimeStamp = 8,
    ZString = 9,
    Unicode = 10,
    Bytes = 11,
    Adt = 12,
    Array = 13,
    Nested = 14,
    SqlTimeStamp = 17, // year, month, day, hour, minute, second as 2 bytes each, 4 of fraction
    FmtBcd = 18,
};

enum TypeFlag : std::uint16_t {
    CodeMask = 0x003F,
    VaryingFlag = 0x0040,
    ArrayFlag = 0x0080,
    PseudoFlag = 0x0100,
};

// The bits of a field's attribute word the program knows; the XML form writes each as an
// attribute of the name given.
enum FieldAttribute : std::uint16_t {
    AttrHidden = 0x01,    // hidden
    AttrReadOnly = 0x02,  // readonly
    AttrRequired = 0x04,  // required
    AttrLinkField = 0x08, // linkfield: a master/detail link, not shown
};

// The status byte of a stored row (RowState in the XML form). A merged packet has only
// unmodified rows; one saved with its change log keeps every version of a record.
enum RowStatus : std::uint8_t {
    RowUnmodified = 0x00,
    RowOriginal = 0x01, // a version superseded by a modification
    RowDeleted = 0x02,
    RowInserted = 0x04,
    RowModified = 0x08,
    RowUnused = 0x20,
    RowDetailChanged = 0x40,
    RowHidden = RowOriginal | RowDeleted | RowUnused, // none of these is shown
};

// A field or packet property; value holds the stored bytes after the type word, length prefix or
// element count included, so an unknown property is written back exactly as it came.
struct Property
{
    std::string name;
    std::uint16_t size = 0;
    std::uint16_t type = 0;
    std::string value;
};

struct Field
{
    std::string name;
    std::uint16_t size = 0;
    std::uint16_t type = 0;
    std::uint16_t attrs = 0;
    std::vector<Property> properties;

    int code() const { return type & CodeMask; }
    bool varying() const { return type & VaryingFlag; }
    bool pseudo() const { return type & PseudoFlag; }
    std::string subtype() const; // "" when the field has none; the trailing NUL is not part of it
    int width() const;           // -1 when the field has no WIDTH
};

enum class CellState : std::uint8_t { Value, Null, NotChanged };

// One value of a row: for a varying type the bytes after the length prefix (the engine's one-NUL
// empty string already cut to ""), for a fixed type exactly the field's bytes.
struct Cell
{
    CellState state = CellState::Null;
    std::string_view bytes;
};

struct Header
{
    std::uint16_t major = 1;
    std::uint16_t minor = 0;
    std::uint16_t columns = 0;
    std::uint32_t rows = 0; // rows stored, superseded and deleted versions included
    std::uint32_t flags = 3;
    std::uint16_t dataOffset = 0;
};

struct Packet
{
    Header header;
    std::vector<Field> fields;        // every descriptor in file order, ADT children included
    std::vector<Property> properties; // packet properties in file order, as read
    std::vector<Cell> cells;          // the visible records, row-major, fields.size() per row

    std::size_t rowCount() const { return fields.empty() ? 0 : cells.size() / fields.size(); }
    const Cell *row(std::size_t i) const { return cells.data() + i * fields.size(); }
};

// How the bytes of one column sit in a row; the reader and the writer lay them out alike.
struct ColumnPlan
{
    enum class Layout : std::uint8_t { None, Fixed, Prefixed };

    Layout layout = Layout::Fixed;
    std::uint16_t bytes = 0; // fixed size, or width of the length prefix
    bool zstring = false;
    bool blob = false; // type 11 with a 4-byte prefix: an empty one is stored as NULL
    bool boolean = false;

    static ColumnPlan of(const Field &f);
};

// What is wrong with the bytes, in Russian (UTF-8); the caller adds the file's name.
class FormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The first bytes of a file: a packet starts with its signature. FormatError when it does not, so
// a file that is no table is refused before the rest of it is read.
constexpr std::size_t SignatureSize = 4;
void checkSignature(std::string_view head);

// Reads a whole packet. Change logs are applied (changelog.h): only the visible records remain,
// in the order the user saw them. Cells point into `bytes`, which must outlive the packet.
Packet read(std::string_view bytes);

// Writes a merged packet: header as the engine writes it, the descriptors and packet properties
// given (CHANGE_LOG dropped), then status-0 rows added one at a time.
class Writer
{
public:
    Writer(const std::vector<Field> &fields, const std::vector<Property> &properties);
    void addRow(const Cell *cells);  // fields.size() cells: Value or Null
    std::string finish();            // the whole file; the writer is spent afterwards
    void reserve(std::size_t bytes); // room for that many more bytes of rows
    // The file goes to `sink` in pieces as rows are added, and finish() returns nothing: a large
    // table is never whole in memory. The header leads the file, so the number of rows to come
    // is given here, and finish() refuses any other number.
    void streamTo(std::function<void(std::string_view)> sink, std::uint32_t rows);

private:
    std::vector<Field> m_fields;
    std::vector<ColumnPlan> m_plans;
    std::string m_out;
    std::uint32_t m_rows = 0;
    std::size_t m_dataOffset = 0;
    std::size_t m_bitmapBytes = 0;
    std::function<void(std::string_view)> m_sink;
    std::uint32_t m_promisedRows = 0;
};

std::string write(const Packet &packet);

// The engine's name of a type code ("INT", "BYTES", ...); nullptr for a code it has no name for.
const char *typeName(int code);

// What a BYTES field's SUBTYPE makes of its values: text in the table's code page, UTF-16 text,
// or bytes. Subtypes are compared without regard to case, as the engine does.
enum class MemoText : std::uint8_t { None, CodePage, Utf16 };
MemoText memoText(std::string_view subtype);

// Value helpers for fixed-size numeric cells (INT / UINT of 1, 2, 4 or 8 bytes, little-endian).
std::int64_t readInteger(const Field &field, std::string_view bytes);
std::string integerBytes(const Field &field, std::int64_t value);

} // namespace datapacket
