// Running upeek over built units and taking the section listings out of its output.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_upeek.h"
#include "tests/support/scratch.h"
#include "unitbuilder/listings_kit.h"
#include "unitbuilder/unitbuilder.h"

namespace listingtest {

using namespace unitbuilder;
using testsupport::CrLf;

struct DumpRun {
    int code = 0;
    std::string out;
};

inline DumpRun RunIn(testsupport::Scratch& dir, const std::vector<std::string>& params) {
    dir.Enter();
    testsupport::UpeekRun run = testsupport::RunUpeek(params);
    return DumpRun{run.code, run.out};
}

// What follows the lines that the driver writes before the first section (the banner,
// "Dump of file ", warnings): everything from the empty line that opens the first
// section on.
inline std::string Sections(const std::string& out) {
    std::size_t at = out.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : out.substr(at + 2);
}

// A unit with its own unit entry in its interface hash table and itself in its unit
// list, and nothing else.
inline UnitSpec BareUnit(const std::string& name) {
    UnitSpec s;
    s.name = name;
    s.symbols.push_back(HashItem(HashTable{"hash", 2, {{"unit"}}}));
    UnitListRecord(s.unit_list, name);
    return s;
}

// Writes the unit as NAME.TPU into a scratch folder and lists it with the options
// (which should switch the names listing off with N); gives the sections.
inline std::string ListUnit(const UnitSpec& spec, const std::string& options) {
    testsupport::Scratch dir;
    WriteBytes(dir.Path(spec.name + ".TPU"), BuildUnit(spec));
    DumpRun run = RunIn(dir, {options, spec.name});
    EXPECT_EQ(run.code, 0);
    return Sections(run.out);
}

// The lines of a text whose lines end with CR LF.
inline std::vector<std::string> Lines(const std::string& text) { return testsupport::SplitCrLf(text); }

}  // namespace listingtest
