// The names that a unit's interface gives to its type descriptors, looked up in the
// unit's own name list (built on first need and kept with the unit).
#pragma once

#include <cstdint>
#include <optional>

#include "upeek/loader/loader.h"

namespace upeek {

// The offset, in unit's image, of the first type identifier entry of unit's name list
// that names the type descriptor at type_offset; none when no entry does. The list and
// the index of its type names are made on the first lookup and kept with the unit.
std::optional<std::uint16_t> FindTypeName(LoadedUnit& unit, std::uint16_t type_offset);

}  // namespace upeek
