#include "upeek/unitfile/header.h"

#include "upeek/frontend/listing.h"

namespace upeek {

UnitHeader ReadHeader(const ImageView& v) {
    UnitHeader h{};
    for (int i = 0; i < 4; ++i) h.file_id[i] = static_cast<char>(Byte(v, i));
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
    a.code = RoundUp(h.sym_size, 16);
    a.constants = a.code + RoundUp(h.code_size, 16);
    a.code_relocs = a.constants + RoundUp(h.const_size, 16);
    a.const_relocs = a.code_relocs + RoundUp(h.reloc_size, 16);
    return a;
}

namespace {

void Label(Listing& l, std::string_view label) { Field(l, label, 20); }

}  // namespace

void ListHeader(Listing& l, const ImageView& unit) {
    UnitHeader h = ReadHeader(unit);
    Label(l, "file_id:");
    Text(l, std::string_view(h.file_id, 4));
    Line(l);
    const struct {
        const char* label;
        std::uint16_t value;
    } words[] = {{"i4:", h.i4},
                 {"i6:", h.i6},
                 {"ofs_this_unit:", h.ofs_this_unit},
                 {"ofs_hashtable:", h.ofs_hashtable},
                 {"ofs_entry_pts:", h.ofs_entry_pts},
                 {"ofs_code_blocks:", h.ofs_code_blocks},
                 {"ofs_const_blocks:", h.ofs_const_blocks},
                 {"ofs_var_blocks:", h.ofs_var_blocks},
                 {"ofs_dll_list:", h.ofs_dll_list},
                 {"ofs_unit_list:", h.ofs_unit_list},
                 {"ofs_src_name:", h.ofs_src_name},
                 {"ofs_line_lengths:", h.ofs_line_lengths},
                 {"sym_size:", h.sym_size},
                 {"code_size:", h.code_size},
                 {"const_size:", h.const_size},
                 {"reloc_size:", h.reloc_size},
                 {"vmt_size:", h.vmt_size},
                 {"var_size:", h.var_size},
                 {"ofs_full_hash:", h.ofs_full_hash}};
    for (const auto& w : words) {
        Label(l, w.label);
        Hex4Blank(l, w.value);
        Line(l);
    }
    Label(l, "flags:");
    Field(l, (h.flags & kFlagCoprocessor) ? "N+" : "N-", 4);
    Line(l);
    std::uint16_t known;
    if (h.flags & kFlagWindows) {
        Label(l, "TPW options $C:");
        Text(l, (h.flags & kFlagMoveable) ? "Moveable " : "Fixed ");
        Text(l, (h.flags & kFlagPreload) ? "Preload " : "Demandload ");
        Text(l, (h.flags & kFlagDiscardable) ? "Discardable " : "Permanent ");
        known = kFlagCoprocessor | kFlagWindows | kFlagMoveable | kFlagPreload | kFlagDiscardable;
    } else {
        Label(l, "TP for DOS options:");
        Field(l, (h.flags & kFlagOverlays) ? "O+" : "O-", 4);
        known = kFlagCoprocessor | kFlagOverlays;
    }
    if (std::uint16_t unknown = h.flags & static_cast<std::uint16_t>(~known)) {
        Text(l, "unknown flags ");
        Hex4(l, unknown);
    }
    Line(l);
    Line(l, "Other:");
    HexDump(l, unit, 44, 20);
    Line(l);
}

}  // namespace upeek
