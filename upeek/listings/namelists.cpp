// The DLL name list (option W) and the unit list (option U).
#include "upeek/listings/sections.h"
#include "upeek/listings/tables.h"

namespace upeek {

namespace {

// One name table: records of head bytes (the words w1 and, for the DLL list, w2) and a
// length-prefixed name. The two lists write their words differently.
void ListNameTable(DumpState& state, std::string_view title, std::uint16_t start, std::uint16_t end,
                   std::uint32_t head) {
    Listing& l = state.listing;
    const ImageView area = SymbolArea(state);
    if (!SectionStart(l, title, TableEmpty(start, end))) return;
    Line(l, " Offset    Name");
    for (TableCursor c = OpenTable(area, start, end); !AtEnd(c);) {
        if (!Fits(c, head + 1) || !Fits(c, head + 1 + Byte(area, c.at + head))) {
            Line(l, kDamaged);
            return;
        }
        const std::uint16_t w1 = Word(area, c.at);
        Blanks(l, 4);
        Hex4Blank(l, OffsetInTable(c));
        Blanks(l, 2);
        const std::string_view name = Name(area, c.at + head);
        Text(l, name);
        if (head == 4) {
            const std::uint16_t w2 = Word(area, c.at + 2);
            if (w1 != 0) {
                Text(l, " w1= ");
                Hex4(l, w1);
            }
            if (w2 != 0) {
                Text(l, " w2= ");
                Hex4(l, w2);
            }
        } else if (w1 != 0) {
            Text(l, " w1 = ");
            Hex4(l, w1);
        }
        Line(l);
        c.at += head + 1 + name.size();
    }
}

}  // namespace

void ListDllNames(DumpState& state) {
    ListNameTable(state, "DLL name list", state.header.ofs_dll_list, state.header.ofs_unit_list, 4);
}

void ListUnits(DumpState& state) {
    ListNameTable(state, "Unit list", state.header.ofs_unit_list, state.header.ofs_src_name, 2);
}

}  // namespace upeek
