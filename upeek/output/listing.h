// The listing writer: every character of a listing, and every message, goes through
// one Listing, which buffers it into the run's standard output. It knows nothing of
// units: it writes texts, numbers and byte dumps. Hexadecimal is
// upper case with no prefix; lines end with CR LF; a value written in a field of width
// w is preceded by blanks up to w characters and never cut.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/output.h"
#include "textutil/hex.h"

namespace upeek {

// What one run may write: kOutputBase bytes, kOutputPerInputByte more for every byte
// it has read from unit files and libraries, and never more than kOutputCap, the
// marker line included. No listing of a real unit comes near it (they write at most 5
// bytes for every byte read; the largest, of SYSTEM with every option, is some 150 KB);
// a damaged unit whose tables describe far more is cut there, with the marker line, and
// the run ends.
constexpr std::uint64_t kOutputBase = 64u << 10;
constexpr std::uint64_t kOutputPerInputByte = 32;
constexpr std::uint64_t kOutputCap = 64u << 20;
constexpr std::string_view kOutputLimit = "(output limit reached)";

struct Listing {
    platform::Output out;
    std::uint64_t written = 0;            // bytes of the listing so far
    std::uint64_t allowed = kOutputBase;  // what it may write before the marker line
    char last = '\n';                     // its last character
};

// Thrown, once the marker line is written, by a write that would go beyond what is
// allowed; it ends the run.
struct OutputLimitReached {};

// Raises what the listing may write for bytes read from a file.
void AllowOutputFor(Listing& l, std::uint64_t input_bytes);
// Ends the listing with the marker line (on a line of its own) and throws.
[[noreturn]] void StopAtOutputLimit(Listing& l);

inline void Text(Listing& l, std::string_view text) {
    if (text.size() > l.allowed - l.written) StopAtOutputLimit(l);
    if (text.empty()) return;
    l.written += text.size();
    l.last = text.back();
    platform::Write(l.out, text);
}
inline void Char(Listing& l, char c) {
    if (1 > l.allowed - l.written) StopAtOutputLimit(l);
    ++l.written;
    l.last = c;
    platform::Write(l.out, c);
}
inline void Line(Listing& l) { Text(l, "\r\n"); }
inline void Line(Listing& l, std::string_view text) {
    Text(l, text);
    Line(l);
}
// Ends the line being written, if one is open, so that what follows is a line of its own.
inline void EndOpenLine(Listing& l) {
    if (l.last != '\n') Line(l);
}
void Blanks(Listing& l, std::size_t n);

// text (or a decimal number) right-aligned in a field of width.
void Field(Listing& l, std::string_view text, std::size_t width);
void Decimal(Listing& l, std::int64_t value, std::size_t width = 0);
std::string DecimalText(std::int64_t value);

char Printable(std::uint8_t value);

// Hexadecimal: two digits, four digits, and four digits with leading zeros as blanks.
inline void Hex2(Listing& l, std::uint8_t value) {
    char s[2];
    textutil::PutHex2(s, value);
    Text(l, std::string_view(s, 2));
}

inline void Hex4(Listing& l, std::uint16_t value) {
    char s[4];
    textutil::PutHex4(s, value);
    Text(l, std::string_view(s, 4));
}

inline void Hex4Blank(Listing& l, std::uint16_t value) {
    char s[4];
    textutil::PutHex4(s, value);
    textutil::BlankLeadingZeros(s);
    Text(l, std::string_view(s, 4));
}

// The hex and character dump of bytes, the first of which stands at offset start:
// lines of 16 bytes, each beginning with a line break and the offset of its first
// byte, and a line end after the last.
void HexDump(Listing& l, std::string_view bytes, std::uint16_t start);

// Two blanks per indentation step.
void WriteIndent(Listing& l, std::uint16_t indent_level);

}  // namespace upeek
