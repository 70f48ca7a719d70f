// Whether a rebuilt source shows every byte of its unit's code once: the code blocks
// read from the unit's own bytes (its block table and code area, through the unit
// format's record readers), and the source read as a reader reads it, by the shape of
// its listing lines. The tests of the sources and the fuzz target of unitsrc share it.
//
// In a source, each listing stands in a comment "(*" ... "*)"; in it a heading
//     ; block 0008h, bytes 0000h-0068h: WHAT
// says which block and which bytes the lines after it show, each line the offset in
// the block, a colon, its bytes in hex and the text:
//     0002: 55                       push bp
// and a comment
//     ; block 0008h, bytes 0040h-0068h not shown: the unit's bytes end before them
// names bytes that stand nowhere because the unit does not hold them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "upeek/unitfile/header.h"
#include "upeek/unitfile/image.h"
#include "upeek/unitfile/records.h"

namespace coverage {

// A code block of a unit: its number (the offset of its record in the block table), its
// size, and those of its bytes that the unit's code area holds.
struct UnitBlock {
    std::uint16_t number = 0, size = 0;
    std::string bytes;
};

inline std::vector<UnitBlock> CodeBlocks(const upeek::ImageView& unit) {
    const upeek::UnitHeader h = upeek::ReadHeader(unit);
    const upeek::ImageView symbols = upeek::SymbolAreaOf(unit, h);
    const upeek::ImageView code = upeek::SubView(unit, upeek::AreasOf(h).code, h.code_size);
    std::vector<UnitBlock> blocks;
    std::uint32_t at = 0;
    upeek::TableCursor table = upeek::OpenBlockTable(symbols, h, true);
    for (; upeek::Fits(table, upeek::kBlockRecordSize); table.at += upeek::kBlockRecordSize) {
        const upeek::BlockRecord r = upeek::ReadBlockRecord(symbols, table.at);
        blocks.push_back({upeek::OffsetInTable(table), r.bytes, std::string(upeek::BytesAt(code, at, r.bytes))});
        at += r.bytes;
    }
    return blocks;
}

namespace detail {

inline std::optional<unsigned> Hex(std::string_view text, std::size_t at, std::size_t digits) {
    if (at + digits > text.size()) return std::nullopt;
    unsigned v = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        const char c = text[i];
        v <<= 4;
        if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
        else return std::nullopt;
    }
    return v;
}

inline bool Follows(std::string_view text, std::size_t& at, std::string_view what) {
    if (text.substr(at, what.size()) != what) return false;
    at += what.size();
    return true;
}

// "; block NNNNh, bytes AAAAh-BBBBh" and then ":" (shown) or " not shown:", a blank or
// the line's end after it.
struct Heading {
    unsigned block = 0, first = 0, last = 0;
    bool shown = true;
};
inline std::optional<Heading> ReadHeading(std::string_view line) {
    Heading h;
    std::size_t at = 0;
    std::optional<unsigned> block, first, last;
    if (!Follows(line, at, "; block ") || !(block = Hex(line, at, 4)) || !Follows(line, at += 4, "h, bytes ") ||
        !(first = Hex(line, at, 4)) || !Follows(line, at += 4, "h-") || !(last = Hex(line, at, 4)) ||
        !Follows(line, at += 4, "h"))
        return std::nullopt;
    if (Follows(line, at, " not shown:")) h.shown = false;
    else if (!Follows(line, at, ":")) return std::nullopt;
    // What follows may go on in the next lines, when the line was broken after the colon.
    if (at < line.size() && line[at] != ' ') return std::nullopt;
    h.block = *block, h.first = *first, h.last = *last;
    return h;
}

// "OOOO:" and bytes " XX" up to two blanks or the line's end.
struct ListingLine {
    unsigned offset = 0;
    std::string bytes;
};
inline std::optional<ListingLine> ReadListingLine(std::string_view line) {
    ListingLine l;
    const std::optional<unsigned> offset = Hex(line, 0, 4);
    if (!offset || line.size() < 5 || line[4] != ':') return std::nullopt;
    l.offset = *offset;
    std::size_t at = 5;
    while (at + 3 <= line.size() && line[at] == ' ' && line[at + 1] != ' ') {
        const std::optional<unsigned> b = Hex(line, at + 1, 2);
        if (!b) return std::nullopt;
        l.bytes += static_cast<char>(*b);
        at += 3;
    }
    if (l.bytes.empty() || (at < line.size() && line.substr(at, 2) != "  ")) return std::nullopt;
    return l;
}

}  // namespace detail

// What a source shows of its unit's code: bytes in listing lines and bytes that a
// comment names as not shown, and the faults found (empty: every byte of every block
// stands once, as the unit holds it, or a comment says why not).
struct Coverage {
    std::size_t code = 0, listed = 0, not_shown = 0;
    std::vector<std::string> faults;
};

inline Coverage CheckCoverage(std::string_view source, const std::vector<UnitBlock>& blocks) {
    Coverage c;
    std::vector<std::vector<unsigned>> seen(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        seen[i].assign(blocks[i].size, 0);
        c.code += blocks[i].size;
    }
    const auto fault = [&](const std::string& what) {
        if (c.faults.size() < 20) c.faults.push_back(what);
    };
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    const auto find = [&](unsigned number) {
        for (std::size_t i = 0; i < blocks.size(); ++i)
            if (blocks[i].number == number) return i;
        return kNone;
    };
    std::optional<detail::Heading> heading;  // of the lines that follow, in this comment
    std::size_t block = kNone;             // its block
    for (std::size_t start = 0; start < source.size();) {
        std::size_t end = source.find('\n', start);
        if (end == std::string_view::npos) end = source.size();
        std::string_view line = source.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string whole(line);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        if (line.starts_with("(*")) {
            heading.reset();
            block = kNone;
            continue;
        }
        if (const std::optional<detail::Heading> h = detail::ReadHeading(line)) {
            block = find(h->block);
            if (block == kNone) {
                fault("a heading of a block that the unit does not have: " + whole);
                heading.reset();
                continue;
            }
            if (h->first > h->last || h->last >= blocks[block].size) fault("a heading beyond its block: " + whole);
            if (h->shown) {
                heading = h;
                continue;
            }
            for (unsigned at = h->first; at <= h->last && at < blocks[block].size; ++at) {
                ++seen[block][at];
                ++c.not_shown;
                if (at < blocks[block].bytes.size()) fault("a byte the unit holds, said not to be shown: " + whole);
            }
            continue;
        }
        const std::optional<detail::ListingLine> l = detail::ReadListingLine(line);
        if (!l) continue;
        if (!heading || block == kNone) {
            fault("a listing line that no heading of its comment places in a block: " + whole);
            continue;
        }
        if (l->offset < heading->first || l->offset > heading->last)
            fault("a listing line outside the bytes of its heading: " + whole);
        const UnitBlock& b = blocks[block];
        for (std::size_t i = 0; i < l->bytes.size(); ++i) {
            const std::size_t at = l->offset + i;
            ++c.listed;
            if (at >= b.bytes.size()) {
                fault("a byte beyond those the unit holds of its block: " + whole);
                continue;
            }
            ++seen[block][at];
            if (b.bytes[at] != l->bytes[i]) fault("a byte other than the unit's: " + whole);
        }
    }
    for (std::size_t i = 0; i < blocks.size(); ++i)
        for (std::size_t at = 0; at < seen[i].size();) {
            const unsigned n = seen[i][at];
            std::size_t to = at;
            while (to < seen[i].size() && seen[i][to] == n) ++to;
            if (n != 1)
                fault("block " + std::to_string(blocks[i].number) + ": bytes " + std::to_string(at) + " to " +
                      std::to_string(to - 1) + " stand " + std::to_string(n) + " times");
            at = to;
        }
    return c;
}

}  // namespace coverage
