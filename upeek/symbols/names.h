// The names listing (options N and I): the symbols of the dumped unit written back as
// Pascal-like declarations, and with option L the locals of each routine.
#pragma once

#include "upeek/frontend/dumpstate.h"
#include "upeek/unitfile/entryorder.h"

namespace upeek {

// Writes every entry of list (entries of the dumped unit's image) in list order.
void ListNames(DumpState& state, const EntryOrderList& list);

}  // namespace upeek
