// The text form of a listing: a heading line per block, then one line per instruction
// or data run (offset, bytes, text) and the comment lines between them.
#include <algorithm>
#include <array>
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

// Short pieces are written as whole rows of a fixed size, which may reach past the
// piece's end into the room that follows it (what comes next writes over that).
constexpr std::size_t kRow = 32;
constexpr char kBlanks[kRow] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
static_assert(3 * kBytesColumn + 2 <= kRow);

// A byte as a blank and its two digits, in a row of four.
constexpr auto kByteTexts = [] {
    std::array<std::array<char, 4>, 256> texts{};
    for (std::size_t v = 0; v < 256; ++v) texts[v] = {' ', kHexDigits[v >> 4], kHexDigits[v & 15], ' '};
    return texts;
}();

// An indent or a line end, kept in a row of its own.
struct Piece {
    char row[kRow] = {};
    std::size_t size = 0;
};

Piece PieceOf(std::string_view text) {
    Piece p;
    p.size = std::min(text.size(), kRow);
    std::memcpy(p.row, text.data(), p.size);
    return p;
}

char* Put(char* at, std::string_view text) {
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

char* Put(char* at, const Piece& piece) {
    std::memcpy(at, piece.row, kRow);
    return at + piece.size;
}

std::size_t LineFeeds(std::string_view text) {
    std::size_t feeds = 0;
    for (const char* at = text.data(), *end = at + text.size();
         (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)))); ++at)
        ++feeds;
    return feeds;
}

// The lines as they are written: the layout's pieces, and whether the texts may hold a
// line feed.
struct LineWriter {
    const AsmBlock& block;
    Piece indent, eol;
    std::string_view long_indent, long_eol;  // when longer than a piece holds
    bool feeds = false;
};

char* PutIndent(char* at, const LineWriter& w) {
    return w.long_indent.empty() ? Put(at, w.indent) : Put(at, w.long_indent);
}
char* PutEol(char* at, const LineWriter& w) { return w.long_eol.empty() ? Put(at, w.eol) : Put(at, w.long_eol); }

// The most that a line takes, with the room that a row may reach past its end.
std::size_t MostFor(const LineWriter& w, const AsmLine& line, std::string_view text) {
    const std::size_t around = w.long_indent.size() + w.indent.size + w.long_eol.size() + w.eol.size;
    std::size_t most = around + text.size() + 2 * kRow;
    if (line.kind != LineKind::Comment) most += 5 + 3 * ShownBytes(line) + kRow;
    if (w.feeds) most += LineFeeds(text) * around;
    return most;
}

// Offset, colon, the bytes (each after a blank), the blanks up to the text, the text.
char* PutLine(char* at, const LineWriter& w, const AsmLine& line, std::string_view text) {
    at = PutIndent(at, w);
    if (line.kind != LineKind::Comment) {
        textutil::PutHex4(at, line.offset);
        at[4] = ':';
        at += 5;
        const std::size_t count = ShownBytes(line);
        const char* bytes = w.block.bytes.data() + line.offset;
        for (std::size_t i = 0; i < count; ++i) {
            std::memcpy(at, kByteTexts[static_cast<std::uint8_t>(bytes[i])].data(), 4);
            at += 3;
        }
        std::memcpy(at, kBlanks, kRow);
        at += Blanks(count);
    }
    if (!w.feeds) {
        at = Put(at, text);
    } else {
        for (std::size_t from = 0;;) {
            const std::size_t feed = text.find('\n', from);
            if (feed == std::string_view::npos) {
                at = Put(at, text.substr(from));
                break;
            }
            at = Put(at, text.substr(from, feed - from));
            at = PutEol(at, w);
            at = PutIndent(at, w);
            from = feed + 1;
        }
    }
    return PutEol(at, w);
}

// Adds the lines from first up to last. They gather in a buffer small enough that
// adding it to s is a cheap copy; a line too long for it is added alone.
void WriteLines(std::string& s, const AsmBlock& b, const AsmLine* first, const AsmLine* last, const Layout& layout) {
    if (first == last) return;
    LineWriter w{b, PieceOf(layout.indent), PieceOf(layout.eol), {}, {}, false};
    if (layout.indent.size() > kRow) w.long_indent = layout.indent, w.indent = {};
    if (layout.eol.size() > kRow) w.long_eol = layout.eol, w.eol = {};
    // A line feed inside a text is rare: the lines are looked at one by one only when
    // the texts hold one.
    std::uint32_t texts_from = UINT32_MAX, texts_end = 0;  // where the lines' texts lie in the block's
    for (const AsmLine* line = first; line != last; ++line) {
        texts_from = std::min(texts_from, line->text_at);
        texts_end = std::max(texts_end, line->text_at + line->text_size);
    }
    texts_end = std::min<std::uint32_t>(texts_end, static_cast<std::uint32_t>(b.texts.size()));
    w.feeds = texts_from < texts_end && std::memchr(b.texts.data() + texts_from, '\n', texts_end - texts_from);
    char buffer[1024];
    std::size_t used = 0;
    for (const AsmLine* line = first; line != last; ++line) {
        const std::string_view text = LineText(b, *line);
        const std::size_t most = MostFor(w, *line, text);
        if (used + most > sizeof buffer) {
            s.append(buffer, used);
            used = 0;
        }
        if (most <= sizeof buffer) {
            used = static_cast<std::size_t>(PutLine(buffer + used, w, *line, text) - buffer);
            continue;
        }
        const std::size_t start = s.size();
        s.resize(start + most);
        s.resize(static_cast<std::size_t>(PutLine(s.data() + start, w, *line, text) - s.data()));
    }
    s.append(buffer, used);
}

// The room that a listing's lines take, about: reserved at once, so that the text is
// not moved again and again as it grows.
std::size_t RoomFor(const AsmBlock& b) { return 64 * (b.lines.size() + 1); }

void WriteBlock(std::string& s, const AsmBlock& b) {
    BlockHeading(s, b);
    WriteLines(s, b, b.lines.data(), b.lines.data() + b.lines.size(), kListing);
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
    const AsmLine* const lines = block.lines.data();
    const AsmLine* const last = lines + block.lines.size();
    const AsmLine* const first = std::lower_bound(lines, last, from, [](const AsmLine& l, std::uint16_t at) { return l.offset < at; });
    const AsmLine* stop = first;
    while (stop != last && stop->offset < end) ++stop;
    WriteLines(out, block, first, stop, Layout{indent, eol});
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
