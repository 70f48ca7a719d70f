// The names of places in the loaded units: routines by the code block and offset of
// their entry records, variables by var block and offset, typed constants by const
// block and offset, from each unit's index of places (upeek/loader/places.h).
#include <optional>

#include "unitsrc/asm/listing.h"
#include "upeek/loader/places.h"
#include "upeek/loader/units.h"

namespace unitsrc::disasm {

namespace {

std::optional<Naming> NameOf(const upeek::UnitPlaces& places, const Place& place) {
    if (place.area == TargetArea::Code) {
        if (!place.code_known) return std::nullopt;
        // The routine whose entry point is nearest at or below the place.
        auto it = places.code.upper_bound({place.block, place.offset});
        if (it == places.code.begin()) return std::nullopt;
        --it;
        if (it->first.first != place.block) return std::nullopt;
        return Naming{it->second, it->first.second};
    }
    // Constants in code (string literals, tables) have no names.
    if (place.area == TargetArea::CsConst) return std::nullopt;
    const upeek::DataArea area = place.area == TargetArea::Var ? upeek::DataArea::Var : upeek::DataArea::TypedConst;
    const auto block = places.data.find({area, place.block});
    if (block == places.data.end()) return std::nullopt;
    auto it = block->second.upper_bound(place.offset);
    if (it == block->second.begin()) return std::nullopt;
    --it;
    return Naming{it->second, it->first};
}

}  // namespace

Namer LoaderNamer(upeek::Loader& loader) {
    Namer namer;
    namer.name = [&loader](const Place& place) -> std::optional<Naming> {
        upeek::LoadedUnit* unit = upeek::FindUnit(loader, place.unit);
        if (!unit || !unit->loaded) return std::nullopt;
        return NameOf(upeek::PlacesOf(*unit), place);
    };
    return namer;
}

}  // namespace unitsrc::disasm
