// The header listing (option H): every field of the 64-byte header by its name, the flags
// spelled out, and the bytes the fields do not name.
#include "upeek/listings/sections.h"
#include "upeek/listings/tables.h"
#include "upeek/unitfile/header.h"

namespace upeek {

namespace {

// Right-aligns labels in 20 columns so that the values after them line up.
void Label(Listing& l, std::string_view label) { Field(l, label, 20); }

}  // namespace

void ListHeader(Listing& l, const ImageView& unit) {
    UnitHeader h = ReadHeader(unit);
    Label(l, "file_id:");
    // The length is given explicitly, so the four characters need no terminating zero.
    Text(l, std::string_view(h.file_id, 4));
    Line(l);
    // The order of this table is the order of the listing; a field added here needs no other
    // change to be shown.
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
    // Collects the bits that the chosen branch spells out, so that the rest can be reported below.
    // A flag newly spelled out in a branch must be added to its mask too, or it would also appear
    // as unknown.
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
    // The complement is computed as an int, so it is cut back to 16 bits before the test. If known
    // were 0003, flags of 0013 would leave 0010 to print.
    if (std::uint16_t unknown = h.flags & static_cast<std::uint16_t>(~known)) {
        Text(l, "unknown flags ");
        Hex4(l, unknown);
    }
    Line(l);
    Line(l, "Other:");
    // Twenty bytes from 44 reach exactly to the header's end at 64. Passing 44 as the start makes
    // the dump show offsets within the header, from hexadecimal 2C, instead of counting from zero.
    HexDump(l, BytesAt(unit, 44, 20), 44);
    // A unit that ends inside its header: the fields beyond its bytes were read as 0.
    if (!Contains(unit, 0, kHeaderSize)) Line(l, kDamaged);
    Line(l);
}

}  // namespace upeek
