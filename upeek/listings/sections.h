// The section listings of a unit: its header (H), source files (S), line-number map
// (M), entry records (E), code, const and var blocks (D, C, V), DLL name list (W), unit
// list (U), emitted code and const bytes (B, G) and relocation records (R, O). Each
// writes through the listing what it reads from the loaded units (the dumped unit is
// entry 1, its image loader.dumped); every section but the header begins with an empty
// line and its title.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "upeek/loader/dumped.h"
#include "upeek/loader/loader.h"
#include "upeek/output/listing.h"
#include "upeek/unitfile/image.h"

namespace upeek {

void ListHeader(Listing& l, const ImageView& unit);

void ListSourceFiles(Listing& l, const Loader& loader);
void ListLineNumbers(Listing& l, const Loader& loader);
// An hour, minute or second in two digits: 7 gives 07.
std::string TwoDigits(unsigned value);

void ListEntryRecords(Listing& l, const Loader& loader);

// title is "Code", "Const" or "Var"; the table runs from start up to end.
void ListBlocks(Listing& l, Loader& loader, std::string_view title, std::uint16_t start, std::uint16_t end);
// The owner of a code block (its line-number record's routine) and of a const block
// (its object type), with no line end; either may write nothing.
void WriteCodeOwner(Listing& l, Loader& loader, std::uint16_t owner);
void WriteConstOwner(Listing& l, Loader& loader, std::uint16_t owner);

void ListDllNames(Listing& l, const Loader& loader);
void ListUnits(Listing& l, const Loader& loader);

// The bytes of the code area (Area::Code) or the const area (Area::Const), block by
// block, from bytes, the area as it could be read.
void ListEmittedBytes(Listing& l, Loader& loader, Area area, const ImageView& bytes);

// The relocation records of the code area (Area::CodeRelocs) or the const area
// (Area::ConstRelocs), block by block, from records, the area as it could be read.
void ListRelocations(Listing& l, Loader& loader, Area area, const ImageView& records);
void WriteFixupType(Listing& l, std::uint8_t fixup_type);

}  // namespace upeek
