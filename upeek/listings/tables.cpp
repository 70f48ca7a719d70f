#include "upeek/listings/tables.h"

#include <algorithm>

#include "upeek/frontend/dumpstate.h"
#include "upeek/listings/sections.h"

namespace upeek {

EntryRecord ReadEntryRecord(const ImageView& unit, const UnitHeader& header, std::uint16_t entry_offset) {
    std::uint32_t at = std::uint32_t{header.ofs_entry_pts} + entry_offset;
    EntryRecord r;
    r.w1 = Word(unit, at);
    r.entry_flags = Byte(unit, at + 2);
    r.b1 = Byte(unit, at + 3);
    r.code_block = Word(unit, at + 4);
    r.code_offset = Word(unit, at + 6);
    return r;
}

std::string DllListName(const ImageView& unit, const UnitHeader& header, std::uint16_t offset) {
    return std::string(Name(unit, std::uint32_t{header.ofs_dll_list} + offset + 4));
}

std::string UnitListName(const ImageView& unit, const UnitHeader& header, std::uint16_t offset) {
    return std::string(Name(unit, std::uint32_t{header.ofs_unit_list} + offset + 2));
}

std::string_view NameOrDamaged(const ImageView& v, std::uint32_t ofs) {
    return NameFits(v, ofs) ? Name(v, ofs) : kDamaged;
}

ImageView SymbolAreaOf(const ImageView& unit, const UnitHeader& header) { return SubView(unit, 0, header.sym_size); }

ImageView SymbolArea(const DumpState& state) { return SymbolAreaOf(state.dumped, state.header); }

TableCursor OpenTable(const ImageView& image, std::uint16_t start, std::uint16_t end) {
    std::uint32_t stop = std::min<std::uint32_t>(end, image.size);
    if (stop < start) stop = start;
    return TableCursor{&image, start, start, stop};
}

RecordStarts NameRecordStarts(const ImageView& image, std::uint16_t start, std::uint16_t end, std::uint32_t head) {
    RecordStarts r;
    TableCursor c = OpenTable(image, start, end);
    r.starts.assign(c.end - c.start, false);
    while (!AtEnd(c) && Fits(c, head + 1)) {
        std::uint32_t size = head + 1 + Byte(image, c.at + head);
        if (!Fits(c, size)) break;
        r.starts[c.at - c.start] = true;
        c.at += size;
    }
    return r;
}

BlockRecord ReadBlockRecord(const ImageView& image, std::uint32_t at) {
    return BlockRecord{Word(image, at), Word(image, at + 2), Word(image, at + 4), Word(image, at + 6)};
}

bool SectionStart(Listing& l, std::string_view title, bool empty) {
    Line(l);
    Line(l, title);
    if (empty) Line(l, "(none)");
    return !empty;
}

TableCursor OpenBlockTable(const ImageView& symbols, const UnitHeader& h, bool code) {
    return code ? OpenTable(symbols, h.ofs_code_blocks, h.ofs_const_blocks)
                : OpenTable(symbols, h.ofs_const_blocks, h.ofs_var_blocks);
}

void WriteBlockOwner(DumpState& state, bool code, std::uint16_t owner) {
    if (code)
        WriteCodeOwner(state, owner);
    else
        WriteConstOwner(state, owner);
}

RelocRecord ReadRelocRecord(const ImageView& area, std::uint32_t at) {
    return RelocRecord{Byte(area, at), Byte(area, at + 1), Word(area, at + 2), Word(area, at + 4), Word(area, at + 6)};
}

}  // namespace upeek
