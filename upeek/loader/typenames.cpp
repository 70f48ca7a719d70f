#include "upeek/loader/typenames.h"

#include <algorithm>
#include <string_view>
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

// With read, how far into the image the entries and the two words of their info
// records go.
std::shared_ptr<TypeNameIndex> IndexNames(const LoadedUnit& unit, std::uint32_t* read = nullptr) {
    auto index = std::make_shared<TypeNameIndex>();
    index->list = unit.entry_order;
    const ImageView& image = unit.image;
    for (const EntryOrderNode& node : unit.entry_order->nodes) {
        if (node.offset == kSentinelOffset) break;
        const SymbolEntry e = ReadSymbolEntry(image, node.offset);
        if (read) *read = std::max(*read, e.info + 4u);
        // Only an entry of exactly this kind: a private type identifier names nothing.
        if (e.kind_byte != static_cast<std::uint8_t>(EntryKind::Type)) continue;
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

// How far into the image a walk of the table reads its header and buckets.
std::uint32_t TableRead(const ImageView& image, std::uint16_t table) {
    return table + 2u + 2u * BucketsInImage(image, table);
}

std::string_view Head(const ImageView& image, std::uint32_t size) { return BytesAt(image, 0, size); }

bool SameSource(const KnownTypeNames& known, const LoadedUnit& unit) {
    return known.image_size == unit.image.size && known.own_data_offset == unit.own_data_offset &&
           Head(unit.image, static_cast<std::uint32_t>(known.bytes_read.size())) == known.bytes_read;
}

}  // namespace

std::optional<std::uint16_t> FindTypeName(LoadedUnit& unit, std::uint16_t type_offset, TypeNamesMemo* memo) {
    // A unit that was not found, or whose image was dropped, names no types.
    if (!Present(unit.image)) return std::nullopt;
    if (memo && !unit.entry_order && !unit.type_names) {
        for (const KnownTypeNames& known : memo->units)
            if (SameSource(known, unit)) {
                unit.entry_order = known.entry_order;
                unit.type_names = known.type_names;
                break;
            }
        if (!unit.entry_order) {
            const std::uint16_t table = ReadHeader(unit.image).ofs_hashtable;
            unit.entry_order = std::make_shared<EntryOrderList>(BuildEntryOrder(unit.image, table));
            // The header, the table, and every entry of the list (the walk reads their
            // chain words, the index their heads and info records).
            std::uint32_t end = std::max(kHeaderSize, TableRead(unit.image, table));
            unit.type_names = IndexNames(unit, &end);
            const std::string_view read = Head(unit.image, std::min(end, unit.image.size));
            memo->units.push_back(
                KnownTypeNames{unit.image.size, unit.own_data_offset, std::string(read), unit.entry_order, unit.type_names});
        }
    }
    if (!unit.entry_order)
        unit.entry_order =
            std::make_shared<EntryOrderList>(BuildEntryOrder(unit.image, ReadHeader(unit.image).ofs_hashtable));
    if (!unit.type_names || unit.type_names->list != unit.entry_order) unit.type_names = IndexNames(unit);
    const auto& names = unit.type_names->names;
    auto it = std::lower_bound(names.begin(), names.end(), type_offset,
                               [](const auto& n, std::uint16_t ofs) { return n.first < ofs; });
    if (it == names.end() || it->first != type_offset) return std::nullopt;
    return it->second;
}

}  // namespace upeek
