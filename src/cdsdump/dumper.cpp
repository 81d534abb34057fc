/*
 * Turns a packet that has already been read into one JSON text. dump() fixes the order of the keys
 * and passes a single JsonWriter through header(), fields() and value(), which append to it in
 * turn. value() sends a cell to fixedValue() or textValue(); these either write one JSON value and
 * return true, or write nothing and return false, and then the cell goes out as a size and hash.
 * Names and code page texts share the decoder chosen in the constructor, while UTF-16 texts get
 * their own.
 */
#include "dumper.h"

#include "jsonwriter.h"
#include "packet/datetime.h"
#include "packet/littleendian.h"

#include <QCryptographicHash>

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace datapacket;

namespace {

// Tells a property that is absent from one that is present with an empty or zero value, so
// fields() can leave the key out.
bool hasProperty(const Field &field, std::string_view name)
{
    for (const Property &p : field.properties) {
        if (p.name == name) {
            return true;
        }
    }
    return false;
}

std::string formatDate(long long dayNumber)
{
    const CivilDate date = civilDate(dayNumber);
    char buffer[48];
    std::snprintf(buffer,
                  sizeof buffer,
                  "%04lld-%02d-%02d",
                  static_cast<long long>(date.year),
                  date.month,
                  date.day);
    return buffer;
}

// Has three forms. 3723004 ms gives "01:02:03.004" with alwaysMillis and "01:02:03.004000" without
// it, the milliseconds scaled to six digits; 3723000 ms without it gives "01:02:03", with no
// fraction.
std::string formatTime(long long ms, bool alwaysMillis)
{
    const ClockTime time = clockTime(ms);
    const long long hours = time.hours;
    const int minutes = int(time.minutes);
    const int seconds = int(time.seconds);
    const int millis = int(time.milliseconds);
    char buffer[48];
    if (alwaysMillis) {
        std::snprintf(buffer,
                      sizeof buffer,
                      "%02lld:%02d:%02d.%03d",
                      hours,
                      minutes,
                      seconds,
                      millis);
    } else if (millis != 0) {
        std::snprintf(buffer,
                      sizeof buffer,
                      "%02lld:%02d:%02d.%06d",
                      hours,
                      minutes,
                      seconds,
                      millis * 1000);
    } else {
        std::snprintf(buffer, sizeof buffer, "%02lld:%02d:%02d", hours, minutes, seconds);
    }
    return buffer;
}

// A time stamp's milliseconds as date and time, or the number itself when it is no such moment.
void timeStamp(JsonWriter &json, double v)
{
    // This must come before llround(), whose result is unspecified for NaN, infinity or a value
    // beyond long long. The 1e17 limit is well inside that range. json.number() then writes null
    // for what is not finite.
    if (!std::isfinite(v) || std::fabs(v) >= 1e17) {
        json.number(v);
        return;
    }
    const DayTime moment = splitTimeStamp(std::llround(v));
    json.string(formatDate(moment.day) + "T" + formatTime(moment.ms, true));
}

std::int32_t int32(std::string_view b)
{
    // Reads four bytes without looking at the length, so callers check for a size of 4 first.
    return std::int32_t(readLe(b.data(), 4));
}

QString decodeUtf16(std::string_view bytes)
{
    // A new decoder for each call, so a text cut off in the middle of a character leaves no state
    // behind for the next one.
    QStringDecoder utf16(QStringDecoder::Utf16LE);
    return utf16.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

void binary(JsonWriter &json, std::string_view bytes)
{
    json.beginObject();
    json.key("bytes");
    json.unsignedInteger(bytes.size());
    json.key("sha256");
    const QByteArray hash = QCryptographicHash::hash(QByteArrayView(bytes.data(),
                                                                    qsizetype(bytes.size())),
                                                     QCryptographicHash::Sha256);
    // Lowercase hex, 64 characters for the 32 bytes of the hash.
    json.string(hash.toHex().toStdString());
    json.endObject();
}

} // namespace

Dumper::Dumper(const char *codePage)
    : m_codePage(codePage)
{
    // Anything but "cp1252" is decoded as windows-1251, while m_codePage keeps the caller's own
    // name for the "text_code_page" key.
    const char *name = std::strcmp(codePage, "cp1252") == 0 ? "windows-1252" : "windows-1251";
    m_decoder = QStringDecoder(name);
}

std::string Dumper::dump(const Packet &packet)
{
    JsonWriter json;
    json.beginObject();
    header(json, packet.header);
    json.key("text_code_page");
    json.string(m_codePage);
    fields(json, packet.fields);
    json.key("packet_properties");
    json.beginArray();
    for (const Property &p : packet.properties) {
        json.text(decode(p.name));
    }
    json.endArray();
    // This is the count from the packet's header. The array below has rowCount() rows, so its
    // length may differ from this number.
    json.key("stored_rows");
    json.integer(packet.header.rows);
    json.key("visible_rows");
    json.beginArray();
    for (std::size_t r = 0; r < packet.rowCount(); ++r) {
        // A row is a run of cells in the order of packet.fields, so the same index picks the cell
        // and its descriptor.
        const Cell *row = packet.row(r);
        json.beginArray();
        for (std::size_t c = 0; c < packet.fields.size(); ++c) {
            value(json, packet.fields[c], row[c]);
        }
        json.endArray();
    }
    json.endArray();
    json.endObject();
    return json.take();
}

void Dumper::header(JsonWriter &json, const Header &header)
{
    json.key("header");
    json.beginObject();
    json.key("major");
    json.integer(header.major);
    json.key("minor");
    json.integer(header.minor);
    json.key("columns");
    json.integer(header.columns);
    json.key("rows");
    json.integer(header.rows);
    json.key("data_offset");
    json.integer(header.dataOffset);
    json.endObject();
}

void Dumper::fields(JsonWriter &json, const std::vector<Field> &fields)
{
    json.key("fields");
    json.beginArray();
    for (const Field &field : fields) {
        json.beginObject();
        json.key("name");
        json.text(decode(field.name));
        json.key("type");
        // A type code without a name is written as its number, so "type" may be a string or an
        // integer.
        if (const char *name = typeName(field.code())) {
            json.string(name);
        } else {
            json.integer(field.code());
        }
        json.key("type_word");
        json.integer(field.type);
        json.key("size");
        json.integer(field.size);
        json.key("attrs");
        json.integer(field.attrs);
        if (hasProperty(field, "SUBTYPE")) {
            json.key("SUBTYPE");
            json.text(decode(field.subtype()));
        }
        if (hasProperty(field, "WIDTH")) {
            json.key("WIDTH");
            json.integer(field.width());
        }
        json.endObject();
    }
    json.endArray();
}

void Dumper::value(JsonWriter &json, const Field &field, const Cell &cell)
{
    // Any state other than Value becomes null, before the bytes are looked at.
    if (cell.state != CellState::Value) {
        json.null();
        return;
    }
    const bool shown = field.varying() ? textValue(json, field, cell.bytes)
                                       : fixedValue(json, field, cell.bytes);
    // Relies on the two functions writing nothing when they return false; otherwise the cell would
    // put two values into the row's array.
    if (!shown) {
        binary(json, cell.bytes);
    }
}

// Numbers, flags, dates and times; false for what is shown as bytes.
bool Dumper::fixedValue(JsonWriter &json, const Field &field, std::string_view b)
{
    switch (field.code()) {
    case Int:
    case UInt:
        if (b.size() == 1 || b.size() == 2 || b.size() == 4 || b.size() == 8) {
            const long long v = readInteger(field, b);
            // An unsigned value with its top bit set comes back negative from readInteger(). The
            // cast restores it: -1 prints as 18446744073709551615.
            if (field.code() == UInt && v < 0) {
                json.unsignedInteger(static_cast<unsigned long long>(v));
            } else {
                json.integer(v);
            }
            return true;
        }
        return false;
    case Bool:
        // True if any byte is not zero, whatever the cell's width; an empty cell gives false.
        json.boolean(b.find_first_not_of('\0') != std::string_view::npos);
        return true;
    case Float:
        if (b.size() == 8 || b.size() == 4) {
            // A 4-byte float is widened first, so its digits are those of the double: 0.1f prints
            // as 0.10000000149011612.
            json.number(b.size() == 8 ? readDouble(b) : double(readFloat(b)));
            return true;
        }
        return false;
    case Date:
        if (b.size() == 4) {
            json.string(formatDate(int32(b)));
            return true;
        }
        return false;
    case Time:
        // A negative count is no time of day and is shown as bytes.
        if (b.size() == 4 && int32(b) >= 0) {
            json.string(formatTime(int32(b), false));
            return true;
        }
        return false;
    case TimeStamp:
        if (b.size() == 8) {
            timeStamp(json, readDouble(b));
            return true;
        }
        return false;
    default:
        // Fixed-width strings come this way; for a type textValue() does not know, it returns
        // false.
        return textValue(json, field, b);
    }
}

// Strings and memos; false for what is shown as bytes.
bool Dumper::textValue(JsonWriter &json, const Field &field, std::string_view b)
{
    switch (field.code()) {
    case ZString:
        json.text(decode(b));
        return true;
    case Unicode:
        json.text(decodeUtf16(b));
        return true;
    case Bytes:
        // Fixed-width Bytes are not taken for text whatever their subtype; a varying field is
        // judged by its subtype below.
        if (!field.varying()) {
            return false;
        }
        switch (memoText(field.subtype())) {
        case MemoText::CodePage:
            json.text(decode(b));
            return true;
        case MemoText::Utf16:
            json.text(decodeUtf16(b));
            return true;
        case MemoText::None:
            return false;
        }
        return false;
    default:
        return false;
    }
}

QString Dumper::decode(std::string_view bytes)
{
    return m_decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}
