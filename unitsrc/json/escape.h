// Which bytes of a code page 437 text stand as they are in a JSON string. The rest are
// written as an escape (a control character, the quote, the backslash) or as the UTF-8
// form of their character (the upper half).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace unitsrc::json {

// The definition: whether byte b of a text cannot stand as it is.
constexpr bool NeedsEscape(unsigned char b) { return b < 0x20 || b == '"' || b == '\\' || b >= 0x80; }

// How many bytes at the front of the n bytes at s stand as they are, byte by byte.
constexpr std::size_t PlainPrefixByBytes(const char* s, std::size_t n) {
    std::size_t i = 0;
    while (i < n && !NeedsEscape(static_cast<unsigned char>(s[i]))) ++i;
    return i;
}

// The same eight bytes at a time where the machine puts the first byte of a word in
// its lowest (the rest, and other machines, byte by byte). In a word x, the top bit of
// each byte is marked by: x - 0x20 for a control character, (x ^ c) - 1 for the byte c,
// x itself for the upper half. A borrow between bytes starts only at a byte that is
// marked already, so the lowest mark is that of the first byte that needs escaping
// and there is none when no byte does. Every read stays inside the n bytes.
inline std::size_t PlainPrefix(const char* s, std::size_t n) {
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101, kTops = 0x8080808080808080;
        for (; n - i >= 8; i += 8) {
            std::uint64_t x;
            std::memcpy(&x, s + i, 8);
            const std::uint64_t marks =
                ((x - 0x20 * kOnes) | ((x ^ ('"' * kOnes)) - kOnes) | ((x ^ ('\\' * kOnes)) - kOnes) | x) & kTops;
            if (marks != 0) return i + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
        }
    }
    return i + PlainPrefixByBytes(s + i, n - i);
}

}  // namespace unitsrc::json
