// Decoding the unit that a loader has opened (entry 1, with its library loaded when it
// came from one) into the model. Every walk is guarded: a loop, a nesting too deep, an
// offset outside the unit or more work than its size can call for ends that walk, and
// the place goes into the unit's damaged list.
#pragma once

#include <string>

#include "unitsrc/model/model.h"
#include "upeek/loader/loader.h"

namespace unitsrc {

// file: where the unit came from, as the header comment names it (a unit file, or the
// library that holds it).
Unit DecodeUnit(upeek::Loader& loader, const std::string& file);

}  // namespace unitsrc
