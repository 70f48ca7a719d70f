// The emitted code and const bytes (options B and G), block by block: a heading that
// names the block's owner and number, then the dump of its bytes, each block's dump
// counting from 0000.
#include "upeek/listings/sections.h"
#include "upeek/listings/tables.h"

namespace upeek {

void ListEmittedBytes(Listing& l, Loader& loader, Area area, const ImageView& area_bytes) {
    const UnitHeader& h = loader.header;
    const bool code = area == Area::Code;
    const std::uint16_t size = code ? h.code_size : h.const_size;
    if (size == 0) return;
    SectionStart(l, code ? "Emitted code" : "Emitted consts", false);
    if (!AreaAvailable(area_bytes, size)) {
        Line(l, kAreaNotAvailable);
        return;
    }
    const ImageView symbols = SymbolArea(loader);
    std::uint32_t position = 0;
    ForEachBlock(l, symbols, OpenBlockTable(symbols, h, code), [&](std::uint16_t number, const BlockRecord& b) {
        Text(l, "---");
        WriteBlockOwner(l, loader, code, b.owner);
        Text(l, "---(block ");
        Hex4Blank(l, number);
        Char(l, ')');
        // The dump begins with the line break that ends the heading; a block without
        // bytes (or whose bytes lie beyond the area) ends its heading itself.
        const ImageView bytes = SubView(area_bytes, position, b.bytes);
        if (bytes.size == 0) Line(l);
        HexDump(l, BytesAt(bytes, 0, bytes.size), 0);
        if (bytes.size < b.bytes) {
            Line(l, kDamaged);
            return false;
        }
        position += b.bytes;
        return true;
    });
}

}  // namespace upeek
