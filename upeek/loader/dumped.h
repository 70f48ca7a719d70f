// Opening the unit that a run dumps: the probe that decides between a DOS and a Windows
// library, the library image, the dumped unit with the units it uses, and its areas.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "upeek/loader/loader.h"
#include "upeek/unitfile/image.h"

namespace upeek {

// The first 64 bytes of the unit file name.tpu, or of a library in the current
// directory; none when none of them opens.
std::shared_ptr<Bytes> ProbeUnit(Loader& loader, const std::string& name);

// The library that the unit calls for, by a probe of it: TPW.TPL for a Windows unit
// (a probe too short for the flags counts as DOS). ChooseLibrary probes first and is
// false when nothing opens.
void ChooseLibraryBy(Loader& loader, const ImageView& probe);
bool ChooseLibrary(Loader& loader, const std::string& name);

// Reads loader.library_name from the first of the current directory, the dumped unit's
// folder and the Turbo directory that holds it; false when none does. ReadLibrary says
// so: "Warning:  <library> not found.".
// With loader.shared, a library that the run has read is taken from there, and one that
// it reads is kept there.
bool FindLibrary(Loader& loader);
void ReadLibrary(Loader& loader);

// Loads the unit as entry 1 of a new table and marks its own unit entry as entry 1;
// false when it cannot be found.
bool OpenDumpedUnit(Loader& loader, const std::string& name);
// Takes entry 1 of the table as the dumped unit: its image (as a view of the loader's
// own copy of its bytes, Loader::own_bytes), header and areas, and its own unit entry's
// index word set to 1.
void AdoptDumpedUnit(Loader& loader);

// The areas that the byte and relocation sections list.
enum class Area { Code, Const, CodeRelocs, ConstRelocs };

// The area of the dumped unit: from the unit's file, or from the library image for a
// unit found there. A view without storage when it cannot be had.
ImageView ReadArea(Loader& loader, Area area);

}  // namespace upeek
