#pragma once
// Numbers in packet bytes: little-endian whatever the host's order, floats as their IEEE bits.
// Inline, for the readers' inner loops.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace datapacket {

// The first n bytes at p (n at most 8).
inline std::uint64_t readLe(const char *p, std::size_t n)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        v |= std::uint64_t(std::uint8_t(p[i])) << (8 * i);
    }
    return v;
}

// All the bytes of b, but no more than 8.
inline std::uint64_t readLe(std::string_view b)
{
    return readLe(b.data(), b.size() < 8 ? b.size() : 8);
}

// Byte i of v; beyond the eighth, zero (a shift by 64 or more is undefined).
inline char byteOf(std::uint64_t v, std::size_t i)
{
    return i < 8 ? char((v >> (8 * i)) & 0xFF) : '\0';
}

// v in n bytes, however many: a wider field holds zeros past the eighth.
inline void appendLe(std::string &out, std::uint64_t v, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(byteOf(v, i));
    }
}

// Overwrites n bytes at `at`, which must already be there.
inline void patchLe(std::string &out, std::size_t at, std::uint64_t v, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        out[at + i] = byteOf(v, i);
    }
}

inline std::string leBytes(std::uint64_t v, std::size_t n)
{
    std::string out;
    appendLe(out, v, n);
    return out;
}

// An 8-byte FLOAT; fewer bytes read as if the missing high ones were zero.
inline double readDouble(std::string_view b)
{
    return std::bit_cast<double>(readLe(b));
}

inline float readFloat(std::string_view b)
{
    return std::bit_cast<float>(std::uint32_t(readLe(b.substr(0, 4))));
}

inline std::string doubleBytes(double v)
{
    return leBytes(std::bit_cast<std::uint64_t>(v), 8);
}

} // namespace datapacket
