#pragma once
// One stored column of a table: every record's value of it, by slot, kept in the form its kind
// needs (integers, texts, or the file's bytes). Records keep their slot for life; table order is
// a separate list of slots, so inserting or deleting moves ints, not values.

#include "clientdataset.h"
#include "packet/datapacket.h"

#include <QString>

#include <string>
#include <string_view>
#include <vector>

enum class ColumnStore : std::uint8_t { Integer, Text, Raw };

// One cell's value apart from its column, to restore a record whose edit is cancelled.
struct ColumnValue
{
    datapacket::CellState state = datapacket::CellState::Null;
    qint64 integer = 0;
    std::string_view fileText;
    QString text;
    std::string raw;
};

// A value the field can't take, for the dataset to report with the table's name.
struct ColumnRefusal
{
    QString message;
};

struct TableColumn
{
    datapacket::Field desc; // as read from the file (or built for a new table): written back unchanged
    TField field;
    ColumnStore store = ColumnStore::Raw;
    bool utf16 = false; // UNICODE strings and WideText memos, as read
    // A text column written in its 8-bit form while every text fits the code page, and in the
    // 16-bit form (WideText memo, UNICODE string) once one doesn't; the two descriptors.
    bool widenable = false;
    datapacket::Field narrowDesc;
    datapacket::Field wideDesc;
    bool unsigned64 = false; // UINT/8: `ints` hold the value's bits, shown and edited unsigned
    qint64 minValue = 0;
    qint64 maxValue = 0;
    int loadCut = 0; // characters a code-page string keeps on load, 0: all
    std::vector<datapacket::CellState> states;
    std::vector<qint64> ints;
    // A text is kept as the file's bytes until it is set, so opening decodes nothing and saving
    // copies an unchanged text as it came. A view with no data: the value is in `texts`.
    std::vector<std::string_view> fileTexts;
    std::vector<QString> texts;
    std::vector<std::string> raws;

    // Takes its store and limits from the kind the field is used as.
    void setUp(TFieldKind kind);
    // Lets a set-up text column take any character: see `widenable`.
    void allowWide();

    void resize(std::size_t count);
    void clear(int slot);
    void load(std::size_t slot, const datapacket::Cell &cell); // a cell of the file, as read

    // The text a bound control shows; "" for NULL or no record (slot < 0).
    QString text(int slot) const;
    // Stores `text` in the slot: EConvertError for text that is no value of the kind,
    // ColumnRefusal for a value out of the field's range or a kind not edited as text.
    void setText(int slot, const QString &text);

    ColumnValue value(int slot) const;
    void restore(int slot, ColumnValue &&value);

    // The cell the writer gets for the slot (or for `old`, the value before an edit); `scratch`
    // holds bytes made for it.
    datapacket::Cell cell(int slot,
                          const ColumnValue *old,
                          std::string &scratch,
                          bool wide = false) const;
    // Whether the slot's text (or `old`'s) has bytes in the code page; true for no text.
    bool fitsCodePage(int slot, const ColumnValue *old) const;
    // The form a write uses: the 16-bit one only for a widenable column that needs it.
    const datapacket::Field &writtenDesc(bool wide) const;
    std::size_t estimatedBytes(const std::vector<int> &order) const;

private:
    QString decode(std::string_view bytes) const;
    std::string encode(const QString &text, bool wide) const;
    QString storedText(int slot) const;
};

// Inline: it runs for every cell of a table being opened.
inline void TableColumn::load(std::size_t slot, const datapacket::Cell &cell)
{
    if (cell.state != datapacket::CellState::Value) {
        // "Not changed" stays so only where it carries meaning: pseudo columns.
        states[slot] = desc.pseudo() ? cell.state : datapacket::CellState::Null;
        return;
    }
    states[slot] = datapacket::CellState::Value;
    switch (store) {
    case ColumnStore::Integer:
        ints[slot] = datapacket::readInteger(desc, cell.bytes);
        break;
    case ColumnStore::Text:
        if (cell.bytes.empty() || (loadCut > 0 && cell.bytes.size() > std::size_t(loadCut))) {
            QString text = decode(cell.bytes);
            if (loadCut > 0 && text.size() > loadCut) {
                text.truncate(loadCut); // as the engine cuts on load
            }
            texts[slot] = std::move(text);
        } else {
            fileTexts[slot] = cell.bytes;
        }
        break;
    case ColumnStore::Raw:
        raws[slot] = std::string(cell.bytes);
        break;
    }
}
