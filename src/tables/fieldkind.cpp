/*
 * Translates between the packet's field descriptors and the program's field kinds, and between
 * stored bytes and shown text. storedKind classifies a descriptor, accepts checks one against a
 * declared kind, and descriptorFor builds one from a declaration. rawText and rawFromText then
 * convert a value by its kind; integers, strings and memos are not converted there and come back
 * empty. Nothing here keeps state, so the calls need no order.
 */
#include "fieldkind.h"

#include "ansitext.h"
#include "exception.h"
#include "packet/datetime.h"
#include "packet/littleendian.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <cmath>
#include <limits>

using datapacket::Field;
using datapacket::Property;

namespace fieldkind {

namespace {

QString subtypeOf(const Field &field)
{
    return QString::fromStdString(field.subtype());
}

QDate dateOfDayNumber(qint64 day)
{
    const datapacket::CivilDate date = datapacket::civilDate(day);
    return QDate(int(date.year), date.month, date.day);
}

// Byte 0 counts the digits, the low six bits of byte 1 give the decimal places and its top bit the
// sign; then come two digits a byte, high half first. Bytes 05 82 12 34 50 give digits 12345 with
// 2 places, so -123.45.
QString bcdText(const std::string &raw)
{
    if (raw.size() < 2) {
        return QString();
    }
    const int precision = quint8(raw[0]);
    const int places = quint8(raw[1]) & 0x3F;
    const bool negative = quint8(raw[1]) & 0x80;
    QString digits;
    // A value shorter than its digit count gives the digits it has, without reading past the end.
    for (int i = 0; i < precision && 2 + i / 2 < int(raw.size()); ++i) {
        const quint8 byte = quint8(raw[2 + i / 2]);
        digits += QLatin1Char(char('0' + ((i % 2 == 0 ? byte >> 4 : byte) & 0x0F)));
    }
    // Padding leaves at least one digit before the point: 5 with 2 places becomes 005, which
    // splits into 0 and 05 and shows as 0.05.
    while (digits.size() < places + 1) {
        digits.prepend(QLatin1Char('0'));
    }
    QString whole = digits.left(digits.size() - places);
    QString fraction = digits.right(places);
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0'))) {
        whole.remove(0, 1);
    }
    while (fraction.endsWith(QLatin1Char('0'))) {
        fraction.chop(1);
    }
    QString text = fraction.isEmpty() ? whole : whole + QLatin1Char('.') + fraction;
    // Both parts are trimmed by now, so a negative 0.00 has become plain 0 and gets no minus sign.
    if (negative && text != QLatin1String("0")) {
        text.prepend(QLatin1Char('-'));
    }
    return text;
}

QString timeText(qint64 msecs)
{
    // The remainder wraps a full day to 00:00:00, because QTime holds less than 24 hours.
    return QTime::fromMSecsSinceStartOfDay(int(msecs % datapacket::MsPerDay))
        .toString(QStringLiteral("hh:mm:ss"));
}

QString dateTimeText(double stamp)
{
    // Rounding comes before the split, so a stamp a tiny fraction below midnight becomes the next
    // day and not 23:59:59 of the day before.
    const datapacket::DayTime moment = datapacket::splitTimeStamp(std::llround(stamp));
    QString text = dateOfDayNumber(moment.day).toString(QStringLiteral("dd.MM.yyyy"));
    // Midnight shows the date alone.
    if (moment.ms != 0) {
        text += QLatin1Char(' ') + timeText(moment.ms);
    }
    return text;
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

// Takes widths from 0 to 65535, as the value has two bytes.
Property widthProperty(int width)
{
    return makeProperty("WIDTH", 2, datapacket::UInt, datapacket::leBytes(quint16(width), 2));
}

// The value is a two-byte length that counts the closing zero, then the text and that zero: Text
// has length 5 and takes 7 bytes.
Property subtypeProperty(const std::string &subtype)
{
    std::string value = datapacket::leBytes(quint16(subtype.size() + 1), 2);
    value += subtype;
    value += '\0';
    return makeProperty("SUBTYPE",
                        2,
                        std::uint16_t(datapacket::ZString) | datapacket::VaryingFlag,
                        value);
}

} // namespace

// Pseudo and varying fields are refused whatever their code. The size is checked too, because
// integerRange treats any size other than 1, 2 or 4 as eight bytes.
bool isIntegerCode(const Field &f)
{
    const int code = f.code();
    return !f.pseudo() && !f.varying() && (code == datapacket::Int || code == datapacket::UInt)
           && (f.size == 1 || f.size == 2 || f.size == 4 || f.size == 8);
}

// Code and size decide together for numbers, dates and times: a Float of 8 bytes is Float, one of
// 4 is Other, so rawText never reads it at the wrong width.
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
        // A memo needs all three: varying, size 4 and a subtype that memoText knows as text. Other
        // Bytes fields, fixed ones included, are blobs.
        if (f.varying() && f.size == 4
            && datapacket::memoText(f.subtype()) != datapacket::MemoText::None) {
            return TFieldKind::Memo;
        }
        return TFieldKind::Blob;
    default:
        return TFieldKind::Other;
    }
}

bool accepts(TFieldKind declared, const Field &f)
{
    const int code = f.code();
    switch (declared) {
    // Narrower than isIntegerCode: unsigned 4-byte and all 8-byte fields are refused, so every
    // value of an accepted field fits a signed 32-bit integer.
    case TFieldKind::Integer:
        return !f.pseudo() && !f.varying()
               && ((code == datapacket::Int && (f.size == 1 || f.size == 2 || f.size == 4))
                   || (code == datapacket::UInt && (f.size == 1 || f.size == 2)));
    // The subtype is not compared, so a field declared as Memo also accepts one stored as Binary,
    // and the reverse.
    case TFieldKind::Memo:
    case TFieldKind::Blob:
        return !f.pseudo() && code == datapacket::Bytes && f.varying() && f.size == 4;
    case TFieldKind::String:
        return !f.pseudo() && code == datapacket::ZString && f.varying();
    case TFieldKind::Boolean:
    case TFieldKind::Float:
    case TFieldKind::Date:
    case TFieldKind::Time:
    case TFieldKind::DateTime:
        return storedKind(f) == declared;
    // Other sets no condition; even a pseudo field passes.
    case TFieldKind::Other:
        return true;
    }
    return false;
}

// Builds the stored form of a declared field. It must pass accepts for the same kind, so a size or
// type changed here has to be matched there.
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
        // The size is not the character limit: it is 1 for up to 253 characters and 2 above that,
        // while the limit itself goes into WIDTH.
        f.size = def.size <= 253 ? 1 : 2;
        f.type = std::uint16_t(datapacket::ZString) | datapacket::VaryingFlag;
        f.properties.push_back(widthProperty(def.size));
        break;
    case TFieldKind::Memo:
    case TFieldKind::Blob:
        f.size = 4;
        f.type = std::uint16_t(datapacket::Bytes) | datapacket::VaryingFlag;
        f.properties.push_back(subtypeProperty(def.kind == TFieldKind::Memo ? "Text" : "Binary"));
        // With no declared size the property is left out, not written as 0.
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
    // Other is stored as a time stamp, so storedKind reports such a field as DateTime.
    case TFieldKind::DateTime:
    case TFieldKind::Other:
        f.size = 8;
        f.type = datapacket::TimeStamp;
        break;
    }
    return f;
}

// Joins type name, size and subtype, as in Name/4 Text; a code without a known name appears as its
// number.
QString typeName(const Field &f)
{
    const char *known = datapacket::typeName(f.code());
    const QString name = known ? QString::fromLatin1(known) : QString::number(f.code());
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
    default:
        // An unsigned 8-byte field is capped at the signed maximum, the most the result can hold;
        // parseUnsigned64 reaches the values above it.
        minValue = isSigned ? std::numeric_limits<qint64>::min() : 0;
        maxValue = std::numeric_limits<qint64>::max();
        break;
    }
}

// The limit is 32 bits whatever the field: 2147483647 passes, 2147483648 gives nullopt, and so
// does blank text. Narrower fields need integerRange as well.
std::optional<qint64> parseInteger(const QString &text)
{
    bool ok = false;
    const QString trimmed = text.trimmed();
    for (const QChar c : trimmed) {
        if ((c < QLatin1Char('0') || c > QLatin1Char('9')) && c != QLatin1Char('-')
            && c != QLatin1Char('+')) {
            return std::nullopt; // toLongLong would take other digits and spaces inside
        }
    }
    // The loop lets a sign stand anywhere, so 1-2 or a lone minus is refused only here.
    const qlonglong value = trimmed.toLongLong(&ok, 10);
    if (!ok || value < std::numeric_limits<qint32>::min()
        || value > std::numeric_limits<qint32>::max()) {
        return std::nullopt;
    }
    return value;
}

// One leading plus is dropped, then only digits may remain: +5 gives 5, while ++5, -5 and blank
// text give nullopt.
std::optional<quint64> parseUnsigned64(const QString &text)
{
    QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1Char('+'))) {
        trimmed.remove(0, 1);
    }
    if (trimmed.isEmpty() || std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) {
            return c < QLatin1Char('0') || c > QLatin1Char('9');
        })) {
        return std::nullopt;
    }
    bool ok = false;
    // With only digits left, failure means overflow: 18446744073709551615 passes and the next
    // number does not.
    const qulonglong value = trimmed.toULongLong(&ok, 10);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

QString rawText(const Field &f, TFieldKind kind, const std::string &raw)
{
    // Checked by code before the kind, because storedKind has no case for BCD and the switch below
    // would return empty text.
    if (f.code() == datapacket::Bcd) {
        return bcdText(raw);
    }
    switch (kind) {
    case TFieldKind::Boolean:
        // One nonzero byte anywhere makes the value True, whatever the field's size.
        return std::any_of(raw.begin(), raw.end(), [](char c) { return c != 0; })
                   ? QStringLiteral("True")
                   : QStringLiteral("False");
    case TFieldKind::Float:
        // The shortest text that reads back as the same double: 0.1 stays 0.1 without a tail of
        // digits.
        return QString::number(datapacket::readDouble(raw), 'g', QLocale::FloatingPointShortest);
    case TFieldKind::Date:
        // The cast restores the sign, so FF FF FF FF is day -1 and not 4294967295.
        return dateOfDayNumber(qint32(datapacket::readLe(raw)))
            .toString(QStringLiteral("dd.MM.yyyy"));
    case TFieldKind::Time:
        return timeText(qint32(datapacket::readLe(raw)));
    case TFieldKind::DateTime:
        return dateTimeText(datapacket::readDouble(raw));
    case TFieldKind::Blob:
        return QStringLiteral("(BLOB)");
    default:
        return QString();
    }
}

// Reverses rawText for Boolean, Float and Date. The two failures differ: nullopt means the kind is
// not converted here, while EConvertError means the text does not fit it. Blank text raises the
// error too, so a caller must handle NULL first.
std::optional<std::string> rawFromText(const Field &f, TFieldKind kind, const QString &text)
{
    const auto notA = [&text](const char *what) {
        return EConvertError(
            QStringLiteral("\"%1\" не является %2").arg(text, QString::fromUtf8(what)));
    };
    switch (kind) {
    case TFieldKind::Boolean:
        if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
            return datapacket::leBytes(1, f.size);
        }
        if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
            return datapacket::leBytes(0, f.size);
        }
        throw notA("логическим значением");
    case TFieldKind::Float: {
        bool ok = false;
        // A comma counts as the decimal point and the C locale keeps the user's settings out: 3,5
        // and 3.5 are equal, and 1,234 is a little over one.
        const double value = QLocale::c().toDouble(QString(text)
                                                       .replace(QLatin1Char(','), QLatin1Char('.'))
                                                       .trimmed(),
                                                   &ok);
        if (!ok) {
            throw notA("числом");
        }
        return datapacket::doubleBytes(value);
    }
    case TFieldKind::Date: {
        // An impossible date such as 31.02.2024 comes back invalid and is refused, not moved into
        // March.
        const QDate date = QDate::fromString(text.trimmed(), QStringLiteral("dd.MM.yyyy"));
        if (!date.isValid()) {
            throw notA("датой");
        }
        // The unsigned cast keeps the bits of a negative day number, which rawText turns back into
        // a signed one.
        return datapacket::leBytes(quint32(datapacket::dayNumber(
                                       {date.year(), date.month(), date.day()})),
                                   4);
    }
    default:
        return std::nullopt;
    }
}

} // namespace fieldkind
