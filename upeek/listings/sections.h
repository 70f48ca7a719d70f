// The section listings of a unit's tables and areas: source files (S), line-number map
// (M), entry records (E), code, const and var blocks (D, C, V), DLL name list (W), unit
// list (U), emitted code and const bytes (B, G) and relocation records (R, O). Each
// reads what it needs from the run state and writes through its listing; every section
// begins with an empty line and its title.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "upeek/frontend/driver.h"
#include "upeek/frontend/dumpstate.h"

namespace upeek {

void ListSourceFiles(DumpState& state);
void ListLineNumbers(DumpState& state);
// An hour, minute or second in two digits: 7 gives 07.
std::string TwoDigits(unsigned value);

void ListEntryRecords(DumpState& state);

// title is "Code", "Const" or "Var"; the table runs from start up to end.
void ListBlocks(DumpState& state, std::string_view title, std::uint16_t start, std::uint16_t end);
// The owner of a code block (its line-number record's routine) and of a const block
// (its object type), with no line end; either may write nothing.
void WriteCodeOwner(DumpState& state, std::uint16_t owner);
void WriteConstOwner(DumpState& state, std::uint16_t owner);

void ListDllNames(DumpState& state);
void ListUnits(DumpState& state);

// The bytes of the code area (Area::Code) or the const area (Area::Const), block by
// block, from state.area.
void ListEmittedBytes(DumpState& state, Area area);

// The relocation records of the code area (Area::CodeRelocs) or the const area
// (Area::ConstRelocs), block by block, from state.area.
void ListRelocations(DumpState& state, Area area);
void WriteFixupType(Listing& l, std::uint8_t fixup_type);

// The line that a byte or relocation section writes, after its title, when its area
// could not be had: not read, or shorter than its size (the file or the library ends
// before the area does).
constexpr std::string_view kAreaNotAvailable = "(area not available)";
inline bool AreaAvailable(const DumpState& state, std::uint16_t size) {
    return Present(state.area) && state.area.size >= size;
}

}  // namespace upeek
