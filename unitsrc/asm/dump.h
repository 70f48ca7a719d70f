// Loading one unit as upeek loads it (its file or a library member, and the units it
// uses) and writing its assembly listing to standard output: the run of `asmdump`.
#pragma once

#include <string>
#include <vector>

#include "platform/host.h"
#include "upeek/loader/loader.h"

namespace unitsrc::disasm {

// Loads the unit as the loader's dumped unit, with the library and the units it uses;
// false when it cannot be found. Throws upeek::LoadHalted for a file that is no unit.
bool LoadUnit(upeek::Loader& loader, const std::string& unit);

// asmdump [-T DIR] UNIT. Exit codes: 0 listed, 1 a usage error or a file that is no
// unit, 2 the unit not found.
int RunAsmDump(const std::vector<std::string>& params, platform::Host& host);

}  // namespace unitsrc::disasm
