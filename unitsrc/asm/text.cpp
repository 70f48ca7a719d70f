// The text form of a listing: a heading line per block, then one line per instruction
// or data run (offset, bytes, text) and the comment lines between them.
#include <algorithm>
#include <span>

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

// How lines are laid out in the text they are added to: each after indent, each ended
// by eol. A line feed inside a line's text ends a line there too; the rest of the text
// stands after indent again.
struct Layout {
    std::string_view indent;
    std::string_view eol;
};

constexpr Layout kListing{"", "\n"};

// A line's bytes, as the line shows them: at most 255.
std::size_t ShownBytes(const AsmLine& line) { return std::min<std::size_t>(line.length, 255); }

// The blanks between a line's bytes and its text.
std::size_t Blanks(std::size_t count) { return count < kBytesColumn ? 3 * (kBytesColumn - count) + 2 : 2; }

// Whether the texts of the lines hold a line feed (which is rare: the lines are then
// looked at one by one). Their texts lie in one stretch of the block's texts.
bool TextsHoldLineFeed(const AsmBlock& b, std::span<const AsmLine> lines) {
    std::size_t from = b.texts.size(), to = 0;
    for (const AsmLine& line : lines) {
        from = std::min<std::size_t>(from, line.text_at);
        to = std::max<std::size_t>(to, line.text_at + line.text_size);
    }
    return from < to && std::string_view(b.texts).substr(from, to - from).find('\n') != std::string_view::npos;
}

// Offset, colon, the bytes (each after a blank), the blanks up to the text, the text;
// feeds: whether the text may hold a line feed.
void PutLine(std::string& s, const AsmBlock& b, const AsmLine& line, const Layout& layout, bool feeds) {
    s += layout.indent;
    if (line.kind != LineKind::Comment) {
        // A field of blanks as wide as the offset, the bytes and the blanks after them,
        // the digits put in.
        const std::string_view bytes = std::string_view(b.bytes).substr(line.offset, ShownBytes(line));
        const std::size_t at = s.size();
        s.append(5 + 3 * bytes.size() + Blanks(bytes.size()), ' ');
        const std::span<char> field(s.data() + at, s.size() - at);
        textutil::PutHex4(field.first(4).data(), line.offset);
        field[4] = ':';
        for (std::size_t i = 0; i < bytes.size(); ++i)
            textutil::PutHex2(field.subspan(6 + 3 * i, 2).data(), static_cast<std::uint8_t>(bytes[i]));
    }
    std::string_view text = LineText(b, line);
    if (feeds)
        for (std::size_t feed; (feed = text.find('\n')) != std::string_view::npos; text.remove_prefix(feed + 1)) {
            s += text.substr(0, feed);
            s += layout.eol;
            s += layout.indent;
        }
    s += text;
    s += layout.eol;
}

void PutLines(std::string& s, const AsmBlock& b, std::span<const AsmLine> lines, const Layout& layout) {
    const bool feeds = TextsHoldLineFeed(b, lines);
    for (const AsmLine& line : lines) PutLine(s, b, line, layout, feeds);
}

// The room that a listing's lines take, about: reserved at once, so that the text is
// not moved again and again as it grows.
std::size_t RoomFor(const AsmBlock& b) { return 64 * (b.lines.size() + 1); }

void WriteBlock(std::string& s, const AsmBlock& b) {
    BlockHeading(s, b);
    PutLines(s, b, b.lines, kListing);
    if (b.bytes.size() < b.size) s += "; the unit's bytes end here\n";
}

void UnitHeading(std::string& s, const AsmUnit& unit) {
    s += "; unit " + unit.name + "\n";
    for (const std::string& note : unit.notes) s += "; " + note + "\n";
}

}  // namespace

void AppendLines(std::string& out, const AsmBlock& block, std::uint16_t from, std::uint32_t end,
                 std::string_view indent, std::string_view eol) {
    // The lines stand in the order of their offsets (a comment line has the offset of
    // the line after it).
    const auto first = std::lower_bound(block.lines.begin(), block.lines.end(), from,
                                        [](const AsmLine& l, std::uint16_t at) { return l.offset < at; });
    auto last = first;
    while (last != block.lines.end() && last->offset < end) ++last;
    PutLines(out, block, std::span(first, last), Layout{indent, eol});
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
