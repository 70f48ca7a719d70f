// Small units for the names listing: a DEMO unit that uses a SYSTEM unit holding the
// built-in types, both in a scratch folder, listed in-process.
#pragma once

#include <string>
#include <vector>

#include "tests/support/run_upeek.h"
#include "tests/support/scratch.h"
#include "unitbuilder/symbols_kit.h"
#include "textutil/hex.h"
#include "upeek/output/listing.h"

namespace names_test {

using namespace unitbuilder;

constexpr std::uint16_t kSystemChecksum = kMiniSystemChecksum;
constexpr std::uint16_t kDemoChecksum = kDemoUnitChecksum;

// A type of SYSTEM, as DEMO names it.
inline TypeName Sys(std::uint16_t offset) { return Foreign(offset, "uses.system.info"); }
// A type of DEMO itself.
inline TypeName Own(const std::string& label) { return TypeName{label, "unit.info"}; }

// DEMO: its own unit entry, then "Uses SYSTEM", then what the test adds, in that order
// of offsets; the interface table holds the unit entries and every entry added with Add.
using Demo = DemoUnit;

struct Listed {
    int code;
    std::string names;  // what follows the "Dump of file" line
};

// Writes TURBO.TPL (SYSTEM and the extra units) and DEMO.TPU and lists DEMO.
// options empty: the default listing.
Listed List(const UnitSpec& demo, const std::string& options = "", const std::vector<UnitSpec>& extra = {});

inline std::string HexOf(std::uint16_t v) { return textutil::Hex4Text(v); }

// The first two lines of DEMO's names listing.
std::vector<std::string> Head();

// lines joined with CR LF; prefixed by Head() when with_head.
std::string Text(const std::vector<std::string>& lines, bool with_head = true);

}  // namespace names_test
