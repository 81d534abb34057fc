// The packet readers and writers under AddressSanitizer and UBSan, on damaged copies of the
// engine's files, binary and XML: every prefix of the small ones and random byte changes of all of
// them must give either a FormatError or a packet, and every packet read must write and read again
// in its own form. Exits 77 (skipped) when the sample folder is absent.

#include "packet/datapacket.h"
#include "tables/xmlpacket.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

// clang tells of AddressSanitizer through __has_feature, g++ through __SANITIZE_ADDRESS__.
#if defined(__SANITIZE_ADDRESS__)
#define ROBUST_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROBUST_POISON 1
#endif
#endif
#ifdef ROBUST_POISON
#include <sanitizer/asan_interface.h>
#else
#error "built without AddressSanitizer: a read past the end of a prefix would pass unnoticed"
#endif

namespace fs = std::filesystem;

namespace {

constexpr std::size_t PrefixLimit = 64 * 1024;
constexpr int Mutations = 2000;
constexpr std::size_t LargeFile = 256 * 1024; // mostly BLOB payload: fewer changes, each costly
constexpr int LargeFileMutations = 500;
constexpr int XmlMutations = 200; // each reads the whole text
constexpr std::uint32_t Seed = 20240611;

struct Counts
{
    long long read = 0;
    long long rejected = 0;
    long long failures = 0;
};

// A heap copy of the file whose bytes past `length` are made unreadable, so that a read past the
// end of a prefix is caught by the sanitizer without copying every prefix.
class Buffer
{
public:
    Buffer(const char *data, std::size_t size)
        : m_data(new char[size ? size : 1])
        , m_size(size)
    {
        std::memcpy(m_data.get(), data, size);
    }
    ~Buffer() { limit(m_size); }
    char *data() { return m_data.get(); }
    std::string_view view() const { return {m_data.get(), m_length}; }
    void limit(std::size_t length)
    {
#ifdef ROBUST_POISON
        ASAN_UNPOISON_MEMORY_REGION(m_data.get(), m_size);
        ASAN_POISON_MEMORY_REGION(m_data.get() + length, m_size - length);
#endif
        m_length = length;
    }

private:
    std::unique_ptr<char[]> m_data;
    std::size_t m_size;
    std::size_t m_length = m_size;
};

struct Case
{
    const std::string &file;
    const char *kind;
    long long number;
    std::string str() const { return file + " " + kind + " " + std::to_string(number); }
};

void check(std::string_view bytes, const Case &what, Counts &counts, bool xml)
{
    xmlpacket::Document document;
    try {
        document = xml ? xmlpacket::read(bytes) : xmlpacket::Document{{}, datapacket::read(bytes)};
    } catch (const datapacket::FormatError &e) {
        if (std::strlen(e.what()) == 0) {
            std::fprintf(stderr, "%s: FormatError without a message\n", what.str().c_str());
            ++counts.failures;
        }
        ++counts.rejected;
        return;
    }
    ++counts.read;
    const datapacket::Packet &packet = document.packet;
    try {
        const std::string written = xml ? xmlpacket::write(packet) : datapacket::write(packet);
        const xmlpacket::Document again = xml ? xmlpacket::read(written)
                                              : xmlpacket::Document{{}, datapacket::read(written)};
        if (again.packet.rowCount() != packet.rowCount()
            || again.packet.fields.size() != packet.fields.size()) {
            std::fprintf(stderr,
                         "%s: written packet reads back with other rows or fields\n",
                         what.str().c_str());
            ++counts.failures;
        }
    } catch (const datapacket::FormatError &e) {
        std::fprintf(stderr,
                     "%s: a packet that was read does not write and read: %s\n",
                     what.str().c_str(),
                     e.what());
        ++counts.failures;
    }
}

std::string load(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

int main()
{
    const fs::path samples = OTSENKA_CDS_SAMPLES;
    std::error_code error;
    if (!fs::is_directory(samples, error)) {
        std::printf("robust_datapacket: no sample folder %s, skipped\n", samples.c_str());
        return 77;
    }
    std::vector<fs::path> files;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(samples, error)) {
        const fs::path extension = entry.path().extension();
        if (entry.is_regular_file() && (extension == ".cds" || extension == ".xml")) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());

    Counts counts;
    long long prefixes = 0;
    long long mutations = 0;
    std::vector<std::string> seen; // byte-identical duplicates add nothing
    std::mt19937 random(Seed);
    for (const fs::path &path : files) {
        const std::string original = load(path);
        if (std::find(seen.begin(), seen.end(), original) != seen.end()) {
            continue;
        }
        seen.push_back(original);
        const std::string name = path.lexically_relative(samples).string();
        const bool xml = path.extension() == ".xml";

        Buffer buffer(original.data(), original.size());
        if (original.size() < PrefixLimit) {
            // An XML reader reads the whole text each time: a few thousand cuts are enough.
            const std::size_t step = xml ? std::max<std::size_t>(1, original.size() / 1000) : 1;
            for (std::size_t length = 0; length <= original.size(); length += step) {
                buffer.limit(length);
                check(buffer.view(),
                      Case{name, "prefix", static_cast<long long>(length)},
                      counts,
                      xml);
                ++prefixes;
            }
            buffer.limit(original.size());
        }

        // Half the changes go into the header, descriptors and first rows, where the structure
        // is; the rest anywhere.
        const std::size_t head = std::min<std::size_t>(original.size(), 1024);
        static const unsigned char Special[] = {0x00, 0x01, 0x02, 0x03, 0x7F, 0x80, 0xFE, 0xFF};
        const int tries = xml                           ? XmlMutations
                          : original.size() > LargeFile ? LargeFileMutations
                                                        : Mutations;
        for (int t = 0; t < tries && !original.empty(); ++t) {
            const int changes = 1 + int(random() % 6);
            std::vector<std::size_t> at;
            for (int i = 0; i < changes; ++i) {
                const std::size_t span = random() % 2 ? head : original.size();
                const std::size_t pos = random() % span;
                at.push_back(pos);
                buffer.data()[pos] = char(random() % 3 ? random() % 256
                                                       : Special[random() % sizeof Special]);
            }
            check(buffer.view(), Case{name, "mutation", t}, counts, xml);
            for (std::size_t pos : at) {
                buffer.data()[pos] = original[pos];
            }
            ++mutations;
        }
    }

    std::printf("robust_datapacket: %zu files, %lld prefixes, %lld mutations: %lld read, "
                "%lld rejected, %lld failures\n",
                seen.size(),
                prefixes,
                mutations,
                counts.read,
                counts.rejected,
                counts.failures);
    return counts.failures == 0 ? 0 : 1;
}
