#include "upeek/loader/typenames.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "upeek/unitfile/records.h"

namespace upeek {

// For each type offset that a type identifier of the list names, the first such entry
// in list order. Built once per name list, so that a listing that names many types
// looks each one up in logarithmic time.
struct TypeNameIndex {
    std::shared_ptr<const EntryOrderList> list;  // the list it was built from
    std::vector<std::pair<std::uint16_t, std::uint16_t>> names;  // (type offset, entry), by type offset
};

namespace {

std::shared_ptr<TypeNameIndex> IndexNames(const LoadedUnit& unit) {
    auto index = std::make_shared<TypeNameIndex>();
    index->list = unit.entry_order;
    const ImageView& image = unit.image;
    for (const EntryOrderNode& node : unit.entry_order->nodes) {
        if (node.offset == kSentinelOffset) break;
        const SymbolEntry e = ReadSymbolEntry(image, node.offset, unit.version);
        // Only an entry of exactly this kind: a private type identifier names nothing.
        if (e.kind_byte != KindByteOf(unit.version, EntryKind::Type)) continue;
        if (Word(image, e.info + 2) != unit.own_data_offset) continue;
        index->names.push_back({Word(image, e.info), node.offset});
    }
    // Stable, so that among the entries naming one type the first in list order stays first.
    std::stable_sort(index->names.begin(), index->names.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    index->names.erase(std::unique(index->names.begin(), index->names.end(),
                                   [](const auto& a, const auto& b) { return a.first == b.first; }),
                       index->names.end());
    return index;
}

}  // namespace

std::optional<std::uint16_t> FindTypeName(LoadedUnit& unit, std::uint16_t type_offset) {
    // A unit that was not found, or whose image was dropped, names no types.
    if (!Present(unit.image)) return std::nullopt;
    if (!unit.entry_order)
        unit.entry_order =
            std::make_shared<EntryOrderList>(BuildEntryOrder(unit.image, ReadHeader(unit.image, unit.version).ofs_hashtable));
    // A list that the unit was given after the index was made (the names listing's own)
    // is indexed anew.
    if (!unit.type_names || unit.type_names->list != unit.entry_order) unit.type_names = IndexNames(unit);
    const auto& names = unit.type_names->names;
    auto it = std::lower_bound(names.begin(), names.end(), type_offset,
                               [](const auto& n, std::uint16_t ofs) { return n.first < ofs; });
    if (it == names.end() || it->first != type_offset) return std::nullopt;
    return it->second;
}

}  // namespace upeek
