// The tables and areas of the sample set: source files, line numbers, entry records,
// blocks, code and const bytes and relocation records of SYSTEM and DEMO.
#pragma once

#include "unitbuilder/unitbuilder.h"

namespace unitbuilder {

void AddSampleTables(UnitSpec& system, UnitSpec& demo);

}  // namespace unitbuilder
