// Which bytes of a code page 437 text stand as they are in a JSON string. The rest are
// written as an escape (a control character, the quote, the backslash) or as the UTF-8
// form of their character (the upper half).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace unitsrc::json {

// The definition: whether byte b of a text cannot stand as it is.
constexpr bool NeedsEscape(unsigned char b) { return b < 0x20 || b == '"' || b == '\\' || b >= 0x80; }

// Whether any of the n bytes at s needs escaping, byte by byte.
inline bool AnyNeedsEscapeByBytes(const char* s, std::size_t n) {
    return std::any_of(s, s + n, [](char c) { return NeedsEscape(static_cast<unsigned char>(c)); });
}

// The same, eight bytes at a time: in a word x, the top bit of a byte is set by
// x - 0x20 for a control character, (x ^ c) - 1 for the byte c, and x itself for the
// upper half. A borrow between bytes starts only at a byte that is marked already, so
// the marks are none exactly when no byte needs escaping, in either order of the bytes
// in a word. The words are read inside the n bytes and may overlap.
constexpr std::uint64_t EscapeMarks(std::uint64_t x) {
    constexpr std::uint64_t kOnes = 0x0101010101010101, kTops = 0x8080808080808080;
    return ((x - 0x20 * kOnes) | ((x ^ ('"' * kOnes)) - kOnes) | ((x ^ ('\\' * kOnes)) - kOnes) | x) & kTops;
}
inline bool AnyNeedsEscape(const char* s, std::size_t n) {
    const auto load = [s](auto word, std::size_t at) {
        std::memcpy(&word, s + at, sizeof word);
        return static_cast<std::uint64_t>(word);
    };
    if (n < 4) return AnyNeedsEscapeByBytes(s, n);
    if (n < 8) return EscapeMarks(load(std::uint32_t{}, 0) | load(std::uint32_t{}, n - 4) << 32) != 0;
    std::uint64_t marks = 0;
    for (std::size_t i = 0; n - i > 8; i += 8) marks |= EscapeMarks(load(std::uint64_t{}, i));
    return (marks | EscapeMarks(load(std::uint64_t{}, n - 8))) != 0;
}

}  // namespace unitsrc::json
