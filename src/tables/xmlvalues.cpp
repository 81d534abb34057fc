/*
 * Converts field types, properties and values between their XML text and the bytes stored in a
 * packet. On the way in, modeOf settles how characters are to be taken and that Mode goes along to
 * propertyOf and valueBytes, while setFieldType gives a field the code and size by which
 * valueBytes picks its parser. On the way out, fieldTypeName, propertyText and attributeText do
 * the reverse. Both ways use one table of fixed types, and the layouts written by one side are
 * those read by the other. The inner parsers return nullopt on bad text, and the outer functions
 * turn that into a FormatError naming the field or property.
 */
#include "xmlvalues.h"

#include "ansitext.h"
#include "packet/changelog.h"
#include "packet/datetime.h"
#include "packet/littleendian.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

using datapacket::Field;
using datapacket::FormatError;
using datapacket::Property;

namespace xmlvalues {

// Does not return: fieldTypeName ends with this call where a return value would stand.
void fail(const QString &message)
{
    throw FormatError(message.toStdString());
}

// Looks only at the start of the input. A UTF-16 or UTF-8 byte order mark, or a declaration naming
// an encoding, gives Unicode. Anything else gives RawBytes, in which a character up to 0xFF stands
// for one byte. The prolog of xmlpacket::Writer has a version but no encoding, so it gives
// RawBytes.
Mode modeOf(std::string_view bytes)
{
    if (bytes.size() >= 2
        && ((bytes[0] == '\xFF' && bytes[1] == '\xFE')
            || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
        return Mode::Unicode;
    }
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        return Mode::Unicode;
    }
    if (bytes.substr(0, 5) == "<?xml") {
        // Only the declaration is searched, so the word "encoding" in a later value changes
        // nothing.
        const std::string_view prolog = bytes.substr(0, bytes.find("?>"));
        if (prolog.find("encoding") != std::string_view::npos) {
            return Mode::Unicode;
        }
    }
    return Mode::RawBytes;
}

// Blanks around the number and a sign are accepted; empty text, other characters and values beyond
// 64 bits give nullopt.
std::optional<qint64> parseInteger(QStringView text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

namespace {

// True for the characters markHighReferences puts in place of references to 0x80 to 0xFF, which
// keeps them apart from raw bytes of the same value.
bool isReference(QChar ch)
{
    return ch.unicode() >= ReferenceBase + 0x80 && ch.unicode() <= ReferenceBase + 0xFF;
}

QChar referenced(QChar ch)
{
    return QChar(char16_t(ch.unicode() - ReferenceBase));
}

} // namespace

// Needs the text with its references still spelled out, since once resolved, "&#233;" and a raw
// byte 0xE9 would be the same character. In "&#233;" the semicolon is at 5, the digits are "233",
// and the six characters become the single one at ReferenceBase + 0xE9. References outside 0x80 to
// 0xFF stay as they are.
QString markHighReferences(const QString &raw)
{
    if (!raw.contains(QLatin1String("&#"))) {
        return raw;
    }
    QString out;
    out.reserve(raw.size());
    qsizetype i = 0;
    while (i < raw.size()) {
        const qsizetype at = raw.indexOf(QLatin1String("&#"), i);
        if (at < 0) {
            break;
        }
        out += QStringView(raw).mid(i, at - i);
        const qsizetype end = raw.indexOf(u';', at);
        bool ok = false;
        uint code = 0;
        // One to nine characters may stand between "&#" and the semicolon; a missing semicolon
        // gives -1 and fails the first test.
        if (end > at + 2 && end - at < 12) {
            const QStringView digits = QStringView(raw).mid(at + 2, end - at - 2);
            code = digits.startsWith(u'x') || digits.startsWith(u'X')
                       ? digits.mid(1).toUInt(&ok, 16)
                       : digits.toUInt(&ok, 10);
        }
        if (ok && code >= 0x80 && code <= 0xFF) {
            out += QChar(char16_t(ReferenceBase + code));
            i = end + 1;
        } else {
            // Only "&#" is copied and the search goes on right behind it, so in "&#12&#233;" the
            // second reference is still found.
            out += QStringView(raw).mid(at, 2);
            i = at + 2;
        }
    }
    out += QStringView(raw).mid(i);
    return out;
}

// In RawBytes mode characters up to 0xFF already are code page bytes and pass unchanged. A marked
// reference is a Unicode character instead: the one for 233 goes back to U+00E9 and is then
// encoded, which may give a different byte.
std::string ansiBytes(QStringView text, Mode mode)
{
    if (mode == Mode::Unicode) {
        return AnsiText::encode(text.toString());
    }
    std::string out;
    out.reserve(std::size_t(text.size()));
    for (const QChar ch : text) {
        if (ch.unicode() <= 0xFF) {
            out.push_back(char(ch.unicode()));
        } else {
            // a character reference
            out += AnsiText::encode(QString(isReference(ch) ? referenced(ch) : ch));
        }
    }
    return out;
}

namespace {

constexpr std::uint16_t ArrayFlag = datapacket::ArrayFlag;
constexpr std::uint16_t VaryingFlag = datapacket::VaryingFlag;

std::string utf8(const QString &s)
{
    return s.toStdString();
}

QString nameOf(const Field &f)
{
    return QString::fromLatin1(f.name.data(), qsizetype(f.name.size()));
}

// This test and isWideBlob pick the form of a BLOB in both valueBytes and attributeText; a BLOB
// that is neither travels as Base64.
bool isTextBlob(const std::string &subtype)
{
    return datapacket::memoText(subtype) == datapacket::MemoText::CodePage;
}

bool isWideBlob(const std::string &subtype)
{
    return datapacket::memoText(subtype) == datapacket::MemoText::Utf16;
}

// The text as UTF-16LE bytes: runs of raw bytes are ANSI text.
std::string utf16Bytes(QStringView text, Mode mode)
{
    QString decoded;
    if (mode == Mode::Unicode) {
        decoded = text.toString();
    } else {
        // Neighbouring bytes are collected and decoded together, because in a multi-byte code page
        // one character can take two bytes.
        std::string run;
        for (const QChar ch : text) {
            if (ch.unicode() <= 0xFF) {
                run.push_back(char(ch.unicode()));
                continue;
            }
            decoded += AnsiText::decode(run);
            run.clear();
            decoded += isReference(ch) ? referenced(ch) : ch;
        }
        // The last run has no character above 0xFF behind it to flush it.
        decoded += AnsiText::decode(run);
    }
    std::string out;
    out.reserve(std::size_t(decoded.size()) * 2);
    for (const QChar ch : std::as_const(decoded)) {
        datapacket::appendLe(out, ch.unicode(), 2);
    }
    return out;
}

// UTF-16LE text as ANSI bytes where the code page has the character, else a reference: one per
// character, a surrogate pair included, since XML has no reference to half of one.
void appendUtf16(std::string &out, std::string_view bytes)
{
    const std::size_t units = bytes.size() / 2;
    const auto unit = [&](std::size_t i) {
        return char16_t(datapacket::readLe(bytes.data() + 2 * i, 2));
    };
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t ch = unit(i);
        if (ch < 0x80) {
            // Goes through appendEscaped for the markup characters and to refuse control
            // characters.
            appendEscaped(out, std::string(1, char(ch)));
            continue;
        }
        // Everything from 0x80 up becomes a decimal reference, so the output is plain ASCII
        // whatever the code page: U+0416 gives "&#1046;".
        char32_t code = ch;
        // The units D83D DE00 give the one code 128512, and ++i steps over the second half. A half
        // without its partner is refused below, as are FFFE and FFFF, which XML does not allow.
        if (QChar::isHighSurrogate(ch) && i + 1 < units && QChar::isLowSurrogate(unit(i + 1))) {
            code = QChar::surrogateToUcs4(ch, unit(++i));
        } else if (QChar::isSurrogate(ch) || ch == 0xFFFE || ch == 0xFFFF) {
            fail(QStringLiteral("символ с кодом %1 нельзя записать в XML").arg(int(ch)));
        }
        out += "&#" + std::to_string(std::uint32_t(code)) + ";";
    }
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
    // The digit test lets "0000" through, so year 0 is refused here.
    if (!datapacket::isValidDate(date) || date.year == 0) {
        return std::nullopt;
    }
    return datapacket::dayNumber(date);
}

// "hh:mm:ssmmm" (milliseconds optional) to milliseconds since midnight.
std::optional<qint64> parseTime(QStringView text)
{
    // The length is checked before the colons are looked up by index. Milliseconds follow the
    // seconds without a separator: "12:34:56789" splits into 12, 34, 56 and 789.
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
    // parseInteger takes signs and "-1" fits into two characters, so the lower bounds are needed
    // too.
    if (!h || !m || !s || !ms || *h < 0 || *h > 23 || *m < 0 || *m > 59 || *s < 0 || *s > 59
        || *ms < 0) {
        return std::nullopt;
    }
    return datapacket::msOfDay({*h, *m, *s, *ms});
}

// "YYYYMMDD" or "YYYYMMDDThh:mm:ssmmm".
std::optional<datapacket::DayTime> parseDateTime(QStringView text)
{
    // A text shorter than eight characters fails here, so text[8] below exists once the length of
    // exactly eight has been dealt with.
    const auto day = parseDate(text.left(8));
    if (!day) {
        return std::nullopt;
    }
    if (text.size() == 8) {
        return datapacket::DayTime{*day, 0};
    }
    if (text[8] != u'T') {
        return std::nullopt;
    }
    const auto ms = parseTime(text.mid(9));
    if (!ms) {
        return std::nullopt;
    }
    return datapacket::DayTime{*day, *ms};
}

std::string dateText(qint64 day)
{
    const datapacket::CivilDate date = datapacket::civilDate(day);
    // Four digits hold no other year, and parseDate would not read one back.
    if (date.year < 1 || date.year > 9999) {
        fail(QStringLiteral("дата вне допустимого диапазона"));
    }
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", int(date.year), date.month, date.day);
    return buffer;
}

std::string timeText(qint64 ms)
{
    // The end of the day is excluded: midnight belongs to the next day as 0, and parseTime takes
    // no hour 24.
    if (ms < 0 || ms >= datapacket::MsPerDay) {
        fail(QStringLiteral("время вне суток"));
    }
    const datapacket::ClockTime time = datapacket::clockTime(ms);
    char buffer[24];
    std::snprintf(buffer,
                  sizeof buffer,
                  "%02d:%02d:%02d%03d",
                  int(time.hours),
                  int(time.minutes),
                  int(time.seconds),
                  int(time.milliseconds));
    return buffer;
}

std::string dateTimeText(const datapacket::DayTime &moment)
{
    // Midnight is written as the date alone, which parseDateTime reads back as 0 milliseconds.
    return moment.ms == 0 ? dateText(moment.day) : dateText(moment.day) + "T" + timeText(moment.ms);
}

// One row ties a fieldtype name to a type code and a byte size. setFieldType searches by name,
// fieldTypeName by code and size. "r8" and "r4" share both code and size, so a search by those
// could not tell them apart, and fieldTypeName settles Float before it gets to the table.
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
    {"SQLdateTime", datapacket::SqlTimeStamp, 16},
};

// v carries a negative number as its two's complement, of which the low bytes are stored: -1 in
// size 4 becomes FF FF FF FF.
Property fixedProperty(const std::string &name, int code, std::uint16_t size, std::uint64_t v)
{
    Property p;
    p.name = name;
    p.size = size;
    p.type = std::uint16_t(code);
    datapacket::appendLe(p.value, v, size);
    return p;
}

// size is the width of the length in front, not the length itself: "abc" is stored as 04 00, the
// three letters and 00. propertyText takes both ends off again.
Property stringProperty(const std::string &name, const std::string &text)
{
    Property p;
    p.name = name;
    p.size = 2;
    p.type = datapacket::ZString | VaryingFlag;
    datapacket::appendLe(p.value, text.size() + 1, 2); // the engine counts a trailing NUL
    p.value += text;
    p.value.push_back('\0');
    return p;
}

// size is that of one element, and a 4-byte count comes first: the values 1 and 2 in size 2 give
// 02 00 00 00 01 00 02 00.
Property arrayProperty(const std::string &name,
                       int code,
                       std::uint16_t size,
                       const std::vector<qint64> &values)
{
    Property p;
    p.name = name;
    p.size = size;
    p.type = std::uint16_t(code | ArrayFlag);
    datapacket::appendLe(p.value, values.size(), 4);
    for (const qint64 v : values) {
        datapacket::appendLe(p.value, std::uint64_t(v), size);
    }
    return p;
}

// Empty text gives an empty list, not nullopt; repeated blanks are skipped, and one bad part
// rejects the whole list.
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

// A date, time or time stamp of a ROW as stored; nothing when the text is no such value.
std::optional<std::string> temporalBytes(int code, QStringView text)
{
    switch (code) {
    case datapacket::Date: {
        const auto day = parseDate(text);
        if (!day) {
            return std::nullopt;
        }
        return datapacket::leBytes(std::uint64_t(*day), 4);
    }
    case datapacket::Time: {
        const auto ms = parseTime(text);
        if (!ms) {
            return std::nullopt;
        }
        return datapacket::leBytes(std::uint64_t(*ms), 4);
    }
    case datapacket::TimeStamp: {
        const auto moment = parseDateTime(text);
        if (!moment) {
            return std::nullopt;
        }
        // A time stamp is kept as a floating-point number, which temporalText rounds back to a
        // whole one before splitting it.
        return datapacket::doubleBytes(double(datapacket::joinTimeStamp(*moment)));
    }
    case datapacket::SqlTimeStamp: {
        const auto moment = parseDateTime(text);
        if (!moment) {
            return std::nullopt;
        }
        // Splitting the parsed day and time again means that only parts which passed parseDate and
        // parseTime are stored.
        const datapacket::CivilDate date = datapacket::civilDate(moment->day);
        const datapacket::ClockTime time = datapacket::clockTime(moment->ms);
        std::string out;
        // Six parts of 2 bytes and one of 4 make the 16 bytes listed in FixedTypes. temporalText
        // reads them back at offsets 0, 2, 4, 6, 8, 10 and 12, so both must change together.
        datapacket::appendLe(out, std::uint64_t(date.year), 2);
        datapacket::appendLe(out, std::uint64_t(date.month), 2);
        datapacket::appendLe(out, std::uint64_t(date.day), 2);
        datapacket::appendLe(out, std::uint64_t(time.hours), 2);
        datapacket::appendLe(out, std::uint64_t(time.minutes), 2);
        datapacket::appendLe(out, std::uint64_t(time.seconds), 2);
        datapacket::appendLe(out, std::uint64_t(time.milliseconds), 4);
        return out;
    }
    default:
        return std::nullopt;
    }
}

// A stored date, time or time stamp as the XML form writes it.
std::string temporalText(int code, std::string_view b)
{
    switch (code) {
    case datapacket::Date:
        // The cast to 32 bits restores the sign: FF FF FF FF is day -1, not 4294967295.
        return dateText(qint64(std::int32_t(datapacket::readLe(b))));
    case datapacket::Time:
        return timeText(qint64(std::int32_t(datapacket::readLe(b))));
    case datapacket::TimeStamp: {
        const double v = datapacket::readDouble(b);
        // Tested before rounding, because llround has no defined result for NaN, infinity or a
        // number that does not fit. The year is checked later, in dateText.
        if (!std::isfinite(v) || std::fabs(v) > 1e15) {
            fail(QStringLiteral("дата и время вне допустимого диапазона"));
        }
        return dateTimeText(datapacket::splitTimeStamp(std::llround(v)));
    }
    case datapacket::SqlTimeStamp: {
        // Relies on 16 bytes being there: fieldTypeName accepts this type in no other size, and
        // Writer::addRow refuses a value of another length.
        const auto part = [&](std::size_t at, std::size_t n) {
            return qint64(datapacket::readLe(b.substr(at, n)));
        };
        const datapacket::CivilDate date{std::int16_t(part(0, 2)), int(part(2, 2)), int(part(4, 2))};
        // A stored year 0 is no date.
        if (!datapacket::isValidDate(date) || date.year == 0) {
            fail(QStringLiteral("неверная дата в поле даты и времени"));
        }
        return dateTimeText(
            {datapacket::dayNumber(date),
             datapacket::msOfDay({part(6, 2), part(8, 2), part(10, 2), part(12, 4)})});
    }
    default:
        return {};
    }
}

} // namespace

// Returns false for an unknown name and leaves the field as it was, so the caller decides what to
// do about it.
bool setFieldType(Field &field, std::string_view fieldtype)
{
    for (const TypeName &fixed : FixedTypes) {
        if (fieldtype == fixed.name) {
            field.type = std::uint16_t(fixed.code);
            field.size = fixed.size;
            return true;
        }
    }
    // The width is read before the type changes, and a negative one counts as 0. It decides
    // between sizes 1 and 2: a "string" of 253 gets 1 and one of 254 gets 2, while "string.uni"
    // changes over after 252. For these varying types size is not the length of a value, and
    // Writer::addRow does not compare the two.
    const int width = std::max(field.width(), 0);
    if (fieldtype == "string") {
        field.type = datapacket::ZString | VaryingFlag;
        field.size = width <= 253 ? 1 : 2;
    } else if (fieldtype == "string.uni") {
        field.type = datapacket::Unicode | VaryingFlag;
        field.size = width <= 252 ? 1 : 2;
    } else if (fieldtype == "bin.hex") {
        field.type = datapacket::Bytes | VaryingFlag;
        field.size = 4;
    } else {
        return false;
    }
    return true;
}

// The name decides first, then the text. WIDTH and DECIMALS are 2-byte numbers at both levels, and
// certain packet properties are lists. Whatever remains is stored as a 4-byte integer if it reads
// as one, otherwise as a string: "12" becomes a number, "3000000000" exceeds 32 bits and becomes a
// string.
Property propertyOf(const QString &name, QStringView text, Mode mode, bool packetLevel)
{
    const std::string key = utf8(name);
    if (key == "WIDTH" || key == "DECIMALS") {
        const auto v = parseInteger(text);
        if (!v || *v < 0 || *v > 0xFFFF) {
            fail(QStringLiteral("свойство %1: «%2» не число").arg(name, text.toString()));
        }
        return fixedProperty(key, datapacket::UInt, 2, std::uint64_t(*v));
    }
    if (packetLevel) {
        // Lists are recognised by name because a list of one, such as "1", would otherwise be
        // taken for a plain integer below. Elements take 4 bytes in the change log and 2 in the
        // others, signed only for MD_FIELDLINKS.
        const bool keyList = key == "DEFAULT_ORDER" || key == "PRIMARY_KEY" || key == "UNIQUE_KEY";
        if (keyList || key == datapacket::ChangeLogName || key == "MD_FIELDLINKS") {
            const auto values = integerList(text);
            if (!values) {
                fail(QStringLiteral("свойство %1: «%2» не список чисел").arg(name, text.toString()));
            }
            if (key == datapacket::ChangeLogName) {
                return arrayProperty(key, datapacket::UInt, 4, *values);
            }
            return arrayProperty(key, keyList ? datapacket::UInt : datapacket::Int, 2, *values);
        }
    }
    if (const auto v = parseInteger(text); v && *v >= INT32_MIN && *v <= INT32_MAX) {
        return fixedProperty(key, datapacket::Int, 4, std::uint64_t(*v));
    }
    return stringProperty(key, ansiBytes(text, mode));
}

// Gives the bytes of one cell without a length in front, even for strings and BLOBs, which is the
// form attributeText takes. Text that does not suit the type throws through bad.
std::string valueBytes(const Field &f, QStringView text, Mode mode)
{
    const auto bad = [&]() {
        fail(QStringLiteral("поле «%1»: значение «%2» не подходит к типу поля")
                 .arg(nameOf(f), text.left(40).toString()));
    };
    switch (f.code()) {
    case datapacket::Int:
    case datapacket::UInt: {
        bool ok = false;
        qint64 v = 0;
        // 18446744073709551615 does not fit a signed parse, so it is read unsigned and carried in
        // v as the same 64 bits. The smaller unsigned types fit into qint64 whole.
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
    case datapacket::Bool:
        // No trimming here, unlike for numbers: a blank before or after the word is an error.
        if (text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 || text == u"1") {
            return datapacket::leBytes(1, f.size);
        }
        if (text.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0 || text == u"0") {
            return datapacket::leBytes(0, f.size);
        }
        bad();
        return {};
    case datapacket::Float: {
        bool ok = false;
        const double v = text.trimmed().toDouble(&ok);
        if (!ok) {
            bad();
        }
        return datapacket::doubleBytes(v);
    }
    case datapacket::Date:
    case datapacket::Time:
    case datapacket::TimeStamp:
    case datapacket::SqlTimeStamp: {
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
        const std::string subtype = f.subtype();
        if (isTextBlob(subtype)) {
            return ansiBytes(text, mode);
        }
        if (isWideBlob(subtype)) {
            return utf16Bytes(text, mode);
        }
        // Decoding stops at the first character that is not Base64, so a damaged value is reported
        // and not stored with parts dropped.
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

// The reverse of setFieldType. The Writer constructor calls it for each field, so a type that
// cannot be written is refused before the first row.
std::string fieldTypeName(const Field &f)
{
    if (f.pseudo()) {
        fail(QStringLiteral("поле «%1»: составные поля не поддерживаются в XML").arg(nameOf(f)));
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
        // setFieldType stores "r4" as an 8-byte number too, so such a field comes out as "r8".
        if (f.code() == datapacket::Float && f.size == 8) {
            return "r8";
        }
        for (const TypeName &fixed : FixedTypes) {
            if (fixed.code == f.code() && fixed.size == f.size && fixed.code != datapacket::Float) {
                return fixed.name;
            }
        }
    }
    fail(QStringLiteral("поле «%1»: тип %2 не записывается в XML").arg(nameOf(f)).arg(f.type));
}

// Returns nullopt for a type or length it has no text for, and the writer then omits the property.
std::optional<std::string> propertyText(const Property &p)
{
    const int code = p.type & datapacket::CodeMask;
    const bool integer = code == datapacket::Int || code == datapacket::UInt;
    const std::string_view v = p.value;
    const auto number = [&](std::string_view b) {
        std::uint64_t u = datapacket::readLe(b);
        // Copies the sign bit into the upper bytes: a 2-byte FE FF reads as 0xFFFE, has bit 15 set
        // and becomes -2. Eight bytes are left alone, as a shift by 64 is undefined.
        if (code == datapacket::Int && b.size() < 8 && (u >> (8 * b.size() - 1)) & 1) {
            u |= ~0ull << (8 * b.size());
        }
        return code == datapacket::Int ? std::to_string(std::int64_t(u)) : std::to_string(u);
    };
    if ((p.type & ArrayFlag) && integer && p.size >= 1 && p.size <= 8 && v.size() >= 4) {
        const auto count = std::size_t(datapacket::readLe(v.data(), 4));
        std::string out;
        // The loop also ends where the bytes do: with size 2 and 9 bytes in all, at most two
        // elements are read, whatever the count says.
        for (std::size_t i = 0; i < count && 4 + (i + 1) * p.size <= v.size(); ++i) {
            out += (i ? " " : "") + number(v.substr(4 + i * p.size, p.size));
        }
        return out;
    }
    if (!(p.type & (ArrayFlag | VaryingFlag)) && integer && v.size() == p.size && p.size >= 1
        && p.size <= 8) {
        return number(v);
    }
    // Skips the length in front, which is p.size bytes wide, and drops one trailing NUL. The rest
    // is returned unescaped.
    if ((p.type & VaryingFlag) && code == datapacket::ZString && v.size() >= p.size) {
        std::string_view text = v.substr(p.size);
        if (!text.empty() && text.back() == '\0') {
            text.remove_suffix(1);
        }
        return std::string(text);
    }
    return std::nullopt;
}

// Can throw halfway and leave part of the text in out; Writer::addRow relies on cutting its row
// back in that case.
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
            // Without the cast, bytes from 0x80 up would be negative where char is signed and
            // would be taken for control characters. They belong to code page text and pass
            // unchanged.
            if (std::uint8_t(ch) < 0x20) {
                // XML has no place for the other control characters, not even as references.
                if (ch != '\t' && ch != '\n' && ch != '\r') {
                    fail(QStringLiteral("символ с кодом %1 нельзя записать в XML").arg(int(ch)));
                }
                // A parser turns a literal tab or line break in an attribute into a space, so
                // these go out as references. A tab gives "&#009;", six characters and the NUL,
                // which fits the buffer.
                char ref[8];
                std::snprintf(ref, sizeof ref, "&#%03d;", int(ch));
                out += ref;
            } else {
                out.push_back(ch);
            }
        }
    }
}

void wrongSize(const Field &f, std::string_view b)
{
    fail(QStringLiteral("поле «%1»: значение занимает %2 байт").arg(nameOf(f)).arg(b.size()));
}

// escaped is set for UTF-16 text and otherwise not touched, so the caller passes it in as false.
// Values of fixed-size types must already have the right length.
std::string attributeText(const Field &f, std::string_view b, bool &escaped)
{
    std::string text;
    switch (f.code()) {
    case datapacket::Int:
    case datapacket::UInt: {
        const std::uint64_t u = datapacket::readLe(b);
        text = f.code() == datapacket::UInt ? std::to_string(u)
                                            : std::to_string(datapacket::readInteger(f, b));
        break;
    }
    case datapacket::Bool:
        // A nonzero byte in either position counts as true, 00 01 as well as 01 00.
        text = b.find_first_not_of('\0') != std::string_view::npos ? "TRUE" : "FALSE";
        break;
    case datapacket::Float: {
        char buffer[40];
        // Without a precision, to_chars gives the shortest text that reads back as the same
        // double, with a point whatever the locale.
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, datapacket::readDouble(b));
        text.assign(buffer, r.ptr);
        break;
    }
    case datapacket::Date:
    case datapacket::Time:
    case datapacket::TimeStamp:
    case datapacket::SqlTimeStamp:
        text = temporalText(f.code(), b);
        break;
    case datapacket::ZString:
        text = b;
        break;
    case datapacket::Unicode:
        appendUtf16(text, b);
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
            // The Base64 alphabet has none of the characters appendEscaped replaces, so the
            // caller's escaping leaves this text as it is.
            text = QByteArray(b.data(), qsizetype(b.size())).toBase64().toStdString();
        }
        break;
    }
    default:
        wrongSize(f, b);
    }
    return text;
}

} // namespace xmlvalues
