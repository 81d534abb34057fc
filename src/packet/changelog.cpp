/*
 * Reads the change log of a data packet and uses it to put visible rows in order, an edited row
 * standing where its first version stood. The log becomes links from a record to its previous
 * version, the links are followed back to the first version, and that number is the sort key.
 * Record numbers count from 1, with 0 for no previous version, while row indexes count from 0. A
 * malformed log ends in a FormatError.
 */
#include "changelog.h"

#include "packet/littleendian.h"

#include <algorithm>
#include <limits>
#include <string>

namespace datapacket {

namespace {

// The message is appended directly, so callers begin it with a space or a colon.
[[noreturn]] void fail(const std::string &message)
{
    throw FormatError("журнал изменений (CHANGE_LOG)" + message);
}

} // namespace

// The pointer leads into the caller's vector and lasts only as long as that element; null means
// there is no log.
const Property *changeLogOf(const std::vector<Property> &properties)
{
    for (const Property &p : properties) {
        if (p.name == ChangeLogName) {
            return &p;
        }
    }
    return nullptr;
}

std::vector<VersionLink> versionLinks(const Property &log, std::size_t rows)
{
    if (!(log.type & ArrayFlag) || log.size != 4 || log.value.size() < 4) {
        fail(" записан не массивом 4-байтовых чисел");
    }
    const std::uint64_t count = readLe(log.value.data(), 4);
    if (count % 3 != 0) {
        fail(": число элементов " + std::to_string(count) + " не кратно трём");
    }
    // Must precede the loop, which reads through a bare pointer. A value of 28 bytes holds (28 -
    // 4) / 4 = 6 numbers, enough for two triples; bytes past the count are ignored.
    if ((log.value.size() - 4) / 4 < count) {
        fail(" короче своего числа элементов");
    }
    std::vector<VersionLink> links;
    const char *p = log.value.data() + 4;
    for (std::uint64_t i = 0; i < count; i += 3, p += 12) {
        const auto record = std::uint32_t(readLe(p, 4));
        const auto previous = std::uint32_t(readLe(p + 4, 4));
        const auto action = std::uint32_t(readLe(p + 8, 4));
        // Checked for skipped entries too. Later code subtracts 1 from these numbers and indexes
        // with them unchecked.
        if (record == 0 || record > rows || previous > rows) {
            fail(" ссылается на запись "
                 + std::to_string(record == 0 || record > rows ? record : previous)
                 + ", а в файле их " + std::to_string(rows));
        }
        if (!(action & LogModify) || previous == 0) {
            continue;
        }
        // Catches the shortest cycle early; longer ones come to light in firstVersions.
        if (previous == record) {
            fail(" зациклен: запись " + std::to_string(record)
                 + " названа своей же прежней версией");
        }
        links.push_back({record, previous});
    }
    return links;
}

// The walk is shared, so the whole pass is linear, and a version met again on the current walk is
// a cycle.
std::vector<std::uint32_t> firstVersions(const std::vector<std::uint32_t> &previous)
{
    // Both markers share the array with real record numbers, so neither 0 nor the largest value
    // may be one.
    constexpr std::uint32_t Unknown = 0;
    constexpr std::uint32_t OnPath = std::numeric_limits<std::uint32_t>::max();
    const std::size_t rows = previous.size();
    std::vector<std::uint32_t> first(rows, Unknown);
    std::vector<std::uint32_t> path;
    for (std::size_t r = 0; r < rows; ++r) {
        if (first[r] != Unknown) {
            continue;
        }
        path.clear();
        std::uint32_t at = std::uint32_t(r + 1);
        std::uint32_t root = 0;
        while (true) {
            // Tested before the next check, which would otherwise take the marker for a finished
            // root.
            if (first[at - 1] == OnPath) {
                fail(" зациклен на записи " + std::to_string(at));
            }
            if (first[at - 1] != Unknown) {
                root = first[at - 1];
                break;
            }
            first[at - 1] = OnPath;
            path.push_back(at);
            if (previous[at - 1] == 0) {
                root = at;
                break;
            }
            at = previous[at - 1];
        }
        // Gives the whole path its root at once. With previous {3, 0, 2} the path is 1, 3, 2 and
        // all three get 2, so later rows stop at once.
        for (std::uint32_t v : path) {
            first[v - 1] = root;
        }
    }
    return first;
}

std::vector<std::uint32_t> visibleRows(const std::vector<std::uint8_t> &status,
                                       const std::vector<VersionLink> &links)
{
    std::vector<std::uint32_t> visible;
    visible.reserve(status.size());
    for (std::size_t r = 0; r < status.size(); ++r) {
        if ((status[r] & RowHidden) == 0) {
            visible.push_back(std::uint32_t(r));
        }
    }
    if (links.empty()) {
        return visible;
    }
    std::vector<std::uint32_t> previous(status.size(), 0);
    for (const VersionLink &link : links) {
        // Needs links checked against this same number of rows. If a record has several links, the
        // last one wins.
        previous[link.record - 1] = link.previous;
    }
    const std::vector<std::uint32_t> first = firstVersions(previous);
    // Four rows, the first hidden and replaced by record 4: visible {1, 2, 3} has keys 2, 3, 1 and
    // becomes {3, 1, 2}. Stability keeps rows with the same first version in file order.
    std::stable_sort(visible.begin(), visible.end(), [&](std::uint32_t a, std::uint32_t b) {
        return first[a] < first[b];
    });
    return visible;
}

} // namespace datapacket
