/*
 * Keeps one column's values by slot in the vectors its store calls for, and converts between the
 * file's bytes, the text controls show and the cells a writer takes. setUp comes first, because
 * the store it picks decides which vectors resize grows and the other methods index; allowWide,
 * where used, follows it. A text lives either as a view of the file's bytes or as a QString, and a
 * view with data takes precedence. For a save, fitsCodePage tells whether the 8-bit form will do,
 * and writtenDesc and cell must then be asked for the same form.
 */
#include "tablecolumn.h"

#include "ansitext.h"
#include "exception.h"
#include "fieldkind.h"
#include "packet/littleendian.h"
#include "textfile.h"

#include <algorithm>
#include <limits>
#include <optional>

using datapacket::Cell;
using datapacket::CellState;

// Reads desc and field.Size, so both must be filled in before the call. An Integer kind whose
// stored code is no integer code falls back to Raw and keeps the file's bytes.
void TableColumn::setUp(TFieldKind kind)
{
    const datapacket::Field &f = desc;
    field.kind = kind;
    switch (kind) {
    case TFieldKind::Integer:
        store = fieldkind::isIntegerCode(f) ? ColumnStore::Integer : ColumnStore::Raw;
        // The upper half of this type's range doesn't fit qint64, so text, setText and cell
        // reinterpret the bits: 18446744073709551615 is held as -1.
        unsigned64 = f.code() == datapacket::UInt && f.size == 8;
        fieldkind::integerRange(f, minValue, maxValue);
        break;
    case TFieldKind::String:
    case TFieldKind::Memo:
        store = ColumnStore::Text;
        utf16 = f.code() == datapacket::Unicode
                || datapacket::memoText(f.subtype()) == datapacket::MemoText::Utf16;
        break;
    default:
        store = ColumnStore::Raw;
        break;
    }
    // The smaller of the declared size and the file's width wins, and a declared size of 0 takes
    // the width. A UNICODE width of 20 gives 10 characters: a declared 15 becomes 10, a declared 6
    // stays 6.
    if (kind == TFieldKind::String && f.width() > 0) {
        // UNICODE widths count bytes
        const int chars = f.code() == datapacket::Unicode ? f.width() / 2 : f.width();
        field.Size = field.Size > 0 ? std::min(field.Size, chars) : chars;
    }
    // The cut on load follows the file's width, not field.Size, so a shorter declared size doesn't
    // shorten texts that are read and saved again unchanged. UTF-16 strings and memos get 0.
    loadCut = kind == TFieldKind::String && !utf16 ? std::max(f.width(), 0) : 0;
}

namespace {

datapacket::Property makeSubtype(const std::string &subtype)
{
    datapacket::Property p;
    p.name = "SUBTYPE";
    p.size = 2;
    p.type = std::uint16_t(datapacket::ZString) | datapacket::VaryingFlag;
    // The length in front counts the closing zero: "Text" gives 5, then four letters and the zero,
    // 7 bytes together.
    p.value = datapacket::leBytes(quint16(subtype.size() + 1), 2) + subtype + '\0';
    return p;
}

void setSubtype(datapacket::Field &f, const std::string &subtype)
{
    for (datapacket::Property &p : f.properties) {
        if (p.name == "SUBTYPE") {
            p = makeSubtype(subtype);
            return;
        }
    }
    f.properties.insert(f.properties.begin(), makeSubtype(subtype)); // SUBTYPE comes first
}

void setWidth(datapacket::Field &f, int width)
{
    for (datapacket::Property &p : f.properties) {
        // A WIDTH that isn't a fixed two-byte value is left alone, because exactly two bytes are
        // written here. A doubled width past 65535 is held at 65535.
        if (p.name == "WIDTH" && p.size == 2 && !(p.type & datapacket::VaryingFlag)) {
            p.value = datapacket::leBytes(quint16(std::clamp(width, 0, 0xFFFF)), 2);
        }
    }
}

// The same column in the other form: a memo's subtype, or a string's type and width (UNICODE
// widths count bytes; the prefix grows as the engine's does).
datapacket::Field otherForm(const datapacket::Field &f, bool toWide)
{
    datapacket::Field out = f;
    // A memo's form shows in its subtype alone; its type and size are the same in both forms.
    if (f.code() == datapacket::Bytes) {
        setSubtype(out, toWide ? "WideText" : "Text");
        return out;
    }
    const int width = f.width();
    // Just the code bits are swapped, so the flags in the rest of the type survive.
    out.type = std::uint16_t((f.type & ~datapacket::CodeMask)
                             | (toWide ? datapacket::Unicode : datapacket::ZString));
    if (width >= 0) {
        // A string of 126 characters becomes 252 bytes wide and keeps a one-byte prefix; 127
        // characters give 254 and need two. Going back, 506 bytes give 253 and one byte, 508 give
        // 254 and two.
        const int newWidth = toWide ? width * 2 : width / 2;
        setWidth(out, newWidth);
        out.size = toWide ? (newWidth <= 252 ? 1 : 2) : (newWidth <= 253 ? 1 : 2);
    }
    return out;
}

} // namespace

// Needs setUp first, since it reads store and utf16. The descriptor for the form the file already
// has is desc itself, so a save that stays in that form writes the field as it was read; the other
// one is derived from it.
void TableColumn::allowWide()
{
    if (store != ColumnStore::Text
        || (desc.code() != datapacket::Bytes && desc.code() != datapacket::ZString
            && desc.code() != datapacket::Unicode)) {
        return;
    }
    widenable = true;
    narrowDesc = utf16 ? otherForm(desc, false) : desc;
    wideDesc = utf16 ? desc : otherForm(desc, true);
}

const datapacket::Field &TableColumn::writtenDesc(bool wide) const
{
    if (!widenable) {
        return desc;
    }
    return wide ? wideDesc : narrowDesc;
}

bool TableColumn::fitsCodePage(int slot, const ColumnValue *old) const
{
    if (store != ColumnStore::Text || (old ? old->state : states[slot]) != CellState::Value) {
        return true;
    }
    const std::string_view fileText = old ? old->fileText : fileTexts[slot];
    // A null data pointer, not an empty view, marks a value kept in texts. Bytes of an 8-bit
    // column are in the code page already and need no decoding; 16-bit ones are decoded and
    // tested.
    if (fileText.data()) {
        return !utf16 || AnsiText::fits(decode(fileText));
    }
    return AnsiText::fits(old ? old->text : texts[slot]);
}

// New slots start as NULL. Just the vectors of the current store grow, so changing the store once
// rows exist would leave the methods indexing vectors without entries.
void TableColumn::resize(std::size_t count)
{
    states.resize(count, CellState::Null);
    switch (store) {
    case ColumnStore::Integer:
        ints.resize(count, 0);
        break;
    case ColumnStore::Text:
        fileTexts.resize(count);
        texts.resize(count);
        break;
    case ColumnStore::Raw:
        raws.resize(count);
        break;
    }
}

// An integer's old number stays in ints, hidden by the Null state, which text and cell test first.
void TableColumn::clear(int slot)
{
    states[slot] = CellState::Null;
    if (store == ColumnStore::Text) {
        fileTexts[slot] = std::string_view();
        texts[slot] = QString();
    } else if (store == ColumnStore::Raw) {
        raws[slot] = std::string();
    }
}

QString TableColumn::text(int slot) const
{
    if (slot < 0 || states[slot] != CellState::Value) {
        return QString();
    }
    switch (store) {
    case ColumnStore::Integer:
        return unsigned64 ? QString::number(quint64(ints[slot])) : QString::number(ints[slot]);
    case ColumnStore::Text:
        return field.kind == TFieldKind::Memo ? TextFile::withCrLf(storedText(slot))
                                              : storedText(slot);
    case ColumnStore::Raw:
        return fieldkind::rawText(desc, field.kind, raws[slot]);
    }
    return QString();
}

// The throws come before the slot is touched, so a refused text leaves the old value and state in
// place. The state is set last, once the value is in.
void TableColumn::setText(int slot, const QString &text)
{
    CellState newState = CellState::Value;
    switch (store) {
    case ColumnStore::Integer: {
        if (text.isEmpty()) {
            newState = CellState::Null;
            break;
        }
        if (unsigned64) {
            const std::optional<quint64> value = fieldkind::parseUnsigned64(text);
            if (!value) {
                throw EConvertError(QStringLiteral("\"%1\" не является целым числом от 0 до %2")
                                        .arg(text)
                                        .arg(std::numeric_limits<quint64>::max()));
            }
            ints[slot] = qint64(*value);
            break;
        }
        const std::optional<qint64> value = fieldkind::parseInteger(text);
        if (!value) {
            throw EConvertError(QStringLiteral("\"%1\" не является целым числом").arg(text));
        }
        // Both limits are allowed values: with minValue 0 and maxValue 255, 255 is stored and 256
        // refused.
        if (*value < minValue || *value > maxValue) {
            throw ColumnRefusal{
                QStringLiteral("Значение %1 вне допустимого диапазона поля \"%2\" (от %3 до %4)")
                    .arg(*value)
                    .arg(field.FieldName)
                    .arg(minValue)
                    .arg(maxValue)};
        }
        ints[slot] = *value;
        break;
    }
    case ColumnStore::Text:
        // A widenable column takes the character and changes its form at a save instead. The whole
        // text is tested before the cut to field.Size, so a character beyond the cut is refused
        // too.
        if (!utf16 && !widenable) {
            // The code page's stand-in byte would lose the character without a word.
            const qsizetype at = AnsiText::firstUnfit(text);
            if (at >= 0) {
                throw ColumnRefusal{QStringLiteral("Знак «%1» нельзя сохранить в поле \"%2\": "
                                                   "это поле хранит только знаки кодировки "
                                                   "Windows-1251 (русские и латинские буквы, "
                                                   "цифры, обычные знаки)")
                                        .arg(AnsiText::characterAt(text, at), field.FieldName)};
            }
        }
        // Drop the view, or storedText and cell would go on using the file's bytes in place of the
        // new text.
        fileTexts[slot] = std::string_view();
        // An empty string stays a value, while an empty memo becomes NULL. With Size 5, "abcdefg"
        // is stored as "abcde".
        if (field.kind == TFieldKind::String) {
            texts[slot] = field.Size > 0 ? text.left(field.Size) : text;
        } else if (text.isEmpty()) {
            newState = CellState::Null;
            texts[slot] = QString();
        } else {
            texts[slot] = text;
        }
        break;
    case ColumnStore::Raw: {
        if (text.isEmpty()) {
            newState = CellState::Null;
            break;
        }
        std::optional<std::string> raw = fieldkind::rawFromText(desc, field.kind, text);
        if (!raw) {
            throw ColumnRefusal{
                QStringLiteral("Поле \"%1\" нельзя изменить как текст").arg(field.FieldName)};
        }
        raws[slot] = std::move(*raw);
        break;
    }
    }
    states[slot] = newState;
}

ColumnValue TableColumn::value(int slot) const
{
    ColumnValue v;
    v.state = states[slot];
    switch (store) {
    case ColumnStore::Integer:
        v.integer = ints[slot];
        break;
    case ColumnStore::Text:
        // The view is copied, not the bytes behind it, so the file's image has to outlive the
        // saved value.
        v.fileText = fileTexts[slot];
        v.text = texts[slot];
        break;
    case ColumnStore::Raw:
        v.raw = raws[slot];
        break;
    }
    return v;
}

void TableColumn::restore(int slot, ColumnValue &&v)
{
    states[slot] = v.state;
    switch (store) {
    case ColumnStore::Integer:
        ints[slot] = v.integer;
        break;
    case ColumnStore::Text:
        // Both text members go back together: a restored view with data hides the QString, and one
        // without data makes the QString count again.
        fileTexts[slot] = v.fileText;
        texts[slot] = std::move(v.text);
        break;
    case ColumnStore::Raw:
        raws[slot] = std::move(v.raw);
        break;
    }
}

Cell TableColumn::cell(int slot, const ColumnValue *old, std::string &scratch, bool wide) const
{
    // A column that can't change form ignores the caller's choice and is written in the form it
    // was read in.
    wide = widenable ? wide : utf16;
    Cell out;
    out.state = old ? old->state : states[slot];
    if (out.state != CellState::Value) {
        return out;
    }
    switch (store) {
    case ColumnStore::Integer: {
        const qint64 value = old ? old->integer : ints[slot];
        scratch = unsigned64 ? datapacket::leBytes(quint64(value), 8)
                             : datapacket::integerBytes(desc, value);
        out.bytes = scratch;
        break;
    }
    case ColumnStore::Text: {
        const std::string_view fileText = old ? old->fileText : fileTexts[slot];
        // With the same form in and out, the file's own bytes go to the writer undecoded. A column
        // switching form takes the way through QString below.
        if (fileText.data() && wide == utf16) {
            out.bytes = fileText;
            break;
        }
        const QString text = fileText.data() ? decode(fileText) : (old ? old->text : texts[slot]);
        if (text.isEmpty() && field.kind != TFieldKind::String) {
            out.state = CellState::Null; // an empty memo is NULL
            break;
        }
        scratch = encode(text, wide);
        out.bytes = scratch;
        break;
    }
    case ColumnStore::Raw:
        // These bytes still belong to the column or to old, so neither may change before the
        // writer has taken the cell.
        out.bytes = old ? std::string_view(old->raw) : std::string_view(raws[slot]);
        break;
    }
    return out;
}

std::size_t TableColumn::estimatedBytes(const std::vector<int> &order) const
{
    if (store != ColumnStore::Text) {
        return order.size() * (std::size_t(desc.size) + 1);
    }
    std::size_t estimate = 0;
    for (const int slot : order) {
        // A text still in file form counts its bytes, a set one its characters, doubled for
        // UTF-16, plus the prefix: 10 such characters with a 2-byte prefix make 22. A column being
        // widened can come out larger, as the figure serves just to reserve memory.
        estimate += (fileTexts[slot].data() ? fileTexts[slot].size()
                                            : std::size_t(texts[slot].size()) * (utf16 ? 2 : 1))
                    + desc.size;
    }
    return estimate;
}

QString TableColumn::decode(std::string_view bytes) const
{
    if (utf16) {
        // An odd last byte is dropped: 7 bytes give 3 characters. The constructor copies them, so
        // the result doesn't depend on the view.
        return QString(reinterpret_cast<const QChar *>(bytes.data()), qsizetype(bytes.size() / 2));
    }
    return AnsiText::decode(bytes);
}

std::string TableColumn::encode(const QString &text, bool wide) const
{
    if (wide) {
        // size() counts UTF-16 units, so a character stored as a surrogate pair takes four bytes.
        // No closing zero is added.
        return std::string(reinterpret_cast<const char *>(text.utf16()),
                           std::size_t(text.size()) * 2);
    }
    return AnsiText::encode(text);
}

QString TableColumn::storedText(int slot) const
{
    const std::string_view bytes = fileTexts[slot];
    return bytes.data() ? decode(bytes) : texts[slot];
}
