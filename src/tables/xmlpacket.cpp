/*
 * Converts data packets between their XML form and the cell bytes of the binary form. On reading,
 * exceedsLimits() scans the raw bytes first, modeOf() settles how their text is taken, and
 * PacketReader gathers fields and values, its finish() then placing the visible rows' cells as
 * views into the document's storage. On writing, Writer emits the metadata in its constructor, one
 * ROW per addRow(), and the closing tags in finish(), so the calls must come in that order. Input
 * that is refused here ends in a FormatError thrown by fail().
 */
#include "xmlpacket.h"

#include "ansitext.h"
#include "packet/changelog.h"
#include "packet/datetime.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

using datapacket::Cell;
using datapacket::CellState;
using datapacket::Field;
using datapacket::FormatError;
using datapacket::Packet;
using datapacket::Property;

namespace xmlpacket {

namespace {

constexpr int SqlTimeStamp = 17;
constexpr std::uint16_t ArrayFlag = datapacket::ArrayFlag;
constexpr std::uint16_t VaryingFlag = datapacket::VaryingFlag;
// A mask: visibleRows() leaves out a row whose state has any of the bits 0x01, 0x02 or 0x20. State
// 4 or 8 stays visible, state 9 does not because of its lowest bit.
constexpr std::uint8_t HiddenStatus = 0x23;
constexpr std::uint32_t LogModify = 0x08;
constexpr qint64 DayMs = 86400000;

[[noreturn]] void fail(const QString &message)
{
    // The message travels as UTF-8, which is why PacketReader can restore it with fromStdString()
    // and add the position in the file.
    throw FormatError(message.toStdString());
}

std::string utf8(const QString &s)
{
    return s.toStdString();
}

// Writes the low `n` bytes of `v`, lowest first: 0x0102 with n = 4 gives 02 01 00 00. Negative
// numbers arrive cast to unsigned and are simply cut, so -2 in two bytes is FE FF. `n` must not
// exceed 8, as the shift would then be undefined.
void appendLe(std::string &out, std::uint64_t v, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(char((v >> (8 * i)) & 0xFF));
    }
}

// Missing bytes count as zero and those past the eighth are ignored, so an empty view gives 0. The
// result is not sign-extended: a caller that wants a signed number narrower than 64 bits has to
// cast or extend it.
std::uint64_t readLe(std::string_view b)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < b.size() && i < 8; ++i) {
        v |= std::uint64_t(std::uint8_t(b[i])) << (8 * i);
    }
    return v;
}

// The bit pattern goes through an integer, so the bytes come out lowest first whatever the byte
// order of the machine.
std::string doubleBytes(double v)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof v);
    std::string out;
    appendLe(out, bits, 8);
    return out;
}

double bytesDouble(std::string_view b)
{
    const std::uint64_t bits = readLe(b);
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

bool isTextBlob(const std::string &subtype)
{
    return datapacket::memoText(subtype) == datapacket::MemoText::CodePage;
}

bool isWideBlob(const std::string &subtype)
{
    return datapacket::memoText(subtype) == datapacket::MemoText::Utf16;
}

// How the file's text reaches us: with no declared encoding the engine writes its ANSI bytes as
// they are, so each character read as Latin-1 is one of those bytes.
enum class Mode { RawBytes, Unicode };

// The text as ANSI bytes.
std::string ansiBytes(QStringView text, Mode mode)
{
    // Here the parser has decoded the text already, so it has to be encoded back into the code
    // page.
    if (mode == Mode::Unicode) {
        return AnsiText::encode(text.toString());
    }
    std::string out;
    out.reserve(std::size_t(text.size()));
    for (const QChar ch : text) {
        // Up to 0xFF the character stands for a byte of the file and goes out unchanged. Encoding
        // it would take it for a Latin-1 letter: byte 0xC0 has to stay 0xC0, whatever letter the
        // code page has there.
        if (ch.unicode() <= 0xFF) {
            out.push_back(char(ch.unicode()));
        } else {
            out += AnsiText::encode(QString(ch)); // a character reference
        }
    }
    return out;
}

// The text as UTF-16LE bytes: runs of raw bytes are ANSI text.
std::string utf16Bytes(QStringView text, Mode mode)
{
    QString decoded;
    if (mode == Mode::Unicode) {
        decoded = text.toString();
    } else {
        std::string run;
        // Neighbouring bytes are collected and decoded in one call, which a code page with
        // multi-byte characters needs. A character above 0xFF cannot be a byte of the file; it
        // comes from a reference, is Unicode already, and ends the run before it.
        for (const QChar ch : text) {
            if (ch.unicode() <= 0xFF) {
                run.push_back(char(ch.unicode()));
                continue;
            }
            decoded += AnsiText::decode(run);
            run.clear();
            decoded += ch;
        }
        // The last run has no wider character behind it that would have flushed it.
        decoded += AnsiText::decode(run);
    }
    std::string out;
    out.reserve(std::size_t(decoded.size()) * 2);
    for (const QChar ch : std::as_const(decoded)) {
        appendLe(out, ch.unicode(), 2);
    }
    return out;
}

std::optional<qint64> parseInteger(QStringView text)
{
    // Blanks around the number and a sign are accepted; empty text and numbers beyond 64 bits are
    // not. Callers that allow digits alone must check that themselves, as parseDate() does.
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

// "YYYYMMDD" to a day number.
std::optional<qint64> parseDate(QStringView text)
{
    if (text.size() != 8
        || !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        return std::nullopt; // digits only: no sign, no blanks, years 1 to 9999
    }
    const auto y = parseInteger(text.mid(0, 4));
    const auto m = parseInteger(text.mid(4, 2));
    const auto d = parseInteger(text.mid(6, 2));
    if (!y || !m || !d) {
        return std::nullopt;
    }
    const datapacket::CivilDate date{*y, int(*m), int(*d)};
    // Eight digits can still be no date, such as month 13. Year 0 is refused here whatever
    // isValidDate() says of it.
    if (!datapacket::isValidDate(date) || date.year == 0) {
        return std::nullopt;
    }
    return datapacket::dayNumber(date);
}

// "hh:mm:ssmmm" (milliseconds optional) to milliseconds since midnight.
std::optional<qint64> parseTime(QStringView text)
{
    // The length is tested first because it makes the indexes 2 and 5 below valid.
    if (text.size() != 8 && text.size() != 11) {
        return std::nullopt;
    }
    if (text[2] != u':' || text[5] != u':') {
        return std::nullopt;
    }
    const auto h = parseInteger(text.mid(0, 2));
    const auto m = parseInteger(text.mid(3, 2));
    const auto s = parseInteger(text.mid(6, 2));
    const auto ms = text.size() == 11 ? parseInteger(text.mid(8, 3)) : std::optional<qint64>(0);
    // Two characters can also hold "-1", so the lower bounds are tested as well as the upper ones.
    if (!h || !m || !s || !ms || *h < 0 || *h > 23 || *m < 0 || *m > 59 || *s < 0 || *s > 59
        || *ms < 0) {
        return std::nullopt;
    }
    // For "01:02:03004" this is ((1 * 60 + 2) * 60 + 3) * 1000 + 4 = 3723004.
    return ((*h * 60 + *m) * 60 + *s) * 1000 + *ms;
}

// "YYYYMMDD" or "YYYYMMDDThh:mm:ssmmm": day number and milliseconds of the day.
std::optional<std::pair<qint64, qint64>> parseDateTime(QStringView text)
{
    // parseDate() refuses fewer than eight characters, so once the length is known not to be
    // exactly 8, text[8] exists.
    const auto day = parseDate(text.left(8));
    if (!day) {
        return std::nullopt;
    }
    if (text.size() == 8) {
        return std::make_pair(*day, qint64(0));
    }
    if (text[8] != u'T') {
        return std::nullopt;
    }
    const auto ms = parseTime(text.mid(9));
    if (!ms) {
        return std::nullopt;
    }
    return std::make_pair(*day, *ms);
}

// The form has room for four year digits, so a year outside 1 to 9999 fails here instead of
// producing text that parseDate() could not read back.
std::string dateText(qint64 day)
{
    const datapacket::CivilDate date = datapacket::civilDate(day);
    if (date.year < 1 || date.year > 9999) {
        fail(QStringLiteral("дата вне допустимого диапазона"));
    }
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", int(date.year), date.month, date.day);
    return buffer;
}

// The inverse of parseTime(), with the milliseconds written even when they are zero: 3723004 gives
// "01:02:03004". A full day, 86400000, is refused because it would print as hour 24.
std::string timeText(qint64 ms)
{
    if (ms < 0 || ms >= DayMs) {
        fail(QStringLiteral("время вне суток"));
    }
    char buffer[24];
    std::snprintf(buffer,
                  sizeof buffer,
                  "%02d:%02d:%02d%03d",
                  int(ms / 3600000),
                  int(ms / 60000 % 60),
                  int(ms / 1000 % 60),
                  int(ms % 1000));
    return buffer;
}

// Midnight is written as the bare date, which parseDateTime() reads back as 0 milliseconds.
std::string dateTimeText(qint64 day, qint64 ms)
{
    return ms == 0 ? dateText(day) : dateText(day) + "T" + timeText(ms);
}

// One table serves both directions: columnOf() searches it by name, typeNameOf() by code and size,
// taking the first match. The names r8 and r4 share one code and size, so typeNameOf() settles
// floats before it looks here.
struct TypeName
{
    const char *name;
    int code;
    std::uint16_t size;
};

// fieldtype names of fixed-size types; strings and BLOBs are set up apart.
constexpr TypeName FixedTypes[] = {
    {"i1", datapacket::Int, 1},
    {"i2", datapacket::Int, 2},
    {"i4", datapacket::Int, 4},
    {"i8", datapacket::Int, 8},
    {"ui1", datapacket::UInt, 1},
    {"ui2", datapacket::UInt, 2},
    {"ui4", datapacket::UInt, 4},
    {"ui8", datapacket::UInt, 8},
    {"boolean", datapacket::Bool, 2},
    {"r8", datapacket::Float, 8},
    {"r4", datapacket::Float, 8},
    {"date", datapacket::Date, 4},
    {"time", datapacket::Time, 4},
    {"dateTime", datapacket::TimeStamp, 8},
    {"SQLdateTime", SqlTimeStamp, 16},
};

Property fixedProperty(const std::string &name, int code, std::uint16_t size, std::uint64_t v)
{
    Property p;
    p.name = name;
    p.size = size;
    p.type = std::uint16_t(code);
    appendLe(p.value, v, size);
    return p;
}

// For this kind `size` is the width of the length in front, not of the text. "ab" is stored as 03
// 00 61 62 00: a length of 3 that includes the NUL, the text, the NUL.
Property stringProperty(const std::string &name, const std::string &text)
{
    Property p;
    p.name = name;
    p.size = 2;
    p.type = datapacket::ZString | VaryingFlag;
    appendLe(p.value, text.size() + 1, 2); // the engine counts a trailing NUL
    p.value += text;
    p.value.push_back('\0');
    return p;
}

Property arrayProperty(const std::string &name,
                       int code,
                       std::uint16_t size,
                       const std::vector<qint64> &values)
{
    Property p;
    p.name = name;
    p.size = size;
    p.type = std::uint16_t(code | ArrayFlag);
    // A 4-byte count comes first, then the elements at `size` bytes each: three 4-byte numbers
    // take 4 + 12 = 16 bytes. propertyText() and visibleRows() depend on this layout.
    appendLe(p.value, values.size(), 4);
    for (const qint64 v : values) {
        appendLe(p.value, std::uint64_t(v), size);
    }
    return p;
}

// Several blanks in a row separate like one, and empty text gives an empty list, not a failure. A
// single part that is no number refuses the whole list.
std::optional<std::vector<qint64>> integerList(QStringView text)
{
    std::vector<qint64> values;
    for (const QStringView part : text.split(u' ', Qt::SkipEmptyParts)) {
        const auto v = parseInteger(part);
        if (!v) {
            return std::nullopt;
        }
        values.push_back(*v);
    }
    return values;
}

// A property given as an XML attribute, typed as the engine stores it.
Property propertyOf(const QString &name, QStringView text, Mode mode, bool packetLevel)
{
    const std::string key = utf8(name);
    // These two are typed by name before the look of the value counts. Numbers above 65535 are
    // refused, since two bytes would cut them.
    if (key == "WIDTH" || key == "DECIMALS") {
        const auto v = parseInteger(text);
        if (!v || *v < 0 || *v > 0xFFFF) {
            fail(QStringLiteral("свойство %1: «%2» не число").arg(name, text.toString()));
        }
        return fixedProperty(key, datapacket::UInt, 2, std::uint64_t(*v));
    }
    if (packetLevel) {
        // Lists have to be recognised by name: PRIMARY_KEY="1" would otherwise pass for a plain
        // 4-byte integer below. CHANGE_LOG gets 4-byte elements, the step in which visibleRows()
        // walks it, the others 2-byte ones.
        const bool keyList = key == "DEFAULT_ORDER" || key == "PRIMARY_KEY" || key == "UNIQUE_KEY";
        if (keyList || key == "CHANGE_LOG" || key == "MD_FIELDLINKS") {
            const auto values = integerList(text);
            if (!values) {
                fail(QStringLiteral("свойство %1: «%2» не список чисел").arg(name, text.toString()));
            }
            if (key == "CHANGE_LOG") {
                return arrayProperty(key, datapacket::UInt, 4, *values);
            }
            return arrayProperty(key, keyList ? datapacket::UInt : datapacket::Int, 2, *values);
        }
    }
    // What remains is typed by its look: "42" becomes a 4-byte integer, while "3000000000", too
    // large for 32 bits, and "4a" become strings.
    if (const auto v = parseInteger(text); v && *v >= INT32_MIN && *v <= INT32_MAX) {
        return fixedProperty(key, datapacket::Int, 4, std::uint64_t(*v));
    }
    return stringProperty(key, ansiBytes(text, mode));
}

// A field together with the name by which rows refer to it. PacketReader::finish() moves `field`
// into the packet; `attribute` serves the reading of rows.
struct Column
{
    Field field;
    QString attribute; // its name in a ROW
};

// Attributes with a meaning of their own fill the field, the rest become its properties. The type
// is settled after the loop, because the size of a string depends on the field's width and XML
// attributes may come in any order.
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
        } else if (name == QLatin1String("hidden")) {
            // Any value but "true", in whatever letter case, leaves the bit unset, as it does for
            // the three flags below.
            c.field.attrs |= yes ? 0x01 : 0;
        } else if (name == QLatin1String("readonly")) {
            c.field.attrs |= yes ? 0x02 : 0;
        } else if (name == QLatin1String("required")) {
            c.field.attrs |= yes ? 0x04 : 0;
        } else if (name == QLatin1String("linkfield")) {
            c.field.attrs |= yes ? 0x08 : 0;
        } else {
            c.field.properties.push_back(propertyOf(name, value, mode, false));
        }
    }
    if (c.attribute.isEmpty()) {
        fail(QStringLiteral("у поля нет имени (attrname)"));
    }
    // `attrname` may be a name altered to fit XML. Writer adds `fieldname` when the two differ, so
    // where it is present it is the real name.
    const QString shown = fieldName.isEmpty() ? c.attribute : fieldName;
    c.field.name = ansiBytes(shown, mode);
    // The limit counts encoded bytes, not characters, so it is tested after the conversion.
    if (c.field.name.size() > 0xFF) {
        fail(QStringLiteral("имя поля «%1» длиннее 255 байт").arg(shown));
    }
    const std::string t = utf8(type);
    for (const TypeName &fixed : FixedTypes) {
        if (t == fixed.name) {
            c.field.type = std::uint16_t(fixed.code);
            c.field.size = fixed.size;
            return c;
        }
    }
    // A negative width() counts as 0, which gives the smaller size below.
    const int width = std::max(c.field.width(), 0);
    if (t == "string") {
        c.field.type = datapacket::ZString | VaryingFlag;
        // For a varying type `size` is not the length of a value, and addRow() does not compare
        // the two. A string of width 253 gets 1 and one of 254 gets 2; for "string.uni" the border
        // lies between 252 and 253.
        c.field.size = width <= 253 ? 1 : 2;
    } else if (t == "string.uni") {
        c.field.type = datapacket::Unicode | VaryingFlag;
        c.field.size = width <= 252 ? 1 : 2;
    } else if (t == "bin.hex") {
        c.field.type = datapacket::Bytes | VaryingFlag;
        c.field.size = 4;
    } else if (t.empty()) {
        fail(QStringLiteral("у поля «%1» не указан тип (fieldtype)").arg(shown));
    } else {
        fail(QStringLiteral("поле «%1»: тип «%2» не поддерживается").arg(shown, type));
    }
    return c;
}

// A date, time or time stamp of a ROW as stored; nothing when the text is no such value.
std::optional<std::string> temporalBytes(int code, QStringView text)
{
    switch (code) {
    case datapacket::Date: {
        const auto day = parseDate(text);
        if (!day) {
            return std::nullopt;
        }
        std::string out;
        appendLe(out, std::uint64_t(*day), 4);
        return out;
    }
    case datapacket::Time: {
        const auto ms = parseTime(text);
        if (!ms) {
            return std::nullopt;
        }
        std::string out;
        appendLe(out, std::uint64_t(*ms), 4);
        return out;
    }
    case datapacket::TimeStamp: {
        const auto dt = parseDateTime(text);
        if (!dt) {
            return std::nullopt;
        }
        // One number holds date and time, in milliseconds from day 0: one second past midnight of
        // day 2 is 2 * 86400000 + 1000 = 172801000. temporalText() splits it again.
        return doubleBytes(double(dt->first * DayMs + dt->second));
    }
    case SqlTimeStamp: {
        const auto dt = parseDateTime(text);
        if (!dt) {
            return std::nullopt;
        }
        const datapacket::CivilDate date = datapacket::civilDate(dt->first);
        const qint64 ms = dt->second;
        std::string out;
        // Six 2-byte parts from the year to the second, then four bytes of milliseconds, 16 in
        // all. temporalText() reads them at the offsets 0, 2, 4, 6, 8, 10 and 12, so both places
        // must change together.
        appendLe(out, std::uint64_t(date.year), 2);
        appendLe(out, std::uint64_t(date.month), 2);
        appendLe(out, std::uint64_t(date.day), 2);
        appendLe(out, std::uint64_t(ms / 3600000), 2);
        appendLe(out, std::uint64_t(ms / 60000 % 60), 2);
        appendLe(out, std::uint64_t(ms / 1000 % 60), 2);
        appendLe(out, std::uint64_t(ms % 1000), 4);
        return out;
    }
    default:
        return std::nullopt;
    }
}

// One value of a ROW as the bytes a binary packet holds.
std::string valueBytes(const Field &f, QStringView text, Mode mode)
{
    // Ends in fail(), which throws, so the code after a call of bad() runs just for a good value
    // and may use it unchecked. The quoted text is cut to 40 characters, as a BLOB's value could
    // be very long.
    const auto bad = [&]() {
        fail(QStringLiteral("поле «%1»: значение «%2» не подходит к типу поля")
                 .arg(QString::fromLatin1(f.name.data(), qsizetype(f.name.size())),
                      text.left(40).toString()));
    };
    switch (f.code()) {
    case datapacket::Int:
    case datapacket::UInt: {
        bool ok = false;
        qint64 v = 0;
        // The largest unsigned 8-byte values do not fit a signed number, so they are parsed as
        // unsigned and carried in `v` by their bits: 18446744073709551615 travels as -1.
        if (f.code() == datapacket::UInt && f.size == 8) {
            v = qint64(text.trimmed().toULongLong(&ok));
        } else {
            v = text.trimmed().toLongLong(&ok);
        }
        if (!ok) {
            bad();
        }
        return datapacket::integerBytes(f, v);
    }
    case datapacket::Bool: {
        std::string out;
        // Unlike numbers, the text is not trimmed, and an empty attribute is an error, not FALSE.
        if (text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 || text == u"1") {
            appendLe(out, 1, f.size);
        } else if (text.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0 || text == u"0") {
            appendLe(out, 0, f.size);
        } else {
            bad();
        }
        return out;
    }
    case datapacket::Float: {
        bool ok = false;
        const double v = text.trimmed().toDouble(&ok);
        if (!ok) {
            bad();
        }
        return doubleBytes(v);
    }
    case datapacket::Date:
    case datapacket::Time:
    case datapacket::TimeStamp:
    case SqlTimeStamp: {
        std::optional<std::string> bytes = temporalBytes(f.code(), text);
        if (!bytes) {
            bad();
        }
        return std::move(*bytes);
    }
    case datapacket::ZString:
        return ansiBytes(text, mode);
    case datapacket::Unicode:
        return utf16Bytes(text, mode);
    case datapacket::Bytes: {
        // The subtype decides what the attribute holds: a memo's text stands there as text, other
        // BLOBs as Base64, although the type is named "bin.hex".
        const std::string subtype = f.subtype();
        if (isTextBlob(subtype)) {
            return ansiBytes(text, mode);
        }
        if (isWideBlob(subtype)) {
            return utf16Bytes(text, mode);
        }
        // With this option a wrong character makes the decoding fail; by default it would be
        // skipped and leave a shorter BLOB. A character outside Latin-1 becomes '?' in toLatin1(),
        // which is no Base64 either and so fails as well.
        const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            bad();
        }
        return (*decoded).toStdString();
    }
    default:
        bad();
    }
    return {};
}

// Where the encoding is declared, or a mark gives it, the parser decodes; otherwise the bytes
// are the writer's ANSI text.
Mode modeOf(std::string_view bytes)
{
    // The marks are tested before the prolog, since UTF-16 text does not contain "<?xml" as five
    // neighbouring bytes.
    if (bytes.size() >= 2
        && ((bytes[0] == '\xFF' && bytes[1] == '\xFE')
            || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
        return Mode::Unicode;
    }
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        return Mode::Unicode;
    }
    if (bytes.substr(0, 5) == "<?xml") {
        // The search ends at the "?>", so the word "encoding" in some value further on does not
        // change the mode. When "?>" is absent, find() gives npos and all the bytes are searched.
        const std::string_view prolog = bytes.substr(0, bytes.find("?>"));
        if (prolog.find("encoding") != std::string_view::npos) {
            return Mode::Unicode;
        }
    }
    return Mode::RawBytes;
}

QString where(const QXmlStreamReader &xml)
{
    return QStringLiteral(" (строка %1, позиция %2)").arg(xml.lineNumber()).arg(xml.columnNumber());
}

constexpr int MaxDepth = 32;
constexpr int MaxAttributes = 4096;
// Together with the next constant this bounds the cells row() will create: a file of 1000 bytes
// may have 2 * 1000 + 65536 = 67536 of them.
constexpr std::size_t CellsPerByte = 2;
constexpr std::size_t SmallTableCells = 1 << 16;

// Holds an offset, not a view, because the storage string still grows while rows are read and may
// move its characters. A cell that no attribute fills stays Null.
struct PendingCell
{
    CellState state = CellState::Null;
    std::size_t offset = 0;
    std::size_t length = 0;
};

} // namespace

// A plain scan that runs before the parser, so deep nesting, huge attribute lists and entity
// declarations are refused before QXmlStreamReader sees them. An empty result means the limits are
// kept; it says nothing about well-formed XML, which the parser still has to judge.
QString exceedsLimits(std::string_view bytes, const Limits &limits)
{
    // UTF-16 scanned as UTF-8, so every '<' is a byte of its own.
    std::string converted;
    if (bytes.size() >= 2
        && ((bytes[0] == '\xFF' && bytes[1] == '\xFE')
            || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
        const bool little = bytes[0] == '\xFF';
        // The units are put together from single bytes, so neither the machine's byte order nor
        // alignment matters. An odd last byte is dropped.
        QString text(qsizetype((bytes.size() - 2) / 2), Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const auto lo = std::uint8_t(bytes[std::size_t(2 + 2 * i + (little ? 0 : 1))]);
            const auto hi = std::uint8_t(bytes[std::size_t(2 + 2 * i + (little ? 1 : 0))]);
            text[i] = QChar(char16_t(lo | (hi << 8)));
        }
        converted = text.toStdString();
        // From here on `bytes` points into `converted`, which is why that string is declared
        // outside this block.
        bytes = converted;
    }
    const auto starts = [&](std::size_t at, std::string_view what) {
        return bytes.substr(at, what.size()) == what;
    };
    // Gives the position behind `end`, or the end of the input when it does not occur; the next
    // find() then ends the loop.
    const auto skipPast = [&](std::size_t from, std::string_view end) {
        const std::size_t found = bytes.find(end, from);
        return found == std::string_view::npos ? bytes.size() : found + end.size();
    };
    int depth = 0;
    std::size_t i = 0;
    while ((i = bytes.find('<', i)) != std::string_view::npos) {
        // The longer openings are tested first: a comment and a CDATA section also begin with
        // "<!", and taken for declarations their contents would be scanned as tags.
        if (starts(i, "<!--")) {
            i = skipPast(i + 4, "-->");
        } else if (starts(i, "<![CDATA[")) {
            i = skipPast(i + 9, "]]>");
        } else if (starts(i, "<?")) {
            i = skipPast(i + 2, "?>");
        } else if (starts(i, "<!ENTITY")) {
            return QStringLiteral("файл объявляет сущности (<!ENTITY>), такой XML не читается");
        } else if (starts(i, "<!")) {
            i += 2; // a DOCTYPE and the declarations inside it, each looked at in turn
        } else if (starts(i, "</")) {
            --depth;
            i = skipPast(i + 2, ">");
        } else {
            int attributes = 0;
            char quote = 0;
            std::size_t j = i + 1;
            for (; j < bytes.size(); ++j) {
                const char c = bytes[j];
                // Quoted values are passed over whole, since they may hold '>' or '='. A tag with
                // a="x>y" and b="1=1" counts two attributes and does not end inside the first.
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
            // The order of the tests matters: ++depth runs just for a tag that was completed and
            // does not close itself. A FIELD ending in "/>" leaves the depth as it was, and a
            // depth equal to the limit still passes.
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
    case QXmlStreamReader::CustomError:
        // A custom error carries a text of its own; for the other kinds the parser's message is
        // replaced by one from here.
        what = xml.errorString();
        break;
    default:
        what = QStringLiteral("нарушены правила записи XML");
        break;
    }
    return what + where(xml);
}

// A UTF-16 mark is enough by itself, with no look at what follows. Otherwise the first byte that
// is not blank, after a UTF-8 mark if there is one, must be '<'; empty or blank input is not XML.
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
    // XML passes on its opening alone, with the rest left to read(); other input has to satisfy
    // checkSignature().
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
        : m_mode(modeOf(bytes))
        , m_doc(doc)
        , m_size(bytes.size())
    {
        if (m_mode == Mode::RawBytes) {
            // Each byte becomes the character of the same number, so that ansiBytes() can return
            // it unchanged. Given the bytes themselves, the parser would assume UTF-8 for want of
            // a declaration and spoil ANSI text.
            m_text = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
            m_xml.addData(m_text);
        } else {
            m_xml.addData(QByteArray(bytes.data(), qsizetype(bytes.size())));
        }
        m_doc.xml = true;
        // Held by pointer so that the cells' views survive a move of the document: the string
        // object stays where it is, and with it even a short text kept inside it.
        m_doc.storage = std::make_unique<std::string>();
    }

    void readElements();
    void finish();

private:
    // Where the reader stands. startElement() moves inwards, endElement() back out: the end of
    // METADATA or ROWDATA returns to Packet, and Done stops the loop in readElements().
    enum class Part { Start, Packet, Metadata, Fields, Field, Rows, Done };

    void endElement(QStringView name);
    void startElement(QStringView name, const QXmlStreamAttributes &attributes);
    void field(const QXmlStreamAttributes &attributes);
    void row(const QXmlStreamAttributes &attributes);
    std::vector<std::pair<std::size_t, std::size_t>> visibleRows() const;

    Mode m_mode;
    Document &m_doc;
    std::size_t m_size;
    QXmlStreamReader m_xml;
    QString m_text; // the reader keeps a pointer to its input
    std::vector<Column> m_columns;
    // From an attribute's name in a ROW to the index of its column in `m_columns`.
    QHash<QString, int> m_byAttribute;
    // Row after row without gaps, so field c of row r is at r * m_columns.size() + c. This holds
    // because the columns are fixed before the first row: ROWDATA needs them to be there, and a
    // second FIELDS is refused.
    std::vector<PendingCell> m_pending;
    // One entry per ROW read, hidden ones included, so its size is also the number of stored rows.
    std::vector<std::uint8_t> m_status;
    Part m_part = Part::Start;
};

void PacketReader::readElements()
{
    // The loop ends with the packet, so whatever follows its end tag is not parsed and cannot
    // cause an error.
    while (m_part != Part::Done && !m_xml.atEnd()) {
        const QXmlStreamReader::TokenType token = m_xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            endElement(m_xml.name());
        } else if (token == QXmlStreamReader::StartElement) {
            startElement(m_xml.name(), m_xml.attributes());
        }
    }
    // Asked first, because a broken file can also leave the packet unstarted or without fields,
    // and the XML error with its position tells more.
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

// Elements that startElement() skips lose their end tag there too, so the ends that arrive here
// belong to parts that were entered. A FIELD's end leads back to Fields, where the next one is
// expected.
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
            // Values are converted by their column's type as they are read, so rows cannot be
            // taken in before the fields are known.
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
                    propertyOf(a.name().toString(), a.value(), m_mode, true));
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
    // Cases that entered a part have returned by now. The rest is passed over together with its
    // contents and end tag: unknown elements, and also ROW and PARAMS, whose attributes have been
    // used above.
    m_xml.skipCurrentElement();
}

void PacketReader::field(const QXmlStreamAttributes &attributes)
{
    // columnOf() does not know where in the file it is, so its error is caught here and thrown
    // again with the position added.
    try {
        m_columns.push_back(columnOf(attributes, m_mode));
    } catch (const FormatError &e) {
        fail(QString::fromStdString(e.what()) + where(m_xml));
    }
    // Tested before the insert, which would replace the first column's index and send its values
    // to the second.
    if (m_byAttribute.contains(m_columns.back().attribute)) {
        fail(QStringLiteral("поле «%1» описано дважды").arg(m_columns.back().attribute)
             + where(m_xml));
    }
    // The packet's header counts columns in 16 bits, and finish() casts to that width.
    if (m_columns.size() > 0xFFFF) {
        fail(QStringLiteral("слишком много полей"));
    }
    m_byAttribute.insert(m_columns.back().attribute, int(m_columns.size() - 1));
    // Staying inside the FIELD lets startElement() see a nested FIELDS and refuse the composite
    // column, where skipping the element would lose it silently.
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
    // The new cells start out as Null, so fields the row does not mention need nothing more.
    m_pending.resize(first + m_columns.size());
    std::uint8_t rowStatus = 0;
    for (const QXmlStreamAttribute &a : attributes) {
        const QStringView attribute = a.name();
        // Columns are looked up first: a table with a column whose attribute is RowState gets the
        // value there, and the row's state stays 0.
        const auto found = m_byAttribute.constFind(attribute.toString());
        if (found == m_byAttribute.cend()) {
            if (attribute == u"RowState") {
                const auto v = parseInteger(a.value());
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
            value = valueBytes(c.field, a.value(), m_mode);
        } catch (const FormatError &e) {
            fail(QString::fromStdString(e.what()) + where(m_xml));
        }
        PendingCell &cell = m_pending[first + std::size_t(*found)];
        cell.state = CellState::Value;
        // Taken before the append, so it marks where this value begins. An attribute with empty
        // text still makes a Value, of length 0, unlike one that is absent.
        cell.offset = store.size();
        cell.length = value.size();
        store += value;
    }
    m_status.push_back(rowStatus);
}

// The visible versions as (place, stored row), each at the place of its record's first version
// (as in a binary packet with a change log).
std::vector<std::pair<std::size_t, std::size_t>> PacketReader::visibleRows() const
{
    const std::size_t stored = m_status.size();
    // Indexed from 0 but holding row numbers from 1, so that 0 can mean no earlier version.
    std::vector<std::uint32_t> previous(stored, 0);
    bool logged = false;
    for (const Property &p : m_doc.packet.properties) {
        if (p.name != "CHANGE_LOG") {
            continue;
        }
        if (p.value.size() < 4) {
            continue;
        }
        // Never past the entries the property holds, whatever its count says.
        const std::size_t count = std::min(std::size_t(
                                               readLe(std::string_view(p.value).substr(0, 4))),
                                           (p.value.size() - 4) / 4);
        // An entry is three numbers: a row, the version before it, and flags. The bound leaves out
        // an incomplete entry at the end: with a count of 7 the entries at 0 and 3 are read and
        // the seventh number is not.
        for (std::size_t e = 0; e + 2 < count; e += 3) {
            const auto at = [&](std::size_t i) {
                return std::size_t(readLe(std::string_view(p.value).substr(4 + 4 * i, 4)));
            };
            const std::size_t rec = at(e);
            const std::size_t prev = at(e + 1);
            // Both numbers must lie in 1 to `stored` before they are used as row numbers, and a
            // row that names itself as its predecessor would be a loop.
            if ((at(e + 2) & LogModify) && rec >= 1 && rec <= stored && prev >= 1 && prev <= stored
                && prev != rec) {
                previous[rec - 1] = std::uint32_t(prev);
                logged = true;
            }
        }
    }
    const std::vector<std::uint32_t> first = logged ? datapacket::firstVersions(previous)
                                                    : std::vector<std::uint32_t>();
    std::vector<std::pair<std::size_t, std::size_t>> visible;
    for (std::size_t r = 0; r < stored; ++r) {
        if (m_status[r] & HiddenStatus) {
            continue;
        }
        // Say row 1 is hidden and the log links row 3 to it. Row 3 then takes place 0 and row 2
        // keeps place 1, so the table shows row 3 before row 2. Without a log each row's place is
        // its own index.
        visible.emplace_back(logged ? std::size_t(first[r] - 1) : r, r);
    }
    // Stable, so visible rows that share a place keep their stored order.
    std::stable_sort(visible.begin(), visible.end(), [](const auto &a, const auto &b) {
        return a.first < b.first;
    });
    return visible;
}

// The fields and header from what was read, then the cells of the visible rows.
void PacketReader::finish()
{
    Packet &packet = m_doc.packet;
    bool raised = false;
    for (Column &c : m_columns) {
        // One field with a code above datapacket::Bytes is enough for major version 2. The code is
        // read before the next line moves the field away, after which `m_columns` is spent and
        // finish() must not run again.
        raised = raised || c.field.code() > datapacket::Bytes;
        packet.fields.push_back(std::move(c.field));
    }
    packet.header.major = raised ? 2 : 1;
    packet.header.columns = std::uint16_t(packet.fields.size());
    // Counts the rows as stored, so with hidden versions it exceeds the rows placed in `cells`.
    packet.header.rows = std::uint32_t(std::min<std::size_t>(m_status.size(), UINT32_MAX));

    const std::vector<std::pair<std::size_t, std::size_t>> visible = visibleRows();
    // The views are made now that the last value is appended; an earlier one could point to
    // characters that have since moved.
    const std::string_view store = *m_doc.storage;
    const std::size_t width = packet.fields.size();
    packet.cells.reserve(visible.size() * width);
    for (const auto &[place, r] : visible) {
        for (std::size_t c = 0; c < width; ++c) {
            // Uses the stored row's number, not the place, which has done its work in the sorting.
            // A Null cell has offset and length 0, a valid empty view even when the storage is
            // empty.
            const PendingCell &p = m_pending[r * width + c];
            packet.cells.push_back(Cell{p.state, store.substr(p.offset, p.length)});
        }
    }
}

} // namespace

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
    // A binary packet needs no decoded copy of its values made here, so `storage` and `xml` are
    // left at their defaults.
    Document doc;
    doc.packet = datapacket::read(bytes);
    return doc;
}

namespace {

void appendEscaped(std::string &out, std::string_view bytes)
{
    for (const char ch : bytes) {
        switch (ch) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            // The cast keeps bytes from 0x80 up, negative where char is signed, from counting as
            // control characters; they are copied as they are, which preserves ANSI text. Control
            // characters become references, a tab the one numbered 009, because a parser turns a
            // bare tab or line break in an attribute into a space.
            if (std::uint8_t(ch) < 0x20) {
                if (ch == '\0') {
                    // XML cannot express this character even as a reference.
                    fail(QStringLiteral("символ с кодом 0 нельзя записать в XML"));
                }
                char ref[8];
                std::snprintf(ref, sizeof ref, "&#%03d;", int(ch));
                out += ref;
            } else {
                out.push_back(ch);
            }
        }
    }
}

// UTF-16LE text as ANSI bytes where the code page has the character, else a reference.
void appendUtf16(std::string &out, std::string_view bytes)
{
    // ASCII goes through appendEscaped(), and a unit from 0x80 up becomes a decimal reference,
    // U+0416 the one numbered 1046, so the output does not depend on a code page. The result must
    // not be escaped a second time.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t ch = char16_t(readLe(bytes.substr(i, 2)));
        if (ch < 0x80) {
            appendEscaped(out, std::string(1, char(ch)));
        } else {
            out += "&#" + std::to_string(int(ch)) + ";";
        }
    }
}

// The value is escaped here but the name is not, so it must already be one that XML allows, such
// as attributeName() returns.
void attribute(std::string &out, std::string_view name, std::string_view value)
{
    out.push_back(' ');
    out += name;
    out += "=\"";
    appendEscaped(out, value);
    out.push_back('"');
}

// A name usable as an XML attribute, as the engine makes one: other characters become '_'.
std::string attributeName(const std::string &name)
{
    // Digits, '.' and '-' may stand in a name but not begin it: "1st" becomes "_st" and "Unit
    // price" becomes "Unit_price". Bytes outside ASCII are replaced one by one, so different names
    // can end up equal; Writer's constructor sorts that out.
    std::string out = name;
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

// Varying types are told apart by code alone, fixed ones by code and size together. What matches
// neither way, such as a 4-byte float or a string of fixed size, reaches the fail() at the end.
std::string typeNameOf(const Field &f)
{
    if (f.pseudo()) {
        fail(QStringLiteral("поле «%1»: составные поля не поддерживаются в XML")
                 .arg(QString::fromLatin1(f.name.data(), qsizetype(f.name.size()))));
    }
    if (f.varying()) {
        switch (f.code()) {
        case datapacket::ZString:
            return "string";
        case datapacket::Unicode:
            return "string.uni";
        case datapacket::Bytes:
            return "bin.hex";
        default:
            break;
        }
    } else {
        if (f.code() == datapacket::Float && f.size == 8) {
            return "r8";
        }
        for (const TypeName &fixed : FixedTypes) {
            if (fixed.code == f.code() && fixed.size == f.size && fixed.code != datapacket::Float) {
                return fixed.name;
            }
        }
    }
    fail(QStringLiteral("поле «%1»: тип %2 не записывается в XML")
             .arg(QString::fromLatin1(f.name.data(), qsizetype(f.name.size())))
             .arg(f.type));
}

// A property's value as attribute text: numbers, lists of numbers, or a string.
std::optional<std::string> propertyText(const Property &p)
{
    const int code = p.type & datapacket::CodeMask;
    const bool integer = code == datapacket::Int || code == datapacket::UInt;
    const std::string_view v = p.value;
    const auto number = [&](std::string_view b) {
        std::uint64_t u = readLe(b);
        // Extends the sign: the two bytes FE FF read as 0xFFFE, bit 15 is set, and filling the
        // bits from 16 up gives -2. Eight bytes are left out, as they need no extension and the
        // shift by 64 would be undefined.
        if (code == datapacket::Int && b.size() < 8 && (u >> (8 * b.size() - 1)) & 1) {
            u |= ~0ull << (8 * b.size());
        }
        return code == datapacket::Int ? std::to_string(std::int64_t(u)) : std::to_string(u);
    };
    if ((p.type & ArrayFlag) && integer && p.size >= 1 && p.size <= 8 && v.size() >= 4) {
        const std::size_t count = std::size_t(readLe(v.substr(0, 4)));
        std::string out;
        // Ends at the stored count or at the last element the value holds in full, whichever comes
        // first.
        for (std::size_t i = 0; i < count && 4 + (i + 1) * p.size <= v.size(); ++i) {
            out += (i ? " " : "") + number(v.substr(4 + i * p.size, p.size));
        }
        return out;
    }
    if (!(p.type & (ArrayFlag | VaryingFlag)) && integer && v.size() == p.size && p.size >= 1
        && p.size <= 8) {
        return number(v);
    }
    if ((p.type & VaryingFlag) && code == datapacket::ZString && v.size() >= p.size) {
        // The reverse of stringProperty(): the length in front is passed over, not used, and one
        // closing NUL is removed. The text is whatever lies between.
        std::string_view text = v.substr(p.size);
        if (!text.empty() && text.back() == '\0') {
            text.remove_suffix(1);
        }
        return std::string(text);
    }
    return std::nullopt; // a kind the XML form has no text for
}

} // namespace

Writer::Writer(const std::vector<Field> &fields, const std::vector<Property> &properties)
    : m_fields(fields)
{
    if (fields.empty()) {
        fail(QStringLiteral("у таблицы нет ни одного поля"));
    }
    // The prolog names no encoding, because the strings that follow are ANSI bytes as stored.
    // modeOf() answers RawBytes for such a file, and so they come back unchanged.
    m_out = "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\">"
            "<METADATA><FIELDS>";
    for (const Field &f : fields) {
        std::string name = attributeName(f.name);
        // Fields named "a b" and "a_b" would both be "a_b"; the second becomes "a_b_" and gets a
        // `fieldname`. `m_names` stays parallel to the fields, which addRow() relies on.
        while (std::find(m_names.begin(), m_names.end(), name) != m_names.end()) {
            name += "_";
        }
        m_names.push_back(name);
        m_out += "<FIELD";
        if (name != f.name) {
            attribute(m_out, "fieldname", f.name);
        }
        attribute(m_out, "attrname", name);
        attribute(m_out, "fieldtype", typeNameOf(f));
        if (f.attrs & 0x01) {
            attribute(m_out, "hidden", "true");
        }
        if (f.attrs & 0x02) {
            attribute(m_out, "readonly", "true");
        }
        if (f.attrs & 0x04) {
            attribute(m_out, "required", "true");
        }
        if (f.attrs & 0x08) {
            attribute(m_out, "linkfield", "true");
        }
        for (const Property &p : f.properties) {
            // A property that has no text form is left out; it does not stop the writing.
            if (const auto text = propertyText(p)) {
                attribute(m_out, attributeName(p.name), *text);
            }
        }
        m_out += "/>";
    }
    m_out += "</FIELDS><PARAMS";
    for (const Property &p : properties) {
        if (p.name == "CHANGE_LOG") {
            continue; // the rows are merged
        }
        if (const auto text = propertyText(p)) {
            attribute(m_out, attributeName(p.name), *text);
        }
    }
    m_out += "/></METADATA><ROWDATA>";
}

namespace {

[[noreturn]] void wrongSize(const Field &f, std::string_view b)
{
    fail(QStringLiteral("поле «%1»: значение занимает %2 байт")
             .arg(QString::fromLatin1(f.name.data(), qsizetype(f.name.size())))
             .arg(b.size()));
}

// A stored date, time or time stamp as the XML form writes it.
std::string temporalText(int code, std::string_view b)
{
    switch (code) {
    case datapacket::Date:
        // The cast restores the sign that readLe() drops: a day before day 0 stays a small
        // negative number instead of one above four thousand million.
        return dateText(qint64(std::int32_t(readLe(b))));
    case datapacket::Time:
        return timeText(qint64(std::int32_t(readLe(b))));
    case datapacket::TimeStamp: {
        const double v = bytesDouble(b);
        // Must precede llround(), whose result is unspecified for NaN, infinity and numbers too
        // large for 64 bits.
        if (!std::isfinite(v) || std::fabs(v) > 1e15) {
            fail(QStringLiteral("дата и время вне допустимого диапазона"));
        }
        const qint64 ms = std::llround(v);
        // Division rounds towards zero, so before day 0 the remainder is negative. For -1 ms it
        // gives day 0 and rest -1, which the correction turns into day -1 and 86399999 ms.
        qint64 day = ms / DayMs;
        qint64 rest = ms % DayMs;
        if (rest < 0) {
            rest += DayMs;
            --day;
        }
        return dateTimeText(day, rest);
    }
    case SqlTimeStamp: {
        const auto part = [&](std::size_t at, std::size_t n) {
            return qint64(readLe(b.substr(at, n)));
        };
        const datapacket::CivilDate date{std::int16_t(part(0, 2)), int(part(2, 2)), int(part(4, 2))};
        // A stored year 0 is no date.
        if (!datapacket::isValidDate(date) || date.year == 0) {
            fail(QStringLiteral("неверная дата в поле даты и времени"));
        }
        return dateTimeText(datapacket::dayNumber(date),
                            ((part(6, 2) * 60 + part(8, 2)) * 60 + part(10, 2)) * 1000
                                + part(12, 4));
    }
    default:
        return {};
    }
}

// A stored value as an attribute's text; `escaped` when it is XML-escaped already.
std::string attributeText(const Field &f, std::string_view b, bool &escaped)
{
    std::string text;
    switch (f.code()) {
    case datapacket::Int:
    case datapacket::UInt: {
        // Unsigned values are printed from the raw bits, since the upper half of the 8-byte range
        // would look negative as a signed number.
        const std::uint64_t u = readLe(b);
        text = f.code() == datapacket::UInt ? std::to_string(u)
                                            : std::to_string(datapacket::readInteger(f, b));
        break;
    }
    case datapacket::Bool:
        // One non-zero byte anywhere makes it true, so both 01 00 and FF FF are written as TRUE.
        text = b.find_first_not_of('\0') != std::string_view::npos ? "TRUE" : "FALSE";
        break;
    case datapacket::Float: {
        char buffer[40];
        // Gives the shortest text that reads back as the same double, with a point for the
        // decimals whatever the locale. The text has no closing NUL, so its end is taken from
        // `r.ptr`.
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, bytesDouble(b));
        text.assign(buffer, r.ptr);
        break;
    }
    case datapacket::Date:
    case datapacket::Time:
    case datapacket::TimeStamp:
    case SqlTimeStamp:
        text = temporalText(f.code(), b);
        break;
    case datapacket::ZString:
        text = b;
        break;
    case datapacket::Unicode:
        appendUtf16(text, b);
        // Tells addRow() to copy the text as it is; escaping it again would turn the '&' of each
        // reference into plain text.
        escaped = true;
        break;
    case datapacket::Bytes: {
        const std::string subtype = f.subtype();
        if (isTextBlob(subtype)) {
            text = b;
        } else if (isWideBlob(subtype)) {
            appendUtf16(text, b);
            escaped = true;
        } else {
            text = QByteArray(b.data(), qsizetype(b.size())).toBase64().toStdString();
        }
        break;
    }
    default:
        wrongSize(f, b);
    }
    return text;
}

} // namespace

// `bytes` comes on top of what is already written. A wrong estimate costs memory or time, not
// correctness.
void Writer::reserve(std::size_t bytes)
{
    m_out.reserve(m_out.size() + bytes);
}

// `cells` must point to one cell per field, in the order of the fields given to the constructor.
void Writer::addRow(const Cell *cells)
{
    // Remembered so that a value that cannot be written takes its whole row with it: the output is
    // cut back to here before the error goes on, and a caller that catches it may add further
    // rows.
    const std::size_t rowStart = m_out.size();
    m_out += "<ROW";
    try {
        for (std::size_t c = 0; c < m_fields.size(); ++c) {
            const Field &f = m_fields[c];
            const Cell &cell = cells[c];
            // A cell without a value gets no attribute, which PacketReader::row() reads back as
            // Null.
            if (cell.state != CellState::Value || f.pseudo()) {
                continue;
            }
            const std::string_view b = cell.bytes;
            // Checked before the conversion, because temporalText() takes its parts from fixed
            // offsets.
            if (!f.varying() && b.size() != f.size) {
                wrongSize(f, b);
            }
            bool escaped = false;
            const std::string text = attributeText(f, b, escaped);
            // This concerns BLOBs alone: an empty string is written as an empty attribute and is
            // read back as a value.
            if (f.code() == datapacket::Bytes && b.empty()) {
                continue; // an empty BLOB is NULL
            }
            m_out.push_back(' ');
            m_out += m_names[c];
            m_out += "=\"";
            if (escaped) {
                m_out += text;
            } else {
                appendEscaped(m_out, text);
            }
            m_out.push_back('"');
        }
    } catch (...) {
        m_out.resize(rowStart);
        throw;
    }
    m_out += "/>";
}

// Moves the text out, so the Writer cannot be used for more rows afterwards.
std::string Writer::finish()
{
    m_out += "</ROWDATA></DATAPACKET>";
    return std::move(m_out);
}

// Writes the packet's cells as they stand, with no row states. For a packet that read() produced
// these are the visible rows, so the result is the merged table without its history.
std::string write(const Packet &packet)
{
    Writer writer(packet.fields, packet.properties);
    for (std::size_t r = 0; r < packet.rowCount(); ++r) {
        writer.addRow(packet.row(r));
    }
    return writer.finish();
}

} // namespace xmlpacket
