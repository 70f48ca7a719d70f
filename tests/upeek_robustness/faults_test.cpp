// Failures of the files and of standard output around a run of upeek: a full disk, a
// directory or a path through a file where a file is expected, a missing file, and
// every operation of a run failing in turn.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/support/run_upeek.h"
#include "tests/support/scratch.h"
#include "unitbuilder/sample.h"
#include "unitbuilder/sample_tables.h"
#include "tests/upeek_robustness/damaged_units.h"

namespace {

namespace fs = std::filesystem;
using namespace robust_units;
using testsupport::CrLf;
using testsupport::RunUpeek;
using testsupport::Scratch;

const std::string kBanner = "UPEEK version 1.32.  Written by Q.Z. Wendrick.";
const std::string kHelpEnd = "The default is just the names in the interface section.\r\n";

// The sample set: SYSTEM in TURBO.TPL, DEMO (which uses it) as DEMO.TPU, with every table.
void WriteSample(const Scratch& s) {
    UnitSpec system = SampleSystem(), demo = SampleDemo();
    AddSampleTables(system, demo);
    WriteBytes(s.Path("TURBO.TPL"), BuildLibrary({BuildUnit(system)}));
    WriteBytes(s.Path("DEMO.TPU"), BuildUnit(demo));
}

TEST(FullDisk, EveryWayARunEndsGivesError101) {
    struct Case {
        const char* what;
        std::vector<std::string> params;
    } cases[] = {
        {"a short listing, written at the end", {"/H", "DEMO"}},
        {"every section", {"/A", "DEMO"}},
        {"a listing far longer than the output buffer", {"LONG"}},
        {"the syntax help, flushed before its pause", {}},
        {"a file that is no unit, and Halting.", {"BAD"}},
    };
    Scratch s;
    WriteSample(s);
    WriteBytes(s.Path("LONG.TPU"), BuildUnit(LongLinesUnit()));
    testsupport::WriteFile(s.Path("BAD.TPU"), std::string(64, 'x'));
    s.Enter();
    for (const Case& c : cases) {
        int fd = open("/dev/full", O_WRONLY);
        ASSERT_GE(fd, 0);
        platform::Host host;
        host.stdout_fd = fd;
        std::string in;
        host.fed_in = &in;
        EXPECT_EQ(upeek::RunDump(c.params, host), 101) << c.what;
        close(fd);
    }
}

// Files that are not where a file is expected: a directory of that name, a path whose
// directory part is a file, or nothing at all. A file that cannot be opened is not
// there; the run says so as it would for a missing one.
TEST(Paths, WhatCannotBeOpenedIsMissing) {
    const std::string not_found = "Error:  can't find unit DEMO.tpu, TURBO.TPL, or TPW.TPL.";
    struct Case {
        const char* what;
        std::function<void(const Scratch&)> setup;
        std::vector<std::string> params;
        int code;
        std::vector<std::string> lines;  // the output's first lines
    } cases[] = {
        {"the unit is a directory",
         [](const Scratch& s) { fs::create_directory(s.Path("DEMO.TPU")); },
         {"DEMO"}, 1, {kBanner, "Dump of file DEMO.TPU", not_found, "Syntax:"}},
        {"the unit is missing",
         [](const Scratch&) {},
         {"DEMO"}, 1, {kBanner, "Dump of file DEMO.TPU", not_found, "Syntax:"}},
        {"the unit's folder is a file",
         [](const Scratch& s) { WriteSample(s); },
         {"DEMO.TPU/DEMO"}, 1,
         {kBanner, "Dump of file DEMO.TPU/DEMO.TPU", "Warning:  Can't find unit DEMO.TPU/DEMO", "", "Syntax:"}},
        {"the library is a directory",
         [](const Scratch& s) {
             WriteSample(s);
             fs::remove(s.Path("TURBO.TPL"));
             fs::create_directory(s.Path("TURBO.TPL"));
         },
         {"/NU", "DEMO"}, 0,
         {kBanner, "Dump of file DEMO.TPU", "Warning:  TURBO.TPL not found.", "Warning:  Can't find unit SYSTEM", "",
          "Unit list", " Offset    Name", "       0  DEMO", "       7  SYSTEM"}},
        {"the Turbo directory is a file",
         [](const Scratch& s) {
             WriteSample(s);
             fs::rename(s.Path("TURBO.TPL"), s.Path("TP"));
         },
         {"/NU", "/TTP", "DEMO"}, 0,
         {kBanner, "Dump of file DEMO.TPU", "Warning:  TURBO.TPL not found.", "Warning:  Can't find unit SYSTEM", "",
          "Unit list"}},
        {"a used unit is a directory, and the library holds it",
         [](const Scratch& s) {
             WriteSample(s);
             fs::create_directory(s.Path("SYSTEM.TPU"));
         },
         {"/NU", "DEMO"}, 0, {kBanner, "Dump of file DEMO.TPU", "", "Unit list"}},
    };
    for (const Case& c : cases) {
        Scratch s;
        c.setup(s);
        s.Enter();
        auto run = RunUpeek(c.params);
        EXPECT_EQ(run.code, c.code) << c.what;
        EXPECT_TRUE(run.out.starts_with(CrLf(c.lines))) << c.what << "\n" << run.out;
        if (c.code == 1) {
            EXPECT_TRUE(run.out.ends_with(kHelpEnd)) << c.what;
        }
    }
}

// Makes the numbered operation fail (none when 0): a write with 101, any other with 5.
struct FailingRun {
    int fail_at;
    int count = 0;
    platform::Op op = platform::Op::Open;
    int code = 0;
    std::string path;  // of the file that failed
    std::string out;
    int exit_code = 0;

    FailingRun(int at, const std::vector<std::string>& params) : fail_at(at) {
        platform::Host host;
        host.captured_out = &out;
        host.fault = [this](platform::Op o, const std::string& p) {
            if (++count != fail_at) return 0;
            op = o;
            path = p;
            code = o == platform::Op::Write ? platform::kErrDiskFull : 5;
            return code;
        };
        exit_code = upeek::RunDump(params, host);
    }
};

TEST(EachOperationFailing, EndsWithTheReportOrGoesOnWithoutTheFile) {
    Scratch s;
    WriteSample(s);
    s.Enter();
    const std::vector<std::string> params = {"/A", "DEMO"};
    FailingRun clean(0, params);
    ASSERT_EQ(clean.exit_code, 0);
    ASSERT_GT(clean.count, 8);
    for (int k = 1; k <= clean.count; ++k) {
        FailingRun run(k, params);
        const std::string what = "operation " + std::to_string(k) + " of " + std::to_string(clean.count);
        ASSERT_NE(run.code, 0) << what;
        switch (run.op) {
            case platform::Op::Open:
                // As if the file were missing: the run goes on, or shows the help when
                // that was the dumped unit.
                EXPECT_TRUE(run.exit_code == 0 || (run.exit_code == 1 && run.out.ends_with(kHelpEnd))) << what;
                break;
            case platform::Op::Read:
                EXPECT_EQ(run.exit_code, 5) << what;
                // The report names the file whose read failed.
                EXPECT_FALSE(run.path.empty()) << what;
                EXPECT_TRUE(run.out.ends_with("\r\nRuntime error 5 at " + run.path + ".\r\n")) << what << run.out;
                // What was listed before the failure is there.
                EXPECT_TRUE(run.out.starts_with(kBanner + "\r\nDump of file DEMO.TPU\r\n")) << what;
                break;
            case platform::Op::Write:
                EXPECT_EQ(run.exit_code, 101) << what;
                EXPECT_TRUE(run.out.ends_with("Runtime error 101 at standard output.\r\n")) << what;
                // The failed write's bytes are lost; everything written before it is kept.
                EXPECT_TRUE(clean.out.starts_with(run.out.substr(0, run.out.rfind("Runtime error")))) << what;
                break;
            default:
                ADD_FAILURE() << what << ": upeek creates, erases and renames nothing";
        }
    }
}

}  // namespace
