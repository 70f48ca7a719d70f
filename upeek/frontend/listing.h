// The listing writer of upeek: every character of a listing, and every message, goes
// through one Listing, which buffers it into the run's standard output. Hexadecimal is
// upper case with no prefix; lines end with CR LF; a value written in a field of width
// w is preceded by blanks up to w characters and never cut.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/output.h"
#include "upeek/unitfile/image.h"

namespace upeek {

struct Listing {
    platform::Output out;
};

inline void Text(Listing& l, std::string_view text) { platform::Write(l.out, text); }
inline void Char(Listing& l, char c) { platform::Write(l.out, c); }
inline void Line(Listing& l) { platform::Write(l.out, "\r\n"); }
inline void Line(Listing& l, std::string_view text) {
    Text(l, text);
    Line(l);
}
void Blanks(Listing& l, std::size_t n);

// text (or a decimal number) right-aligned in a field of width.
void Field(Listing& l, std::string_view text, std::size_t width);
void Decimal(Listing& l, std::int64_t value, std::size_t width = 0);
std::string DecimalText(std::int64_t value);

std::string HexByte(std::uint8_t value);
std::string HexWord(std::uint16_t value);
// HexWord with leading zeros among the first three digits shown as blanks.
std::string HexWordBlank(std::uint16_t value);
char Printable(std::uint8_t value);

void Hex2(Listing& l, std::uint8_t value);
void Hex4(Listing& l, std::uint16_t value);
void Hex4Blank(Listing& l, std::uint16_t value);

// The hex and character dump of count bytes from start: lines of 16 bytes, each
// beginning with a line break and the offset of its first byte. Bytes that lie outside
// the view are dumped as far as the view holds them and the dump ends there.
void HexDump(Listing& l, const ImageView& buffer, std::uint16_t start, std::uint16_t count);

// Two blanks per indentation step.
void WriteIndent(Listing& l, std::uint16_t indent_level);

}  // namespace upeek
