#pragma once
// The values of the XML packet form, shared by its reader and writer: attribute text <-> the bytes
// a binary packet holds, per field type; field types <-> fieldtype names; properties given as
// attributes, typed as the engine stores them.

#include "packet/datapacket.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xmlvalues {

// FormatError with the message in UTF-8.
[[noreturn]] void fail(const QString &message);

// How the file's text reaches the reader: with no declared encoding the engine writes its ANSI
// bytes as they are, so each character read as Latin-1 is one of those bytes.
enum class Mode { RawBytes, Unicode };

// A document without a declared encoding is read byte for byte (Latin-1), each raw byte standing
// for itself; a character reference to U+0080..U+00FF is then a character of its own, not a raw
// byte, and is read as this private-use stand-in (ReferenceBase + its code) to keep the two apart.
constexpr char16_t ReferenceBase = 0xF700;
// The raw document's text with such references replaced by their stand-ins.
QString markHighReferences(const QString &raw);
// Where the encoding is declared, or a mark gives it, the parser decodes.
Mode modeOf(std::string_view bytes);

std::optional<qint64> parseInteger(QStringView text);

// The attribute bits of a field, each written as name="true".
struct AttributeFlag
{
    std::uint16_t bit;
    const char *name;
};
inline constexpr AttributeFlag FieldFlags[] = {
    {datapacket::AttrHidden, "hidden"},
    {datapacket::AttrReadOnly, "readonly"},
    {datapacket::AttrRequired, "required"},
    {datapacket::AttrLinkField, "linkfield"},
};

// Reading.

// Sets the type and size of a field of this fieldtype (strings by the field's WIDTH); false for a
// name the form has no such type for.
bool setFieldType(datapacket::Field &field, std::string_view fieldtype);
// A property given as an XML attribute; packet-level lists of numbers become arrays.
datapacket::Property propertyOf(const QString &name, QStringView text, Mode mode, bool packetLevel);
std::string ansiBytes(QStringView text, Mode mode);
// One value of a ROW as the bytes a binary packet holds; FormatError when it is no such value.
std::string valueBytes(const datapacket::Field &f, QStringView text, Mode mode);

// Writing.

std::string fieldTypeName(const datapacket::Field &f); // FormatError for a type XML cannot hold
// A property's value as attribute text: numbers, lists of numbers, or a string; nothing for a
// kind the XML form has no text for.
std::optional<std::string> propertyText(const datapacket::Property &p);
void appendEscaped(std::string &out, std::string_view bytes);
// A stored value as an attribute's text; `escaped` when it is XML-escaped already.
std::string attributeText(const datapacket::Field &f, std::string_view b, bool &escaped);
[[noreturn]] void wrongSize(const datapacket::Field &f, std::string_view b);

} // namespace xmlvalues
