/*
 * Parses a binary data packet into cells and writes cells back as such a packet. Reading runs one
 * cursor forward through header, field descriptors, packet properties and rows, in that order,
 * because each part tells how to parse the next; a change log, hidden rows or "not changed" cells
 * then lead to a second pass that reduces the stored rows to the visible ones. ColumnPlan, derived
 * from each descriptor, drives the row loops of both reader and writer. The writer builds its
 * header with placeholders and patches the row count and data offset by position, either at the
 * end or when streaming starts. Problems with the data leave as FormatError through fail().
 */
#include "datapacket.h"

#include "packet/changelog.h"
#include "packet/littleendian.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace datapacket {

namespace {

constexpr char Magic[4] = {'\x96', '\x19', '\xE0', '\xBD'};
// The fields readHeader() takes add up to this: 4 + 2 + 2 + 4 + 2 + 4 + 4 + 2 = 24. The writer's
// patch positions 14, 18 and 22 follow from the same layout.
constexpr std::size_t HeaderSize = 24;
constexpr std::uint32_t FlagMetadata = 0x0001;
constexpr std::uint32_t FlagDataOffset = 0x0002;
constexpr std::uint32_t FlagXml = 0x8000;
constexpr std::uint16_t EmbeddedFlag = 0x0400;
// Width in a row of both BCD type codes, whatever size the descriptor gives.
constexpr std::size_t BcdBytes = 18;

using Layout = ColumnPlan::Layout;

// Two-bit cell states in a row's bitmap. 0 means a value follows in the row; 3 is refused by the
// reader.
constexpr unsigned BitsNull = 1;
constexpr unsigned BitsNotChanged = 2;

[[noreturn]] void fail(const std::string &message)
{
    throw FormatError(message);
}

// Widths a length prefix may have. Anything wider than 4 would not fit the 32-bit numbers that
// lengths are read into.
bool validPrefix(std::uint16_t size)
{
    return size == 1 || size == 2 || size == 4;
}

std::string quoted(std::string_view name)
{
    return "«" + std::string(name) + "»";
}

// Names the part of the file being read; spelled out only when a message needs it, so reading
// a sound file builds no strings.
struct Where
{
    // Borrowed, like `name`: the outer Where and the string behind the name must outlive this
    // object.
    const Where *outer = nullptr;
    const char *text = "";
    std::string_view name = {}; // quoted after the text when set
    std::size_t number = 0;     // otherwise "№number" when set

    std::string str() const
    {
        // Outermost part first, so a property of field A reads «описание поля «A», свойство
        // «WIDTH»». A name wins over a number; the number shows when the name is empty.
        std::string s = outer ? outer->str() + ", " : std::string();
        s += text;
        if (!name.empty()) {
            s += " " + quoted(name);
        } else if (number != 0) {
            s += " №" + std::to_string(number);
        }
        return s;
    }
};

// Bounds-checked cursor over the file.
class Input
{
public:
    explicit Input(std::string_view bytes)
        : m_bytes(bytes)
    {}

    std::size_t pos() const { return m_pos; }
    // Cannot wrap: m_pos moves only in take(), after need() has compared the step with what is
    // left.
    std::size_t left() const { return m_bytes.size() - m_pos; }

    // Compares with the bytes left instead of adding to the position, and takes 64 bits, so a huge
    // length from the file can't overflow its way past the test.
    void need(std::uint64_t n, const Where &where, const char *part) const
    {
        if (n > left()) {
            fail("файл обрывается: " + where.str() + ": " + part + " требует " + std::to_string(n)
                 + " байт, а осталось " + std::to_string(left()) + " (смещение "
                 + std::to_string(m_pos) + ")");
        }
    }
    std::string_view take(std::uint64_t n, const Where &where, const char *part)
    {
        need(n, where, part);
        std::string_view s = m_bytes.substr(m_pos, std::size_t(n));
        m_pos += std::size_t(n);
        return s;
    }
    // Little-endian number of n bytes; the result keeps 32 bits, so n must not exceed 4.
    std::uint32_t number(std::size_t n, const Where &where, const char *part)
    {
        return std::uint32_t(readLe(take(n, where, part).data(), n));
    }
    std::uint8_t u8(const Where &w, const char *part) { return std::uint8_t(number(1, w, part)); }
    std::uint16_t u16(const Where &w, const char *part)
    {
        return std::uint16_t(number(2, w, part));
    }
    std::uint32_t u32(const Where &w, const char *part) { return number(4, w, part); }

private:
    std::string_view m_bytes;
    std::size_t m_pos = 0;
};

// The stored bytes of a property value after its type word, by the fixed / varying / array rule.
void propertyValue(Input &in, std::uint16_t size, std::uint16_t type, const Where &where)
{
    // The array bit is tested first, so a type with both bits set is parsed as an array. The
    // 64-bit count matters: a 32-bit count times a 16-bit size can need 48 bits.
    if (type & ArrayFlag) {
        const std::uint64_t count = in.u32(where, "число элементов");
        in.take(count * size, where, "элементы");
    } else if (type & VaryingFlag) {
        if (!validPrefix(size)) {
            fail(where.str() + ": недопустимая ширина префикса длины " + std::to_string(size));
        }
        const std::uint32_t length = in.number(size, where, "длина");
        in.take(length, where, "значение");
    } else {
        in.take(size, where, "значение");
    }
}

// Walks the value just to find where it ends, then copies the whole span, prefix or count
// included. `bytes` must be the buffer `in` runs over, because cursor positions serve as offsets
// into it.
Property readProperty(Input &in, std::string_view bytes, const Where &owner)
{
    Property p;
    const std::uint8_t nameLength = in.u8(owner, "длина имени свойства");
    p.name = std::string(in.take(nameLength, owner, "имя свойства"));
    const Where where{&owner, "свойство", p.name};
    p.size = in.u16(where, "размер");
    p.type = in.u16(where, "тип");
    const std::size_t start = in.pos();
    propertyValue(in, p.size, p.type, where);
    p.value = std::string(bytes.substr(start, in.pos() - start));
    return p;
}

void readProperties(Input &in,
                    std::string_view bytes,
                    std::vector<Property> &out,
                    const Where &owner)
{
    const std::uint16_t count = in.u16(owner, "число свойств");
    // Every property takes at least 5 bytes, so the count can't promise more than the file holds.
    in.need(std::uint64_t(count) * 5, owner, "список свойств");
    out.reserve(count);
    for (std::uint16_t i = 0; i < count; ++i) {
        out.push_back(readProperty(in, bytes, owner));
    }
}

} // namespace

// The order of the tests decides: a pseudo column takes no row bytes even if it is also varying,
// and a varying BCD column gets a prefix, not the 18-byte width. Layout stays Fixed where no
// branch sets it.
ColumnPlan ColumnPlan::of(const Field &f)
{
    ColumnPlan plan;
    const int code = f.code();
    if (f.pseudo()) {
        plan.layout = Layout::None;
    } else if (f.varying()) {
        plan.layout = Layout::Prefixed;
        plan.bytes = f.size;
    } else if (code == Bcd || code == FmtBcd) {
        plan.bytes = BcdBytes;
    } else {
        plan.bytes = f.size;
    }
    // The special treatments hold for one layout each: a fixed-size ZString keeps its bytes
    // untouched, and a Bytes column with a 1- or 2-byte prefix can store an empty value that
    // differs from NULL.
    plan.zstring = code == ZString && plan.layout == Layout::Prefixed;
    plan.blob = code == Bytes && plan.layout == Layout::Prefixed && f.size == 4;
    plan.boolean = code == Bool && plan.layout == Layout::Fixed;
    return plan;
}

namespace {

// What reader and writer both refuse in a descriptor.
void checkDescriptor(const Field &f)
{
    if (f.code() == Nested || (f.type & EmbeddedFlag)) {
        fail("поле " + quoted(f.name) + " — вложенная таблица; такие таблицы не поддерживаются");
    }
    // Pseudo columns are exempt since their size is not used as a prefix width. For the others
    // this is what lets readRows() and addRow() rely on a width of 1, 2 or 4.
    if (f.varying() && !f.pseudo() && !validPrefix(f.size)) {
        fail("поле " + quoted(f.name) + ": недопустимая ширина префикса длины "
             + std::to_string(f.size));
    }
}

std::string fieldWhat(std::size_t index, const Field &f)
{
    return "поле №" + std::to_string(index + 1) + " " + quoted(f.name);
}

Field readField(Input &in, std::string_view bytes, std::size_t index)
{
    Field f;
    // Until the name is read, messages can identify the field by its number alone; the second
    // Where below takes over with the name.
    const Where numbered{nullptr, "описание поля", {}, index + 1};
    const std::uint8_t nameLength = in.u8(numbered, "длина имени");
    f.name = std::string(in.take(nameLength, numbered, "имя"));
    const Where where{nullptr, "описание поля", f.name, index + 1};
    f.size = in.u16(where, "размер");
    f.type = in.u16(where, "тип");
    f.attrs = in.u16(where, "атрибуты");
    readProperties(in, bytes, f.properties, where);
    checkDescriptor(f);
    return f;
}

// Returns the first match as a pointer into the vector, so it is valid until that vector changes.
const Property *findProperty(const std::vector<Property> &properties, std::string_view name)
{
    for (const Property &p : properties) {
        if (p.name == name) {
            return &p;
        }
    }
    return nullptr;
}

// "Not changed" cells of a modified version take the previous version's value. In log order the
// previous version is already complete, so one step suffices.
void fillNotChanged(Packet &packet, const std::vector<VersionLink> &links)
{
    // Needs the complete stored rows, before keepRows() moves them: log numbers are 1-based stored
    // rows. With 3 columns, record 4 starts at cell (4 - 1) * 3 = 9. versionLinks() has already
    // refused numbers outside 1..rows.
    const std::size_t columns = packet.fields.size();
    for (const VersionLink &link : links) {
        Cell *now = packet.cells.data() + std::size_t(link.record - 1) * columns;
        const Cell *before = packet.cells.data() + std::size_t(link.previous - 1) * columns;
        for (std::size_t c = 0; c < columns; ++c) {
            if (now[c].state == CellState::NotChanged && !packet.fields[c].pseudo()) {
                // Copies the state along with the bytes, so a NULL is inherited too. If the
                // earlier version is itself still "not changed", so is this cell, and keepRows()
                // makes it NULL.
                now[c] = before[c];
            }
        }
    }
}

// Keeps only the `visible` rows, in that order; what is still "not changed" becomes NULL.
void keepRows(std::vector<Cell> &cells,
              std::size_t columns,
              const std::vector<std::uint32_t> &visible)
{
    // Rows only move towards the front when nothing is re-ordered, so compact in place then.
    const bool inOrder = std::is_sorted(visible.begin(), visible.end());
    // In place works because ascending distinct row numbers satisfy visible[i] >= i, so no row is
    // overwritten before it is read: for {0, 2, 5} row 0 stays, row 2 goes to slot 1 and row 5 to
    // slot 2. Any other order could overwrite a row still needed, hence the second vector.
    std::vector<Cell> reordered;
    if (!inOrder) {
        reordered.reserve(visible.size() * columns);
    }
    for (std::size_t i = 0; i < visible.size(); ++i) {
        const Cell *from = cells.data() + std::size_t(visible[i]) * columns;
        if (inOrder) {
            if (visible[i] != i) {
                std::copy(from, from + columns, cells.data() + i * columns);
            }
        } else {
            reordered.insert(reordered.end(), from, from + columns);
        }
    }
    if (inOrder) {
        cells.resize(visible.size() * columns);
    } else {
        cells = std::move(reordered);
    }
    for (Cell &cell : cells) {
        if (cell.state == CellState::NotChanged) {
            cell = Cell{};
        }
    }
}

// Rebuilds what the user saw: follow the log, find each record's first version, keep the
// visible versions at those places.
void applyChangeLog(Packet &packet, const std::vector<std::uint8_t> &status, const Property *log)
{
    // Without a log the links stay empty, and the status bytes alone decide which rows go.
    std::vector<VersionLink> links;
    if (log) {
        links = versionLinks(*log, status.size());
        // Must come before keepRows(): the versions the values are inherited from are typically
        // superseded rows, which keepRows() discards.
        fillNotChanged(packet, links);
    }
    keepRows(packet.cells, packet.fields.size(), visibleRows(status, links));
}

} // namespace

std::string Field::subtype() const
{
    const Property *p = findProperty(properties, "SUBTYPE");
    if (!p) {
        return {};
    }
    // The stored value still carries its length prefix, which is cut first, then the trailing
    // NULs. With size 2, the bytes 05 00 "Text" 00 give "Text".
    std::string_view v = p->value;
    if ((p->type & VaryingFlag) && !(p->type & ArrayFlag) && validPrefix(p->size)
        && v.size() >= p->size) {
        v.remove_prefix(p->size);
    }
    while (!v.empty() && v.back() == '\0') {
        v.remove_suffix(1);
    }
    return std::string(v);
}

int Field::width() const
{
    const Property *p = findProperty(properties, "WIDTH");
    // Only a fixed-size number of 1 to 4 bytes counts as a width; other shapes are treated like a
    // missing property.
    if (!p || (p->type & (VaryingFlag | ArrayFlag)) || p->value.empty() || p->value.size() > 4) {
        return -1;
    }
    const std::uint64_t v = readLe(p->value);
    // A number beyond int's range also gives -1 instead of wrapping to some other value.
    return v > std::uint32_t(std::numeric_limits<int>::max()) ? -1 : int(v);
}

void checkSignature(std::string_view head)
{
    // Fewer than four bytes pass here, as there is nothing full to compare; readHeader() refuses a
    // file shorter than the header.
    if (head.size() >= sizeof Magic && std::memcmp(head.data(), Magic, sizeof Magic) != 0) {
        fail("это не файл таблицы: в начале нет сигнатуры пакета данных");
    }
}

namespace {

void readHeader(Input &in, std::string_view bytes, Header &h)
{
    // Goes first so that the comparison below has its four bytes and the fixed header fields can't
    // run out.
    if (bytes.size() < HeaderSize) {
        fail("файл короче заголовка таблицы: " + std::to_string(bytes.size()) + " байт из "
             + std::to_string(HeaderSize));
    }
    if (std::memcmp(bytes.data(), Magic, sizeof Magic) != 0) {
        fail("это не файл таблицы: в начале нет сигнатуры пакета данных");
    }
    const Where header{nullptr, "заголовок"};
    in.take(4, header, "сигнатура");
    h.major = in.u16(header, "версия");
    h.minor = in.u16(header, "версия");
    const std::uint32_t headerSize = in.u32(header, "размер");
    h.columns = in.u16(header, "число полей");
    h.rows = in.u32(header, "число строк");
    h.flags = in.u32(header, "флаги");
    h.dataOffset = in.u16(header, "смещение данных");
    if (h.major < 1 || h.major > 3) {
        fail("неподдерживаемая версия формата таблицы: " + std::to_string(h.major) + "."
             + std::to_string(h.minor));
    }
    if (h.flags & FlagXml) {
        fail("пакет данных в формате XML не поддерживается");
    }
    if (!(h.flags & FlagMetadata)) {
        fail("в пакете нет описания полей");
    }
    // The lower bound keeps the subtraction below from wrapping. A larger header is accepted and
    // its extra bytes skipped: a size of 30 skips 6. The descriptors are then read from there; the
    // stored data offset is not used to find the rows.
    if (headerSize < HeaderSize || headerSize > bytes.size()) {
        fail("недопустимый размер заголовка: " + std::to_string(headerSize));
    }
    in.take(headerSize - HeaderSize, header, "остаток");
    if (h.columns == 0) {
        fail("в таблице нет ни одного поля");
    }
}

// The field descriptors into packet.fields; how each column sits in a row.
std::vector<ColumnPlan> readDescriptors(Input &in, std::string_view bytes, Packet &packet)
{
    // The 9 bytes are a name length of 1, then size, type, attributes and property count of 2
    // each.
    const std::size_t columns = packet.header.columns;
    // A descriptor takes at least 9 bytes: check before reserving.
    in.need(std::uint64_t(columns) * 9, Where{nullptr, "описания полей"}, "их число");
    packet.fields.reserve(columns);
    std::vector<ColumnPlan> plans;
    plans.reserve(columns);
    for (std::size_t i = 0; i < columns; ++i) {
        packet.fields.push_back(readField(in, bytes, i));
        plans.push_back(ColumnPlan::of(packet.fields.back()));
    }
    return plans;
}

// Every stored row into packet.cells, and each row's status byte. `plain` stays true while no
// row needs the change log applied.
std::vector<std::uint8_t> readRows(Input &in,
                                   std::string_view bytes,
                                   Packet &packet,
                                   const std::vector<ColumnPlan> &plans,
                                   bool &plain)
{
    const Header &h = packet.header;
    const std::size_t columns = h.columns;
    // Two bits per column, four columns to a byte, rounded up: 5 columns need (5 + 3) / 4 = 2
    // bytes.
    const std::size_t bitmapBytes = (columns + 3) / 4;
    // A row takes at least its status byte and bitmap. Testing this before the resize keeps a
    // false row count from asking for memory the file can't justify.
    if (std::uint64_t(h.rows) * (1 + bitmapBytes) > in.left()) {
        fail("в заголовке указано " + std::to_string(h.rows) + " строк, а оставшиеся "
             + std::to_string(in.left()) + " байт столько не вмещают");
    }
    // NULL cells take two bits each: a file of wide empty rows would ask for far more cells than
    // its size honestly holds (the same bound as the XML form's).
    if (std::uint64_t(h.rows) * columns > 2 * std::uint64_t(bytes.size()) + (1 << 16)) {
        // For a file of 1,000,000 bytes the limit is 2,065,536 cells: with 100 fields, 20,655 rows
        // pass and 20,656 are refused.
        fail("в таблице " + std::to_string(columns) + " полей и " + std::to_string(h.rows)
             + " строк: для файла в " + std::to_string(bytes.size()) + " байт это слишком много");
    }
    packet.cells.resize(std::size_t(h.rows) * columns);
    std::vector<std::uint8_t> status(h.rows);

    // The hot loop: raw pointers, messages built only on the way out.
    const char *p = bytes.data() + in.pos();
    const char *const end = bytes.data() + bytes.size();
    // Doesn't return, because fail() throws. It captures `p` by reference, so the offset in the
    // message is where parsing stood at the failure.
    auto truncated = [&](std::uint32_t r, std::size_t c, std::uint64_t want) {
        fail("файл обрывается в строке " + std::to_string(r + 1) + ", "
             + fieldWhat(c, packet.fields[c]) + ": нужно " + std::to_string(want)
             + " байт, а осталось " + std::to_string(end - p) + " (смещение "
             + std::to_string(p - bytes.data()) + ")");
    };
    // One pointer runs through the cells of all rows. It advances in the inner loop's header, so
    // the `continue` branches step it as well.
    Cell *cell = packet.cells.data();
    for (std::uint32_t r = 0; r < h.rows; ++r) {
        if (std::size_t(end - p) < 1 + bitmapBytes) {
            fail("файл обрывается в начале строки " + std::to_string(r + 1));
        }
        status[r] = std::uint8_t(*p);
        // Any status but unmodified clears it, even for a row that stays visible.
        plain = plain && status[r] == RowUnmodified;
        const char *bitmap = p + 1;
        p += 1 + bitmapBytes;
        for (std::size_t c = 0; c < columns; ++c, ++cell) {
            // Column 5 is in byte 5 / 4 = 1 at shift 2 * (5 % 4) = 2, so a byte of 0x04 there
            // gives state 1, NULL.
            const unsigned bits = (std::uint8_t(bitmap[c / 4]) >> (2 * (c % 4))) & 3;
            const ColumnPlan &plan = plans[c];
            // A pseudo column is settled before the other states are looked at. The writer marks
            // such columns "not changed", and without this order every table that has one would
            // lose `plain` and take the change log pass.
            if (bits == BitsNull || plan.layout == Layout::None) {
                cell->state = CellState::Null;
                continue;
            }
            if (bits == BitsNotChanged) {
                cell->state = CellState::NotChanged;
                // Needed even when there is no log: the later pass is what turns leftover "not
                // changed" cells into NULL.
                plain = false;
                continue;
            }
            if (bits != 0) {
                fail("строка " + std::to_string(r + 1) + ", " + fieldWhat(c, packet.fields[c])
                     + ": недопустимое состояние ячейки (11)");
            }
            cell->state = CellState::Value;
            // Compares sizes instead of forming p + size, which could point past the buffer.
            if (std::size_t(end - p) < plan.bytes) {
                truncated(r, c, plan.bytes);
            }
            if (plan.layout == Layout::Fixed) {
                // A view into the file's buffer; nothing is copied.
                cell->bytes = std::string_view(p, plan.bytes);
                p += plan.bytes;
                continue;
            }
            const auto length = std::uint32_t(readLe(p, plan.bytes));
            p += plan.bytes;
            if (std::size_t(end - p) < length) {
                truncated(r, c, length);
            }
            cell->bytes = std::string_view(p, length);
            p += length;
            // Cuts one NUL at most. A string stored as a single NUL becomes empty but stays a
            // Value, which keeps it apart from NULL.
            if (plan.zstring && length != 0 && cell->bytes.back() == '\0') {
                cell->bytes.remove_suffix(1);
            }
        }
    }
    // The loop moved only the raw pointer. This brings the cursor level with it, so read() can
    // tell whether bytes are left over.
    in.take(std::size_t(p - bytes.data()) - in.pos(), Where{nullptr, "строки"}, "данные");
    return status;
}

} // namespace

Packet read(std::string_view bytes)
{
    Packet packet;
    Input in(bytes);
    readHeader(in, bytes, packet.header);
    const std::vector<ColumnPlan> plans = readDescriptors(in, bytes, packet);
    readProperties(in, bytes, packet.properties, Where{nullptr, "свойства таблицы"});
    // Points into packet.properties, which must not change until the log has been applied.
    const Property *log = changeLogOf(packet.properties);
    bool plain = !log;
    const std::vector<std::uint8_t> status = readRows(in, bytes, packet, plans, plain);
    // Leftover bytes mean the row count or some length disagrees with the file, so it is refused
    // rather than cut short.
    if (in.left() != 0) {
        fail("после последней строки (" + std::to_string(packet.header.rows) + ") остались лишние "
             + std::to_string(in.left()) + " байт");
    }
    // When every status is unmodified, no cell is "not changed" and there is no log, the stored
    // rows are already the visible ones. Otherwise rows may go; header.rows keeps the stored
    // count, while rowCount() follows the cells.
    if (!plain) {
        applyChangeLog(packet, status, log);
    }
    return packet;
}

namespace {

void writeProperty(std::string &out, const Property &p, const std::string &owner)
{
    if (p.name.size() > 0xFF) {
        fail(owner + ": имя свойства длиннее 255 байт");
    }
    // The value must parse by its own size and type, or the file would be unreadable.
    Input check(p.value);
    const Where ownerWhere{nullptr, owner.c_str()};
    propertyValue(check, p.size, p.type, Where{&ownerWhere, "свойство", p.name});
    // The parser above throws when the value is too short for its type; this catches one that is
    // too long, whose surplus would be read as the start of the next item.
    if (check.left() != 0) {
        fail(owner + ", свойство " + quoted(p.name) + ": значение не совпадает с его типом");
    }
    out.push_back(char(p.name.size()));
    out += p.name;
    appendLe(out, p.size, 2);
    appendLe(out, p.type, 2);
    out += p.value;
}

void writeProperties(std::string &out,
                     const std::vector<Property> &list,
                     const std::string &owner,
                     bool dropLog)
{
    // Counted apart from the list size, because the count written ahead of the properties must
    // leave out a dropped log; the loop below uses the same condition.
    std::size_t count = 0;
    for (const Property &p : list) {
        count += !(dropLog && p.name == ChangeLogName);
    }
    if (count > 0xFFFF) {
        fail(owner + ": слишком много свойств");
    }
    appendLe(out, count, 2);
    for (const Property &p : list) {
        if (!(dropLog && p.name == ChangeLogName)) {
            writeProperty(out, p, owner);
        }
    }
}

void writeDescriptor(std::string &out, const Field &f)
{
    const std::string what = "описание поля " + quoted(f.name);
    if (f.name.size() > 0xFF) {
        fail(what + ": имя длиннее 255 байт");
    }
    // The same refusals as in the reader, so a descriptor it would reject isn't written.
    checkDescriptor(f);
    out.push_back(char(f.name.size()));
    out += f.name;
    appendLe(out, f.size, 2);
    appendLe(out, f.type, 2);
    appendLe(out, f.attrs, 2);
    // The log is dropped from the packet's properties alone; a field property of that name is
    // kept.
    writeProperties(out, f.properties, what, false);
}

} // namespace

Writer::Writer(const std::vector<Field> &fields, const std::vector<Property> &properties)
    : m_fields(fields)
{
    if (fields.empty()) {
        fail("у таблицы нет ни одного поля");
    }
    if (fields.size() > 0xFFFF) {
        fail("слишком много полей: " + std::to_string(fields.size()));
    }
    bool raised = false;
    // One type code above Bytes (11) raises the major version to 2: a table with an FmtBcd field
    // (18) gets 2, one with just ZString and Int gets 1.
    for (const Field &f : fields) {
        if (f.code() > Bytes) {
            raised = true;
        }
    }
    // Byte positions from here: signature 0, version 4 and 6, header size 8, columns 12, rows 14,
    // flags 18, data offset 22. streamTo() and finish() patch by these numbers, so a change in
    // this order must be made there too.
    m_out.append(Magic, sizeof Magic);
    appendLe(m_out, raised ? 2 : 1, 2);
    appendLe(m_out, 0, 2);
    appendLe(m_out, HeaderSize, 4);
    appendLe(m_out, fields.size(), 2);
    appendLe(m_out, 0, 4);            // row count, patched by finish()
    appendLe(m_out, FlagMetadata, 4); // flags and data offset, likewise
    appendLe(m_out, 0, 2);

    m_plans.reserve(fields.size());
    for (const Field &f : fields) {
        writeDescriptor(m_out, f);
        m_plans.push_back(ColumnPlan::of(f));
    }
    writeProperties(m_out, properties, "свойства таблицы", true);
    // Everything ahead of the rows is now in m_out, so its size is the offset of the first row.
    m_dataOffset = m_out.size();
    m_bitmapBytes = (fields.size() + 3) / 4;
}

void Writer::reserve(std::size_t bytes)
{
    m_out.reserve(m_out.size() + bytes);
}

namespace {
// Pieces of a streamed file: large enough for few writes, small enough to stay in the cache.
constexpr std::size_t StreamPiece = std::size_t(1) << 20;
} // namespace

void Writer::streamTo(std::function<void(std::string_view)> sink, std::uint32_t rows)
{
    // Call it before the first piece goes out: the patches below need the header still at the
    // front of m_out.
    m_sink = std::move(sink);
    m_promisedRows = rows;
    patchLe(m_out, 14, rows, 4);
    // The offset field has 16 bits. Past 65535 both the flag and the offset stay unset, so no
    // truncated offset is written.
    if (m_dataOffset <= 0xFFFF) {
        patchLe(m_out, 18, FlagMetadata | FlagDataOffset, 4);
        patchLe(m_out, 22, std::uint32_t(m_dataOffset), 2);
    }
    // The extra quarter is room for the row that carries the buffer past the threshold; a longer
    // row just makes the string grow.
    m_out.reserve(StreamPiece + StreamPiece / 4);
}

void Writer::addRow(const Cell *cells)
{
    // Tested before the increment, so the 32-bit count in the header can't wrap to 0.
    if (m_rows == std::numeric_limits<std::uint32_t>::max()) {
        fail("слишком много строк для одного файла таблицы");
    }
    // Remembered so that a refused cell can cut the unfinished row off again, leaving the output
    // as it was before the call.
    const std::size_t rowStart = m_out.size();
    m_out.push_back(char(RowUnmodified));
    // An index and not a pointer, since appending values may reallocate m_out.
    const std::size_t bitmap = m_out.size();
    m_out.append(m_bitmapBytes, '\0');
    for (std::size_t c = 0; c < m_fields.size(); ++c) {
        const ColumnPlan &plan = m_plans[c];
        const Cell &cell = cells[c];
        unsigned bits = 0;
        if (plan.layout == Layout::None) {
            bits = BitsNotChanged; // the engine marks pseudo columns so
        } else if (cell.state != CellState::Value || (plan.blob && cell.bytes.empty())) {
            // A "not changed" cell is written as NULL as well, for a merged row has no earlier
            // version to take the value from. An empty blob joins them.
            bits = BitsNull;
        } else if (plan.layout == Layout::Fixed) {
            // A fixed column has no length in the file, so a value of another size would shift
            // everything after it.
            if (cell.bytes.size() != plan.bytes) {
                m_out.resize(rowStart);
                fail("поле " + quoted(m_fields[c].name) + ": значение занимает "
                     + std::to_string(cell.bytes.size()) + " байт вместо "
                     + std::to_string(plan.bytes));
            }
            if (plan.boolean) {
                // Any nonzero byte counts as true and is stored as 1: FF FF in a 2-byte column
                // becomes 01 00.
                const bool set = cell.bytes.find_first_not_of('\0') != std::string_view::npos;
                appendLe(m_out, set ? 1 : 0, plan.bytes);
            } else {
                m_out += cell.bytes;
            }
        } else {
            std::string_view value = cell.bytes;
            // Stored with length 1; the reader cuts that NUL again, so the empty string survives a
            // round trip. Other strings are written without an added NUL.
            if (plan.zstring && value.empty()) {
                value = std::string_view("\0", 1); // the engine's empty string
            }
            // The largest length the prefix can express: 255 for 1 byte, 65535 for 2.
            const std::uint64_t limit = plan.bytes == 4 ? 0xFFFFFFFFull
                                                        : (1ull << (8 * plan.bytes)) - 1;
            if (value.size() > limit) {
                m_out.resize(rowStart);
                fail("поле " + quoted(m_fields[c].name) + ": значение длиной "
                     + std::to_string(value.size()) + " байт не помещается в поле");
            }
            appendLe(m_out, value.size(), plan.bytes);
            m_out += value;
        }
        // The bitmap was appended as zeros, so OR-ing is enough: state 1 for column 5 sets 1 << 2
        // = 0x04 in the second byte.
        m_out[bitmap + c / 4] = char(std::uint8_t(m_out[bitmap + c / 4]) | (bits << (2 * (c % 4))));
    }
    ++m_rows;
    // Tested after a whole row, so rows aren't split between pieces. The sink must use or copy the
    // view before it returns, because the buffer is then cleared and refilled.
    if (m_sink && m_out.size() >= StreamPiece) {
        m_sink(m_out);
        m_out.clear();
    }
}

std::string Writer::finish()
{
    if (m_sink) {
        // The header has left with the promised count or is about to, so a different number can't
        // be corrected any more. Earlier pieces may already be with the sink when this throws.
        if (m_rows != m_promisedRows) {
            fail("в таблице " + std::to_string(m_rows) + " строк вместо объявленных "
                 + std::to_string(m_promisedRows));
        }
        if (!m_out.empty()) {
            m_sink(m_out);
        }
        m_out.clear();
        return {};
    }
    // Not streaming: the header is still in the buffer, and the row count is known only now.
    patchLe(m_out, 14, m_rows, 4);
    if (m_dataOffset <= 0xFFFF) {
        patchLe(m_out, 18, FlagMetadata | FlagDataOffset, 4);
        patchLe(m_out, 22, std::uint32_t(m_dataOffset), 2);
    }
    // A member isn't moved out implicitly; without std::move the whole file would be copied.
    return std::move(m_out);
}

std::string write(const Packet &packet)
{
    // The packet's own header isn't consulted, a new one is built. The constructor also refuses an
    // empty field list, which keeps `i % columns` below from dividing by zero.
    Writer writer(packet.fields, packet.properties);
    const std::size_t columns = packet.fields.size();
    std::size_t bytes = packet.rowCount() * (1 + (columns + 3) / 4);
    for (std::size_t i = 0; i < packet.cells.size(); ++i) {
        const Cell &cell = packet.cells[i];
        if (cell.state == CellState::Value) {
            const Field &f = packet.fields[i % columns];
            // For a varying field, `size` is the prefix width, and the extra byte allows for the
            // NUL of an empty string. "ab" with a 2-byte prefix counts 5 although 4 are written;
            // the sum only sizes the buffer.
            bytes += cell.bytes.size() + (f.varying() ? f.size + 1 : 0);
        }
    }
    writer.reserve(bytes);
    for (std::size_t r = 0; r < packet.rowCount(); ++r) {
        writer.addRow(packet.row(r));
    }
    return writer.finish();
}

const char *typeName(int code)
{
    static const char *const names[] = {nullptr,
                                        "INT",
                                        "UINT",
                                        "BOOL",
                                        "FLOAT",
                                        "BCD",
                                        "DATE",
                                        "TIME",
                                        "TIMESTAMP",
                                        "ZSTRING",
                                        "UNICODE",
                                        "BYTES",
                                        "ADT",
                                        "ARRAY",
                                        "NESTED"};
    // The code is the index, hence the empty slot 0. Codes past Nested (14), such as SqlTimeStamp
    // and FmtBcd, lie outside the table.
    return code > 0 && code <= Nested ? names[code] : nullptr;
}

MemoText memoText(std::string_view subtype)
{
    const auto is = [subtype](std::string_view name) {
        // The sizes are compared first because this form of std::equal expects the second range to
        // be at least as long as the first.
        return subtype.size() == name.size()
               && std::equal(subtype.begin(), subtype.end(), name.begin(), [](char a, char b) {
                      const auto lower = [](char c) {
                          // Folds ASCII letters by hand, so the result doesn't depend on the
                          // locale: "HMEMO" matches "HMemo".
                          return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
                      };
                      return lower(a) == lower(b);
                  });
    };
    if (is("Text") || is("Formatted") || is("HMemo")) {
        return MemoText::CodePage;
    }
    return is("WideText") ? MemoText::Utf16 : MemoText::None;
}

std::int64_t readInteger(const Field &field, std::string_view bytes)
{
    const std::size_t n = bytes.size();
    // The value must have exactly the declared size, since its top bit is taken as the sign below.
    if ((field.code() != Int && field.code() != UInt) || field.varying() || n != field.size
        || (n != 1 && n != 2 && n != 4 && n != 8)) {
        fail("поле " + quoted(field.name) + " не целое число из 1, 2, 4 или 8 байт");
    }
    std::uint64_t v = readLe(bytes);
    // Two bytes FE FF read as 0xFFFE; bit 15 is set, so the upper 48 bits are filled and the
    // result is -2. The n < 8 test also avoids a shift by 64, which is undefined.
    if (field.code() == Int && n < 8 && (v >> (8 * n - 1)) & 1) {
        v |= ~0ull << (8 * n); // sign-extend
    }
    return std::int64_t(v);
}

std::string integerBytes(const Field &field, std::int64_t value)
{
    const std::size_t n = field.size;
    if ((field.code() != Int && field.code() != UInt) || field.varying()
        || (n != 1 && n != 2 && n != 4 && n != 8)) {
        fail("поле " + quoted(field.name) + " не целое число из 1, 2, 4 или 8 байт");
    }
    // The range comes from the width: one byte allows -128..127 for INT and 0..255 for UINT. Eight
    // bytes are left out because shifting by 64 is undefined; there an INT fits anyway, and for a
    // UINT just the sign needs a test.
    if (n < 8) {
        const int bits = int(8 * n);
        const std::int64_t low = field.code() == Int ? -(std::int64_t(1) << (bits - 1)) : 0;
        const std::int64_t high = field.code() == Int ? (std::int64_t(1) << (bits - 1)) - 1
                                                      : (std::int64_t(1) << bits) - 1;
        if (value < low || value > high) {
            fail("число " + std::to_string(value) + " не помещается в поле " + quoted(field.name));
        }
    } else if (field.code() == UInt && value < 0) {
        fail("число " + std::to_string(value) + " не помещается в поле " + quoted(field.name));
    }
    // The low n bytes of the two's complement form: -2 in a 2-byte INT gives FE FF, which
    // readInteger() extends back to -2.
    return leBytes(std::uint64_t(value), n);
}

} // namespace datapacket
