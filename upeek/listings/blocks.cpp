// The code, const and var block lists (options D, C and V). The lines of the const and
// var lists are read back by the block-size totaliser: the title line alone, one line
// (the column line or "(none)"), then one line per block whose first two words are the
// block number and its size in hexadecimal.
#include "upeek/listings/sections.h"
#include "upeek/listings/tables.h"

namespace upeek {

void ListBlocks(Listing& l, Loader& loader, std::string_view title, std::uint16_t start, std::uint16_t end) {
    const ImageView area = SymbolArea(loader);
    const bool code = title == "Code", constants = title == "Const";
    if (!SectionStart(l, std::string(title) + " blocks", TableEmpty(start, end))) return;
    Line(l, "Blocknum   Bytes  Relocrecs   Owner");
    ForEachBlock(l, area, OpenTable(area, start, end), [&](std::uint16_t number, const BlockRecord& b) {
        for (std::uint16_t value : {number, b.bytes, b.relocrecs, b.owner}) {
            Blanks(l, 4);
            Hex4Blank(l, value);
        }
        Char(l, ' ');
        if (code) WriteCodeOwner(l, loader, b.owner);
        if (constants) WriteConstOwner(l, loader, b.owner);
        if (b.w1 != 0) {
            Text(l, " w1 = ");
            Hex4(l, b.w1);
        }
        Line(l);
        return true;
    });
}

}  // namespace upeek
