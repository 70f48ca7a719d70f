// Decoding the unit that a loader has opened (entry 1, with its library loaded when it
// came from one) into the model. Every walk is guarded: a loop, a nesting too deep, an
// offset outside the unit or more work than its size can call for ends that walk, and
// the place goes into the unit's damaged list.
#pragma once

#include <string>

#include "unitsrc/model/model.h"
#include "upeek/loader/loader.h"
#include "upeek/loader/typenames.h"

namespace unitsrc {

// file: where the unit came from, as the header comment names it (a unit file, or the
// library that holds it). With a memo, the type names of the units met are kept there
// and taken from there, for the units that a run decodes one after another.
Unit DecodeUnit(upeek::Loader& loader, const std::string& file, upeek::TypeNamesMemo* type_names = nullptr);

}  // namespace unitsrc
