#pragma once
// The records of an open table: every stored column's values by slot, the table's order of
// slots, and which columns are the program's fields. Filled from the file's packet, and made
// into a packet again to be written.

#include "clientdataset.h"
#include "packet/datapacket.h"
#include "tablecolumn.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The record in Edit or Insert, as a written table has it: a new one left out, an edited one as
// it was before the edit.
struct UnpostedRecord
{
    int slot = -1;
    bool inserted = false;
    const std::vector<ColumnValue> &before; // its values at the first change; empty: unchanged
};

struct TableStore
{
    std::vector<TableColumn> columns;             // every stored column in file order
    std::vector<datapacket::Property> properties; // packet properties as read
    std::vector<int> fieldColumns;                // the columns shown as fields, in field order
    std::vector<int> order;                       // slots in table order
    std::vector<int> freeSlots;
    int slotCount = 0;
    QByteArray image; // the file as read: the unchanged texts point into it
    // An XML file's values, the same for its texts; shared by a table opened from this one.
    std::shared_ptr<const std::string> converted;
    bool xml = false; // read from the engine's XML form: written back in it

    // Matches the declared fields against the file's; none declared: the file's fields as they
    // are. EDatabaseError naming the file.
    void bindFields(const std::vector<datapacket::Field> &stored,
                    const std::vector<TFieldDef> &defs,
                    const QString &fileName);
    void loadRows(const datapacket::Packet &packet);

    int newSlot();
    void releaseSlot(int slot);
    int tablePositionOf(int slot) const;

    // The whole table as a merged packet, in XML or binary form. With a sink the bytes go to it
    // as they are made (the binary form in pieces), and nothing is returned.
    std::string packetBytes(bool asXml,
                            const UnpostedRecord &unposted,
                            const std::function<void(std::string_view)> &sink = {}) const;

private:
    template<typename Writer>
    std::string rowsInto(Writer &writer,
                         const UnpostedRecord &unposted,
                         const std::vector<bool> &wide,
                         bool reserve) const;
    // Per column: written in the 16-bit form, as a widenable column whose texts need it.
    std::vector<bool> wideColumns(const UnpostedRecord &unposted) const;
};
