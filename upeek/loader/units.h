// The units known to one run: the dumped unit (entry 1), the units of its unit list,
// and the units that its names listing meets. Units are found as NAME.tpu files, in
// the current directory or the Turbo directory, or inside the library image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "upeek/loader/loader.h"
#include "upeek/unitfile/image.h"
#include "upeek/unitfile/records.h"

namespace upeek {

// Makes sure that a unit of that name is in the table, loading it when it is new.
// With a reference (the offset of a unit entry's info record in ref_image), a unit that
// is already loaded has its checksum compared with the reference's checksum.
void UseUnit(Loader& loader, const std::string& name, const ImageView* ref_image = nullptr,
             std::uint32_t ref_offset = 0);
LoadedUnit* FindUnit(Loader& loader, const std::string& name);
// The ending of the unit files that the loader looks for: ".tpu", or for a unit of the
// 7.0 compilers the one of its target (".tpp" protected mode, ".tpw" Windows).
std::string UnitFileExtension(const Loader& loader);
// Whether a kind byte (with or without the private mark) is a unit entry's in version.
inline bool IsUnitKindByte(FormatVersion version, std::uint8_t kind_byte) {
    return EntryKindOf(version, static_cast<std::uint8_t>(kind_byte & ~kPrivateMark)) == EntryKind::Unit;
}
// The info record and checksum of a unit's own unit entry, from its loaded image.
void TakeOwnEntry(LoadedUnit& unit);
// The name of the unit's own unit entry, by which the units it uses know it (a file
// X.TPU may hold a unit Y that uses a unit X); empty when no whole name stands there.
std::string OwnEntryName(const ImageView& image);
std::uint16_t IndexOfUnit(const Loader& loader, const std::string& name);
// The unit that a unit reference of the dumped unit names, or none. A unit entry whose
// index word is still 0 (it stands after the reference in the unit) is made known and
// its word filled in here.
LoadedUnit* UnitOfReference(Loader& loader, std::uint16_t offset);
// The name of the symbol entry whose info record starts at offset of the unit's image:
// the nearest length-prefixed text below it that ends right there. Empty when the unit
// has no image or no name ends there.
std::string NameBeforeOffset(const LoadedUnit& unit, std::uint16_t offset);
// Fills in the index word of the dumped unit's unit entry whose info record starts at
// offset, in the loader's own bytes (an offset where the image holds no whole word is
// left as it is).
void SetIndexWord(Loader& loader, std::uint32_t offset, std::uint16_t value);
// Makes known every unit of the dumped unit's unit list, in list order.
void LoadReferencedUnits(Loader& loader);

}  // namespace upeek
