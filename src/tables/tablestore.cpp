/*
 * Holds a table's records as columns indexed by slot, and turns a packet into them and back.
 * bindFields comes first, since it sets up the columns that loadRows then sizes and fills. A
 * record's place in the table is given by order alone, so newSlot and releaseSlot leave it to the
 * caller to keep that list in step. packetBytes decides the text form of the columns, builds the
 * descriptors from it and has rowsInto feed the rows to an XML or binary writer, with an unposted
 * record skipped or written with its old values.
 */
#include "tablestore.h"

#include "ansitext.h"
#include "exception.h"
#include "fieldkind.h"
#include "xmlpacket.h"

#include <QDir>

#include <algorithm>
#include <cstdint>

using datapacket::Cell;
using datapacket::Field;

namespace {

using Column = TableColumn;

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

// Appends to fieldColumns without clearing it, so it expects a store not bound before. The file's
// names are decoded into the columns first, because the matching below compares against them.
void TableStore::bindFields(const std::vector<Field> &stored,
                            const std::vector<TFieldDef> &defs,
                            const QString &fileName)
{
    columns.resize(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        Column &c = columns[i];
        c.desc = stored[i];
        c.field.FieldName = AnsiText::decode(stored[i].name);
        c.field.ReadOnly = (stored[i].attrs & datapacket::AttrReadOnly) != 0;
    }
    if (defs.empty()) {
        for (std::size_t i = 0; i < stored.size(); ++i) {
            columns[i].setUp(fieldkind::storedKind(stored[i]));
            fieldColumns.push_back(int(i));
        }
        return;
    }
    std::vector<bool> bound(stored.size(), false);
    for (const TFieldDef &def : defs) {
        int found = -1;
        // The exact name first; else the first that differs only in case, as the engine
        // compares field names.
        for (std::size_t i = 0; i < stored.size() && found < 0; ++i) {
            // A bound column is passed over, so two declarations can't share one. With "ID" and
            // "id" in the file, a declared "id" takes the second column and a later "Id" gets the
            // first through the case-blind search.
            if (!bound[i] && columns[i].field.FieldName == def.name) {
                found = int(i);
            }
        }
        for (std::size_t i = 0; i < stored.size() && found < 0; ++i) {
            if (!bound[i]
                && columns[i].field.FieldName.compare(def.name, Qt::CaseInsensitive) == 0) {
                found = int(i);
            }
        }
        if (found < 0) {
            throw EDatabaseError(
                QStringLiteral("В файле \"%1\" нет поля \"%2\"").arg(shown(fileName), def.name));
        }
        Column &c = columns[found];
        if (!fieldkind::accepts(def.kind, c.desc)) {
            throw EDatabaseError(
                QStringLiteral("Поле \"%1\" в файле \"%2\" хранится как %3 и не может быть "
                               "открыто как %4 поле")
                    .arg(def.name,
                         shown(fileName),
                         fieldkind::typeName(c.desc),
                         fieldkind::kindName(def.kind)));
        }
        bound[found] = true;
        c.field.FieldName = def.name;
        // The declared size has to be in place before setUp, which limits it to the file's width.
        c.field.Size = def.size;
        c.field.ReadOnly = false; // a declared field is the program's, not the file's
        c.setUp(def.kind);
        fieldColumns.push_back(found);
    }
    // Columns that no declaration took are still set up, so their values are loaded and written
    // back although they aren't shown as fields.
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (!bound[i]) {
            columns[i].setUp(fieldkind::storedKind(stored[i]));
        }
    }
}

// Row r goes into slot r, so order starts as 0, 1, 2 and so on. The columns are sized beforehand
// because load writes by index, and texts are kept as views, so the memory behind the packet must
// outlast them.
void TableStore::loadRows(const datapacket::Packet &packet)
{
    const std::size_t rows = packet.rowCount();
    const std::size_t count = columns.size();
    for (Column &c : columns) {
        c.resize(rows);
    }
    for (std::size_t r = 0; r < rows; ++r) {
        const Cell *row = packet.row(r);
        for (std::size_t i = 0; i < count; ++i) {
            columns[i].load(r, row[i]);
        }
    }
    slotCount = int(rows);
    order.resize(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        order[r] = int(r);
    }
}

// A released slot is used again before the columns grow. With slots 0 to 4 taken and none free,
// the result is 5 and slotCount becomes 6. The slot reads as NULL until it is filled.
int TableStore::newSlot()
{
    if (!freeSlots.empty()) {
        const int slot = freeSlots.back();
        freeSlots.pop_back();
        return slot;
    }
    const int slot = slotCount++;
    for (Column &c : columns) {
        c.resize(std::size_t(slotCount));
    }
    return slot;
}

// Clearing here is what lets newSlot hand the slot out as it is. The slot must also leave order
// and be released once, or two records would share its values.
void TableStore::releaseSlot(int slot)
{
    for (Column &c : columns) {
        c.clear(slot);
    }
    freeSlots.push_back(slot);
}

// Searches order from the start; a slot that isn't listed gives order.size().
int TableStore::tablePositionOf(int slot) const
{
    const auto it = std::find(order.begin(), order.end(), slot);
    return int(it - order.begin());
}

std::vector<bool> TableStore::wideColumns(const UnpostedRecord &unposted) const
{
    std::vector<bool> wide(columns.size(), false);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column &c = columns[i];
        if (!c.widenable) {
            continue;
        }
        for (const int slot : order) {
            const bool editing = slot == unposted.slot;
            if (editing && unposted.inserted) {
                continue;
            }
            // An empty before means the edit has changed nothing yet, so the current values stand
            // for the old ones.
            const ColumnValue *old = editing && i < unposted.before.size() ? &unposted.before[i]
                                                                           : nullptr;
            if (!c.fitsCodePage(slot, old)) {
                // One text outside the code page is enough to widen the whole column, so the
                // search stops there.
                wide[i] = true;
                break;
            }
        }
    }
    return wide;
}

template<typename Writer>
std::string TableStore::rowsInto(Writer &writer,
                                 const UnpostedRecord &unposted,
                                 const std::vector<bool> &wide,
                                 bool reserve) const
{
    const std::size_t n = columns.size();
    // Room for the row heads: one byte and another for each four columns begun, so 5 columns take
    // 1 + 2 = 3 bytes a row.
    std::size_t estimate = order.size() * (1 + (n + 3) / 4);
    for (const Column &c : columns) {
        estimate += c.estimatedBytes(order);
    }
    if (reserve) {
        writer.reserve(estimate);
    }
    std::vector<Cell> cells(n);
    // One string per column, because the cells of a row can point into them until addRow has taken
    // the row.
    std::vector<std::string> scratch(n);
    for (const int slot : order) {
        const bool editing = slot == unposted.slot;
        if (editing && unposted.inserted) {
            continue;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const ColumnValue *old = editing && i < unposted.before.size() ? &unposted.before[i]
                                                                           : nullptr;
            cells[i] = columns[i].cell(slot, old, scratch[i], wide[i]);
        }
        writer.addRow(cells.data());
    }
    return writer.finish();
}

std::string TableStore::packetBytes(bool asXml,
                                    const UnpostedRecord &unposted,
                                    const std::function<void(std::string_view)> &sink) const
{
    // Decided once, before the first row: the descriptors and the cells must follow the same
    // choice, or 16-bit text would be written under an 8-bit field.
    const std::vector<bool> wide = wideColumns(unposted);
    std::vector<Field> fields;
    fields.reserve(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        fields.push_back(columns[i].writtenDesc(wide[i]));
    }
    if (asXml) {
        xmlpacket::Writer writer(fields, properties);
        // The XML is built whole even with a sink, which then gets it in a single call.
        std::string bytes = rowsInto(writer, unposted, wide, true);
        if (!sink) {
            return bytes;
        }
        sink(bytes);
        return {};
    }
    datapacket::Writer writer(fields, properties);
    if (sink) {
        // The row count is handed over before the rows are made, so it must leave out the same
        // inserted record that rowsInto skips: 10 slots with one being inserted give 9.
        const auto written = std::count_if(order.begin(), order.end(), [&unposted](int slot) {
            return !(slot == unposted.slot && unposted.inserted);
        });
        writer.streamTo(sink, std::uint32_t(written));
    }
    // Memory for the whole packet is reserved just when the bytes are returned; a streamed packet
    // does without it.
    return rowsInto(writer, unposted, wide, !sink);
}
