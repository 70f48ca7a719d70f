// The places that a loaded unit's symbols name, and the units that the dumped unit's
// relocation records name by their unit-list offsets.
//
// A unit's places come from one walk of its symbol area: its full table of names, the
// locals of its routines and the field tables of its object types (whose methods are
// named with the type's name, "TVIEW.DRAW"). The index is made on first need and kept
// with the unit, so that every reader of the unit's places (the disassembler's names,
// the model's relocation targets) reads the same one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "upeek/loader/loader.h"
#include "upeek/unitfile/header.h"
#include "upeek/unitfile/image.h"
#include "upeek/unitfile/records.h"

namespace upeek {

// The area of a data place: a variable's or a typed constant's.
enum class DataArea : std::uint8_t { Var, TypedConst };

struct UnitPlaces {
    // Every place of the walk, at every depth, named "UNIT.NAME" or "UNIT.TYPE.NAME";
    // of places that share a key, the first that the walk meets.
    // Routines whose code the unit holds (neither inline nor imported), by the code
    // block and offset that their entry records give.
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::string> code;
    // Variables and typed constants (not those placed absolute), by area and block:
    // their names by offset.
    std::map<std::pair<DataArea, std::uint16_t>, std::map<std::uint16_t, std::string>> data;

    // The entries of the full table itself, by their own names; of entries that share
    // a key, the first in list order. Routines by their entry record's offset, whatever
    // their flags; variables and typed constants whose flags are exactly those of their
    // sort, by block and offset.
    std::map<std::uint16_t, std::string> unit_routines;
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::string> unit_vars, unit_typed_consts;
    // The full table's buckets and entries: what a reader that counts its work spends
    // for the unit's places.
    std::uint64_t unit_table_work = 0;
};

// The unit's places, made on the first call; none for a unit without an image.
const UnitPlaces& PlacesOf(LoadedUnit& unit);

// The name that the unit's full table gives to a relocation record's target: a routine
// by its entry record (code), a variable (var) or typed constant (either const area) by
// block and offset. Empty when it names none.
std::string_view UnitPlaceName(const UnitPlaces& places, const RelocRecord& r);

// The entry record at entry_offset of the unit's entry table; none when it does not lie
// wholly inside the table.
inline std::optional<EntryRecord> EntryRecordAt(const ImageView& symbols, const UnitHeader& header,
                                                std::uint16_t entry_offset) {
    const TableCursor entries = OpenEntryTable(symbols, header);
    if (!FitsAt(entries, std::uint32_t{header.ofs_entry_pts} + entry_offset, kEntryRecordSize)) return std::nullopt;
    return ReadEntryRecord(symbols, header, entry_offset);
}

// The unit that relocation records name by one offset of the dumped unit's unit list.
struct UnitListTarget {
    bool starts_record = false;  // a record of the unit list starts there
    std::string name;            // that record's name
    LoadedUnit* unit = nullptr;  // the unit of that name, when it is loaded with its image
    UnitHeader header{};         // of that unit
    ImageView symbols;           // its symbol area
};

// The dumped unit's unit-list offsets, each looked up on first need.
struct UnitListTargets {
    std::optional<RecordStarts> unit_list;  // where the dumped unit's records start
    std::map<std::uint8_t, UnitListTarget> by_offset;
};

// The target of unit_ofs: looked up on the first call for it (ResolveUnitListTarget, for
// an offset not looked up before), then kept.
const UnitListTarget& ResolveUnitListTarget(Loader& loader, UnitListTargets& targets, std::uint8_t unit_ofs);
inline const UnitListTarget& UnitListTargetAt(Loader& loader, UnitListTargets& targets, std::uint8_t unit_ofs) {
    const auto it = targets.by_offset.find(unit_ofs);
    return it != targets.by_offset.end() ? it->second : ResolveUnitListTarget(loader, targets, unit_ofs);
}

}  // namespace upeek
