// Libraries as lists of members, and the dumped unit opened from a given place: a unit
// file named by its path, or the member that stands at an offset of the library image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "upeek/loader/loader.h"
#include "upeek/unitfile/header.h"
#include "upeek/unitfile/image.h"

namespace upeek {

struct LibraryMember {
    std::string name;  // its own unit entry's name
    std::uint32_t offset = 0;
    std::uint32_t extent = 0;  // the bytes its header gives
    UnitHeader header{};
    std::uint16_t checksum = 0;
    std::vector<std::string> uses;  // its unit list after its own record
    bool cut_short = false;         // the library ends before the member does
};

// The members laid end to end from the library's first byte, up to the first place that
// holds no unit or the end of the image.
std::vector<LibraryMember> ListLibraryMembers(const ImageView& library);

// Opens the unit file at path as entry 1 of a new table; false when it cannot be read
// or is no unit. Entry 1 takes the name of the unit's own entry (name when that has
// none), as the units it uses name it.
bool OpenUnitFile(Loader& loader, const std::string& name, const std::string& path);
// Opens the member at offset of the loaded library as entry 1 of a new table, named
// the same way.
bool OpenLibraryMember(Loader& loader, const std::string& name, std::uint32_t offset);

}  // namespace upeek
