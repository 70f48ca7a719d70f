#include "upeek/unitfile/entryorder.h"

#include <algorithm>
#include <array>
#include <utility>

namespace upeek {

namespace {

// More nodes than entries fit into a unit image: a damaged table whose buckets share
// chains. The walk stops there.
constexpr std::size_t kMaxNodes = 65536;
// Chains up to this length are checked for a loop by looking back along them; longer
// ones mark the entries they passed in a table of one bit per offset, which is made for
// the first long chain of a walk and cleared after each.
constexpr std::size_t kShortChain = 32;

// Tables of more nodes than this are put in order by their offsets' bytes (two counting
// passes); smaller ones by insertion.
constexpr std::size_t kFewNodes = 64;

// The nodes in list order: ascending offsets, among equal offsets the node met later
// first. Both ways take the nodes from the last met to the first and keep that order
// among equal offsets.
std::vector<EntryOrderNode> InListOrder(std::vector<EntryOrderNode> met) {
    const std::size_t n = met.size();
    if (n <= kFewNodes) {
        std::vector<EntryOrderNode> list;
        list.reserve(n + 1);
        for (std::size_t i = n; i-- > 0;) {
            const EntryOrderNode node = met[i];
            const auto at = std::upper_bound(list.begin(), list.end(), node.offset,
                                             [](std::uint16_t ofs, const EntryOrderNode& e) { return ofs < e.offset; });
            list.insert(at, node);
        }
        return list;
    }
    std::array<std::uint32_t, 256> low{}, high{};
    for (const EntryOrderNode& node : met) {
        ++low[node.offset & 0xFF];
        ++high[node.offset >> 8];
    }
    std::uint32_t low_at = 0, high_at = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        low_at += std::exchange(low[i], low_at);
        high_at += std::exchange(high[i], high_at);
    }
    std::vector<EntryOrderNode> by_low(n);
    for (std::size_t i = n; i-- > 0;) by_low[low[met[i].offset & 0xFF]++] = met[i];
    met.reserve(n + 1);
    for (const EntryOrderNode& node : by_low) met[high[node.offset >> 8]++] = node;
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
