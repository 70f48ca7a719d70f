// The listing of a loaded unit: its code blocks with their owners and source lines,
// their entry points from the entry records, their fixups from the code relocation
// records, each fixup's target named.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "textutil/hex.h"
#include "unitsrc/asm/listing.h"
#include "upeek/loader/dumped.h"
#include "upeek/loader/typenames.h"
#include "upeek/loader/units.h"
#include "upeek/unitfile/entryorder.h"
#include "upeek/unitfile/records.h"

namespace unitsrc::disasm {

namespace {

using upeek::ImageView;

using textutil::Hex4Text;
using textutil::kHexDigits;

// "+0x" and the offset in hex without leading zeros, added to text; nothing for 0.
void AddDelta(std::string& text, std::uint16_t delta) {
    // Zero has to leave here: the search for the first nonzero digit would otherwise count shift
    // down past 0.
    if (delta == 0) return;
    text += "+0x";
    // Starts at the top digit and steps down past zeros: for 0x0120 shift stops at 8, and the loop
    // after it writes "120".
    int shift = 12;
    while ((delta >> shift) == 0) shift -= 4;
    for (; shift >= 0; shift -= 4) text += kHexDigits[(delta >> shift) & 15];
}

// A place written as its name, or as its unit, area, block and offset.
std::string PlaceText(const Namer& namer, const Place& place) {
    // The namer may be empty or know no name. A name it gives may start before the place, and the
    // distance is then added: a name starting at 0x0040 and a place at 0x0052 give the name with
    // "+0x12".
    if (namer.name)
        if (std::optional<Naming> n = namer.name(place)) {
            std::string text = std::move(n->name);
            AddDelta(text, static_cast<std::uint16_t>(place.offset - n->start));
            return text;
        }
    // Without a readable entry record the block and offset of a code target are not known, so the
    // text falls back to the entry record's own offset.
    if (place.area == TargetArea::Code && !place.code_known) return place.unit + ".entry" + Hex4Text(place.entry);
    // Indexed by the value of TargetArea, so the order here must follow that enum. FixupOf takes
    // the area from two bits, which keeps the index within 0 to 3.
    static const char* const kAreas[] = {"code", "cconst", "var", "const"};
    return place.unit + "." + kAreas[static_cast<int>(place.area)] + Hex4Text(place.block) + ":" + Hex4Text(place.offset);
}

// A unit that relocation records name, by its unit-list offset.
struct TargetUnit {
    // "?" when the offset named no record of the unit list.
    std::string name;
    // Stays null, with symbols and header left empty, unless the unit was found loaded with its
    // image present. Test it before using either of them.
    const upeek::LoadedUnit* unit = nullptr;
    ImageView symbols;
    upeek::UnitHeader header{};
};

// What the helpers share while one unit is listed. It holds the loader and the namer by reference
// and lives only as long as one call of DisassembleUnit.
struct UnitRun {
    upeek::Loader& loader;
    const Namer& namer;
    ImageView symbols;
    std::string name;  // the unit's own name
    // Where the records of the unit list begin, used to check an offset from a relocation record
    // before a name is read there.
    upeek::RecordStarts unit_list;
    // The units that relocation records have named so far, by their unit-list offsets
    // (a unit's records name a few units).
    std::vector<std::pair<std::uint8_t, std::unique_ptr<TargetUnit>>> targets;
};

TargetUnit ReadTarget(UnitRun& run, std::uint8_t unit_ofs) {
    TargetUnit t;
    if (!upeek::StartsRecord(run.unit_list, unit_ofs)) {
        t.name = "?";
        return t;
    }
    t.name = upeek::UnitListName(run.symbols, run.loader.header, unit_ofs);
    const upeek::LoadedUnit* unit = upeek::FindUnit(run.loader, t.name);
    if (unit && unit->loaded && upeek::Present(unit->image)) {
        t.unit = unit;
        t.header = upeek::ReadHeader(unit->image, unit->version);
        t.symbols = upeek::SymbolAreaOf(unit->image, t.header);
    }
    return t;
}

// Reads a target at its first use and finds it again by a plain search. Each one is held by
// pointer, so the returned reference stays good when a later call makes the vector grow.
const TargetUnit& TargetOf(UnitRun& run, std::uint8_t unit_ofs) {
    for (const auto& [ofs, target] : run.targets)
        if (ofs == unit_ofs) return *target;
    run.targets.emplace_back(unit_ofs, std::make_unique<TargetUnit>(ReadTarget(run, unit_ofs)));
    return *run.targets.back().second;
}

AsmFixup FixupOf(UnitRun& run, const upeek::RelocRecord& r) {
    AsmFixup f;
    f.position = r.position;
    // A coprocessor record has no target: its block field carries the kind instead, so the fixup
    // returns with its text and target left as they were.
    if (upeek::IsCoprocRecord(r)) {
        f.coprocessor = true;
        f.coproc_kind = r.target_block;
        return f;
    }
    // The type byte holds the area in bits 7 and 6 and the kind in bits 5 and 4: 0x90 gives area 2
    // and kind 1.
    f.kind = static_cast<FixupKind>((r.fixup_type >> 4) & 3);
    f.target.area = static_cast<TargetArea>(r.fixup_type >> 6);
    const TargetUnit& t = TargetOf(run, r.unit_ofs);
    f.target.unit = t.name;
    f.target.block = r.target_block;
    f.target.offset = r.target_offset;
    if (f.target.area == TargetArea::Code) {
        // A code target names an entry record of its unit.
        f.target.entry = r.target_block;
        // Remains false when the unit isn't loaded or the record lies outside its entry table.
        // PlaceText then writes the entry form.
        f.target.code_known = false;
        if (t.unit) {
            const upeek::TableCursor entries = upeek::OpenEntryTable(t.symbols, t.header);
            if (upeek::FitsAt(entries, std::uint32_t{t.header.ofs_entry_pts} + r.target_block, upeek::kEntryRecordSize)) {
                const upeek::EntryRecord e = upeek::ReadEntryRecord(t.symbols, t.header, r.target_block);
                // The block and offset of the relocation record are replaced by the real place of
                // the code; target.entry keeps the record's offset.
                f.target.block = e.code_block;
                f.target.offset = e.code_offset;
                f.target.code_known = true;
            }
        }
    }
    f.text = PlaceText(run.namer, f.target);
    return f;
}

// A code block's owner, source file and first line, through its line-number record;
// gives where the record's lines begin, when it names none.
std::optional<std::uint16_t> OwnerOf(UnitRun& run, std::uint16_t owner, std::uint16_t number, AsmBlock& block) {
    if (owner == 0xFFFF) return std::nullopt;
    const upeek::UnitHeader& h = run.loader.header;
    const ImageView& s = run.symbols;
    const std::uint32_t record = std::uint32_t{h.ofs_line_lengths} + owner;
    if (!upeek::FitsAt(upeek::OpenTable(s, h.ofs_line_lengths, h.sym_size), record, upeek::LineHead(h.version)))
        return std::nullopt;
    const upeek::LineRecordHead line = upeek::ReadLineRecordHead(s, record, h.version);
    const std::uint32_t source = std::uint32_t{h.ofs_src_name} + line.src_file;
    if (upeek::NameFits(s, source + upeek::kSourceHead)) {
        block.source_file = std::string(upeek::ReadSourceRecord(s, source).name);
        block.line = line.first_line;
    }
    if (line.routine == 0) {
        // An assembler routine's record names no routine either: the initialization code
        // is the block of entry 0 (FFFF there when the unit has none).
        const upeek::TableCursor entries = upeek::OpenEntryTable(s, h);
        if (upeek::FitsAt(entries, h.ofs_entry_pts, upeek::kEntryRecordSize) &&
            upeek::ReadEntryRecord(s, h, 0).code_block == number)
            block.owner = "initialization code";
        return line.start;
    }
    block.routine = line.routine;
    if (!upeek::NameFits(s, line.routine + upeek::kEntryNameAt)) return line.start;
    const upeek::SymbolEntry entry = upeek::ReadSymbolEntry(s, line.routine, h.version);
    // A method is named with its object type (in TPUQ a private one too).
    if (h.version == upeek::FormatVersion::Tpuq ? entry.kind == upeek::EntryKind::Routine
                                                : entry.kind_byte == upeek::KindByteOf(h.version, upeek::EntryKind::Routine))
        if (const std::uint16_t type = upeek::Word(s, entry.info + 4))
            if (auto name = upeek::FindTypeName(upeek::DumpedUnit(run.loader), type))
                block.owner = std::string(upeek::Name(s, *name + upeek::kEntryNameAt)) + ".";
    block.owner += std::string(entry.name);
    return line.start;
}

// The routines declared inside others: for the symbol entry of each routine that
// stands in another one's locals, that other one's entry.
struct Nesting {
    const ImageView& symbols;
    std::uint16_t own_data_offset;
    std::map<std::uint16_t, std::uint16_t> parents{};
    std::set<std::uint16_t> walked{};  // tables
};

// Deepest nesting of locals and field tables followed.
constexpr int kMaxNesting = 8;

// The routines of a table of names, and those of its object types' field tables, as
// declared inside parent (0: none).
void WalkNames(Nesting& n, std::uint16_t table, std::uint16_t parent, int depth) {
    if (depth > kMaxNesting || !n.walked.insert(table).second) return;
    const ImageView& s = n.symbols;
    for (const upeek::EntryOrderNode& node : upeek::BuildEntryOrder(s, table).nodes) {
        if (node.offset == upeek::kSentinelOffset) break;
        const upeek::SymbolEntry e = upeek::ReadSymbolEntry(s, node.offset);
        if (!e.complete) continue;
        if (upeek::IsKind(e, upeek::EntryKind::Routine)) {
            if (parent) n.parents.try_emplace(node.offset, parent);
            if (const std::uint16_t locals = upeek::Word(s, e.info + 6)) WalkNames(n, locals, node.offset, depth + 1);
        } else if (upeek::IsKind(e, upeek::EntryKind::Type) && upeek::Word(s, e.info + 2) == n.own_data_offset) {
            // An object type of this unit: its methods stand in its field table.
            const std::uint16_t descriptor = upeek::Word(s, e.info);
            if (upeek::Byte(s, descriptor) == 3) WalkNames(n, upeek::Word(s, descriptor + 6), parent, depth + 1);
        }
    }
}

// The routines that the routine of a symbol entry is declared inside, innermost first.
std::vector<std::uint16_t> EnclosingOf(const Nesting& n, std::uint16_t routine) {
    std::vector<std::uint16_t> chain;
    for (auto it = n.parents.find(routine); it != n.parents.end() && chain.size() < kMaxNesting;
         it = n.parents.find(it->second))
        chain.push_back(it->second);
    return chain;
}

// An entry point: the block and the offset in it where the code begins, and the entry record's own
// offset in its table, which its label shows.
struct Entry {
    std::uint16_t block, offset, record;
};

std::vector<Entry> EntriesOf(UnitRun& run) {
    std::vector<Entry> entries;
    const upeek::UnitHeader& h = run.loader.header;
    upeek::TableCursor c = upeek::OpenEntryTable(run.symbols, h);
    for (; upeek::Fits(c, upeek::kEntryRecordSize); c.at += upeek::kEntryRecordSize) {
        const std::uint16_t record = upeek::OffsetInTable(c);
        const upeek::EntryRecord e = upeek::ReadEntryRecord(run.symbols, h, record);
        if (upeek::ImportOf(h.version, e) == upeek::DllImport::None) entries.push_back({e.code_block, e.code_offset, record});
    }
    return entries;
}

}  // namespace

AsmUnit DisassembleUnit(upeek::Loader& loader, const Namer& namer, DecodeMemo* shared_memo) {
    AsmUnit out;
    const upeek::UnitHeader& h = loader.header;
    UnitRun run{loader, namer, upeek::SymbolArea(loader), "", {}, {}};
    run.name = std::string(upeek::ReadSymbolEntry(run.symbols, h.ofs_this_unit, h.version).name);
    run.unit_list = upeek::NameRecordStarts(run.symbols, h.ofs_unit_list, h.ofs_src_name, upeek::UnitListHead(h.version));
    out.name = run.name;
    const ImageView code = upeek::ReadArea(loader, upeek::Area::Code);
    const ImageView relocs = upeek::ReadArea(loader, upeek::Area::CodeRelocs);
    if (!upeek::Present(code) && h.code_size) out.notes.push_back("the code area is not available");
    if (!upeek::Present(relocs) && h.reloc_size) out.notes.push_back("the code relocation area is not available");
    const std::vector<Entry> entries = EntriesOf(run);
    DecodeMemoPtr own_memo;  // one for all of the unit's blocks, unless the caller shares one
    if (!shared_memo) own_memo = NewDecodeMemo();
    DecodeMemo* const memo = shared_memo ? shared_memo : own_memo.get();
    ReserveDecodeMemo(*memo, h.code_size);
    Nesting nesting{run.symbols, upeek::DumpedUnit(loader).own_data_offset};
    WalkNames(nesting, h.ofs_full_hash, 0, 0);

    std::uint32_t area_at = 0, reloc_at = 0;
    upeek::TableCursor blocks = upeek::OpenBlockTable(run.symbols, h, true);
    for (; upeek::Fits(blocks, upeek::kBlockRecordSize); blocks.at += upeek::kBlockRecordSize) {
        const std::uint16_t number = upeek::OffsetInTable(blocks);
        const upeek::BlockRecord b = upeek::ReadBlockRecord(run.symbols, blocks.at);
        AsmBlock block;
        const std::optional<std::uint16_t> lines_start = OwnerOf(run, b.owner, number, block);
        if (block.routine) block.enclosing = EnclosingOf(nesting, block.routine);
        BlockInput input;
        input.number = number;
        input.size = b.bytes;
        input.bytes = upeek::BytesAt(code, area_at, b.bytes);
        if (input.bytes.size() < b.bytes)
            out.notes.push_back("block " + Hex4Text(number) + ": the code area ends after " +
                                std::to_string(input.bytes.size()) + " of its " + std::to_string(b.bytes) + " bytes");
        area_at += b.bytes;
        std::uint32_t start = 0;
        for (; start < b.relocrecs; start += upeek::kRelocRecordSize) {
            if (!upeek::Contains(relocs, reloc_at + start, upeek::kRelocRecordSize)) break;
            input.fixups.push_back(FixupOf(run, upeek::ReadRelocRecord(relocs, reloc_at + start)));
            const AsmFixup& f = input.fixups.back();
            if (!f.coprocessor && f.target.area == TargetArea::CsConst && f.target.unit == run.name &&
                f.target.block == number)
                input.code_refs.push_back({f.position, f.target.offset});
        }
        if (start < b.relocrecs && upeek::Present(relocs))
            out.notes.push_back("block " + Hex4Text(number) + ": the relocation area ends inside its records");
        reloc_at += start;
        // Entry points, each labelled with its routine's name or its entry record.
        std::vector<std::pair<std::uint16_t, std::string>> starts;  // (offset, name or empty)
        for (const Entry& e : entries) {
            if (e.block != number) continue;
            block.entries.push_back(e.offset);
            if (e.record == 0) block.initialization = e.offset;
            Place place{run.name, TargetArea::Code, e.block, e.offset, e.record, true};
            std::optional<Naming> n = namer.name ? namer.name(place) : std::nullopt;
            const bool exact = n && n->start == e.offset;
            input.entries.push_back({e.offset, (exact ? n->name + ", " : std::string()) + "entry " + Hex4Text(e.record)});
            starts.push_back({e.offset, exact ? n->name : std::string()});
        }
        // The code of the block's source lines begins where its line-number record says.
        if (lines_start) input.entries.push_back({*lines_start, ""});
        std::sort(starts.begin(), starts.end());
        std::sort(block.entries.begin(), block.entries.end());
        if (block.owner.empty())
            for (const auto& s : starts)
                if (!s.second.empty()) {
                    block.owner = s.second;
                    break;
                }
        // A near branch into another routine of the block is written by that routine's name.
        input.branch_name = [starts = std::move(starts)](std::uint16_t from, std::uint16_t to) -> std::optional<std::string> {
            auto routine_of = [&](std::uint16_t at) -> const std::pair<std::uint16_t, std::string>* {
                auto it = std::upper_bound(starts.begin(), starts.end(), at,
                                           [](std::uint16_t v, const auto& s) { return v < s.first; });
                return it == starts.begin() ? nullptr : &*(it - 1);
            };
            const auto* target = routine_of(to);
            if (!target || target->second.empty() || target == routine_of(from)) return std::nullopt;
            std::string text = target->second;
            AddDelta(text, static_cast<std::uint16_t>(to - target->first));
            return text;
        };
        DisassembleBlock(std::move(input), block, memo);
        out.blocks.push_back(std::move(block));
    }
    return out;
}

}  // namespace unitsrc::disasm
