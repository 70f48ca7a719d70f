// The limits that keep a listing proportionate to its unit: the output budget of a run,
// the work of the names listing, and that no real unit comes near either.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/run_upeek.h"
#include "tests/support/scratch.h"
#include "tests/upeek_robustness/damaged_units.h"
#include "upeek/output/listing.h"
#include "upeek/unitfile/header.h"

namespace {

using namespace robust_units;
using testsupport::Scratch;

struct Listed {
    int code;
    std::string out;
    std::uint64_t read;  // bytes of the files that the run read, areas aside
};

// Lists DEMO from DEMO.TPU beside a TURBO.TPL that holds MiniSystem().
Listed List(const UnitSpec& demo, const std::string& options = "") {
    Scratch scratch;
    const Bytes library = BuildLibrary({BuildUnit(MiniSystem())});
    const Bytes unit = BuildUnit(demo);
    WriteBytes(scratch.Path("TURBO.TPL"), library);
    WriteBytes(scratch.Path("DEMO.TPU"), unit);
    scratch.Enter();
    auto run = options.empty() ? testsupport::RunUpeek({"DEMO"}) : testsupport::RunUpeek({options, "DEMO"});
    const std::uint16_t sym_size = upeek::ReadHeader(upeek::WholeBuffer(std::make_shared<Bytes>(unit))).sym_size;
    // The probe of DEMO.tpu, the library, and DEMO's own probe and symbol area.
    return Listed{run.code, run.out, 64 + library.size() + 64 + std::min<std::uint64_t>(sym_size, unit.size())};
}

TEST(OutputLimit, AListingBeyondItsBudgetEndsWithTheMarkerLine) {
    Listed run = List(LongLinesUnit());
    EXPECT_EQ(run.code, 0);
    const std::uint64_t allowed = upeek::kOutputBase + upeek::kOutputPerInputByte * run.read;
    const std::string marker = "\r\n(output limit reached)\r\n";
    ASSERT_GE(run.out.size(), marker.size());
    EXPECT_EQ(run.out.substr(run.out.size() - marker.size()), marker);
    EXPECT_EQ(Count(run.out, "(output limit reached)"), 1u);
    // Cut right at the budget: the text that did not fit is one variable's line.
    const std::uint64_t before = run.out.size() - marker.size() + 2;
    EXPECT_LE(before, allowed);
    EXPECT_GT(before, allowed - 300);
    // What stands before the marker are whole lines of the listing.
    EXPECT_NE(run.out.find("\r\n  V0:  " + std::string(255, 'T') + ";\t{ofs    0 in block    0}\r\n"), std::string::npos);
    EXPECT_EQ(Count(run.out, "(listing cut short)"), 0u);
}

struct WriterRun {
    std::string out;
    platform::Host host;
    upeek::Listing listing;
    WriterRun() {
        host.captured_out = &out;
        listing.out = platform::StdOutput(host);
    }
    // Runs the writes, which must reach the limit; gives what the output holds then.
    template <class Writes>
    std::string Until(Writes writes) {
        EXPECT_THROW(writes(listing), upeek::OutputLimitReached);
        platform::Flush(listing.out);
        return out;
    }
};

TEST(OutputLimit, TheMarkerStandsOnALineOfItsOwn) {
    struct Case {
        const char* what;
        void (*writes)(upeek::Listing&);
        std::string expected;
    } cases[] = {
        {"cut inside a line", [](upeek::Listing& l) { upeek::Text(l, "abcdefgh"), upeek::Text(l, "xyz"); },
         "abcdefgh\r\n(output limit reached)\r\n"},
        {"cut at a line's start", [](upeek::Listing& l) { upeek::Line(l, "abcdefgh"), upeek::Text(l, "z"); },
         "abcdefgh\r\n(output limit reached)\r\n"},
        {"cut at its line end", [](upeek::Listing& l) { upeek::Line(l, "abcdefghi"); },
         "abcdefghi\r\n(output limit reached)\r\n"},
        {"nothing written yet", [](upeek::Listing& l) { upeek::Field(l, "12", 16); }, "(output limit reached)\r\n"},
    };
    for (const Case& c : cases) {
        WriterRun run;
        run.listing.allowed = 10;
        EXPECT_EQ(run.Until(c.writes), c.expected) << c.what;
    }
}

TEST(OutputLimit, GrowsWithWhatIsReadUpTo64MiB) {
    upeek::Listing l;
    EXPECT_EQ(l.allowed, 65536u);
    upeek::AllowOutputFor(l, 1000);
    EXPECT_EQ(l.allowed, 65536u + 32000u);
    upeek::AllowOutputFor(l, 1u << 20);
    upeek::AllowOutputFor(l, ~0ull);
    // The marker line and the line end before it still fit below 64 MiB.
    EXPECT_LE(l.allowed + upeek::kOutputLimit.size() + 4, 64u << 20);
    EXPECT_GT(l.allowed, (64u << 20) - 64);

    WriterRun run;
    upeek::AllowOutputFor(run.listing, ~0ull);
    const std::string out = run.Until([](upeek::Listing& listing) {
        const std::string line(1022, 'x');
        for (;;) upeek::Line(listing, line);
    });
    EXPECT_LE(out.size(), 64u << 20);
    EXPECT_GT(out.size(), (64u << 20) - 1100);
    EXPECT_TRUE(out.ends_with(std::string(1022, 'x') + "\r\n(output limit reached)\r\n"));
}

TEST(NamesWork, TablesAndConstantWalksCountAgainstTheNamesListing) {
    struct Case {
        const char* what;
        UnitSpec unit;
        std::string options;
        std::string each;   // what each listed occurrence writes
        std::size_t most;   // occurrences the work allows at most
    } cases[] = {
        // 200 variables of a record whose field table has 2048 buckets.
        {"field table", WideFieldTableUnit(), "", "Record \r\n", 8},
        // 200 routines whose locals table has 2048 buckets.
        {"locals table", WideLocalsUnit(), "/L", " locals begin...}", 8},
        // 200 variables of a subrange whose bounds lie 399 constants on.
        {"constant walk", FarSubrangeUnit(), "", "C399..C399", 60},
    };
    for (const Case& c : cases) {
        Listed run = List(c.unit, c.options);
        EXPECT_EQ(run.code, 0) << c.what;
        EXPECT_EQ(Count(run.out, "\r\n(listing cut short)\r\n"), 1u) << c.what;
        const std::size_t listed = Count(run.out, c.each);
        EXPECT_GE(listed, 1u) << c.what;
        EXPECT_LE(listed, c.most) << c.what;
    }
}

TEST(NamesWork, IndexingTheNamesOfUsedUnitsCounts) {
    // Without the count, 250 indexes of 65536 entries each: a second and 64 MB.
    const SharedTablesSet set = SharedTablesLibrary();
    Scratch scratch;
    WriteBytes(scratch.Path("TURBO.TPL"), set.library);
    WriteBytes(scratch.Path("DEMO.TPU"), BuildUnit(set.demo));
    scratch.Enter();
    auto run = testsupport::RunUpeek({"DEMO"});
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.out.ends_with("\r\n(listing cut short)\r\n"));
    EXPECT_LE(Count(run.out, ";\t{ofs    0 in block    0}\r\n"), 2u);
}

// Every real unit, with each option set that lists much: nothing is cut or marked as
// too deep, and no listing comes within a quarter of its output budget. (Each run reads
// the whole library, so its budget is at least what the library's bytes allow.)
TEST(RealUnits, NoListingComesNearTheLimits) {
    SKIP_WITHOUT_SHARED_UNITS();
    struct Folder {
        std::string folder;
        std::vector<std::string> files;
        std::vector<std::string> units;
    } folders[] = {
        {"tp6", {"TURBO.TPL"}, {"SYSTEM", "CRT", "DOS", "OVERLAY", "PRINTER"}},
        {"fdformat",
         {"TURBO.TPL", "DISKIO.TPU", "AUXDOS.TPU", "BASECONV.TPU", "DESQVIEW.TPU"},
         {"DISKIO", "AUXDOS", "BASECONV", "DESQVIEW"}},
    };
    std::vector<std::string> option_sets = {"", "/I", "/L", "/IL", "/A"};
    for (char letter : std::string("HSMNIEDCWVUBGROL")) option_sets.push_back(std::string("/A") + letter);
    std::size_t largest = 0;
    for (const Folder& f : folders) {
        Scratch scratch;
        for (const std::string& file : f.files) testsupport::CopySharedUnit(f.folder + "/" + file, scratch.dir);
        scratch.Enter();
        for (const std::string& unit : f.units)
            for (const std::string& options : option_sets) {
                auto run = options.empty() ? testsupport::RunUpeek({unit}) : testsupport::RunUpeek({options, unit});
                const std::string what = f.folder + " " + options + " " + unit;
                EXPECT_EQ(run.code, 0) << what;
                for (const char* marker : {"(output limit reached)", "(listing cut short)", "(nested too deep)"})
                    EXPECT_EQ(run.out.find(marker), std::string::npos) << what << ": " << marker;
                const std::uint64_t library = std::filesystem::file_size("TURBO.TPL");
                EXPECT_LT(run.out.size(), (upeek::kOutputBase + upeek::kOutputPerInputByte * library) / 4) << what;
                largest = std::max(largest, run.out.size());
            }
    }
    // SYSTEM with every option is the largest listing at hand.
    EXPECT_GT(largest, 100000u);
}

}  // namespace
