// The entries of one hash table in the order in which they stand in the unit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "upeek/unitfile/image.h"

namespace upeek {

struct EntryOrderNode {
    std::uint16_t offset;
    std::uint16_t bucket;
};

// Ascending offsets; among equal offsets the entry met later comes first. The last
// node is the sentinel, offset FFFFh.
struct EntryOrderList {
    std::vector<EntryOrderNode> nodes;
    bool cut = false;  // some of the table's buckets lie beyond the image
};

constexpr std::uint16_t kSentinelOffset = 0xFFFF;

// The number of buckets of the hash table at table_offset: its first word W gives
// W / 2 + 1 of them.
inline std::uint32_t TableBuckets(const ImageView& image, std::uint16_t table_offset) {
    return (Word(image, table_offset) >> 1) + 1u;
}

// The buckets of the table that lie in the image, which a walk reads: those wholly
// beyond it read as empty.
inline std::uint32_t BucketsInImage(const ImageView& image, std::uint16_t table_offset) {
    const std::uint32_t first = table_offset + 2u;
    const std::uint32_t in_image = first < image.size ? (image.size - first + 1) / 2 : 0;
    return std::min(TableBuckets(image, table_offset), in_image);
}

// Walks every bucket of the hash table at table_offset and every chain in chain order.
// A chain that comes back to an entry it has already passed ends there.
EntryOrderList BuildEntryOrder(const ImageView& image, std::uint16_t table_offset);

}  // namespace upeek
