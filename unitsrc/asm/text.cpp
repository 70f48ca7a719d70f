// The text form of a listing: a heading line per block, then one line per instruction
// or data run (offset, bytes, text) and the comment lines between them.
#include "unitsrc/asm/listing.h"

namespace unitsrc::disasm {

namespace {

constexpr std::size_t kBytesColumn = 8;  // bytes that fit before the text's column

const char kHexDigits[] = "0123456789ABCDEF";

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

void WriteLine(std::string& s, const AsmBlock& b, const AsmLine& line) {
    if (line.kind == LineKind::Comment) {
        s += line.text;
        s += '\n';
        return;
    }
    Hex4(s, line.offset);
    s += ':';
    for (std::size_t i = 0; i < line.length; ++i) {
        const auto byte = static_cast<std::uint8_t>(b.bytes[line.offset + i]);
        s += ' ';
        s += kHexDigits[byte >> 4];
        s += kHexDigits[byte & 15];
    }
    s.append(line.length < kBytesColumn ? 3 * (kBytesColumn - line.length) + 2 : 2, ' ');
    s += line.text;
    s += '\n';
}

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

std::string AsmText(const AsmUnit& unit) {
    std::string s;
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
        WriteBlock(s, b);
        platform::Write(out, s);
    }
}

}  // namespace unitsrc::disasm
