/*
 * Turns an opened unit's side tables into plain records: entry points, DLL names, the unit list,
 * source files, line numbers and both sets of relocations. DecodeTables drives one reader per
 * table, and the readers hand back copied names and numbers along with offsets. Each walk checks
 * that a record fits before taking it. On a misfit it notes the place in the unit's damaged list
 * and returns what it has so far, so one broken table does not keep the next from being read. The
 * unit's format and its code and const block lists must be filled in beforehand, because the
 * readers rely on them.
 */
#include "unitsrc/model/tables.h"

#include <optional>

#include "textutil/hex.h"
#include "upeek/loader/dumped.h"
#include "upeek/loader/places.h"
#include "upeek/unitfile/records.h"

namespace unitsrc {

namespace {

using namespace upeek;

// Stops adding at 64 places, so a badly broken unit cannot grow the list without end. The offset
// is cut to 16 bits for the text: 12345h shows as 2345h.
void Damage(Unit& unit, const std::string& what, std::uint32_t offset) {
    if (unit.damaged.size() >= 64) return;
    unit.damaged.push_back(what + " at " + textutil::Hex4Text(static_cast<std::uint16_t>(offset)) + "h");
}

// Copies the raw fields first, so a record whose target cannot be found still comes back with its
// numbers.
Relocation ReadRelocation(Loader& loader, UnitListTargets& targets, std::uint16_t block, const RelocRecord& r) {
    Relocation out;
    out.block = block;
    out.position = r.position;
    out.unit_ofs = r.unit_ofs;
    out.fixup_type = r.fixup_type;
    out.target_block = r.target_block;
    out.target_offset = r.target_offset;
    if (IsCoprocRecord(r)) {
        out.coprocessor = true;
        return out;
    }
    const UnitListTarget& target = UnitListTargetAt(loader, targets, r.unit_ofs);
    out.unit = target.name;
    // Without the target unit loaded, its name is all that can be given; resolved stays unset.
    if (!target.unit) return out;
    // The top two bits of fixup_type choose how target_block is read. When they are zero (00h to
    // 3Fh) it is the offset of an entry record in the target unit, and that record gives the code
    // block and offset.
    if ((r.fixup_type >> 6) == 0)
        if (const std::optional<EntryRecord> e = EntryRecordAt(target.symbols, target.header, r.target_block)) {
            out.resolved = true;
            out.code_block = e->code_block;
            out.code_offset = e->code_offset;
        }
    out.target_name = std::string(UnitPlaceName(PlacesOf(*target.unit), r));
    return out;
}

// The relocation records of one area, block by block: each block's records follow the
// last one of the block before.
std::vector<Relocation> ReadRelocations(Loader& loader, UnitListTargets& targets, Unit& unit, const std::vector<Block>& blocks, Area which,
                                        std::uint16_t size) {
    std::vector<Relocation> out;
    if (size == 0) return out;
    // The size serves just as a zero test and a reservation; how many records are read follows
    // from the blocks' relocrecs.
    out.reserve(size / kRelocRecordSize);
    const ImageView records = ReadArea(loader, which);
    const char* what = which == Area::CodeRelocs ? "a code relocation record lies outside the unit"
                                                 : "a const relocation record lies outside the unit";
    std::uint32_t position = 0;
    for (const Block& b : blocks) {
        // relocrecs counts bytes, not records. start is declared outside the loop because the next
        // block begins where it ends up.
        std::uint32_t start = 0;
        for (; start < b.relocrecs; start += kRelocRecordSize) {
            if (!Contains(records, position + start, kRelocRecordSize)) {
                Damage(unit, what, position + start);
                // Gives up on the later blocks too, since their positions lie beyond this one.
                return out;
            }
            out.push_back(ReadRelocation(loader, targets, b.number, ReadRelocRecord(records, position + start)));
        }
        position += start;
    }
    return out;
}

std::vector<EntryPoint> ReadEntries(const ImageView& area, const UnitHeader& h, Unit& unit) {
    std::vector<EntryPoint> out;
    // Filled at the first DLL import, so a unit without imports skips that walk.
    std::optional<RecordStarts> dlls;
    for (TableCursor c = OpenEntryTable(area, h); !AtEnd(c); c.at += kEntryRecordSize) {
        if (!Fits(c, kEntryRecordSize)) {
            Damage(unit, "an entry record runs past its table", c.at);
            break;
        }
        const EntryRecord e = ReadEntryRecord(area, h, OffsetInTable(c));
        EntryPoint p;
        p.offset = OffsetInTable(c);
        p.w1 = e.w1;
        p.flags = e.entry_flags;
        p.b1 = e.b1;
        p.code_block = e.code_block;
        p.code_offset = e.code_offset;
        const DllImport import = ImportOf(h.version, e);
        p.dll_import = import != DllImport::None;
        p.by_name = import == DllImport::ByName;
        if (p.dll_import) {
            if (!dlls) dlls = NameRecordStarts(area, h.ofs_dll_list, h.ofs_unit_list, kDllHead);
            // For an import, code_block is an offset into the DLL list, and code_offset is one too
            // when importing by name. Each is followed only if a record starts there; otherwise
            // the name stays empty while the raw numbers remain in the entry.
            if (StartsRecord(*dlls, e.code_block)) p.dll = DllListName(area, h, e.code_block);
            if (p.by_name && StartsRecord(*dlls, e.code_offset)) p.import_name = DllListName(area, h, e.code_offset);
        }
        out.push_back(std::move(p));
    }
    return out;
}

// A name table: records of head bytes and a length-prefixed name, back to back.
std::vector<NameTableRecord> ReadNameTable(const ImageView& area, std::uint16_t start, std::uint16_t end,
                                           std::uint32_t head, Unit& unit, const char* what) {
    std::vector<NameTableRecord> out;
    for (TableCursor c = OpenTable(area, start, end); !AtEnd(c);) {
        const std::uint32_t size = NameRecordSize(c, head);
        // A size of zero means the record does not fit; going on would leave the cursor standing
        // still.
        if (size == 0) {
            Damage(unit, what, c.at);
            break;
        }
        // The head size also picks the record reader.
        const NameRecord r = head == kDllHead ? ReadDllRecord(area, c.at) : ReadUnitListRecord(area, c.at, unit.format);
        out.push_back(NameTableRecord{OffsetInTable(c), r.w1, r.w2, std::string(r.name)});
        c.at += size;
    }
    return out;
}

std::vector<SourceFile> ReadSources(const ImageView& area, const UnitHeader& h, Unit& unit) {
    std::vector<SourceFile> out;
    for (TableCursor c = OpenSourceTable(area, h); !AtEnd(c);) {
        const std::uint32_t size = NameRecordSize(c, kSourceHead);
        if (size == 0) {
            Damage(unit, "a source file record runs past its table", c.at);
            break;
        }
        const NameRecord r = ReadSourceRecord(area, c.at);
        out.push_back(SourceFile{OffsetInTable(c), r.kind, r.w1, r.time, std::string(r.name)});
        c.at += size;
    }
    return out;
}

// Each record is a head followed by line_count code lengths of one or two bytes, so the next
// record can be found only by walking them all.
std::vector<LineRecord> ReadLines(const ImageView& area, const UnitHeader& h, Unit& unit) {
    std::vector<LineRecord> out;
    const RecordStarts sources = NameRecordStarts(area, h.ofs_src_name, h.ofs_line_counts, kSourceHead);
    const std::uint32_t head_size = LineHead(h.version);
    for (TableCursor c = OpenTable(area, h.ofs_line_lengths, h.sym_size); !AtEnd(c);) {
        if (!Fits(c, head_size)) {
            Damage(unit, "a line-number record runs past the symbol area", c.at);
            break;
        }
        const LineRecordHead head = ReadLineRecordHead(area, c.at, h.version);
        LineRecord rec;
        rec.offset = OffsetInTable(c);
        rec.routine = head.routine;
        if (head.routine != 0 && NameFits(area, head.routine + kEntryNameAt))
            rec.routine_name = std::string(Name(area, head.routine + kEntryNameAt));
        rec.source_file = head.src_file;
        // src_file counts from the start of the source table, hence the sum with ofs_src_name
        // below.
        if (StartsRecord(sources, head.src_file))
            rec.file = std::string(Name(area, std::uint32_t{h.ofs_src_name} + head.src_file + kSourceHead));
        rec.start = head.start;
        rec.first_line = head.first_line;
        rec.line_count = head.line_count;
        c.at += head_size;
        std::uint16_t offset = head.start;
        for (std::uint32_t j = 0; j < head.line_count; ++j) {
            const bool wide = Byte(area, c.at) >= 0x80;
            if (!Fits(c, wide ? 2 : 1)) {
                Damage(unit, "a line-number record runs past the symbol area", c.at);
                // The cut record is kept with the lines read so far, so lines may hold fewer than
                // line_count.
                out.push_back(std::move(rec));
                return out;
            }
            // A first byte of 80h or more carries the high part of a two-byte length: 81h 2Ch
            // gives 1 * 256 + 44 = 300.
            const std::uint16_t length =
                wide ? static_cast<std::uint16_t>((Byte(area, c.at) - 0x80) * 256 + Byte(area, c.at + 1)) : Byte(area, c.at);
            c.at += wide ? 2 : 1;
            rec.lines.push_back(SourceLine{static_cast<std::uint16_t>(head.first_line + j), offset, length});
            offset = static_cast<std::uint16_t>(offset + length);
        }
        out.push_back(std::move(rec));
    }
    return out;
}

}  // namespace

UnitTables DecodeTables(Loader& loader, Unit& unit) {
    UnitTables t;
    const UnitHeader& h = loader.header;
    const ImageView symbols = SymbolArea(loader);
    // The header's bytes after its flags word.
    const std::uint32_t other_at = h.version == FormatVersion::Tpuq ? 0x30 : 44;
    const std::string_view other = BytesAt(loader.dumped, other_at, HeaderSize(h.version) - other_at);
    t.header_other.assign(other.begin(), other.end());
    t.entries = ReadEntries(symbols, h, unit);
    t.dll_names = ReadNameTable(symbols, h.ofs_dll_list, h.ofs_unit_list, kDllHead, unit,
                                "a DLL name record runs past its table");
    t.unit_list = ReadNameTable(symbols, h.ofs_unit_list, h.ofs_src_name, UnitListHead(h.version), unit,
                                "a unit list record runs past its table");
    t.sources = ReadSources(symbols, h, unit);
    t.lines = ReadLines(symbols, h, unit);
    // Shared by both relocation passes, which look up targets in the same unit list.
    UnitListTargets targets;
    t.code_relocations = ReadRelocations(loader, targets, unit, unit.code_blocks, Area::CodeRelocs, h.reloc_size);
    t.const_relocations = ReadRelocations(loader, targets, unit, unit.const_blocks, Area::ConstRelocs, h.vmt_size);
    return t;
}

}  // namespace unitsrc
