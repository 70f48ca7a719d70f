// The names listing (options N and I): the symbols of the dumped unit written back as
// Pascal-like declarations, and with show_locals (option L) the locals of each routine.
#pragma once

#include "upeek/loader/loader.h"
#include "upeek/output/listing.h"
#include "upeek/unitfile/entryorder.h"

namespace upeek {

// Writes every entry of list (entries of the dumped unit's image) in list order.
void ListNames(Listing& listing, Loader& loader, const EntryOrderList& list, bool show_locals);

}  // namespace upeek
