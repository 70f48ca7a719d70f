// What the section listings share: their opening, the damage marker, and the walk over
// a block table.
//
// The section listings read a record only when it lies wholly inside its table and
// inside the symbol area; where one does not, they write the damage marker and stop.
#pragma once

#include <cstdint>
#include <string_view>

#include "upeek/loader/loader.h"
#include "upeek/output/listing.h"
#include "upeek/unitfile/image.h"
#include "upeek/unitfile/records.h"

namespace upeek {

// What a listing writes in place of a record, a name or a target that lies outside its
// table, the symbol area or the area buffer.
constexpr std::string_view kDamaged = "(damaged)";

// The name at ofs when it fits; the damage marker otherwise.
std::string_view NameOrDamaged(const ImageView& v, std::uint32_t ofs);

// The opening of a section: an empty line and the title, and "(none)" when empty is
// set. Gives whether the section's body follows.
bool SectionStart(Listing& l, std::string_view title, bool empty);

// After the last record of a table: the damage marker when the table ran on beyond the
// bytes that hold it.
inline void EndOfTable(Listing& l, const TableCursor& c) {
    if (c.cut) Line(l, kDamaged);
}

// Calls visit(block number, record) for each block record at the cursor, in table
// order, while visit gives true. A record cut short by the table's end writes the
// damage marker and ends the walk.
template <class Visit>
void ForEachBlock(Listing& l, const ImageView& symbols, TableCursor c, Visit visit) {
    for (; !AtEnd(c); c.at += kBlockRecordSize) {
        if (!Fits(c, kBlockRecordSize)) {
            Line(l, kDamaged);
            return;
        }
        if (!visit(OffsetInTable(c), ReadBlockRecord(symbols, c.at))) return;
    }
    EndOfTable(l, c);
}

// The owner of a code block (code set) or of a const block.
void WriteBlockOwner(Listing& l, Loader& loader, bool code, std::uint16_t owner);

// The line that a byte or relocation section writes, after its title, when its area
// could not be had: not read, or shorter than its size (the file or the library ends
// before the area does).
constexpr std::string_view kAreaNotAvailable = "(area not available)";
inline bool AreaAvailable(const ImageView& area, std::uint16_t size) { return Present(area) && area.size >= size; }

}  // namespace upeek
