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

// The nodes in list order: ascending offsets, among equal offsets the node met later
// first (the nodes taken from the last met to the first, in a stable sort).
std::vector<EntryOrderNode> InListOrder(std::vector<EntryOrderNode> met) {
    std::reverse(met.begin(), met.end());
    std::stable_sort(met.begin(), met.end(),
                     [](const EntryOrderNode& a, const EntryOrderNode& b) { return a.offset < b.offset; });
    return met;
}

using Marks = std::vector<std::uint64_t>;
bool Marked(const Marks& m, std::uint16_t offset) { return (m[offset >> 6] >> (offset & 63)) & 1; }
void Mark(Marks& m, std::uint16_t offset) { m[offset >> 6] |= std::uint64_t{1} << (offset & 63); }
void Unmark(Marks& m, std::uint16_t offset) { m[offset >> 6] &= ~(std::uint64_t{1} << (offset & 63)); }

}  // namespace

EntryOrderList BuildEntryOrder(const ImageView& image, std::uint16_t table_offset) {
    std::vector<EntryOrderNode> found;  // in the order met
    const std::uint32_t buckets = BucketsInImage(image, table_offset);
    const bool cut = buckets < TableBuckets(image, table_offset);
    found.reserve(buckets);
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
                for (std::size_t i = chain_start; i < found.size(); ++i) again = again || found[i].offset == entry;
                if (again) break;
            } else {
                if (!long_chain) {
                    long_chain = true;
                    if (passed.empty()) passed.assign(65536 / 64, 0);
                    for (std::size_t i = chain_start; i < found.size(); ++i) Mark(passed, found[i].offset);
                }
                if (Marked(passed, entry)) break;
                Mark(passed, entry);
            }
            found.push_back({entry, static_cast<std::uint16_t>(b)});
            entry = Word(image, entry);
        }
        if (long_chain)
            for (std::size_t i = chain_start; i < found.size(); ++i) Unmark(passed, found[i].offset);
    }
    EntryOrderList list;
    list.cut = cut;
    list.nodes = InListOrder(std::move(found));
    list.nodes.push_back({kSentinelOffset, 0});
    return list;
}

}  // namespace upeek
