// Units whose tables describe listings far larger than the units themselves, for the
// tests of upeek's limits and as seeds of its fuzz targets. Each is a DEMO unit (DemoUnit)
// that uses the SYSTEM of MiniSystem(), which a library holds.
#pragma once

#include "unitbuilder/symbols_kit.h"

namespace robust_units {

using namespace unitbuilder;

// DEMO as u holds it, with an interface table of buckets buckets that all lead into
// one chain of the entries added with Add (so that each of them is listed once per
// bucket).
UnitSpec SharedChainSpec(const DemoUnit& u, unsigned buckets);

// Variables of a type whose name has 255 characters, listed over and over: a listing
// far beyond the output that its bytes allow.
UnitSpec LongLinesUnit();
// Variables of an unnamed record whose field table has 2048 buckets: each time the
// record is spelled out, the whole table is read.
UnitSpec WideFieldTableUnit();
// Variables of a subrange whose bounds are the last of 400 constants of an enumeration:
// each time the subrange is written, the constants are walked to its bounds.
UnitSpec FarSubrangeUnit();
// Routines whose locals table has 2048 buckets, each listed with option L.
UnitSpec WideLocalsUnit();
// Real constants of the largest finite value, listed over and over: each one's exact
// digits take some 5000 steps of a long division to find.
UnitSpec ExtremeRealsUnit();

// A library of SYSTEM and 250 small units whose hash tables are all one table of 15000
// buckets at the library's end, each bucket leading into the unit's own chain of six
// entries; and DEMO, which uses them all and names a type of each.
struct SharedTablesSet {
    Bytes library;
    UnitSpec demo;
};
SharedTablesSet SharedTablesLibrary();

// How often what occurs in text.
inline std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace robust_units
