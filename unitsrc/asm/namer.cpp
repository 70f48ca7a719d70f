// The names of places in the loaded units: routines by the code block and offset of
// their entry records, variables by var block and offset, typed constants by const
// block and offset, each found by a walk through a unit's full table of names, its
// object types' fields and its routines' locals.
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "unitsrc/asm/listing.h"
#include "upeek/loader/units.h"
#include "upeek/unitfile/entryorder.h"
#include "upeek/unitfile/info.h"
#include "upeek/unitfile/records.h"

namespace unitsrc::disasm {

namespace {

using upeek::ImageView;

struct UnitNames {
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::string> routines;  // (code block, offset)
    // Per (area, block): the named places by offset.
    std::map<std::pair<TargetArea, std::uint16_t>, std::map<std::uint16_t, std::string>> data;
};

constexpr int kMaxDepth = 8;
constexpr std::uint8_t kObjectKind = 3;

struct NameWalk {
    const ImageView& symbols;
    const upeek::UnitHeader& header;
    std::uint16_t own_data_offset;
    std::string unit;
    UnitNames& names;
    std::set<std::uint16_t> tables;  // walked already
};

void WalkTable(NameWalk& w, std::uint16_t table, const std::string& qualifier, int depth);

// "UNIT." and the name with its qualifier, made in one piece.
std::string QualifiedName(const NameWalk& w, const std::string& qualifier, std::string_view name) {
    std::string text;
    text.reserve(w.unit.size() + qualifier.size() + name.size());
    text += w.unit;
    text += qualifier;
    text += name;
    return text;
}

void AddRoutine(NameWalk& w, const upeek::SymbolEntry& e, const std::string& qualifier, int depth) {
    // The head of the routine's info record alone: its flags, entry record and locals
    // (the whole record, with its parameters, is more than the names need).
    const ImageView& image = w.symbols;
    const std::uint8_t code_flags = upeek::Byte(image, e.info);
    const std::uint8_t object_flags = upeek::Byte(image, e.info + 1);
    if (!(code_flags & upeek::kCodeInline) && !(object_flags & upeek::kObjectDllImport)) {
        const std::uint16_t entry = upeek::Word(image, e.info + 2);
        const upeek::TableCursor entries = upeek::OpenEntryTable(image, w.header);
        if (upeek::FitsAt(entries, std::uint32_t{w.header.ofs_entry_pts} + entry, upeek::kEntryRecordSize)) {
            const upeek::EntryRecord r = upeek::ReadEntryRecord(image, w.header, entry);
            w.names.routines.emplace(std::make_pair(r.code_block, r.code_offset), QualifiedName(w, qualifier, e.name));
        }
    }
    if (const std::uint16_t locals = upeek::Word(image, e.info + 6)) WalkTable(w, locals, "", depth + 1);
}

void AddVariable(NameWalk& w, const upeek::SymbolEntry& e, const std::string& qualifier) {
    const upeek::VarInfo v = upeek::ReadVarInfo(w.symbols, e.info);
    if (v.flags & upeek::kVarAbsolute) return;  // it lies at another one's place
    TargetArea area;
    switch (v.flags & upeek::kVarSortMask) {
        case upeek::kVarPlain:
            area = TargetArea::Var;
            break;
        case upeek::kVarTypedConst:
            area = TargetArea::DsConst;
            break;
        default:
            return;
    }
    w.names.data[{area, v.block}].emplace(v.offset, QualifiedName(w, qualifier, e.name));
}

void AddType(NameWalk& w, const upeek::SymbolEntry& e, int depth) {
    const ImageView& image = w.symbols;
    if (upeek::Word(image, e.info + 2) != w.own_data_offset) return;
    const std::uint16_t descriptor = upeek::Word(image, e.info);
    if (upeek::Byte(image, descriptor) != kObjectKind) return;
    // An object's methods stand in its field table, named with the type's name.
    WalkTable(w, upeek::Word(image, descriptor + 6), std::string(e.name) + ".", depth + 1);
}

void WalkTable(NameWalk& w, std::uint16_t table, const std::string& qualifier, int depth) {
    if (depth > kMaxDepth || !w.tables.insert(table).second) return;
    const upeek::EntryOrderList order = upeek::BuildEntryOrder(w.symbols, table);
    for (const upeek::EntryOrderNode& node : order.nodes) {
        if (node.offset == upeek::kSentinelOffset) break;
        const upeek::SymbolEntry e = upeek::ReadSymbolEntry(w.symbols, node.offset);
        if (!e.complete) continue;
        if (upeek::IsKind(e, upeek::EntryKind::Routine)) AddRoutine(w, e, qualifier, depth);
        else if (upeek::IsKind(e, upeek::EntryKind::Var)) AddVariable(w, e, qualifier);
        else if (upeek::IsKind(e, upeek::EntryKind::Type)) AddType(w, e, depth);
    }
}

// Everything that the names of a unit are made from: the name it was asked by, the info
// record of its own unit entry, its header and its symbol area.
struct NamedUnit {
    std::string name;
    std::uint16_t own_data_offset = 0;
    std::string header;   // the header's bytes, as far as the image holds them
    std::string symbols;  // the symbol area's bytes
    std::shared_ptr<const UnitNames> names;
};

bool SameUnit(const NamedUnit& known, const std::string& name, std::uint16_t own_data_offset, std::string_view header,
              std::string_view symbols) {
    return known.name == name && known.own_data_offset == own_data_offset && known.header == header &&
           known.symbols == symbols;
}

}  // namespace

struct NameCache {
    std::vector<NamedUnit> units;
};

void NameCacheDeleter::operator()(NameCache* cache) const { delete cache; }

NameCachePtr NewNameCache() { return NameCachePtr(new NameCache); }

namespace {

std::shared_ptr<const UnitNames> CollectNames(upeek::Loader& loader, NameCache* cache, const std::string& unit_name) {
    upeek::LoadedUnit* unit = upeek::FindUnit(loader, unit_name);
    if (!unit || !unit->loaded || !upeek::Present(unit->image)) return std::make_shared<const UnitNames>();
    const upeek::UnitHeader header = upeek::ReadHeader(unit->image);
    const ImageView symbols = upeek::SymbolAreaOf(unit->image, header);
    const std::string_view header_bytes = upeek::BytesAt(unit->image, 0, upeek::kHeaderSize);
    const std::string_view symbol_bytes = upeek::BytesAt(symbols, 0, symbols.size);
    if (cache)
        for (const NamedUnit& known : cache->units)
            if (SameUnit(known, unit_name, unit->own_data_offset, header_bytes, symbol_bytes)) return known.names;
    auto names = std::make_shared<UnitNames>();
    NameWalk w{symbols, header, unit->own_data_offset, unit_name + ".", *names, {}};
    WalkTable(w, header.ofs_full_hash, "", 0);
    if (cache)
        cache->units.push_back(
            NamedUnit{unit_name, unit->own_data_offset, std::string(header_bytes), std::string(symbol_bytes), names});
    return names;
}

}  // namespace

Namer LoaderNamer(upeek::Loader& loader, NameCache* run_cache) {
    auto cache = std::make_shared<std::map<std::string, std::shared_ptr<const UnitNames>>>();
    Namer namer;
    namer.name = [&loader, cache, run_cache](const Place& place) -> std::optional<Naming> {
        auto found = cache->find(place.unit);
        if (found == cache->end())
            found = cache->emplace(place.unit, CollectNames(loader, run_cache, place.unit)).first;
        const UnitNames& names = *found->second;
        if (place.area == TargetArea::Code) {
            if (!place.code_known) return std::nullopt;
            // The routine whose entry point is nearest at or below the place.
            auto it = names.routines.upper_bound({place.block, place.offset});
            if (it == names.routines.begin()) return std::nullopt;
            --it;
            if (it->first.first != place.block) return std::nullopt;
            return Naming{it->second, it->first.second};
        }
        // Constants in code (string literals, tables) have no names.
        const auto block = names.data.find({place.area, place.block});
        if (block == names.data.end()) return std::nullopt;
        auto it = block->second.upper_bound(place.offset);
        if (it == block->second.begin()) return std::nullopt;
        --it;
        return Naming{it->second, it->first};
    };
    return namer;
}

}  // namespace unitsrc::disasm
