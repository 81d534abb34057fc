#pragma once
// The change log of a packet saved with its pending changes: which stored records are versions of
// which, and so which rows the user saw and where. Both forms, binary and XML, replay it here, so
// both accept and refuse the same logs.

#include "packet/datapacket.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace datapacket {

constexpr std::string_view ChangeLogName = "CHANGE_LOG";

// The action of a log entry (record, previous, action).
enum LogAction : std::uint32_t {
    LogDelete = 0x02,
    LogInsert = 0x04,
    LogModify = 0x08,
};

// A modification, 1-based like the log: stored record `record` replaced version `previous`.
struct VersionLink
{
    std::uint32_t record = 0;
    std::uint32_t previous = 0;
};

// The packet property holding the log, nullptr when there is none.
const Property *changeLogOf(const std::vector<Property> &properties);

// The modifications of a log over `rows` stored records, in log order, so that a version's
// previous one always comes first. FormatError, naming the record, when the property is no array
// of 4-byte numbers in triples, or an entry names record 0, a record past the stored ones, or a
// record as its own previous version.
std::vector<VersionLink> versionLinks(const Property &log, std::size_t rows);

// `previous[r]` is the 1-based row of row r's previous version (0 for none); the result, each
// row's 1-based first version, the place where the user saw the record. Linear in the rows,
// whatever the chains. FormatError on a cycle, naming a record on it.
std::vector<std::uint32_t> firstVersions(const std::vector<std::uint32_t> &previous);

// The stored rows the user saw (0-based), in the order seen: those whose status does not hide
// them, each at the place of its record's first version. FormatError on a cycle in `links`.
std::vector<std::uint32_t> visibleRows(const std::vector<std::uint8_t> &status,
                                       const std::vector<VersionLink> &links);

} // namespace datapacket
