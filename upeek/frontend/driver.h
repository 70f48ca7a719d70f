// One whole run of upeek, from its parameters to its exit code.
#pragma once

#include <string>
#include <vector>

#include "platform/host.h"
#include "upeek/frontend/dumpstate.h"

namespace upeek {

int RunDump(const std::vector<std::string>& params, platform::Host& host);

// The areas that the byte and relocation sections list.
enum class Area { Code, Const, CodeRelocs, ConstRelocs };

// Reads the area of the dumped unit into state.area: from the unit's file, or from
// the library image for a unit found there. Leaves state.area empty (no storage) when
// it cannot be had.
void ReadArea(DumpState& state, Area area);
void DropArea(DumpState& state);

}  // namespace upeek
