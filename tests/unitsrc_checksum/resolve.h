// The units that a TPUQ unit's type references lead to, for the checksum's pointer
// names: the unit itself, the units of bp7 and the members of the library of its target.
#pragma once

#include "tests/unitfile_tpuq/walk.h"
#include "unitsrc/model/checksum.h"

namespace checksumtest {

inline unitsrc::UnitResolver ResolverFor(const tpuqwalk::Unit& unit, const tpuqwalk::Finder& find) {
    return [&unit, find](std::uint16_t ref) -> std::optional<upeek::ImageView> {
        const tpuqwalk::Unit* other = tpuqwalk::UnitOfRef(unit, ref, find);
        if (other == nullptr) return std::nullopt;
        return upeek::SymbolAreaOf(other->image, other->header);
    };
}

}  // namespace checksumtest
