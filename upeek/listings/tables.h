// Records of the unit's tables and the lookups that other sections use: entry records
// by their offset in the entry table, and names in the DLL name list and the unit list
// by their offsets there.
//
// A table runs from its header offset up to the offset of the table after it, records
// packed back to back, with no count and no terminator. The section listings read a
// record only when it lies wholly inside its table and inside the symbol area; where
// one does not, they write the damage marker and stop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "upeek/frontend/listing.h"
#include "upeek/unitfile/header.h"
#include "upeek/unitfile/image.h"

namespace upeek {

struct DumpState;

struct EntryRecord {
    std::uint16_t w1;
    std::uint8_t entry_flags;
    std::uint8_t b1;
    std::uint16_t code_block;
    std::uint16_t code_offset;
};

constexpr std::uint8_t kEntryDllImport = 1 << 2;
constexpr std::uint8_t kEntryImportByName = 1 << 3;
constexpr std::uint32_t kEntryRecordSize = 8;

// The record at entry_offset from the unit's ofs_entry_pts (fields beyond the image
// read as 0 and mark the image's overrun).
EntryRecord ReadEntryRecord(const ImageView& unit, const UnitHeader& header, std::uint16_t entry_offset);

// The name of the DLL name list record at offset from ofs_dll_list: the
// length-prefixed text 4 bytes into the record.
std::string DllListName(const ImageView& unit, const UnitHeader& header, std::uint16_t offset);
// The name of the unit list record at offset from ofs_unit_list: the length-prefixed
// text 2 bytes into the record.
std::string UnitListName(const ImageView& unit, const UnitHeader& header, std::uint16_t offset);

// A table runs from its start up to its end and is empty when its start is not below
// its end.
inline bool TableEmpty(std::uint16_t start, std::uint16_t end) { return start >= end; }

// What a listing writes in place of a record, a name or a target that lies outside its
// table, the symbol area or the area buffer.
constexpr std::string_view kDamaged = "(damaged)";

// Whether the length-prefixed name at ofs lies wholly inside the view.
inline bool NameFits(const ImageView& v, std::uint32_t ofs) {
    return Contains(v, ofs) && Contains(v, ofs + 1, Byte(v, ofs));
}
// The name at ofs when it fits; the damage marker otherwise.
std::string_view NameOrDamaged(const ImageView& v, std::uint32_t ofs);

// The dumped unit's symbol area: its image up to sym_size. (The image of a unit found
// in the library runs on into the library; its tables never do.)
ImageView SymbolArea(const DumpState& state);
ImageView SymbolAreaOf(const ImageView& unit, const UnitHeader& header);

// A walk over the records of one table: at is the next record's offset, end the
// table's end, never beyond the bytes of the image that holds it.
struct TableCursor {
    const ImageView* image;
    std::uint32_t start;
    std::uint32_t at;
    std::uint32_t end;
};

TableCursor OpenTable(const ImageView& image, std::uint16_t start, std::uint16_t end);
inline bool AtEnd(const TableCursor& c) { return c.at >= c.end; }
// Whether n bytes from the cursor (or from at) still lie inside the table.
inline bool Fits(const TableCursor& c, std::uint32_t n) { return c.at <= c.end && n <= c.end - c.at; }
inline bool FitsAt(const TableCursor& c, std::uint32_t at, std::uint32_t n) {
    return at >= c.start && at <= c.end && n <= c.end - at;
}
inline std::uint16_t OffsetInTable(const TableCursor& c) { return static_cast<std::uint16_t>(c.at - c.start); }

// The offsets (from the table's start) at which the records of a name table begin:
// records of head bytes, a length-prefixed name and nothing after it. The walk stops
// at a record that does not fit in the table.
struct RecordStarts {
    std::vector<bool> starts;  // indexed by offset from the table's start
};
RecordStarts NameRecordStarts(const ImageView& image, std::uint16_t start, std::uint16_t end, std::uint32_t head);
inline bool StartsRecord(const RecordStarts& r, std::uint32_t offset) {
    return offset < r.starts.size() && r.starts[offset];
}

// The opening of a section: an empty line and the title, and "(none)" when empty is
// set. Gives whether the section's body follows.
bool SectionStart(Listing& l, std::string_view title, bool empty);

// The records of the section listings, read at a cursor that has room for them.
struct BlockRecord {
    std::uint16_t w1, bytes, relocrecs, owner;
};
constexpr std::uint32_t kBlockRecordSize = 8;
BlockRecord ReadBlockRecord(const ImageView& image, std::uint32_t at);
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
}

// The code block table (code set) or the const block table of the symbol area.
TableCursor OpenBlockTable(const ImageView& symbols, const UnitHeader& h, bool code);
// The owner of a code block (code set) or of a const block.
void WriteBlockOwner(DumpState& state, bool code, std::uint16_t owner);

struct RelocRecord {
    std::uint8_t unit_ofs, fixup_type;
    std::uint16_t target_block, target_offset, position;
};
constexpr std::uint32_t kRelocRecordSize = 8;
RelocRecord ReadRelocRecord(const ImageView& area, std::uint32_t at);

}  // namespace upeek
