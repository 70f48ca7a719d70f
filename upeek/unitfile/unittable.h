// The units known to one run: the dumped unit (entry 1), the units of its unit list,
// and the units that its names listing meets. Units are found as NAME.tpu files, in
// the current directory or the Turbo directory, or inside the library image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "upeek/unitfile/entryorder.h"
#include "upeek/unitfile/image.h"

namespace upeek {

struct DumpState;
struct TypeNameIndex;  // the type identifiers of a name list, by type offset

struct LoadedUnit {
    std::string name;       // as asked for
    std::string file_name;  // where it was found; empty inside the library, or not found
    std::shared_ptr<EntryOrderList> entry_order;  // none until first needed
    std::shared_ptr<TypeNameIndex> type_names;    // built from entry_order on first lookup
    std::uint16_t own_data_offset = 0;  // data of its own unit entry
    std::uint16_t checksum = 0;
    ImageView image;  // its symbol area; none when not loaded
    bool loaded = false;
    bool from_library = false;
    std::uint32_t library_offset = 0;  // where it starts in the library image
};

constexpr std::size_t kMaxUnits = 255;

// Entries are numbered from 1; entries[0] is entry 1.
struct UnitTable {
    std::vector<LoadedUnit> entries;
};

// Makes sure that a unit of that name is in the table, loading it when it is new.
// With a reference (the offset of a unit entry's data in the dumped unit), a unit that
// is already loaded has its checksum compared with the reference's second word.
void UseUnit(DumpState& state, const std::string& name, const ImageView* ref_image = nullptr,
             std::uint32_t ref_offset = 0);
LoadedUnit* FindUnit(DumpState& state, const std::string& name);
std::uint16_t IndexOfUnit(const DumpState& state, const std::string& name);
// The unit that a unit reference of the dumped unit names, or none. A unit entry whose
// index word is still 0 (it stands after the reference in the unit) is made known and
// its word filled in here.
LoadedUnit* UnitOfReference(DumpState& state, std::uint16_t offset);
// The name of the symbol entry whose info record starts at offset of the unit's image:
// the nearest length-prefixed text below it that ends right there. Empty when the unit
// has no image or no name ends there.
std::string NameBeforeOffset(const LoadedUnit& unit, std::uint16_t offset);
void LoadReferencedUnits(DumpState& state);

}  // namespace upeek
