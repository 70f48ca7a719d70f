/*
 * Indexes the names of a unit's routines and data by the places they occupy, and answers lookups
 * from relocation records. WalkTable hands each entry of a table to AddRoutine, AddVariable or
 * AddType, and the first and last of these call it again for the tables nested below. PlaceWalk
 * carries the state that all depths share. PlacesOf runs the walk once and keeps its result on the
 * unit, where UnitPlaceName can search it. ResolveUnitListTarget stands apart from the walk: it
 * ties an offset in the dumped unit's unit list to a loaded unit and remembers the answer.
 */
#include "upeek/loader/places.h"

#include <memory>
#include <set>

#include "upeek/loader/units.h"
#include "upeek/unitfile/entryorder.h"
#include "upeek/unitfile/info.h"

namespace upeek {

namespace {

// Deepest nesting of locals and field tables that the walk follows.
constexpr int kMaxDepth = 8;
constexpr std::uint8_t kObjectKind = 3;

// Refers to locals of PlacesOf, so it must not outlive that call. Since every depth shares tables,
// a table reached by two ways is named by the qualifier of the first.
struct PlaceWalk {
    const ImageView& symbols;
    const UnitHeader& header;
    std::uint16_t own_data_offset;
    std::string unit;  // "UNIT."
    UnitPlaces& places;
    std::set<std::uint16_t> tables{};  // walked already
};

void WalkTable(PlaceWalk& w, std::uint16_t table, const std::string& qualifier, int depth);

// "UNIT." and the name with its qualifier, made in one piece.
std::string QualifiedName(const PlaceWalk& w, const std::string& qualifier, std::string_view name) {
    std::string text;
    text.reserve(w.unit.size() + qualifier.size() + name.size());
    text += w.unit;
    text += qualifier;
    text += name;
    return text;
}

void AddRoutine(PlaceWalk& w, const SymbolEntry& e, const std::string& qualifier, int depth) {
    // The head of the routine's info record alone: its flags, entry record and locals
    // (the whole record, with its parameters, is more than the names need).
    const ImageView& image = w.symbols;
    const std::uint8_t code_flags = Byte(image, e.info);
    const std::uint8_t object_flags = Byte(image, e.info + 1);
    const std::uint16_t entry = Word(image, e.info + 2);
    // Stands before the flag tests because inline and imported routines need a name here too.
    if (depth == 0) w.places.unit_routines.try_emplace(entry, e.name);
    // TPU9 marks an import in the routine's flags, TPUQ in its entry record alone.
    const bool tpuq = w.header.version == FormatVersion::Tpuq;
    if (!(code_flags & kCodeInline) && (tpuq || !(object_flags & kObjectDllImport)))
        if (const std::optional<EntryRecord> r = EntryRecordAt(image, w.header, entry))
            if (!tpuq || ImportOf(w.header.version, *r) == DllImport::None)
                w.places.code.try_emplace({r->code_block, r->code_offset}, QualifiedName(w, qualifier, e.name));
    // Locals get an empty qualifier: a typed constant N inside DRAW of unit VIEWS is "VIEWS.N",
    // without the routine's name. A word of 0 means that there is no table to walk.
    if (const std::uint16_t locals = Word(image, e.info + 6)) WalkTable(w, locals, "", depth + 1);
}

void AddVariable(PlaceWalk& w, const SymbolEntry& e, const std::string& qualifier, int depth) {
    const VarInfo v = ReadVarInfo(w.symbols, e.info, w.header.version);
    // The flags are compared whole here but masked in the switch below, so a variable with a
    // further flag set can be in data and yet not in unit_vars.
    if (depth == 0 && v.flags == kVarPlain) w.places.unit_vars.try_emplace({v.block, v.offset}, e.name);
    if (depth == 0 && v.flags == kVarTypedConst) w.places.unit_typed_consts.try_emplace({v.block, v.offset}, e.name);
    if (v.flags & kVarAbsolute) return;  // it lies at another one's place
    DataArea area;
    switch (v.flags & kVarSortMask) {
        case kVarPlain:
            area = DataArea::Var;
            break;
        case kVarTypedConst:
            area = DataArea::TypedConst;
            break;
        default:
            return;
    }
    w.places.data[{area, v.block}].try_emplace(v.offset, QualifiedName(w, qualifier, e.name));
}

void AddType(PlaceWalk& w, const SymbolEntry& e, int depth) {
    const ImageView& image = w.symbols;
    // The descriptor offset counts in the image of the unit that owns the type. For a type of
    // another unit it would be read from the wrong image, so such types are left out.
    if (Word(image, e.info + 2) != w.own_data_offset) return;
    const std::uint16_t descriptor = Word(image, e.info);
    if (Byte(image, descriptor) != kObjectKind) return;
    // An object's methods stand in its field table, named with the type's name.
    WalkTable(w, Word(image, descriptor + TypeDataAt(w.header.version)), std::string(e.name) + ".", depth + 1);
}

void WalkTable(PlaceWalk& w, std::uint16_t table, const std::string& qualifier, int depth) {
    // The set stops tables that lead back to themselves. Depth is tested first, so a table refused
    // as too deep is not marked and can still be walked when a shallower way reaches it.
    if (depth > kMaxDepth || !w.tables.insert(table).second) return;
    const EntryOrderList order = BuildEntryOrder(w.symbols, table);
    // The sentinel node is not an entry: 64 buckets and a list of 11 nodes give 64 + 10 = 74.
    if (depth == 0) w.places.unit_table_work = TableBuckets(w.symbols, table) + (order.nodes.size() - 1);
    for (const EntryOrderNode& node : order.nodes) {
        if (node.offset == kSentinelOffset) break;
        const SymbolEntry e = ReadSymbolEntry(w.symbols, node.offset, w.header.version);
        // An incomplete entry is passed over, and the rest of the table is still walked.
        if (!e.complete) continue;
        if (IsKind(e, EntryKind::Routine)) AddRoutine(w, e, qualifier, depth);
        else if (IsKind(e, EntryKind::Var)) AddVariable(w, e, qualifier, depth);
        else if (IsKind(e, EntryKind::Type)) AddType(w, e, depth);
    }
}

}  // namespace

const UnitPlaces& PlacesOf(LoadedUnit& unit) {
    static const UnitPlaces kNone;
    if (!Present(unit.image)) return kNone;
    // The index is not compared with the image again, so code that replaces or drops a unit's
    // image must also clear places, as UseUnit does. The names keep the unit name of the first
    // call.
    if (!unit.places) {
        auto places = std::make_shared<UnitPlaces>();
        const UnitHeader header = ReadHeader(unit.image, unit.version);
        const ImageView symbols = SymbolAreaOf(unit.image, header);
        PlaceWalk w{symbols, header, unit.own_data_offset, unit.name + ".", *places};
        WalkTable(w, header.ofs_full_hash, "", 0);
        unit.places = std::move(places);
    }
    return *unit.places;
}

// The result is a view into places and lasts only as long as they do.
std::string_view UnitPlaceName(const UnitPlaces& places, const RelocRecord& r) {
    // The top two bits choose the area: 0x00 gives 0 (code), 0x80 gives 2 (variables), and 0x40
    // and 0xC0 give 1 and 3, which share the typed constants. For code only target_block counts,
    // as it holds the entry record's offset.
    const unsigned area = r.fixup_type >> 6;
    if (area == 0) {
        const auto it = places.unit_routines.find(r.target_block);
        return it != places.unit_routines.end() ? std::string_view(it->second) : std::string_view();
    }
    const auto& table = area == 2 ? places.unit_vars : places.unit_typed_consts;
    const auto it = table.find({r.target_block, r.target_offset});
    return it != table.end() ? std::string_view(it->second) : std::string_view();
}

const UnitListTarget& ResolveUnitListTarget(Loader& loader, UnitListTargets& targets, std::uint8_t unit_ofs) {
    // This makes the map entry before anything is known, so a failed lookup is remembered as well:
    // a unit that is loaded later does not change the answer. References to map elements stay
    // valid while further offsets are added.
    UnitListTarget& target = targets.by_offset[unit_ofs];
    const ImageView symbols = SymbolArea(loader);
    const UnitHeader& h = loader.header;
    if (!targets.unit_list)
        targets.unit_list = NameRecordStarts(symbols, h.ofs_unit_list, h.ofs_src_name, UnitListHead(h.version));
    // An offset in the middle of a record gives the default target, with starts_record false and
    // no unit.
    if (!StartsRecord(*targets.unit_list, unit_ofs)) return target;
    target.starts_record = true;
    target.name = UnitListName(symbols, h, unit_ofs);
    LoadedUnit* unit = FindUnit(loader, target.name);
    if (unit && unit->loaded && Present(unit->image)) {
        target.unit = unit;
        target.header = ReadHeader(unit->image, unit->version);
        target.symbols = SymbolAreaOf(unit->image, target.header);
    }
    return target;
}

}  // namespace upeek
