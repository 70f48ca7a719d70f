/*
 * Decodes the fixed header at the start of a unit and works out from its sizes where the five
 * areas lie. ReadHeader takes the values from the image once; the layout functions compute from
 * that struct alone and do not compare their results with the bytes present.
 */
#include "upeek/unitfile/header.h"

namespace upeek {

UnitHeader ReadHeader(const ImageView& v) {
    UnitHeader h{};
    for (int i = 0; i < 4; ++i) h.file_id[i] = static_cast<char>(Byte(v, i));
    // Listed in the order the words stand in the image, since position alone decides which bytes a
    // field gets: sym_size, the thirteenth, comes from offset 28. The twenty words end at offset
    // 44.
    std::uint16_t* words[] = {&h.i4,           &h.i6,           &h.ofs_this_unit,    &h.ofs_hashtable,
                              &h.ofs_entry_pts, &h.ofs_code_blocks, &h.ofs_const_blocks, &h.ofs_var_blocks,
                              &h.ofs_dll_list,  &h.ofs_unit_list,   &h.ofs_src_name,     &h.ofs_line_lengths,
                              &h.sym_size,      &h.code_size,       &h.const_size,       &h.reloc_size,
                              &h.vmt_size,      &h.var_size,        &h.ofs_full_hash,    &h.flags};
    std::uint32_t ofs = 4;
    for (std::uint16_t* w : words) {
        *w = Word(v, ofs);
        ofs += 2;
    }
    return h;
}

bool HasUnitMark(const ImageView& v) {
    return Contains(v, 0, 4) && BytesAt(v, 0, 4) == "TPU9";
}

std::uint16_t RoundUp(std::uint16_t value, std::uint16_t multiple) {
    std::uint16_t sum = static_cast<std::uint16_t>(value + multiple - 1);
    return static_cast<std::uint16_t>((sum / multiple) * multiple);
}

std::uint32_t UnitExtent(const UnitHeader& h) {
    return std::uint32_t{RoundUp(h.sym_size, 16)} + RoundUp(h.code_size, 16) + RoundUp(h.const_size, 16) +
           RoundUp(h.reloc_size, 16) + RoundUp(h.vmt_size, 16);
}

AreaOffsets AreasOf(const UnitHeader& h) {
    AreaOffsets a;
    // Each start is the previous start plus a rounded size: sym_size 100 and code_size 20 put code
    // at 112 and constants at 144.
    a.code = RoundUp(h.sym_size, 16);
    a.constants = a.code + RoundUp(h.code_size, 16);
    a.code_relocs = a.constants + RoundUp(h.const_size, 16);
    a.const_relocs = a.code_relocs + RoundUp(h.reloc_size, 16);
    return a;
}

std::uint32_t GivenExtent(const UnitHeader& h) {
    const AreaOffsets a = AreasOf(h);
    const struct {
        std::uint32_t start;
        std::uint16_t size;
    } areas[] = {{0, h.sym_size}, {a.code, h.code_size}, {a.constants, h.const_size}, {a.code_relocs, h.reloc_size},
                 {a.const_relocs, h.vmt_size}};
    std::uint32_t end = kHeaderSize;
    // An empty area is skipped because its start already includes the padding before it: sym_size
    // 100 with nothing after it ends at 100, not 112.
    for (const auto& area : areas)
        if (area.size != 0 && area.start + area.size > end) end = area.start + area.size;
    return end;
}

ImageView SymbolAreaOf(const ImageView& unit, const UnitHeader& header) { return SubView(unit, 0, header.sym_size); }

}  // namespace upeek
