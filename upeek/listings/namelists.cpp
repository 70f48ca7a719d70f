// The DLL name list (option W) and the unit list (option U).
#include "upeek/listings/sections.h"
#include "upeek/listings/tables.h"

namespace upeek {

namespace {

// One name table: records of head bytes (the words w1 and, for the DLL list, w2) and a
// length-prefixed name. The two lists write their words differently.
void ListNameTable(Listing& l, const Loader& loader, std::string_view title, std::uint16_t start, std::uint16_t end,
                   std::uint32_t head) {
    const ImageView area = SymbolArea(loader);
    if (!SectionStart(l, title, TableEmpty(start, end))) return;
    Line(l, " Offset    Name");
    TableCursor c = OpenTable(area, start, end);
    while (!AtEnd(c)) {
        const std::uint32_t size = NameRecordSize(c, head);
        if (size == 0) {
            Line(l, kDamaged);
            return;
        }
        const NameRecord record = head == kDllHead ? ReadDllRecord(area, c.at) : ReadUnitListRecord(area, c.at);
        const std::uint16_t w1 = record.w1;
        Blanks(l, 4);
        Hex4Blank(l, OffsetInTable(c));
        Blanks(l, 2);
        const std::string_view name = record.name;
        Text(l, name);
        if (head == kDllHead) {
            const std::uint16_t w2 = record.w2;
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
        c.at += size;
    }
    EndOfTable(l, c);
}

}  // namespace

void ListDllNames(Listing& l, const Loader& loader) {
    ListNameTable(l, loader, "DLL name list", loader.header.ofs_dll_list, loader.header.ofs_unit_list, kDllHead);
}

void ListUnits(Listing& l, const Loader& loader) {
    ListNameTable(l, loader, "Unit list", loader.header.ofs_unit_list, loader.header.ofs_src_name, kUnitListHead);
}

}  // namespace upeek
