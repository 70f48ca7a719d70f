// The relocation records of the code blocks (option R) and of the const blocks
// (option O): per block a heading with its owner, then one line per fixup with where
// it sits, its kind, the unit it refers to and the place in that unit.
#include <optional>
#include <string_view>

#include "upeek/listings/sections.h"
#include "upeek/listings/tables.h"
#include "upeek/loader/places.h"

namespace upeek {

namespace {

const char* const kCoprocKinds[] = {"DS override", "SS override", "CS override", "ES override", "Standard", "FWAIT"};

void WriteCoprocRecord(Listing& l, const RelocRecord& r) {
    Text(l, "Coproc   ");
    if (r.target_block >= 1 && r.target_block <= 6) {
        Text(l, kCoprocKinds[r.target_block - 1]);
    } else {
        Text(l, "Unrecognized fixup type ");
        Hex4(l, r.target_block);
    }
    if (r.target_offset != 0) {
        Text(l, " ROffset = ");
        Hex4(l, r.target_offset);
    }
}

// A code target names an entry record of the target unit: the line shows the code
// block and offset that it gives.
void WriteCodeTarget(Listing& l, const UnitListTarget& t, std::uint16_t entry_offset) {
    if (!t.unit) {
        Text(l, " entry");
        Hex4(l, entry_offset);
        return;
    }
    Char(l, ' ');
    const std::optional<EntryRecord> e = EntryRecordAt(t.symbols, t.header, entry_offset);
    if (!e) {
        Text(l, kDamaged);
        return;
    }
    Hex4Blank(l, e->code_block);
    Char(l, ':');
    Hex4(l, e->code_offset);
}

void WriteRelocLine(Listing& l, Loader& loader, UnitListTargets& targets, std::uint16_t block, const RelocRecord& r) {
    Hex4Blank(l, block);
    Char(l, ':');
    Hex4(l, r.position);
    Char(l, ' ');
    if (IsCoprocRecord(r)) {
        WriteCoprocRecord(l, r);
    } else {
        WriteFixupType(l, r.fixup_type);
        const UnitListTarget& t = UnitListTargetAt(loader, targets, r.unit_ofs);
        Field(l, t.starts_record ? std::string_view(t.name) : kDamaged, 10);
        if ((r.fixup_type >> 6) != 0) {
            Char(l, ' ');
            Hex4Blank(l, r.target_block);
            Char(l, ':');
            Hex4(l, r.target_offset);
        } else {
            WriteCodeTarget(l, t, r.target_block);
        }
    }
    Line(l);
}

}  // namespace

void WriteFixupType(Listing& l, std::uint8_t fixup_type) {
    static const char* const kKinds[] = {"Relative ", "Offset   ", "Segment  ", "Pointer  "};
    static const char* const kAreas[] = {"Code    ", "CS Const", "Var     ", "DS Const"};
    if (fixup_type & 0x0F) {
        Text(l, "Unknown type   ");
        Hex2(l, fixup_type);
    }
    Text(l, kKinds[(fixup_type >> 4) & 3]);
    Text(l, kAreas[fixup_type >> 6]);
}

void ListRelocations(Listing& l, Loader& loader, Area area, const ImageView& records) {
    const UnitHeader& h = loader.header;
    const bool code = area == Area::CodeRelocs;
    const std::uint16_t size = code ? h.reloc_size : h.vmt_size;
    if (!SectionStart(l, code ? "Code segment relocation records" : "Const segment relocation records", size == 0))
        return;
    if (!AreaAvailable(records, size)) {
        Line(l, kAreaNotAvailable);
        return;
    }
    Line(l, "  Reloc");
    Line(l, "  Offset  Fixup Type    Unit       Block:Offset");
    const ImageView symbols = SymbolArea(loader);
    UnitListTargets targets;
    std::uint32_t position = 0;
    ForEachBlock(l, symbols, OpenBlockTable(symbols, h, code), [&](std::uint16_t number, const BlockRecord& b) {
        Text(l, "---");
        WriteBlockOwner(l, loader, code, b.owner);
        Line(l, "---");
        // Whole records while their start lies below relocrecs; the next block's
        // records follow the last one read.
        std::uint32_t start = 0;
        for (; start < b.relocrecs; start += kRelocRecordSize) {
            if (!Contains(records, position + start, kRelocRecordSize)) {
                Line(l, kDamaged);
                return false;
            }
            WriteRelocLine(l, loader, targets, number, ReadRelocRecord(records, position + start));
        }
        position += start;
        return true;
    });
}

}  // namespace upeek
