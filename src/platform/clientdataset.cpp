/*
 * Keeps a whole table in memory, column by column, and offers it through a cursor with edit
 * states, one filter and saving. Open reads the file, matches its columns to the declared fields,
 * loads the cells and builds the view; edits then work on slots, and the write paths turn the
 * columns back into a packet. Private holds the shared state: table, filter, view, cursor and the
 * record being edited. Moves, inserts and filter changes first settle an open edit through
 * checkBrowseMode, because an edit is tied to the current record.
 */
#include "clientdataset.h"

#include "ansitext.h"
#include "datapacket.h"
#include "exception.h"
#include "textfile.h"
#include "xmlpacket.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include <sys/stat.h>

using datapacket::Cell;
using datapacket::CellState;
using datapacket::Field;
using datapacket::Property;

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The packet layer's messages quote names from the file in its code page.
QString fromUtf8(const char *text)
{
    return AnsiText::decodeMessage(text);
}

// The proleptic Gregorian day number the engine stores (0001-01-01 = 1) against Qt's Julian day.
constexpr qint64 JulianDayOfDayZero = 1721425;
// A double, since rawText divides a time stamp held as a double by it.
constexpr double MsecsPerDay = 86400000.0;

// How a column holds its values: Integer in `ints`, Text in `fileTexts` and `texts`, Raw as packet
// bytes in `raws`. Only the vectors of the column's own store are sized, so the store must be
// checked before one of them is indexed.
enum class Store : std::uint8_t { Integer, Text, Raw };

// One stored column, every record's value of it, by slot. Records keep their slot for life;
// table order is a separate list of slots, so inserting or deleting moves ints, not values.
struct Column
{
    Field desc; // as read from the file (or built for a new table): written back unchanged
    // What callers see of the column. A declared field replaces the name, size and read-only mark
    // taken from the file here, while `desc` keeps the file's own.
    TField field;
    Store store = Store::Raw;
    bool utf16 = false;      // UNICODE strings and WideText memos
    bool unsigned64 = false; // UINT/8: `ints` hold the value's bits, shown and edited unsigned
    // Set by integerRange for integer columns and checked in setFieldText. Unsigned 8-byte columns
    // are parsed over their full range instead and don't use these limits.
    qint64 minValue = 0;
    qint64 maxValue = 0;
    // One per slot whatever the store. The value beside it counts only while the state is Value;
    // under another state an old number or old bytes may remain.
    std::vector<CellState> states;
    std::vector<qint64> ints;
    // A text is kept as the file's bytes until it is set, so opening decodes nothing and saving
    // copies an unchanged text as it came. A view with no data: the value is in `texts`.
    std::vector<std::string_view> fileTexts;
    // Texts set by the program, and those that were empty or had to be decoded for cutting on
    // load.
    std::vector<QString> texts;
    std::vector<std::string> raws;
};

QString decodeText(const Column &column, std::string_view bytes);

QString textValue(const Column &c, int slot)
{
    const std::string_view bytes = c.fileTexts[slot];
    // Tests the pointer, not the length. Whoever puts a value in `texts` must therefore reset the
    // view, or the file's old text would still be shown.
    return bytes.data() ? decodeText(c, bytes) : c.texts[slot];
}

// One cell's value apart from its column, to restore a record whose edit is cancelled.
struct Value
{
    CellState state = CellState::Null;
    qint64 integer = 0;
    // Still a view into the table's image or converted text, so a backup must not be used once
    // that table is gone.
    std::string_view fileText;
    QString text;
    std::string raw;
};

// All that belongs to one open file, in one object: Open can swap the present table aside and put
// it back on failure, and closing just assigns an empty one.
struct Table
{
    std::vector<Column> columns;      // every stored column in file order
    std::vector<Property> properties; // packet properties as read
    // A stored column that no definition claims is missing here but stays in `columns`, so it is
    // still written back.
    std::vector<int> fieldColumns;    // the columns shown as fields, in field order
    std::vector<int> order;           // slots in table order
    // Slots of removed records, already reset to Null by releaseSlot and waiting for newSlot to
    // hand them out again.
    std::vector<int> freeSlots;
    // The length of the per-slot vectors, free slots included, and so at least the number of
    // records in `order`.
    int slotCount = 0;
    QByteArray image; // the file as read: the unchanged texts point into it
    // Held on the heap so that moving the Table leaves the characters where they are. A short
    // std::string moved by value could take its characters to a new address and leave `fileTexts`
    // pointing at the old one.
    std::unique_ptr<std::string> converted; // an XML file's values, the same for its texts
    bool xml = false; // read from the engine's XML form: written back in it
};

struct ParsedFilter
{
    QString fieldName;
    QString value;
};

// The one supported form: name = 'value', a quote inside doubled. Anything else is refused.
ParsedFilter parseFilter(const QString &text)
{
    const auto refuse = [&text]() {
        return EDatabaseError(
            QStringLiteral("Выражение фильтра \"%1\" не поддерживается: ожидается вид id='N'")
                .arg(text));
    };
    ParsedFilter parsed;
    qsizetype i = 0;
    const qsizetype n = text.size();
    const auto skipSpaces = [&]() {
        while (i < n && text.at(i).isSpace()) {
            ++i;
        }
    };
    skipSpaces();
    const qsizetype nameStart = i;
    // Names are ASCII letters, digits and underscores. Without the limit of 128, isLetterOrNumber
    // would also take Cyrillic letters.
    while (i < n && ((text.at(i).isLetterOrNumber() && text.at(i).unicode() < 128) ||
                     text.at(i) == QLatin1Char('_'))) {
        ++i;
    }
    // The empty name is tested first, so the character at nameStart is looked at only when there
    // is one.
    if (i == nameStart || text.at(nameStart).isDigit()) {
        throw refuse();
    }
    parsed.fieldName = text.mid(nameStart, i - nameStart);
    skipSpaces();
    if (i >= n || text.at(i) != QLatin1Char('=')) {
        throw refuse();
    }
    ++i;
    skipSpaces();
    if (i >= n || text.at(i) != QLatin1Char('\'')) {
        throw refuse();
    }
    ++i;
    bool closed = false;
    // A doubled quote adds one quote and the scan goes on; a single one ends the value. So
    // id='a''b' gives a'b, and id='' gives an empty value, which parseInteger later turns into no
    // value.
    while (i < n) {
        const QChar c = text.at(i++);
        if (c == QLatin1Char('\'')) {
            if (i < n && text.at(i) == QLatin1Char('\'')) {
                parsed.value += c;
                ++i;
            } else {
                closed = true;
                break;
            }
        } else {
            parsed.value += c;
        }
    }
    skipSpaces();
    // Refuses a value whose quote is not closed and anything but spaces after it, so id='1' or
    // id='2' fails as a whole instead of being read as its first half.
    if (!closed || i != n) {
        throw refuse();
    }
    return parsed;
}

// Decimal text as the platform converts it to a 32-bit integer: optional sign, digits.
std::optional<qint64> parseInteger(const QString &text)
{
    bool ok = false;
    const QString trimmed = text.trimmed();
    for (const QChar c : trimmed) {
        if ((c < QLatin1Char('0') || c > QLatin1Char('9')) && c != QLatin1Char('-') &&
            c != QLatin1Char('+')) {
            return std::nullopt; // toLongLong would take other digits and spaces inside
        }
    }
    const qlonglong value = trimmed.toLongLong(&ok, 10);
    // A sign in the wrong place, as in 1-2, passes the character check and fails here through ok,
    // as an empty text does. 3000000000 fits the 64-bit result but is refused by the 32-bit
    // limits.
    if (!ok || value < std::numeric_limits<qint32>::min() ||
        value > std::numeric_limits<qint32>::max()) {
        return std::nullopt;
    }
    return value;
}

// Decimal digits of an unsigned 8-byte value, an optional plus before them.
std::optional<quint64> parseUnsigned64(const QString &text)
{
    QString trimmed = text.trimmed();
    // Takes off one plus at most. A minus, a second plus or a space inside then fails the digit
    // check, and a number above 18446744073709551615 makes toULongLong report failure.
    if (trimmed.startsWith(QLatin1Char('+'))) {
        trimmed.remove(0, 1);
    }
    if (trimmed.isEmpty() || std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) {
            return c < QLatin1Char('0') || c > QLatin1Char('9');
        })) {
        return std::nullopt;
    }
    bool ok = false;
    const qulonglong value = trimmed.toULongLong(&ok, 10);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

QString subtypeOf(const Field &field)
{
    return QString::fromStdString(field.subtype());
}

// Decides between Memo and Blob when the kind comes from the stored form. A field declared as Memo
// is accepted without looking at its subtype.
bool isMemoSubtype(const QString &subtype)
{
    return subtype.compare(QLatin1String("Text"), Qt::CaseInsensitive) == 0 ||
           subtype.compare(QLatin1String("WideText"), Qt::CaseInsensitive) == 0 ||
           subtype.compare(QLatin1String("Formatted"), Qt::CaseInsensitive) == 0 ||
           subtype.compare(QLatin1String("HMemo"), Qt::CaseInsensitive) == 0;
}

// Tells whether the values fit `ints`. An INT or UINT of another width, 3 bytes for example,
// becomes kind Other and keeps its raw bytes.
bool isIntegerCode(const Field &f)
{
    const int code = f.code();
    return !f.pseudo() && !f.varying() && (code == datapacket::Int || code == datapacket::UInt) &&
           (f.size == 1 || f.size == 2 || f.size == 4 || f.size == 8);
}

// The kind that follows from the stored form alone, used for columns no definition claims. A
// float, date or time of an unexpected size becomes Other, so rawText doesn't interpret its bytes,
// yet they are kept and written back.
TFieldKind storedKind(const Field &f)
{
    if (f.pseudo()) {
        return TFieldKind::Other;
    }
    if (isIntegerCode(f)) {
        return TFieldKind::Integer;
    }
    switch (f.code()) {
    case datapacket::Bool:
        return TFieldKind::Boolean;
    case datapacket::Float:
        return f.size == 8 ? TFieldKind::Float : TFieldKind::Other;
    case datapacket::Date:
        return f.size == 4 ? TFieldKind::Date : TFieldKind::Other;
    case datapacket::Time:
        return f.size == 4 ? TFieldKind::Time : TFieldKind::Other;
    case datapacket::TimeStamp:
        return f.size == 8 ? TFieldKind::DateTime : TFieldKind::Other;
    case datapacket::ZString:
    case datapacket::Unicode:
        return f.varying() ? TFieldKind::String : TFieldKind::Other;
    case datapacket::Bytes:
        if (f.varying() && f.size == 4 && isMemoSubtype(subtypeOf(f))) {
            return TFieldKind::Memo;
        }
        return TFieldKind::Blob;
    default:
        return TFieldKind::Other;
    }
}

// The stored forms a declared field may come in.
bool accepts(TFieldKind declared, const Field &f)
{
    const int code = f.code();
    switch (declared) {
    case TFieldKind::Integer:
        // Only widths whose whole range fits a signed 32-bit number. UINT/4 and INT/8 are refused
        // for a declared Integer, though they open as Integer when no fields are declared.
        return !f.pseudo() && !f.varying() &&
               ((code == datapacket::Int && (f.size == 1 || f.size == 2 || f.size == 4)) ||
                (code == datapacket::UInt && (f.size == 1 || f.size == 2)));
    case TFieldKind::Memo:
    case TFieldKind::Blob:
        return !f.pseudo() && code == datapacket::Bytes && f.varying() && f.size == 4;
    case TFieldKind::String:
        // Narrower than storedKind, which also takes UNICODE as a String when nothing is declared.
        return !f.pseudo() && code == datapacket::ZString && f.varying();
    case TFieldKind::Boolean:
    case TFieldKind::Float:
    case TFieldKind::Date:
    case TFieldKind::Time:
    case TFieldKind::DateTime:
        return storedKind(f) == declared;
    case TFieldKind::Other:
        return true;
    }
    return false;
}

QString typeName(const Field &f)
{
    static const char *const names[] = {"?",       "INT",  "UINT", "BOOL",      "FLOAT",
                                        "BCD",     "DATE", "TIME", "TIMESTAMP", "ZSTRING",
                                        "UNICODE", "BLOB", "ADT",  "ARRAY",     "NESTED"};
    const int code = f.code();
    // A code past the end of the table is shown as its number, so an unknown type still gets a
    // readable error message.
    const QString name =
        code < int(std::size(names)) ? QString::fromLatin1(names[code]) : QString::number(code);
    const QString subtype = subtypeOf(f);
    QString text = name + QLatin1Char('/') + QString::number(f.size);
    if (!subtype.isEmpty()) {
        text += QLatin1Char(' ') + subtype;
    }
    return text;
}

QString kindName(TFieldKind kind)
{
    switch (kind) {
    case TFieldKind::Integer:
        return QStringLiteral("целое");
    case TFieldKind::String:
        return QStringLiteral("строковое");
    case TFieldKind::Memo:
        return QStringLiteral("текстовое (memo)");
    case TFieldKind::Blob:
        return QStringLiteral("двоичное");
    case TFieldKind::Boolean:
        return QStringLiteral("логическое");
    case TFieldKind::Float:
        return QStringLiteral("вещественное");
    case TFieldKind::Date:
        return QStringLiteral("дата");
    case TFieldKind::Time:
        return QStringLiteral("время");
    case TFieldKind::DateTime:
        return QStringLiteral("дата и время");
    case TFieldKind::Other:
        break;
    }
    return QStringLiteral("прочее");
}

void integerRange(const Field &f, qint64 &minValue, qint64 &maxValue)
{
    const bool isSigned = f.code() == datapacket::Int;
    switch (f.size) {
    case 1:
        minValue = isSigned ? -128 : 0;
        maxValue = isSigned ? 127 : 255;
        break;
    case 2:
        minValue = isSigned ? -32768 : 0;
        maxValue = isSigned ? 32767 : 65535;
        break;
    case 4:
        minValue = isSigned ? std::numeric_limits<qint32>::min() : 0;
        maxValue = isSigned ? qint64(std::numeric_limits<qint32>::max())
                            : qint64(std::numeric_limits<quint32>::max());
        break;
    // Reached for 8 bytes. A qint64 can't hold the upper half of the unsigned range, so the
    // maximum given here is the signed one; setFieldText branches off for those columns before it
    // compares with the limits.
    default:
        minValue = isSigned ? std::numeric_limits<qint64>::min() : 0;
        maxValue = std::numeric_limits<qint64>::max();
        break;
    }
}

// Too few bytes give zero instead of a read past the end, and extra bytes are ignored. Copying
// with memcpy also avoids reading through a pointer that may not be aligned for T.
template<typename T> T fromBytes(const std::string &raw)
{
    T value{};
    if (raw.size() >= sizeof(T)) {
        std::memcpy(&value, raw.data(), sizeof(T)); // the packet is little-endian, like the host
    }
    return value;
}

// The buffer is first made large enough for both the value and the wanted size, then cut or left
// padded with zeros. A one-byte 1 asked for in 2 bytes gives 1, 0.
template<typename T> std::string toBytes(T value, std::size_t size = sizeof(T))
{
    std::string raw(std::max(size, sizeof(T)), '\0');
    std::memcpy(raw.data(), &value, sizeof(T));
    raw.resize(size);
    return raw;
}

// Day number 1 becomes Julian day 1721426, which is 0001-01-01 in Qt's calendar too.
QDate dateOfDayNumber(qint64 day)
{
    return QDate::fromJulianDay(day + JulianDayOfDayZero);
}

// Byte 0 is the digit count; byte 1 has the decimal places in its low six bits and the sign in its
// top bit; the bytes after them hold two digits each, high half first. Bytes 4, 2, 0x12, 0x34 give
// 12.34, and with 0x82 as the second byte -12.34. Fewer than two bytes give an empty text.
QString bcdText(const std::string &raw)
{
    if (raw.size() < 2) {
        return QString();
    }
    const int precision = quint8(raw[0]);
    const int places = quint8(raw[1]) & 0x3F;
    const bool negative = quint8(raw[1]) & 0x80;
    QString digits;
    // Stops at the last byte there is, even when the digit count claims more.
    for (int i = 0; i < precision && 2 + i / 2 < int(raw.size()); ++i) {
        const quint8 byte = quint8(raw[2 + i / 2]);
        digits += QLatin1Char(char('0' + ((i % 2 == 0 ? byte >> 4 : byte) & 0x0F)));
    }
    // Leaves at least one digit before the point: the digit 5 with 2 places becomes 005 and is
    // shown as 0.05.
    while (digits.size() < places + 1) {
        digits.prepend(QLatin1Char('0'));
    }
    QString whole = digits.left(digits.size() - places);
    QString fraction = digits.right(places);
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0'))) {
        whole.remove(0, 1);
    }
    // Zeros at the end of the fraction are dropped, so 1.50 reads 1.5; with none left the point
    // goes too, and 2.00 reads 2.
    while (fraction.endsWith(QLatin1Char('0'))) {
        fraction.chop(1);
    }
    QString text = fraction.isEmpty() ? whole : whole + QLatin1Char('.') + fraction;
    // A zero with the sign bit set is shown as plain 0.
    if (negative && text != QLatin1String("0")) {
        text.prepend(QLatin1Char('-'));
    }
    return text;
}

// Shows whole seconds and leaves the milliseconds out. The remainder brings a count of a day or
// more back into one day: 90000000 ms reads 01:00:00.
QString timeText(qint64 msecs)
{
    return QTime::fromMSecsSinceStartOfDay(int(msecs % 86400000))
        .toString(QStringLiteral("hh:mm:ss"));
}

// The text of a stored value of a type the program does not edit as text.
QString rawText(TFieldKind kind, const std::string &raw)
{
    switch (kind) {
    case TFieldKind::Boolean:
        // One byte other than zero is enough for True, whatever the width of the column.
        return std::any_of(raw.begin(), raw.end(), [](char c) { return c != 0; })
                   ? QStringLiteral("True")
                   : QStringLiteral("False");
    case TFieldKind::Float:
        // The shortest digits that read back as the same double, so 0.1 is shown as 0.1 and not
        // with its binary rounding error.
        return QString::number(fromBytes<double>(raw), 'g', QLocale::FloatingPointShortest);
    case TFieldKind::Date:
        return dateOfDayNumber(fromBytes<qint32>(raw)).toString(QStringLiteral("dd.MM.yyyy"));
    case TFieldKind::Time:
        return timeText(fromBytes<qint32>(raw));
    case TFieldKind::DateTime: {
        const double stamp = fromBytes<double>(raw);
        // Rounds down instead of toward zero, so a stamp before day 0 keeps a positive time of
        // day: -1 ms gives day -1 and 86399999 ms.
        const qint64 day = qint64(std::floor(stamp / MsecsPerDay));
        const qint64 msecs = qint64(std::llround(stamp - double(day) * MsecsPerDay));
        QString text = dateOfDayNumber(day).toString(QStringLiteral("dd.MM.yyyy"));
        // A stamp at exactly midnight is shown as a date alone.
        if (msecs != 0) {
            text += QLatin1Char(' ') + timeText(msecs);
        }
        return text;
    }
    case TFieldKind::Blob:
        return QStringLiteral("(BLOB)");
    default:
        return QString();
    }
}

QString decodeText(const Column &column, std::string_view bytes)
{
    if (column.utf16) {
        // Two bytes make one character, and an odd byte at the end is left out. QString copies the
        // characters, so the result doesn't depend on the file's bytes staying in memory.
        return QString(reinterpret_cast<const QChar *>(bytes.data()), qsizetype(bytes.size() / 2));
    }
    return AnsiText::decode(bytes);
}

std::string encodeText(const Column &column, const QString &text)
{
    if (column.utf16) {
        // QString counts UTF-16 units, hence the doubling. The terminating zero is not part of the
        // bytes.
        return std::string(reinterpret_cast<const char *>(text.utf16()),
                           std::size_t(text.size()) * 2);
    }
    return AnsiText::encode(text);
}

Property makeProperty(const char *name, std::uint16_t size, std::uint16_t type, std::string value)
{
    Property p;
    p.name = name;
    p.size = size;
    p.type = type;
    p.value = std::move(value);
    return p;
}

Property widthProperty(int width)
{
    return makeProperty("WIDTH", 2, datapacket::UInt, toBytes<quint16>(quint16(width)));
}

Property subtypeProperty(const std::string &subtype)
{
    // The value is a two-byte length, the text and a closing zero, with the zero counted in the
    // length. Text becomes 5, 0, the four letters, 0.
    std::string value = toBytes<quint16>(quint16(subtype.size() + 1));
    value += subtype;
    value += '\0';
    return makeProperty("SUBTYPE", 2, std::uint16_t(datapacket::ZString) | datapacket::VaryingFlag,
                        value);
}

// The descriptor a table made from nothing gets for a declared field.
Field descriptorFor(const TFieldDef &def)
{
    Field f;
    f.name = AnsiText::encode(def.name); // names are stored in the table's code page
    switch (def.kind) {
    case TFieldKind::Integer:
        f.size = 4;
        f.type = datapacket::Int;
        break;
    case TFieldKind::String:
        // Not the length of the text, which goes into the WIDTH property: a declared size of 250
        // gives 1 here, and 300 gives 2.
        f.size = def.size <= 253 ? 1 : 2;
        f.type = std::uint16_t(datapacket::ZString) | datapacket::VaryingFlag;
        f.properties.push_back(widthProperty(def.size));
        break;
    case TFieldKind::Memo:
    case TFieldKind::Blob:
        f.size = 4;
        f.type = std::uint16_t(datapacket::Bytes) | datapacket::VaryingFlag;
        f.properties.push_back(subtypeProperty(def.kind == TFieldKind::Memo ? "Text" : "Binary"));
        // A memo or blob gets a WIDTH only when a size was declared, whereas a string gets one in
        // either case.
        if (def.size > 0) {
            f.properties.push_back(widthProperty(def.size));
        }
        break;
    case TFieldKind::Boolean:
        f.size = 2;
        f.type = datapacket::Bool;
        break;
    case TFieldKind::Float:
        f.size = 8;
        f.type = datapacket::Float;
        break;
    case TFieldKind::Date:
        f.size = 4;
        f.type = datapacket::Date;
        break;
    case TFieldKind::Time:
        f.size = 4;
        f.type = datapacket::Time;
        break;
    // A field declared as Other shares this case and is created as a time stamp.
    case TFieldKind::DateTime:
    case TFieldKind::Other:
        f.size = 8;
        f.type = datapacket::TimeStamp;
        break;
    }
    return f;
}

// Chooses the store from the kind and the stored form. `desc` must be filled in before this call,
// and the call must come before loadRows or newSlot, which size just the vectors of the chosen
// store.
void setUpColumn(Column &column, TFieldKind kind)
{
    const Field &f = column.desc;
    column.field.kind = kind;
    switch (kind) {
    case TFieldKind::Integer:
        column.store = isIntegerCode(f) ? Store::Integer : Store::Raw;
        // Marks values whose top bit is part of the number, so textOf and setFieldText convert
        // them as unsigned.
        column.unsigned64 = f.code() == datapacket::UInt && f.size == 8;
        integerRange(f, column.minValue, column.maxValue);
        break;
    case TFieldKind::String:
    case TFieldKind::Memo:
        column.store = Store::Text;
        column.utf16 = f.code() == datapacket::Unicode ||
                       subtypeOf(f).compare(QLatin1String("WideText"), Qt::CaseInsensitive) == 0;
        break;
    default:
        column.store = Store::Raw;
        break;
    }
    if (kind == TFieldKind::String && f.width() > 0) {
        // UNICODE widths count bytes
        const int chars = f.code() == datapacket::Unicode ? f.width() / 2 : f.width();
        // A declared size can narrow the file's width but not widen it: 50 declared over a width
        // of 30 gives 30. With no size declared the file's width is taken.
        column.field.Size = column.field.Size > 0 ? std::min(column.field.Size, chars) : chars;
    }
}

// Which file, of what size, last changed when: another program's save (a rename over it, or a
// write in place) changes one of them.
struct FileIdentity
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 mtimeSec = 0;
    qint64 mtimeNsec = 0;

    static FileIdentity of(const QString &path)
    {
        FileIdentity id;
        struct stat st = {};
        // When stat fails, `exists` stays false and the rest zero, so two looks at a missing file
        // compare equal.
        if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
            id.exists = true;
            id.device = st.st_dev;
            id.inode = st.st_ino;
            id.size = st.st_size;
            id.mtimeSec = st.st_mtim.tv_sec;
            id.mtimeNsec = st.st_mtim.tv_nsec;
        }
        return id;
    }

    bool operator==(const FileIdentity &) const = default;
};

// Far more than any test; a file beyond it is no table this program wrote.
constexpr qint64 MaxTableBytes = qint64(1) << 30;

} // namespace

// Records are named by slot, while `cur` and the `at` arguments are indexes into the view;
// viewSlot leads from one to the other. Code that changes `order` or an integer value has to clear
// indexValid, and code that changes the view has to leave `cur` inside it, or at -1 when it is
// empty.
struct TClientDataSet::Private
{
    // Set by the public constructor; the signals are emitted through it.
    TClientDataSet *q = nullptr;
    // The first failure a control reported while updateRecord was being emitted. announceUpdate
    // takes it out and throws it.
    std::exception_ptr updateError;
    // The declared fields. They outlive Close, so the same object can open or create tables again
    // and again.
    std::vector<TFieldDef> defs;
    QString fileName;
    bool active = false;
    TDataSetState state = TDataSetState::Inactive;
    Table t;
    // The declared fields in the form callers see, for use while no table is open.
    std::vector<TField> inactiveFields;

    QString filterText;
    bool filtered = false;
    // -1 while no filter field is resolved, which applyView takes as a reason to show the whole
    // table.
    int filterColumn = -1;
    std::optional<qint64> filterValue; // none: a value that is no integer matches nothing
    // When true, the view is `order` itself and `view` stays empty, so an unfiltered table needs
    // no second list kept in step.
    bool viewAll = true;
    std::vector<int> view; // slots, when filtered
    int cur = -1;          // index in the view
    bool bof = true;
    bool eof = true;

    FileIdentity identity; // the file as read or last written

    // The record in Edit or Insert, otherwise -1. The write path looks at it to keep unposted
    // values out of the file.
    int editSlot = -1;
    // One value per column, filled by the first setFieldText of an Edit. Empty means that nothing
    // has been changed yet; during Insert it stays empty, because cancelling removes the record.
    std::vector<Value> backup;
    bool modified = false;
    // Posts and deletions since the table was opened or last marked as saved. Above zero, Close
    // writes the file.
    int changeCount = 0;

    // Index on the filter field: first slot of each value, then the next slot of the same value
    // in table order. Rebuilt only when a filter is applied after data changed.
    int indexColumn = -1;
    bool indexValid = false;
    QHash<qint64, int> indexHead;
    std::vector<int> indexNext;

    QString tableName() const { return fileName.isEmpty() ? QString() : shown(fileName); }

    [[noreturn]] void fail(const QString &what) const
    {
        if (fileName.isEmpty()) {
            throw EDatabaseError(what);
        }
        throw EDatabaseError(QStringLiteral("%1 (таблица \"%2\")").arg(what, shown(fileName)));
    }

    void requireActive() const
    {
        if (!active) {
            fail(QStringLiteral("Таблица не открыта"));
        }
    }

    int viewSize() const { return viewAll ? int(t.order.size()) : int(view.size()); }
    int viewSlot(int i) const { return viewAll ? t.order[i] : view[i]; }
    // -1 when there is no current record, which textOf and fieldIsNull treat as NULL.
    int currentSlot() const { return cur >= 0 && cur < viewSize() ? viewSlot(cur) : -1; }

    // Looks through the shown fields alone, so a stored column that no definition claimed can't be
    // reached by name. Case is ignored and the first match wins.
    int columnOf(const QString &name) const
    {
        for (int c : t.fieldColumns) {
            if (t.columns[c].field.FieldName.compare(name, Qt::CaseInsensitive) == 0) {
                return c;
            }
        }
        return -1;
    }

    int requireColumn(const QString &name) const
    {
        const int c = columnOf(name);
        if (c < 0) {
            fail(QStringLiteral("Поле \"%1\" не найдено").arg(name));
        }
        return c;
    }

    // Hands out a freed slot, or else adds one to each column's vectors so that their lengths stay
    // equal to slotCount. The slot reads as Null in each column, and the caller still has to put
    // it into `order`.
    int newSlot()
    {
        if (!t.freeSlots.empty()) {
            const int slot = t.freeSlots.back();
            t.freeSlots.pop_back();
            return slot;
        }
        const int slot = t.slotCount++;
        for (Column &c : t.columns) {
            c.states.push_back(CellState::Null);
            switch (c.store) {
            case Store::Integer:
                c.ints.push_back(0);
                break;
            case Store::Text:
                c.fileTexts.emplace_back();
                c.texts.emplace_back();
                break;
            case Store::Raw:
                c.raws.emplace_back();
                break;
            }
        }
        return slot;
    }

    // Makes the slot ready for reuse and lets go of its texts and bytes. A number in `ints` stays
    // behind, hidden by the Null state. The slot must already be out of `order` and `view`, or two
    // records could come to share it.
    void releaseSlot(int slot)
    {
        for (Column &c : t.columns) {
            c.states[slot] = CellState::Null;
            if (c.store == Store::Text) {
                c.fileTexts[slot] = std::string_view();
                c.texts[slot] = QString();
            } else if (c.store == Store::Raw) {
                c.raws[slot] = std::string();
            }
        }
        t.freeSlots.push_back(slot);
    }

    // A linear search. A slot that isn't in the table gives the size of `order`, one past the last
    // position, and applyView tests for that.
    int tablePositionOf(int slot) const
    {
        const auto it = std::find(t.order.begin(), t.order.end(), slot);
        return int(it - t.order.begin());
    }

    QString textOf(const Column &c, int slot) const
    {
        // No record, NULL and "not changed" all read as an empty text; fieldIsNull is the way to
        // tell NULL from an empty string.
        if (slot < 0 || c.states[slot] != CellState::Value) {
            return QString();
        }
        switch (c.store) {
        case Store::Integer:
            return c.unsigned64 ? QString::number(quint64(c.ints[slot]))
                                : QString::number(c.ints[slot]);
        case Store::Text:
            // Only memos go through withCrLf, and only the copy handed out does: the stored text
            // stays as it was and is saved that way.
            return c.field.kind == TFieldKind::Memo ? TextFile::withCrLf(textValue(c, slot))
                                                    : textValue(c, slot);
        case Store::Raw:
            // BCD columns have kind Other, for which rawText would give an empty text, so they are
            // told apart by their stored code first.
            if (c.desc.code() == datapacket::Bcd) {
                return bcdText(c.raws[slot]);
            }
            return rawText(c.field.kind, c.raws[slot]);
        }
        return QString();
    }

    Value valueOf(const Column &c, int slot) const
    {
        Value v;
        v.state = c.states[slot];
        switch (c.store) {
        case Store::Integer:
            v.integer = c.ints[slot];
            break;
        case Store::Text:
            v.fileText = c.fileTexts[slot];
            v.text = c.texts[slot];
            break;
        case Store::Raw:
            v.raw = c.raws[slot];
            break;
        }
        return v;
    }

    // Moves the backup into the slot and empties it, so each backup serves once. After an Edit
    // without a change there is no backup, and the call leaves the slot alone.
    void restore(int slot)
    {
        for (std::size_t i = 0; i < t.columns.size() && i < backup.size(); ++i) {
            Column &c = t.columns[i];
            Value &v = backup[i];
            c.states[slot] = v.state;
            switch (c.store) {
            case Store::Integer:
                c.ints[slot] = v.integer;
                break;
            case Store::Text:
                c.fileTexts[slot] = v.fileText;
                c.texts[slot] = std::move(v.text);
                break;
            case Store::Raw:
                c.raws[slot] = std::move(v.raw);
                break;
            }
        }
        backup.clear();
    }

    // Signals a real change of state and nothing else. Callers set the cursor and the edit members
    // first, since a listener may read them straight away.
    void setState(TDataSetState newState)
    {
        if (state != newState) {
            state = newState;
            emit q->stateChanged();
        }
    }

    void rebuildIndex(int column)
    {
        const Column &c = t.columns[column];
        indexHead.clear();
        indexHead.reserve(qsizetype(t.order.size()));
        indexNext.assign(std::size_t(t.slotCount), -1);
        // Walks the table backwards and puts each slot in front of its chain, so that the chains
        // run in table order. Slots 0, 1, 2 holding 7, 5, 7 give a chain for 7 that starts at 0
        // and goes on to 2, and -1 ends it.
        for (auto it = t.order.rbegin(); it != t.order.rend(); ++it) {
            const int slot = *it;
            // Records without a value join no chain, so a filter doesn't find NULLs even though
            // `ints` holds some number for them.
            if (c.states[slot] != CellState::Value) {
                continue;
            }
            const auto head = indexHead.find(c.ints[slot]);
            if (head != indexHead.end()) {
                indexNext[slot] = *head;
                *head = slot;
            } else {
                indexHead.insert(c.ints[slot], slot);
            }
        }
        indexColumn = column;
        indexValid = true;
    }

    // The filter's field, value and column, from the text; throws when it can't serve.
    void resolveFilter(const QString &text, int &column, std::optional<qint64> &value) const
    {
        // The outputs are reset first, so a blank filter returns with column -1. No member is
        // changed, and a caller whose filter is refused keeps the one it had.
        column = -1;
        value.reset();
        if (text.trimmed().isEmpty()) {
            return;
        }
        const ParsedFilter parsed = parseFilter(text);
        // With no table open there are no columns to look in, so the syntax is all that gets
        // checked.
        if (!active) {
            return;
        }
        column = columnOf(parsed.fieldName);
        if (column < 0) {
            fail(QStringLiteral("Поле \"%1\" из выражения фильтра не найдено")
                     .arg(parsed.fieldName));
        }
        // The index is built from `ints`, which other stores leave empty.
        if (t.columns[column].store != Store::Integer) {
            fail(QStringLiteral("Фильтр по полю \"%1\" не поддерживается: поле не целое")
                     .arg(parsed.fieldName));
        }
        value = parseInteger(parsed.value);
    }

    // Rebuilds the view from the filter; the current record stays `keepSlot` when the view still
    // holds it, else the first.
    void applyView(int keepSlot = -1)
    {
        // A blank filter text also ends up here, since it resolves to column -1 even when
        // filtering is switched on.
        if (!filtered || filterColumn < 0) {
            viewAll = true;
            view.clear();
        } else {
            viewAll = false;
            view.clear();
            if (filterValue) {
                // While neither the data nor the column has changed, going to another filter value
                // costs just the records that match it.
                if (!indexValid || indexColumn != filterColumn) {
                    rebuildIndex(filterColumn);
                }
                const auto head = indexHead.constFind(*filterValue);
                for (int slot = head == indexHead.cend() ? -1 : *head; slot >= 0;
                     slot = indexNext[slot]) {
                    view.push_back(slot);
                }
            }
        }
        cur = viewSize() > 0 ? 0 : -1;
        if (keepSlot >= 0) {
            if (viewAll) {
                cur = tablePositionOf(keepSlot);
            } else {
                const auto it = std::find(view.begin(), view.end(), keepSlot);
                if (it != view.end()) {
                    cur = int(it - view.begin());
                }
            }
            // The slot to keep was no longer in the table: tablePositionOf gave the size, which is
            // no valid index.
            if (cur >= viewSize()) {
                cur = viewSize() > 0 ? 0 : -1;
            }
        }
        bof = true;
        eof = viewSize() == 0;
    }

    // Removes the record at view index `at` from the table and the view.
    void removeAt(int at)
    {
        // Read before the lists change, as viewSlot goes through them.
        const int slot = viewSlot(at);
        if (viewAll) {
            t.order.erase(t.order.begin() + at);
        } else {
            t.order.erase(t.order.begin() + tablePositionOf(slot));
            view.erase(view.begin() + at);
        }
        releaseSlot(slot);
        indexValid = false;
        const int size = viewSize();
        // The record after the removed one becomes current, or the new last one if the end was
        // removed: taking index 4 of 5 leaves 4 records and cur 3.
        cur = size == 0 ? -1 : std::min(at, size - 1);
        bof = eof = size == 0;
    }

    // Drops an open edit and returns to Browse; in other states it does nothing. A new record is
    // removed from the table and view, while an edited one gets its backup values again.
    // changeCount stays as it was in both cases.
    void cancel()
    {
        if (state == TDataSetState::Insert) {
            // The new record is still the current one, because moving away would have settled the
            // edit first.
            const int at = cur;
            editSlot = -1;
            removeAt(at);
        } else if (state == TDataSetState::Edit) {
            restore(editSlot);
            editSlot = -1;
            indexValid = false;
        } else {
            return;
        }
        modified = false;
        setState(TDataSetState::Browse);
        emit q->dataChanged(QString());
    }

    void post()
    {
        if (state != TDataSetState::Edit && state != TDataSetState::Insert) {
            fail(QStringLiteral("Таблица не в режиме редактирования"));
        }
        // The values need no copying: setFieldText wrote them into the slot already, and posting
        // just lets the backup go. The slot is remembered here because editSlot is cleared before
        // applyView needs it.
        const int slot = editSlot;
        editSlot = -1;
        backup.clear();
        modified = false;
        indexValid = false;
        ++changeCount;
        if (!viewAll) {
            // The stored record may no longer match the filter, or match it now.
            applyView(slot);
        }
        setState(TDataSetState::Browse);
        emit q->dataChanged(QString());
    }

    // Asks bound controls for typed text not in the record yet; raises what they could not store.
    void announceUpdate()
    {
        // Clears what an earlier round may have left. Controls report a failure through
        // setUpdateError while the signal is being emitted, instead of throwing through Qt's
        // signal code.
        updateError = nullptr;
        emit q->updateRecord();
        // The exchange empties the member before the throw, so the same error isn't raised again
        // by a later call.
        if (std::exception_ptr error = std::exchange(updateError, nullptr)) {
            std::rethrow_exception(error);
        }
    }

    // Ends an open edit: a changed record is posted, an unchanged one is cancelled. An error from
    // the controls is thrown on from here and leaves the table in its edit state, so callers make
    // their own changes after this call.
    void checkBrowseMode()
    {
        requireActive();
        if (state == TDataSetState::Edit || state == TDataSetState::Insert) {
            announceUpdate();
            // Looked at after announceUpdate, since a control handing in its text may have set it
            // just then.
            if (modified) {
                post();
            } else {
                cancel();
            }
        }
    }

    void insertAt(bool append)
    {
        checkBrowseMode();
        // Taken after checkBrowseMode, which may have removed an untouched new record or changed
        // which records the filter shows.
        const int size = viewSize();
        const int at = append || cur < 0 ? size : cur;
        // A place in the view is not a place in the whole table when a filter is on. The new
        // record goes directly before the current one in `order`, or to the table's end if it is
        // added at the end of the view.
        const int tablePos =
            at < size ? (viewAll ? at : tablePositionOf(viewSlot(at))) : int(t.order.size());
        const int slot = newSlot();
        t.order.insert(t.order.begin() + tablePos, slot);
        if (!viewAll) {
            // Put into the view though it can't match the filter yet; post applies the filter to
            // it.
            view.insert(view.begin() + at, slot);
        }
        cur = at;
        bof = eof = false;
        editSlot = slot;
        backup.clear();
        // An insert alone is no modification, so moving away from an untouched new record makes it
        // disappear.
        modified = false;
        indexValid = false;
        setState(TDataSetState::Insert);
        emit q->dataChanged(QString());
    }

    // bof/eof tell a move past an end, or a landing on one by First/Last; they are set before
    // the move is announced so that listeners read them right.
    void moveTo(int target, bool first = false, bool last = false)
    {
        const int size = viewSize();
        bof = first || target < 0;
        eof = last || target >= size;
        // std::clamp needs a lower bound no greater than the upper one, hence the max for an empty
        // view. With 5 records and a target of 5, eof is already true and the target becomes 4.
        target = std::clamp(target, 0, std::max(size - 1, 0));
        if (size == 0) {
            bof = eof = true;
            target = -1;
        }
        // Running into an end from the last or first record changes the flags but not the record,
        // and sends no signal.
        if (target != cur) {
            cur = target;
            emit q->dataChanged(QString());
        }
    }

    void loadRows(const datapacket::Packet &packet)
    {
        const std::size_t rows = packet.rowCount();
        const std::size_t columns = t.columns.size();
        for (Column &c : t.columns) {
            c.states.resize(rows, CellState::Null);
            switch (c.store) {
            case Store::Integer:
                c.ints.resize(rows, 0);
                break;
            case Store::Text:
                c.fileTexts.resize(rows);
                c.texts.resize(rows);
                break;
            case Store::Raw:
                c.raws.resize(rows);
                break;
            }
        }
        // The longest text in bytes that may stay undecoded, for code-page strings; 0 means no
        // limit and is what UTF-16 texts and memos get.
        std::vector<int> cut(columns, 0);
        for (std::size_t i = 0; i < columns; ++i) {
            const Column &c = t.columns[i];
            if (c.field.kind == TFieldKind::String && !c.utf16) {
                cut[i] = std::max(c.desc.width(), 0);
            }
        }
        for (std::size_t r = 0; r < rows; ++r) {
            const Cell *row = packet.row(r);
            for (std::size_t i = 0; i < columns; ++i) {
                Column &c = t.columns[i];
                const Cell &cell = row[i];
                if (cell.state != CellState::Value) {
                    // "Not changed" stays so only where it carries meaning: pseudo columns.
                    c.states[r] = c.desc.pseudo() ? cell.state : CellState::Null;
                    continue;
                }
                c.states[r] = CellState::Value;
                switch (c.store) {
                case Store::Integer:
                    c.ints[r] = datapacket::readInteger(c.desc, cell.bytes);
                    break;
                case Store::Text:
                    // Empty texts go into `texts`, where rowsInto turns an empty memo into NULL. A
                    // text with more bytes than the width is decoded first and then measured in
                    // characters, since a code page may use several bytes for one: 12 bytes that
                    // make 12 characters are cut to a width of 10, 12 bytes that make 6 are kept.
                    if (cell.bytes.empty() || (cut[i] > 0 && cell.bytes.size() > std::size_t(cut[i]))) {
                        QString text = decodeText(c, cell.bytes);
                        if (cut[i] > 0 && text.size() > cut[i]) {
                            text.truncate(cut[i]); // as the engine cuts on load
                        }
                        c.texts[r] = std::move(text);
                    } else {
                        // No copy is made. The view lasts because Open then moves the buffers it
                        // points into to the table.
                        c.fileTexts[r] = cell.bytes;
                    }
                    break;
                case Store::Raw:
                    c.raws[r] = std::string(cell.bytes);
                    break;
                }
            }
        }
        // After a load each record's slot equals its row number; the two drift apart with the
        // first insertion or deletion.
        t.slotCount = int(rows);
        t.order.resize(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            t.order[r] = int(r);
        }
    }

    // Matches the declared fields against the file's; none declared: the file's fields as they are.
    void bindFields(const std::vector<Field> &stored)
    {
        // Expects an empty Table, as fieldColumns is appended to and not cleared. Both callers see
        // to that.
        t.columns.resize(stored.size());
        for (std::size_t i = 0; i < stored.size(); ++i) {
            Column &c = t.columns[i];
            c.desc = stored[i];
            c.field.FieldName = AnsiText::decode(stored[i].name);
            c.field.ReadOnly = (stored[i].attrs & 0x02) != 0;
        }
        if (defs.empty()) {
            for (std::size_t i = 0; i < stored.size(); ++i) {
                setUpColumn(t.columns[i], storedKind(stored[i]));
                t.fieldColumns.push_back(int(i));
            }
            return;
        }
        // Keeps two definitions from claiming the same stored column: a second one of the same
        // name takes the next match or fails.
        std::vector<bool> bound(stored.size(), false);
        for (const TFieldDef &def : defs) {
            int found = -1;
            // The exact name first; else the first that differs only in case, as the engine
            // compares field names.
            for (std::size_t i = 0; i < stored.size() && found < 0; ++i) {
                if (!bound[i] && t.columns[i].field.FieldName == def.name) {
                    found = int(i);
                }
            }
            for (std::size_t i = 0; i < stored.size() && found < 0; ++i) {
                if (!bound[i] &&
                    t.columns[i].field.FieldName.compare(def.name, Qt::CaseInsensitive) == 0) {
                    found = int(i);
                }
            }
            if (found < 0) {
                throw EDatabaseError(QStringLiteral("В файле \"%1\" нет поля \"%2\"")
                                         .arg(shown(fileName), def.name));
            }
            Column &c = t.columns[found];
            if (!accepts(def.kind, c.desc)) {
                throw EDatabaseError(
                    QStringLiteral("Поле \"%1\" в файле \"%2\" хранится как %3 и не может быть "
                                   "открыто как %4 поле")
                        .arg(def.name, shown(fileName), typeName(c.desc), kindName(def.kind)));
            }
            bound[found] = true;
            // Callers see the spelling of the definition, while `desc` keeps the file's and is
            // what gets written back.
            c.field.FieldName = def.name;
            c.field.Size = def.size;
            c.field.ReadOnly = false; // a declared field is the program's, not the file's
            // Comes after Size is set, because setUpColumn narrows the declared size to the file's
            // width.
            setUpColumn(c, def.kind);
            t.fieldColumns.push_back(found);
        }
        for (std::size_t i = 0; i < stored.size(); ++i) {
            // Unclaimed columns need a store as well, or their values couldn't be loaded and
            // written back. They are not added to fieldColumns.
            if (!bound[i]) {
                setUpColumn(t.columns[i], storedKind(stored[i]));
            }
        }
    }

    // Returns cursor, edit and filter results to those of a closed table. The filter's text and
    // its on/off switch are left alone, as they outlive a table and are resolved again by the next
    // Open.
    void resetView()
    {
        viewAll = true;
        view.clear();
        cur = -1;
        bof = eof = true;
        editSlot = -1;
        backup.clear();
        modified = false;
        changeCount = 0;
        indexValid = false;
        indexColumn = -1;
        indexHead.clear();
        indexNext.clear();
        filterColumn = -1;
        filterValue.reset();
    }

    // The whole table as a merged packet; a record not yet posted goes in as it was before.
    // With a sink the bytes go to it as they are made (the binary form in pieces), and nothing
    // is returned.
    std::string packetBytes(bool xml, const std::function<void(std::string_view)> &sink = {}) const
    {
        std::vector<Field> fields;
        fields.reserve(t.columns.size());
        for (const Column &c : t.columns) {
            fields.push_back(c.desc);
        }
        if (xml) {
            xmlpacket::Writer writer(fields, t.properties);
            // The XML form is built whole, then returned or passed to the sink in one call.
            std::string bytes = rowsInto(writer, true);
            if (!sink) {
                return bytes;
            }
            sink(bytes);
            return {};
        }
        datapacket::Writer writer(fields, t.properties);
        if (sink) {
            // A streaming writer is told the number of rows before it gets them, so this test must
            // match the one by which rowsInto skips a record being inserted.
            const auto written = std::count_if(t.order.begin(), t.order.end(), [this](int slot) {
                return !(slot == editSlot && state == TDataSetState::Insert);
            });
            writer.streamTo(sink, std::uint32_t(written));
        }
        return rowsInto(writer, !sink);
    }

    // Serves both writers, which need reserve, addRow and finish. Going through `order` writes the
    // records in table order and leaves free slots out.
    template<typename Writer> std::string rowsInto(Writer &writer, bool reserve) const
    {
        const std::size_t n = t.columns.size();
        // One byte per record and one more for each four columns begun, so 5 columns count 3
        // bytes. The sum only sizes the buffer; an estimate that is off costs memory or a
        // reallocation, not correctness.
        std::size_t estimate = t.order.size() * (1 + (n + 3) / 4);
        for (const Column &c : t.columns) {
            if (c.store != Store::Text) {
                estimate += t.order.size() * (std::size_t(c.desc.size) + 1);
                continue;
            }
            for (const int slot : t.order) {
                estimate += (c.fileTexts[slot].data()
                                 ? c.fileTexts[slot].size()
                                 : std::size_t(c.texts[slot].size()) * (c.utf16 ? 2 : 1)) +
                            c.desc.size;
            }
        }
        if (reserve) {
            writer.reserve(estimate);
        }
        std::vector<Cell> cells(n);
        // Owns the converted bytes that the cells point at. Each column has its own string, so the
        // views of a whole row stay valid together until addRow has run.
        std::vector<std::string> scratch(n);
        for (const int slot : t.order) {
            const bool editing = slot == editSlot;
            if (editing && state == TDataSetState::Insert) {
                continue;
            }
            for (std::size_t i = 0; i < n; ++i) {
                const Column &c = t.columns[i];
                // Values from before the edit stand in for those in the slot. If the backup is
                // empty, nothing has been changed and the slot itself still holds the posted
                // record.
                const Value *old = editing && i < backup.size() ? &backup[i] : nullptr;
                const CellState cellState = old ? old->state : c.states[slot];
                cells[i].state = cellState;
                cells[i].bytes = std::string_view();
                if (cellState != CellState::Value) {
                    continue;
                }
                switch (c.store) {
                case Store::Integer:
                    // The bits of an unsigned 8-byte value are written as they are; the numbers
                    // above the signed maximum sit in `ints` as negative ones.
                    scratch[i] =
                        c.unsigned64
                            ? toBytes<quint64>(quint64(old ? old->integer : c.ints[slot]))
                            : datapacket::integerBytes(c.desc, old ? old->integer : c.ints[slot]);
                    cells[i].bytes = scratch[i];
                    break;
                case Store::Text: {
                    const std::string_view fileText = old ? old->fileText : c.fileTexts[slot];
                    if (fileText.data()) {
                        cells[i].bytes = fileText;
                        break;
                    }
                    const QString &text = old ? old->text : c.texts[slot];
                    if (text.isEmpty() && c.field.kind != TFieldKind::String) {
                        cells[i].state = CellState::Null; // an empty memo is NULL
                        break;
                    }
                    scratch[i] = encodeText(c, text);
                    cells[i].bytes = scratch[i];
                    break;
                }
                case Store::Raw:
                    cells[i].bytes =
                        old ? std::string_view(old->raw) : std::string_view(c.raws[slot]);
                    break;
                }
            }
            writer.addRow(cells.data());
        }
        return writer.finish();
    }

    [[noreturn]] static void packetFailed(const QString &path, const std::exception &e)
    {
        throw EDatabaseError(QStringLiteral("Не удаётся записать таблицу в файл \"%1\": %2")
                                 .arg(shown(path), fromUtf8(e.what())));
    }

    // The engine writes XML where the name ends in .xml; a table read from XML goes back to its
    // own files as XML whatever their names.
    bool writesXml(const QString &path, bool keepForm) const
    {
        // SaveToFile passes false for keepForm, so there the name alone decides.
        return (keepForm && t.xml) || path.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive);
    }

    // The table's new file for `path` as part of `batch`, made while it is written.
    void writeInto(TextFile::AtomicBatch &batch, const QString &path, bool keepForm) const
    {
        const bool xml = writesXml(path, keepForm);
        try {
            batch.add(path, [this, xml](const std::function<void(std::string_view)> &write) {
                packetBytes(xml, write);
            });
        } catch (const EInOutError &e) {
            throw EDatabaseError(e.message());
        } catch (const Exception &) {
            // The program's own exceptions go on unchanged; the handler below is for those that
            // need the file's path put before their text.
            throw;
        } catch (const std::exception &e) {
            packetFailed(path, e);
        }
    }

    // A batch of a single file. It touches neither changeCount nor `identity`, so a table that
    // stays open after being written to its own file needs markSaved as well.
    void writeTo(const QString &path, bool keepForm = false) const
    {
        TextFile::AtomicBatch batch;
        writeInto(batch, path, keepForm);
        try {
            batch.commit();
        } catch (const EInOutError &e) {
            throw EDatabaseError(e.message());
        }
    }
};

TClientDataSet::TClientDataSet(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->q = this;
}

TClientDataSet::~TClientDataSet() = default;

void TClientDataSet::addFieldDef(const QString &name, TFieldKind kind, int size)
{
    // The columns of an open table are bound already, so a new definition would match nothing in
    // them.
    if (d->active) {
        d->fail(QStringLiteral("Нельзя добавить поле \"%1\" в открытую таблицу").arg(name));
    }
    // Kept in two forms: the definition for bindFields, and a TField that callers can look up
    // before a table is open.
    d->defs.push_back(TFieldDef{name, kind, size});
    TField field;
    field.FieldName = name;
    field.kind = kind;
    field.Size = size;
    d->inactiveFields.push_back(field);
}

QString TClientDataSet::FileName() const
{
    return d->fileName;
}

void TClientDataSet::setFileName(const QString &path)
{
    // Nothing is read or written here. An open table keeps its data, and later saves go to the new
    // path.
    d->fileName = path;
}

bool TClientDataSet::Active() const
{
    return d->active;
}

void TClientDataSet::setActive(bool active)
{
    if (active) {
        Open();
    } else {
        Close();
    }
}

void TClientDataSet::Open()
{
    if (d->active) {
        return;
    }
    const QString &path = d->fileName;
    if (path.isEmpty()) {
        throw EDatabaseError(QStringLiteral("Не задано имя файла таблицы"));
    }
    // Taken before the read: a change while reading shows as a change on disk, never the reverse.
    const FileIdentity identity = FileIdentity::of(path);
    QByteArray bytes;
    try {
        // The head check throws FormatError from inside the read, which is why that exception is
        // caught here and again around the parsing further down.
        bytes = TextFile::readRegular(
            path, MaxTableBytes,
            [](const QByteArray &head) {
                xmlpacket::checkHead(std::string_view(head.constData(), std::size_t(head.size())));
            },
            qsizetype(xmlpacket::HeadSize));
    } catch (const EInOutError &e) {
        throw EDatabaseError(e.message());
    } catch (const datapacket::FormatError &e) {
        throw EDatabaseError(QStringLiteral("Файл \"%1\" не является таблицей: %2")
                                 .arg(shown(path), fromUtf8(e.what())));
    }
    if (bytes.isEmpty()) {
        throw EDatabaseError(
            QStringLiteral("Файл \"%1\" пуст: в нём нет таблицы").arg(shown(path)));
    }

    // Sets the present table aside and leaves an empty one for bindFields to fill. Both handlers
    // below put it back, which also discards what was half loaded.
    Table loaded;
    std::swap(loaded, d->t);
    try {
        {
            xmlpacket::Document document = xmlpacket::readAny(
                std::string_view(bytes.constData(), std::size_t(bytes.size())));
            const datapacket::Packet &packet = document.packet;
            // The columns get their stores here, so this has to come before loadRows.
            d->bindFields(packet.fields);
            d->t.xml = document.xml;
            d->t.properties = packet.properties;
            d->loadRows(packet);
            // For XML the loaded views point into this storage, so it must move to the table
            // before the document goes out of scope.
            d->t.converted = std::move(document.storage);
        }
        // Moving a QByteArray hands over its buffer without copying, so the views made by loadRows
        // stay valid.
        d->t.image = std::move(bytes);
        d->resetView();
        // Set before resolveFilter, which would otherwise stop after checking the syntax.
        // resetView has to come earlier still, as it clears the filter column that is set below.
        d->active = true;
        int column = -1;
        std::optional<qint64> value;
        d->resolveFilter(d->filterText, column, value);
        d->filterColumn = column;
        d->filterValue = value;
        d->applyView();
    } catch (const datapacket::FormatError &e) {
        d->t = std::move(loaded);
        d->active = false;
        d->resetView();
        throw EDatabaseError(QStringLiteral("Файл \"%1\" не является таблицей: %2")
                                 .arg(shown(path), fromUtf8(e.what())));
    } catch (...) {
        d->t = std::move(loaded);
        d->active = false;
        d->resetView();
        throw;
    }
    // Recorded once the load has succeeded, so a failed Open leaves the earlier identity in place.
    d->identity = identity;
    d->setState(TDataSetState::Browse);
    emit dataChanged(QString());
}

void TClientDataSet::Close()
{
    if (!d->active) {
        return;
    }
    if (d->state == TDataSetState::Edit || d->state == TDataSetState::Insert) {
        d->cancel(); // a record not posted is not written
    }
    // A missing file is written even without changes, so a created table that got no records still
    // leaves its file behind.
    if (!d->fileName.isEmpty() && (d->changeCount > 0 || !QFileInfo::exists(d->fileName))) {
        // On failure the table stays open with its data, so nothing is lost unreported.
        d->writeTo(d->fileName, true);
    }
    closeWithoutWriting();
}

void TClientDataSet::closeWithoutWriting()
{
    if (!d->active) {
        return;
    }
    // An open edit is dropped along with the table, without asking the controls for their text and
    // whatever changeCount says.
    d->active = false;
    d->t = Table();
    d->resetView();
    d->setState(TDataSetState::Inactive);
    emit dataChanged(QString());
}

// Builds an empty table from the definitions, in memory alone. The file appears with the first
// Close or Save, and needsWrite is true for as long as a named file doesn't exist.
void TClientDataSet::CreateDataSet()
{
    if (d->active) {
        d->fail(QStringLiteral("Таблица уже открыта"));
    }
    if (d->defs.empty()) {
        throw EDatabaseError(QStringLiteral("Нельзя создать таблицу без полей"));
    }
    std::vector<Field> fields;
    for (const TFieldDef &def : d->defs) {
        fields.push_back(descriptorFor(def));
    }
    d->t = Table();
    // The made descriptors go through the same matching as those of a file, so both kinds of table
    // end up with the same column setup.
    d->bindFields(fields);
    d->resetView();
    d->active = true;
    int column = -1;
    std::optional<qint64> value;
    try {
        d->resolveFilter(d->filterText, column, value);
    } catch (...) {
        // A filter that doesn't fit the declared fields undoes the creation and leaves the object
        // closed.
        d->active = false;
        d->t = Table();
        throw;
    }
    d->filterColumn = column;
    d->filterValue = value;
    d->applyView();
    d->setState(TDataSetState::Browse);
    emit dataChanged(QString());
}

void TClientDataSet::SaveToFile(const QString &path)
{
    d->requireActive();
    // Writes a copy. The file name, changeCount and identity stay as they were, so unsaved changes
    // still count as unsaved, and a record being edited goes out with its old values.
    d->writeTo(path);
}

bool TClientDataSet::needsWrite() const
{
    // The same test Close makes. An edit not yet posted doesn't count, because changeCount rises
    // only on posting and deleting.
    return d->active && !d->fileName.isEmpty() &&
           (d->changeCount > 0 || !QFileInfo::exists(d->fileName));
}

// Adds this table to the caller's batch, so that several files can be committed together. It
// doesn't mark the table as saved: the caller does that with markSaved after the commit.
void TClientDataSet::writeInto(TextFile::AtomicBatch &batch, const QString &path) const
{
    d->requireActive();
    d->writeInto(batch, path.isEmpty() ? d->fileName : path, true);
}

void TClientDataSet::markSaved(const QString &path)
{
    if (!path.isEmpty()) {
        d->fileName = path;
    }
    d->changeCount = 0;
    // Looks at the file as it is now, so that changedOnDisk doesn't take the program's own save
    // for someone else's. For that the commit must come before this call.
    d->identity = FileIdentity::of(d->fileName);
}

void TClientDataSet::Save()
{
    d->requireActive();
    if (d->fileName.isEmpty()) {
        throw EDatabaseError(QStringLiteral("Не задано имя файла таблицы"));
    }
    TextFile::AtomicBatch batch;
    writeInto(batch);
    try {
        batch.commit();
    } catch (const EInOutError &e) {
        throw EDatabaseError(e.message());
    }
    // Not reached when the commit throws, so the changes remain counted and can be saved again.
    markSaved();
}

bool TClientDataSet::changedOnDisk() const
{
    if (!d->active || d->fileName.isEmpty()) {
        return false;
    }
    const FileIdentity now = FileIdentity::of(d->fileName);
    // A file that is gone holds nobody's work: writing it back is no overwrite.
    return now.exists && !(now == d->identity);
}

int TClientDataSet::FieldCount() const
{
    return d->active ? int(d->t.fieldColumns.size()) : int(d->inactiveFields.size());
}

// A reference into an open table ends when that table is closed, and one to a declared field may
// end when addFieldDef grows the list, so callers should not hold on to either.
const TField &TClientDataSet::Fields(int index) const
{
    if (index < 0 || index >= FieldCount()) {
        d->fail(QStringLiteral("Нет поля с номером %1").arg(index));
    }
    return d->active ? d->t.columns[d->t.fieldColumns[index]].field : d->inactiveFields[index];
}

const TField *TClientDataSet::FindField(const QString &name) const
{
    if (!d->active) {
        for (const TField &f : d->inactiveFields) {
            if (f.FieldName.compare(name, Qt::CaseInsensitive) == 0) {
                return &f;
            }
        }
        return nullptr;
    }
    const int c = d->columnOf(name);
    // A null pointer means that the name is unknown; FieldByName turns it into an exception.
    return c < 0 ? nullptr : &d->t.columns[c].field;
}

const TField &TClientDataSet::FieldByName(const QString &name) const
{
    const TField *field = FindField(name);
    if (!field) {
        d->fail(QStringLiteral("Поле \"%1\" не найдено").arg(name));
    }
    return *field;
}

int TClientDataSet::RecordCount() const
{
    return d->active ? d->viewSize() : 0;
}

int TClientDataSet::RecNo() const
{
    // Counted from 1 within the view, so with a filter it isn't the position in the whole table. 0
    // means no current record.
    return d->active && d->cur >= 0 ? d->cur + 1 : 0;
}

void TClientDataSet::setRecNo(int recNo)
{
    d->checkBrowseMode();
    // Must come before the clamp, whose upper bound would be 0 below a lower bound of 1. Asked
    // after checkBrowseMode, as that can remove the last record.
    if (d->viewSize() == 0) {
        return;
    }
    // Numbers out of range are brought to the nearest record: among 10 records, 0 leads to the
    // first and 99 to the tenth.
    d->moveTo(std::clamp(recNo, 1, d->viewSize()) - 1);
}

void TClientDataSet::First()
{
    d->checkBrowseMode();
    // The flag is needed because index 0 is a valid record and wouldn't set bof by itself.
    d->moveTo(0, true);
}

void TClientDataSet::Last()
{
    d->checkBrowseMode();
    // For an empty view the target is -1, which moveTo turns into no current record with both
    // flags set.
    d->moveTo(d->viewSize() - 1, false, true);
}

void TClientDataSet::Next()
{
    MoveBy(1);
}

void TClientDataSet::Prior()
{
    MoveBy(-1);
}

void TClientDataSet::MoveBy(int distance)
{
    d->checkBrowseMode();
    // A distance of 0 still settles an open edit but leaves bof and eof as they were.
    if (distance == 0) {
        return;
    }
    d->moveTo(d->cur + distance);
}

bool TClientDataSet::Bof() const
{
    return !d->active || d->bof;
}

bool TClientDataSet::Eof() const
{
    // A closed table is at both ends at once, so a loop that runs until Eof stops before its first
    // step.
    return !d->active || d->eof;
}

bool TClientDataSet::IsEmpty() const
{
    return !d->active || d->viewSize() == 0;
}

QString TClientDataSet::Filter() const
{
    return d->filterText;
}

void TClientDataSet::setFilter(const QString &filter)
{
    // With no table open or the filter switched off, the text is just kept. Its field is looked up
    // when a table is opened or the filter is switched on.
    if (!d->active || !d->filtered) {
        if (!filter.trimmed().isEmpty()) {
            parseFilter(filter); // refused at once, not later when it is switched on
        }
        d->filterText = filter;
        return;
    }
    int column = -1;
    std::optional<qint64> value;
    // Done before the edit is settled and anything is assigned, so a refused filter leaves the
    // edit, the old filter and the view as they were.
    d->resolveFilter(filter, column, value);
    d->checkBrowseMode();
    d->filterText = filter;
    d->filterColumn = column;
    d->filterValue = value;
    // No record to keep is named, so the first match becomes current.
    d->applyView();
    emit dataChanged(QString());
}

bool TClientDataSet::Filtered() const
{
    return d->filtered;
}

void TClientDataSet::setFiltered(bool filtered)
{
    if (filtered == d->filtered) {
        return;
    }
    if (!d->active) {
        d->filtered = filtered;
        return;
    }
    // Stays -1 when the filter is being switched off, and applyView then goes back to the whole
    // table.
    int column = -1;
    std::optional<qint64> value;
    if (filtered) {
        d->resolveFilter(d->filterText, column, value);
    }
    d->checkBrowseMode();
    d->filtered = filtered;
    d->filterColumn = column;
    d->filterValue = value;
    d->applyView();
    emit dataChanged(QString());
}

QString TClientDataSet::fieldText(const QString &name) const
{
    // A closed table or an unknown name gives an empty text here and in fieldTextAt, whereas
    // FieldByName throws for an unknown name.
    if (!d->active) {
        return QString();
    }
    const int c = d->columnOf(name);
    if (c < 0) {
        return QString();
    }
    return d->textOf(d->t.columns[c], d->currentSlot());
}

bool TClientDataSet::fieldIsNull(const QString &name) const
{
    if (!d->active) {
        return true;
    }
    const int c = d->columnOf(name);
    const int slot = d->currentSlot();
    // States other than Value count as NULL, "not changed" among them, as do an unknown field and
    // a missing record.
    return c < 0 || slot < 0 || d->t.columns[c].states[slot] != CellState::Value;
}

QString TClientDataSet::fieldTextAt(int recNo, const QString &name) const
{
    if (!d->active || recNo < 1 || recNo > d->viewSize()) {
        return QString();
    }
    const int c = d->columnOf(name);
    if (c < 0) {
        return QString();
    }
    // Reads by position without moving the cursor or settling an edit, so the values of an
    // unposted change are seen as well.
    return d->textOf(d->t.columns[c], d->viewSlot(recNo - 1));
}

// Converts the text for the column's store and writes it straight into the record's slot; post
// only has to keep it, and cancel brings back the backup. The conversions throw before anything is
// stored, so a refused text leaves the old value in place.
void TClientDataSet::setFieldText(const QString &name, const QString &text)
{
    d->requireActive();
    if (d->state != TDataSetState::Edit && d->state != TDataSetState::Insert) {
        d->fail(QStringLiteral("Таблица не в режиме редактирования"));
    }
    const int index = d->requireColumn(name);
    Column &c = d->t.columns[index];
    if (c.field.ReadOnly) {
        d->fail(QStringLiteral("Поле \"%1\" нельзя изменить").arg(c.field.FieldName));
    }
    const int slot = d->editSlot;
    // The whole record is copied once, at the first change; later changes in the same edit must
    // not replace that copy with values already altered.
    if (d->state == TDataSetState::Edit && d->backup.empty()) {
        for (const Column &column : d->t.columns) {
            d->backup.push_back(d->valueOf(column, slot));
        }
    }
    CellState newState = CellState::Value;
    switch (c.store) {
    case Store::Integer: {
        if (text.isEmpty()) {
            newState = CellState::Null;
            break;
        }
        if (c.unsigned64) {
            const std::optional<quint64> value = parseUnsigned64(text);
            if (!value) {
                throw EConvertError(
                    QStringLiteral("\"%1\" не является целым числом от 0 до %2")
                        .arg(text)
                        .arg(std::numeric_limits<quint64>::max()));
            }
            // Held as the same 64 bits: 18446744073709551615 is stored as -1, and textOf shows it
            // unsigned again.
            c.ints[slot] = qint64(*value);
            break;
        }
        const std::optional<qint64> value = parseInteger(text);
        if (!value) {
            throw EConvertError(QStringLiteral("\"%1\" не является целым числом").arg(text));
        }
        // parseInteger lets 32 bits through, and narrower columns are limited here: 300 is refused
        // for UINT/1, whose range is 0 to 255.
        if (*value < c.minValue || *value > c.maxValue) {
            d->fail(
                QStringLiteral("Значение %1 вне допустимого диапазона поля \"%2\" (от %3 до %4)")
                    .arg(*value)
                    .arg(c.field.FieldName)
                    .arg(c.minValue)
                    .arg(c.maxValue));
        }
        c.ints[slot] = *value;
        break;
    }
    case Store::Text:
        // Lets go of the file's text, which textValue and rowsInto would otherwise still prefer to
        // the new one.
        c.fileTexts[slot] = std::string_view();
        if (c.field.kind == TFieldKind::String) {
            // A text longer than the field is cut without an error. An empty one remains a value
            // here, while an empty memo becomes NULL below.
            c.texts[slot] = c.field.Size > 0 ? text.left(c.field.Size) : text;
        } else if (text.isEmpty()) {
            newState = CellState::Null;
            c.texts[slot] = QString();
        } else {
            c.texts[slot] = text;
        }
        break;
    case Store::Raw: {
        if (text.isEmpty()) {
            newState = CellState::Null;
            break;
        }
        const auto notA = [&text](const char *what) {
            return EConvertError(QStringLiteral("\"%1\" не является %2").arg(text, fromUtf8(what)));
        };
        std::string raw;
        switch (c.field.kind) {
        case TFieldKind::Boolean:
            if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
                // One byte holds the truth value and the rest of the column's width is filled with
                // zeros.
                raw = toBytes<quint8>(1, c.desc.size);
            } else if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
                raw = toBytes<quint8>(0, c.desc.size);
            } else {
                throw notA("логическим значением");
            }
            break;
        case TFieldKind::Float: {
            bool ok = false;
            // A comma is taken as the decimal point, so 1,5 and 1.5 are the same number. The C
            // locale keeps the result independent of the system's settings.
            const double value = QLocale::c().toDouble(
                QString(text).replace(QLatin1Char(','), QLatin1Char('.')).trimmed(), &ok);
            if (!ok) {
                throw notA("числом");
            }
            raw = toBytes<double>(value);
            break;
        }
        case TFieldKind::Date: {
            const QDate date = QDate::fromString(text.trimmed(), QStringLiteral("dd.MM.yyyy"));
            if (!date.isValid()) {
                throw notA("датой");
            }
            // The reverse of dateOfDayNumber: 01.01.0001 is Julian day 1721426 and is stored as 1.
            raw = toBytes<qint32>(qint32(date.toJulianDay() - JulianDayOfDayZero));
            break;
        }
        default:
            // Times, time stamps, blobs and other kinds come here. An empty text was dealt with
            // above, so such a field can still be set to NULL.
            d->fail(QStringLiteral("Поле \"%1\" нельзя изменить как текст").arg(c.field.FieldName));
        }
        c.raws[slot] = std::move(raw);
        break;
    }
    }
    // With NULL, the old number or bytes may stay in the slot; the state is what hides them from
    // readers and from the writer.
    c.states[slot] = newState;
    d->modified = true;
    if (index == d->indexColumn) {
        d->indexValid = false;
    }
    emit dataChanged(c.field.FieldName);
}

TDataSetState TClientDataSet::State() const
{
    return d->state;
}

void TClientDataSet::Edit()
{
    d->requireActive();
    // A second Edit must not start again: clearing the backup would lose the values that Cancel
    // has to bring back.
    if (d->state == TDataSetState::Edit || d->state == TDataSetState::Insert) {
        return;
    }
    if (d->viewSize() == 0) {
        Insert(); // nothing to edit: the platform starts a new record instead
        return;
    }
    d->editSlot = d->currentSlot();
    d->backup.clear(); // taken at the first change
    d->modified = false;
    d->setState(TDataSetState::Edit);
}

void TClientDataSet::Insert()
{
    d->insertAt(false);
}

void TClientDataSet::Append()
{
    d->insertAt(true);
}

void TClientDataSet::Post()
{
    d->requireActive();
    if (d->state != TDataSetState::Edit && d->state != TDataSetState::Insert) {
        d->fail(QStringLiteral("Таблица не в режиме редактирования"));
    }
    // An error reported by a control is thrown from here, before posting, so the table stays in
    // its edit state and the text can be corrected.
    d->announceUpdate(); // only now: a control's text has nowhere to go while browsing
    // Posts whether or not anything was modified, so an untouched new record is kept here, while
    // moving away from it would drop it.
    d->post();
}

void TClientDataSet::Cancel()
{
    d->requireActive();
    d->cancel();
}

void TClientDataSet::Delete()
{
    d->requireActive();
    if (d->state == TDataSetState::Insert) {
        d->cancel(); // a record not stored yet just goes away
        return;
    }
    if (d->viewSize() == 0 || d->cur < 0) {
        d->fail(QStringLiteral("Нельзя удалить запись: в таблице нет записей"));
    }
    // An open edit is not posted first: its changes go away together with the record.
    if (d->state == TDataSetState::Edit) {
        if (!d->backup.empty()) {
            d->restore(d->editSlot);
        }
        // removeAt frees this slot for reuse, so editSlot must stop naming it.
        d->editSlot = -1;
        d->modified = false;
    }
    d->removeAt(d->cur);
    // A stored record is gone, so the file needs writing. The cancelled insertion above doesn't
    // count, as its record was in no file.
    ++d->changeCount;
    d->setState(TDataSetState::Browse);
    emit dataChanged(QString());
}

void TClientDataSet::CheckBrowseMode()
{
    d->checkBrowseMode();
}

bool TClientDataSet::Modified() const
{
    return d->modified;
}

int TClientDataSet::ChangeCount() const
{
    return d->changeCount;
}

void TClientDataSet::setUpdateError(std::exception_ptr error)
{
    // When several controls fail in one round, the first error is kept and the later ones are
    // dropped.
    if (!d->updateError) {
        d->updateError = std::move(error);
    }
}
