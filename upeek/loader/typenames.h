// The names that a unit's interface gives to its type descriptors, looked up in the
// unit's own name list (built on first need and kept with the unit).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "upeek/loader/loader.h"

namespace upeek {

// A unit's name list and type names, with what they were worked out from: the size of
// its image, its own unit entry and the bytes from the image's start up to the last
// one that the work read.
struct KnownTypeNames {
    std::uint32_t image_size = 0;
    std::uint16_t own_data_offset = 0;
    std::string bytes_read;
    std::shared_ptr<EntryOrderList> entry_order;
    std::shared_ptr<TypeNameIndex> type_names;
};

// The type names of the units that a run's loaders have met, one loader after another.
struct TypeNamesMemo {
    std::vector<KnownTypeNames> units;
};

// The offset, in unit's image, of the first type identifier entry of unit's name list
// that names the type descriptor at type_offset; none when no entry does. With a memo,
// a unit whose names are not worked out yet takes them from a unit that the memo holds
// when its image has the same size, own entry and bytes where those were read;
// otherwise they are worked out and kept there.
std::optional<std::uint16_t> FindTypeName(LoadedUnit& unit, std::uint16_t type_offset, TypeNamesMemo* memo = nullptr);

}  // namespace upeek
