// The text form of a listing: a heading line per block, then one line per instruction
// or data run (offset, bytes, text) and the comment lines between them.
#include <algorithm>
#include <cstring>

#include "textutil/hex.h"
#include "unitsrc/asm/listing.h"

namespace unitsrc::disasm {

namespace {

constexpr std::size_t kBytesColumn = 8;  // bytes that fit before the text's column

using textutil::kHexDigits;

void Hex4(std::string& s, std::uint16_t v) {
    for (int shift = 12; shift >= 0; shift -= 4) s += kHexDigits[(v >> shift) & 15];
}

void BlockHeading(std::string& s, const AsmBlock& b) {
    s += "block ";
    Hex4(s, b.number);
    if (!b.owner.empty()) s += "  " + b.owner;
    s += "  ";
    Hex4(s, b.size);
    s += "h bytes";
    if (!b.source_file.empty()) s += "  " + b.source_file + " line " + std::to_string(b.line);
    s += '\n';
}

// Offset, colon, the bytes (each after a blank) and the blanks up to the text, made in
// a buffer of their own and added at once.
void WriteLine(std::string& s, const AsmBlock& b, const AsmLine& line) {
    if (line.kind == LineKind::Comment) {
        s += LineText(b, line);
        s += '\n';
        return;
    }
    char head[8 + 3 * 256];
    std::size_t n = 0;
    for (int shift = 12; shift >= 0; shift -= 4) head[n++] = kHexDigits[(line.offset >> shift) & 15];
    head[n++] = ':';
    const std::size_t count = std::min<std::size_t>(line.length, 255);
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<std::uint8_t>(b.bytes[line.offset + i]);
        head[n++] = ' ';
        head[n++] = kHexDigits[byte >> 4];
        head[n++] = kHexDigits[byte & 15];
    }
    const std::size_t blanks = count < kBytesColumn ? 3 * (kBytesColumn - count) + 2 : 2;
    std::memset(head + n, ' ', blanks);
    n += blanks;
    s.append(head, n);
    s += LineText(b, line);
    s += '\n';
}

// The room that a listing's lines take, about: reserved at once, so that the text is
// not moved again and again as it grows.
std::size_t RoomFor(const AsmBlock& b) { return 64 * (b.lines.size() + 1); }

void WriteBlock(std::string& s, const AsmBlock& b) {
    BlockHeading(s, b);
    for (const AsmLine& line : b.lines) WriteLine(s, b, line);
    if (b.bytes.size() < b.size) s += "; the unit's bytes end here\n";
}

void UnitHeading(std::string& s, const AsmUnit& unit) {
    s += "; unit " + unit.name + "\n";
    for (const std::string& note : unit.notes) s += "; " + note + "\n";
}

}  // namespace

void AppendLines(std::string& out, const AsmBlock& block, std::uint16_t from, std::uint32_t end) {
    // The lines stand in the order of their offsets (a comment line has the offset of
    // the line after it).
    auto line = std::lower_bound(block.lines.begin(), block.lines.end(), from,
                                 [](const AsmLine& l, std::uint16_t at) { return l.offset < at; });
    for (; line != block.lines.end() && line->offset < end; ++line) WriteLine(out, block, *line);
}

std::string AsmText(const AsmUnit& unit) {
    std::string s;
    std::size_t room = 256;
    for (const AsmBlock& b : unit.blocks) room += RoomFor(b);
    s.reserve(room);
    UnitHeading(s, unit);
    for (const AsmBlock& b : unit.blocks) WriteBlock(s, b);
    return s;
}

void WriteAsmText(platform::Output& out, const AsmUnit& unit) {
    std::string s;
    UnitHeading(s, unit);
    platform::Write(out, s);
    for (const AsmBlock& b : unit.blocks) {
        s.clear();
        s.reserve(RoomFor(b));
        WriteBlock(s, b);
        platform::Write(out, s);
    }
}

}  // namespace unitsrc::disasm
