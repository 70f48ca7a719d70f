#include "upeek/unitfile/entryorder.h"

#include <algorithm>
#include <unordered_set>

namespace upeek {

namespace {

// More nodes than entries fit into a unit image: a damaged table whose buckets share
// chains. The walk stops there.
constexpr std::size_t kMaxNodes = 65536;
// Chains up to this length are checked for a loop by looking back along them; longer
// ones keep a set of the entries they passed.
constexpr std::size_t kShortChain = 32;

}  // namespace

EntryOrderList BuildEntryOrder(const ImageView& image, std::uint16_t table_offset) {
    struct Found {
        std::uint16_t offset;
        std::uint16_t bucket;
        std::uint32_t seen;  // the order in which the walk met it
    };
    std::vector<Found> found;
    // Buckets that lie wholly beyond the image read as empty: the walk stops before them.
    const std::uint32_t first = table_offset + 2u;
    const std::uint32_t in_image = first < image.size ? (image.size - first + 1) / 2 : 0;
    const std::uint32_t buckets = std::min(TableBuckets(image, table_offset), in_image);
    std::unordered_set<std::uint16_t> long_chain;
    for (std::uint32_t b = 0; b < buckets && found.size() < kMaxNodes; ++b) {
        const std::size_t chain_start = found.size();
        long_chain.clear();
        std::uint16_t entry = Word(image, table_offset + 2 + 2 * b);
        while (entry != 0 && found.size() < kMaxNodes) {
            // A chain that comes back to an entry it already passed ends there.
            std::size_t length = found.size() - chain_start;
            if (length <= kShortChain) {
                bool again = false;
                for (std::size_t i = chain_start; i < found.size(); ++i) again = again || found[i].offset == entry;
                if (again) break;
                if (length == kShortChain)
                    for (std::size_t i = chain_start; i < found.size(); ++i) long_chain.insert(found[i].offset);
            } else if (long_chain.count(entry)) {
                break;
            }
            if (length >= kShortChain) long_chain.insert(entry);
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
