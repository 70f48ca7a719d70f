// The const and var block lists are read back by blocksum: a listing of upeek, fed to
// blocksum, gives the sum of the const and var block sizes.
#include "blocksum/blocksum.h"
#include "unitbuilder/sample.h"
#include "unitbuilder/sample_tables.h"
#include "tests/upeek_listings/listings_support.h"

namespace {

using namespace listingtest;

std::string Blocksum(const std::string& listing) {
    std::string out;
    platform::Host host;
    host.captured_out = &out;
    host.fed_in = &listing;
    EXPECT_EQ(blocksum::RunBlocksum({}, host), 0);
    return out;
}

TEST(BlocksumContract, TotalsTheBlocksOfAWholeListing) {
    struct Case {
        std::string name;
        std::vector<std::string> files;  // of the real units, or empty for the sample set
        std::string options;
        std::string total;
    } cases[] = {
        // DEMO's const blocks: 2, C, C and 8; its var blocks: 20 and 6.
        {"DEMO", {}, "/A", "72"},
        {"DEMO", {}, "/NCV", "72"},
        // DISKIO's const blocks: 8, 8 and 8; its var block: 1A.
        {"DISKIO", {"fdformat/DISKIO.TPU", "fdformat/AUXDOS.TPU", "fdformat/TURBO.TPL"}, "/A", "50"},
    };
    bool real_skipped = false;
    for (const Case& c : cases) {
        if (!c.files.empty() && !testsupport::HaveSharedUnits()) {
            real_skipped = true;
            continue;
        }
        testsupport::Scratch dir;
        if (c.files.empty()) {
            UnitSpec system = SampleSystem(), demo = SampleDemo();
            AddSampleTables(system, demo);
            WriteBytes(dir.Path("TURBO.TPL"), BuildLibrary({BuildUnit(system), BuildUnit(demo)}));
        }
        for (const std::string& f : c.files) testsupport::CopySharedUnit(f, dir.dir);
        DumpRun run = RunIn(dir, {c.options, c.name});
        EXPECT_EQ(Blocksum(run.out), c.total + ";  \t% " + c.name + ".TPU\r\n") << c.name << " " << c.options;
    }
    if (real_skipped) SKIP_WITHOUT_SHARED_UNITS();
}

}  // namespace
