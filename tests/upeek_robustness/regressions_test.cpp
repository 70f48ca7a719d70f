// Inputs that the fuzz targets found to break a rule of upeek, each built again here
// with the unit builder and listed as the fuzzer listed it.
#include <gtest/gtest.h>

#include "tests/support/run_upeek.h"
#include "tests/support/scratch.h"
#include "tests/upeek_robustness/damaged_units.h"

namespace {

using namespace robust_units;

// Found by the names target as a run of more than a second: hundreds of real
// constants near the largest exponent, each written out in exact digits. Their
// digits count as work, so the names listing is cut short after a few.
TEST(FuzzFindings, RealConstantsNearTheLargestExponentAreCutShort) {
    testsupport::Scratch s;
    WriteBytes(s.Path("TURBO.TPL"), BuildLibrary({BuildUnit(MiniSystem())}));
    WriteBytes(s.Path("DEMO.TPU"), BuildUnit(ExtremeRealsUnit()));
    s.Enter();
    auto run = testsupport::RunUpeek({"DEMO"});
    EXPECT_EQ(run.code, 0);
    const std::size_t listed = Count(run.out, "=   1.18973149535723E+4932;\r\n");
    // 200 places name the constants; each costs some 500 units of work.
    EXPECT_GE(listed, 1u);
    EXPECT_LE(listed, 12u);
    EXPECT_TRUE(run.out.ends_with("\r\n(listing cut short)\r\n"));
}

}  // namespace
