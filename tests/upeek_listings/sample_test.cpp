// The sample set that `make run` lists: its tables hang together, so that every owner
// is named and every relocation target resolves.
#include <algorithm>

#include "unitbuilder/sample.h"
#include "unitbuilder/sample_tables.h"
#include "tests/upeek_listings/listings_support.h"

namespace {

using namespace listingtest;

TEST(SampleSet, ListsWithEveryOwnerNamedAndEveryTargetResolved) {
    UnitSpec system = SampleSystem(), demo = SampleDemo();
    AddSampleTables(system, demo);
    const unsigned anon = LayoutOf(demo).at("t.anon");
    static const char* d = "0123456789ABCDEF";
    const std::string anon_hex = {d[(anon >> 12) & 15], d[(anon >> 8) & 15], d[(anon >> 4) & 15], d[anon & 15]};
    testsupport::Scratch dir;
    WriteBytes(dir.Path("TURBO.TPL"), BuildLibrary({BuildUnit(system), BuildUnit(demo)}));
    DumpRun run = RunIn(dir, {"/A", "DEMO"});
    EXPECT_EQ(run.code, 0);
    const std::vector<std::string> lines = Lines(run.out);
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_FALSE(has("(damaged)"));
    EXPECT_FALSE(has("(area not available)"));
    for (const std::string& line : {
             std::string("Main src DEMO.PAS       09:05:08 March 3, 1992"),
             std::string("Line number offsets for DRAW in SHAPES.INC"),
             std::string("---Startup code---(block    0)"),
             std::string("---SHAPE.DRAW---(block   20)"),
             std::string("---CIRCLE.AREA---(block   30)"),
             std::string("---HIDE---(block   38)"),
             "---obj" + anon_hex + ".RESET---(block   40)",
             std::string("---CIRCLE---(block   10)"),
             // SHAPE.INIT calls SYSTEM's entry 10, the start of SYSTEM's block 8.
             std::string("  18:0004 Pointer  Code        SYSTEM    8:0000"),
             std::string("  20:0008 Coproc   Standard ROffset = 0002"),
             // CIRCLE's VMT holds SHAPE.DRAW (entry 18, block 20) and CIRCLE.AREA (block 30).
             std::string("  10:0004 Pointer  Code          DEMO   20:0000"),
             std::string("  10:0008 Pointer  Code          DEMO   30:0000"),
         })
        EXPECT_TRUE(has(line)) << line;
}

}  // namespace
