#include "upeek/unitfile/entryorder.h"

#include <algorithm>

namespace upeek {

namespace {

// More nodes than entries fit into a unit image: a damaged table whose buckets share
// chains. The walk stops there.
constexpr std::size_t kMaxNodes = 65536;
// Chains up to this length are checked for a loop by looking back along them; longer
// ones mark the entries they passed in a table of one bit per offset, which is made for
// the first long chain of a walk and cleared after each.
constexpr std::size_t kShortChain = 32;

// A node met by the walk, as one number that sorts as the list is ordered: its offset,
// then the order of meeting reversed (the entry met later comes first), then its bucket.
std::uint64_t NodeKey(std::uint16_t offset, std::size_t seen, std::uint32_t bucket) {
    return std::uint64_t{offset} << 48 | (0xFFFFFFFFu - static_cast<std::uint64_t>(seen)) << 16 | (bucket & 0xFFFF);
}
std::uint16_t OffsetOf(std::uint64_t key) { return static_cast<std::uint16_t>(key >> 48); }
std::uint16_t BucketOf(std::uint64_t key) { return static_cast<std::uint16_t>(key & 0xFFFF); }

using Marks = std::vector<std::uint64_t>;
bool Marked(const Marks& m, std::uint16_t offset) { return (m[offset >> 6] >> (offset & 63)) & 1; }
void Mark(Marks& m, std::uint16_t offset) { m[offset >> 6] |= std::uint64_t{1} << (offset & 63); }
void Unmark(Marks& m, std::uint16_t offset) { m[offset >> 6] &= ~(std::uint64_t{1} << (offset & 63)); }

}  // namespace

EntryOrderList BuildEntryOrder(const ImageView& image, std::uint16_t table_offset) {
    std::vector<std::uint64_t> found;
    // Buckets that lie wholly beyond the image read as empty: the walk stops before them.
    const std::uint32_t first = table_offset + 2u;
    const std::uint32_t in_image = first < image.size ? (image.size - first + 1) / 2 : 0;
    const std::uint32_t buckets = std::min(TableBuckets(image, table_offset), in_image);
    const bool cut = buckets < TableBuckets(image, table_offset);
    Marks passed;
    for (std::uint32_t b = 0; b < buckets && found.size() < kMaxNodes; ++b) {
        const std::size_t chain_start = found.size();
        bool long_chain = false;
        std::uint16_t entry = Word(image, table_offset + 2 + 2 * b);
        while (entry != 0 && found.size() < kMaxNodes) {
            // A chain that comes back to an entry it already passed ends there.
            const std::size_t length = found.size() - chain_start;
            if (length < kShortChain) {
                bool again = false;
                for (std::size_t i = chain_start; i < found.size(); ++i) again = again || OffsetOf(found[i]) == entry;
                if (again) break;
            } else {
                if (!long_chain) {
                    long_chain = true;
                    if (passed.empty()) passed.assign(65536 / 64, 0);
                    for (std::size_t i = chain_start; i < found.size(); ++i) Mark(passed, OffsetOf(found[i]));
                }
                if (Marked(passed, entry)) break;
                Mark(passed, entry);
            }
            found.push_back(NodeKey(entry, found.size(), b));
            entry = Word(image, entry);
        }
        if (long_chain)
            for (std::size_t i = chain_start; i < found.size(); ++i) Unmark(passed, OffsetOf(found[i]));
    }
    std::sort(found.begin(), found.end());
    EntryOrderList list;
    list.cut = cut;
    list.nodes.reserve(found.size() + 1);
    for (const std::uint64_t key : found) list.nodes.push_back({OffsetOf(key), BucketOf(key)});
    list.nodes.push_back({kSentinelOffset, 0});
    return list;
}

}  // namespace upeek
