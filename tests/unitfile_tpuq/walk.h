// A walk of a TPUQ unit's symbol area through the format layer's readers, which checks
// what the layout lets one check: the header's tables stand in order and their records
// fill them exactly; every hash table, chain and entry lies in the symbol area and every
// entry's kind is known; every type reference leads to a descriptor of a known kind;
// fields, methods, parameters and locals belong to their owner; the members of records
// and objects chain in the order of their table; enumerations are followed by their
// constants; the uses chain of the unit entries is whole; entry records point into the
// code blocks or the DLL name list; line-number records fill their table.
//
// It reports what it finds wrong as problems rather than failing, so that the tests
// over the real units can ask for none and the fuzz target can walk any bytes. Its
// work is bounded: each table, entry and descriptor is visited once, and a budget of
// steps ends a walk of bytes that make too many.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "upeek/unitfile/header.h"
#include "upeek/unitfile/image.h"
#include "upeek/unitfile/info.h"
#include "upeek/unitfile/records.h"

namespace tpuqwalk {

struct Unit {
    std::string name;  // as its own unit entry names it
    upeek::ImageView image;
    upeek::UnitHeader header;
};

// A unit from its bytes; the version is the one its mark names, TPUQ when it has none.
Unit MakeUnit(upeek::ImageView image);

// The unit of a name (upper case), to follow type references into it; nullptr when it
// is not there.
using Finder = std::function<const Unit*(const std::string&)>;

// The unit that a unit reference of in (the info record of one of its unit entries)
// names: in itself for its own entry; nullptr when the reference is no unit entry or
// its unit is not found.
const Unit* UnitOfRef(const Unit& in, std::uint16_t unit_ref, const Finder& find);

struct Stats {
    std::map<upeek::EntryKind, int> entries;  // by kind
    std::map<std::uint8_t, int> descriptors;  // of the walked unit, by kind
    int foreign_descriptors = 0;              // heads read in other units
    int unresolved_units = 0;                 // type references into units that were not found
    int chained_members = 0;                  // fields and methods reached by the member chains
    int enum_constants = 0;
    int dll_imports_by_index = 0, dll_imports_by_name = 0;
    int line_records = 0, line_runs = 0;
    int uses = 0;  // unit entries in the uses chain
};

struct Report {
    std::vector<std::string> problems;
    Stats stats;
    bool out_of_budget = false;
};

Report WalkUnit(const Unit& unit, const Finder& find, std::size_t budget = 1u << 20);

std::string Hex4(std::uint32_t value);
std::string Upper(std::string_view s);

}  // namespace tpuqwalk
