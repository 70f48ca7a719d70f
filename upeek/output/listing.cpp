/*
 * Formats blanks, numbers, fields and hex dumps, and keeps the limit on output. The formatters end
 * in Text or Char, which compare written with allowed before they pass anything on. AllowOutputFor
 * raises allowed, and StopAtOutputLimit writes the marker and throws, so a call that writes may
 * not return.
 */
#include "upeek/output/listing.h"

#include <array>
#include <cstring>

namespace upeek {

namespace {

// " XX" for every byte value, padded to four characters, so that one copy of four
// writes it.
constexpr auto kSpacedHex = [] {
    std::array<std::array<char, 4>, 256> table{};
    for (unsigned b = 0; b < 256; ++b) table[b] = {' ', textutil::kHexDigits[b >> 4], textutil::kHexDigits[b & 15], ' '};
    return table;
}();

}  // namespace

void AllowOutputFor(Listing& l, std::uint64_t input_bytes) {
    // The marker line, with the line end that may come before it, fits below the cap.
    constexpr std::uint64_t kMost = kOutputCap - kOutputLimit.size() - 4;
    // Dividing first keeps the product from overflowing. From the base of 65536, 1000 input bytes
    // add 32000 and allow 97536; the next line compares by subtraction so that the sum cannot wrap
    // either.
    const std::uint64_t more = input_bytes < kMost / kOutputPerInputByte ? input_bytes * kOutputPerInputByte : kMost;
    l.allowed = l.allowed < kMost - more ? l.allowed + more : kMost;
}

void StopAtOutputLimit(Listing& l) {
    if (l.last != '\n') platform::Write(l.out, "\r\n");  // past what is allowed: not through Text
    platform::Write(l.out, kOutputLimit);
    platform::Write(l.out, "\r\n");
    // Leaves no room, so a later non-empty write stops here again.
    l.written = l.allowed;
    l.last = '\n';
    throw OutputLimitReached{};
}

void Blanks(Listing& l, std::size_t n) {
    static const std::string kBlanks(64, ' ');
    while (n > 0) {
        std::size_t k = n < kBlanks.size() ? n : kBlanks.size();
        Text(l, std::string_view(kBlanks.data(), k));
        n -= k;
    }
}

void Field(Listing& l, std::string_view text, std::size_t width) {
    if (text.size() < width) Blanks(l, width - text.size());
    Text(l, text);
}

std::string DecimalText(std::int64_t value) {
    char buf[24];
    char* end = buf + sizeof buf;
    char* p = end;
    bool negative = value < 0;
    // Negating in unsigned arithmetic also holds for the lowest 64-bit value, whose magnitude no
    // signed one can hold.
    std::uint64_t u = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // Digits are laid down from the buffer's end, last one first; the body runs once even for 0,
    // which gives "0".
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (negative) *--p = '-';
    return std::string(p, end);
}

void Decimal(Listing& l, std::int64_t value, std::size_t width) { Field(l, DecimalText(value), width); }

// Only bytes below 0x20 become dots; those from 0x7F up pass unchanged.
char Printable(std::uint8_t value) { return value >= 0x20 ? static_cast<char>(value) : '.'; }

void HexDump(Listing& l, std::string_view bytes, std::uint16_t start) {
    std::uint32_t n = static_cast<std::uint32_t>(bytes.size());
    if (n == 0) return;
    // One line: "\r\n" + 4 digits + ":" + 16 * 3 + 1 + 2 + 16 characters, and room for
    // the fourth character of the last byte's copy.
    char line[2 + 4 + 1 + 48 + 1 + 2 + 16 + 1];
    for (std::uint32_t first = 0; first < n; first += 16) {
        const std::uint32_t k = n - first < 16 ? n - first : 16;
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + first);
        char* p = line;
        *p++ = '\r';
        *p++ = '\n';
        textutil::PutHex4(p, static_cast<std::uint16_t>(start + first));
        p += 4;
        *p++ = ':';
        for (std::uint32_t j = 0; j < 16; ++j) {
            if (j == 8) *p++ = ' ';
            // Four characters are copied but p moves three, so the next write covers the fourth.
            // Missing bytes become blanks, which keeps the character column aligned on a short
            // last line.
            std::memcpy(p, j < k ? kSpacedHex[b[j]].data() : "    ", 4);
            p += 3;
        }
        *p++ = ' ';
        *p++ = ' ';
        for (std::uint32_t j = 0; j < k; ++j) *p++ = Printable(b[j]);
        // Each line goes out in one call, so the output limit falls between lines and not inside
        // one.
        Text(l, std::string_view(line, static_cast<std::size_t>(p - line)));
    }
    Line(l);
}

void WriteIndent(Listing& l, std::uint16_t indent_level) { Blanks(l, 2u * indent_level); }

}  // namespace upeek
