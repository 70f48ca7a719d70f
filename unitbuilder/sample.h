// The sample set that `make run` lists: a library holding a SYSTEM-like unit and a
// DEMO unit that uses it.
#pragma once

#include "unitbuilder/unitbuilder.h"

namespace unitbuilder {

UnitSpec SampleSystem();
UnitSpec SampleDemo();

}  // namespace unitbuilder
