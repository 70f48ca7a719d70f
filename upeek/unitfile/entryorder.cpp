#include "upeek/unitfile/entryorder.h"

#include <algorithm>

namespace upeek {

EntryOrderList BuildEntryOrder(const ImageView& image, std::uint16_t table_offset) {
    struct Found {
        std::uint16_t offset;
        std::uint16_t bucket;
        std::uint32_t seen;  // the order in which the walk met it
    };
    std::vector<Found> found;
    const std::uint32_t buckets = (Word(image, table_offset) >> 1) + 1u;
    // Marks the entries of the chain being walked, so that a loop ends the chain.
    std::vector<std::uint32_t> chain_mark(65536, 0);
    std::uint32_t chain_id = 0;
    for (std::uint32_t b = 0; b < buckets; ++b) {
        ++chain_id;
        std::uint16_t entry = Word(image, table_offset + 2 + 2 * b);
        while (entry != 0 && chain_mark[entry] != chain_id) {
            chain_mark[entry] = chain_id;
            found.push_back({entry, static_cast<std::uint16_t>(b), static_cast<std::uint32_t>(found.size())});
            entry = Word(image, entry);
        }
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.offset != b.offset) return a.offset < b.offset;
        return a.seen > b.seen;
    });
    EntryOrderList list;
    list.nodes.reserve(found.size() + 1);
    for (const Found& f : found) list.nodes.push_back({f.offset, f.bucket});
    list.nodes.push_back({kSentinelOffset, 0});
    return list;
}

}  // namespace upeek
