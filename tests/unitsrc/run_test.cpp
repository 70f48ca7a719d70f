// A run as a user sees it: which units it rebuilds (each once, however many lead to it),
// what the header says of where a unit came from, the names its files take, the
// temporary files it makes, its warnings, and its errors about files (one line on
// standard error: what failed, the path as given, the host's message).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch.h"
#include "tests/unitsrc/run_unitsrc.h"
#include "unitbuilder/sample.h"
#include "unitbuilder/sample_tables.h"
#include "unitbuilder/symbols_kit.h"
#include "upeek/unitfile/records.h"

namespace {

namespace fs = std::filesystem;
using namespace unitbuilder;
using testsupport::RunUnitsrc;
using testsupport::UnitsrcRun;

constexpr std::uint16_t kSharedChecksum = 0x5151;

// A unit of the MiniSystem family: its own entry, SYSTEM, and an entry for each of uses.
UnitSpec UnitUsing(const std::string& name, std::uint16_t checksum, const std::vector<std::string>& uses) {
    DemoUnit u;
    u.spec.name = name;
    u.spec.checksum = checksum;
    u.spec.unit_list = Blob{};
    UnitListRecord(u.spec.unit_list, name);
    UnitListRecord(u.spec.unit_list, "SYSTEM");
    for (const std::string& used : uses) {
        u.Add(UnitEntry("uses." + used, used, kSharedChecksum));
        UnitListRecord(u.spec.unit_list, used);
    }
    return u.Spec();
}

Bytes System() { return BuildUnit(MiniSystem()); }
Bytes Shared() { return BuildUnit(UnitUsing("SHARED", kSharedChecksum, {})); }
Bytes UnitA() { return BuildUnit(UnitUsing("A", 0xAAAA, {"SHARED"})); }
Bytes UnitB() { return BuildUnit(UnitUsing("B", 0xBBBB, {"SHARED"})); }

// TURBO.TPL holding SYSTEM and SHARED, and A.TPU and B.TPU that both use SHARED.
void WriteUnits(const std::string& dir = ".") {
    fs::create_directories(dir);
    WriteBytes(dir + "/TURBO.TPL", BuildLibrary({System(), Shared()}));
    WriteBytes(dir + "/A.TPU", UnitA());
    WriteBytes(dir + "/B.TPU", UnitB());
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The files of a folder, by name.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Runs, AUnitThatSeveralUseIsRebuiltOnce) {
    struct Case {
        std::vector<std::string> args;
        std::string unit_mark;  // what each rebuilt unit writes once, NAME in place of its name
        std::vector<std::string> units;
    };
    const std::string header = "{ NAME, rebuilt by unitsrc";
    const std::string json = "{\"name\":\"NAME\",\"file\":";
    const std::vector<Case> cases = {
        {{"-o", "-", "--with-used", "A.TPU", "B.TPU"}, header, {"A", "B", "SHARED"}},
        // The library's members are queued as given, and again as used units.
        {{"-o", "-", "--with-used", "A.TPU", "B.TPU", "TURBO.TPL"}, header, {"A", "B", "SHARED", "SYSTEM"}},
        {{"-o", "-", "--with-used", "A", "B", "SHARED"}, header, {"A", "B", "SHARED"}},
        {{"-o", "-", "--with-used", "a.tpu", "A", "./A.TPU"}, header, {"A", "SHARED"}},
        {{"--json", "--with-used", "A.TPU", "B.TPU", "TURBO.TPL"}, json, {"A", "B", "SHARED", "SYSTEM"}},
    };
    for (const Case& c : cases) {
        testsupport::Scratch scratch;
        scratch.Enter();
        WriteUnits();
        const UnitsrcRun run = RunUnitsrc(c.args);
        const std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(run.code, 0) << what << "\n" << run.err;
        for (const std::string& unit : c.units) {
            std::string mark = c.unit_mark;
            mark.replace(mark.find("NAME"), 4, unit);
            EXPECT_EQ(Count(run.out, mark), 1u) << what << ": " << unit;
        }
    }
}

// Into a folder, as a user runs it: every source once, none refused as existing.
TEST(Runs, WithUsedIntoAnEmptyFolderWritesEachSourceOnce) {
    testsupport::Scratch scratch;
    scratch.Enter();
    WriteUnits();
    fs::create_directory("out");
    const UnitsrcRun run = RunUnitsrc({"--with-used", "-o", "out", "A.TPU", "B.TPU", "TURBO.TPL"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(FilesIn("out"), (std::vector<std::string>{"A.PAS", "B.PAS", "SHARED.PAS", "SYSTEM.PAS"}));
}

TEST(Runs, TheHeaderNamesTheFileTheUnitCameFrom) {
    const std::string member = "  From TURBO.TPL, the member at offset " + std::to_string(System().size()) + ".";
    struct Case {
        std::string folder;  // where the units are
        std::vector<std::string> args;
        std::vector<std::string> from;  // the From lines, in the order of the sources
    };
    const std::vector<Case> cases = {
        {".", {"-o", "-", "A"}, {"  From A.TPU."}},
        {".", {"-o", "-", "a.tpu"}, {"  From A.TPU."}},
        {".", {"-o", "-", "SHARED"}, {member}},
        {".", {"-o", "-", "--with-used", "A"}, {"  From A.TPU.", member}},
        {"tp", {"-o", "-", "-T", "tp", "A"}, {"  From tp/A.TPU."}},
        {"tp", {"-o", "-", "tp/A.TPU"}, {"  From tp/A.TPU."}},
    };
    for (const Case& c : cases) {
        testsupport::Scratch scratch;
        scratch.Enter();
        WriteUnits(c.folder);
        const UnitsrcRun run = RunUnitsrc(c.args);
        const std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(run.code, 0) << what << "\n" << run.err;
        std::vector<std::string> from;
        for (const std::string& line : testsupport::SplitCrLf(run.out))
            if (line.rfind("  From ", 0) == 0) from.push_back(line);
        EXPECT_EQ(from, c.from) << what;
    }
}

// Two units that use one missing unit: the warning comes once.
TEST(Runs, EachWarningComesOncePerRun) {
    testsupport::Scratch scratch;
    scratch.Enter();
    WriteBytes("TURBO.TPL", BuildLibrary({System()}));
    WriteBytes("A.TPU", UnitA());
    WriteBytes("B.TPU", UnitB());
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-o", "-", "A.TPU", "B.TPU"}, {"-o", "-", "--with-used", "A", "B"}, {"--json", "A.TPU", "B.TPU"}}) {
        const UnitsrcRun run = RunUnitsrc(args);
        EXPECT_EQ(Count(run.err, "Can't find unit SHARED\n"), 1u) << ::testing::PrintToString(args) << "\n" << run.err;
    }
}

// Without SYSTEM, the run says where it looked and how to give it the library; given
// the library's folder, it finds it.
TEST(Runs, WithoutSystemTheRunSaysWhereItLookedAndHowToGiveTheLibrary) {
    const std::string hint = "; give the folder of TURBO.TPL with -T DIR\n";
    struct Case {
        std::vector<std::string> args;
        std::string library_folder;  // where TURBO.TPL is, when it is
        std::string said;            // the line on standard error; empty: none about SYSTEM
    };
    const std::vector<Case> cases = {
        {{"-o", "-", "u/A.TPU"}, "", "unitsrc: can't find unit SYSTEM: no TURBO.TPL or SYSTEM.TPU here or in u/" + hint},
        {{"-o", "-", "-T", "tp", "u/A.TPU"}, "",
         "unitsrc: can't find unit SYSTEM: no TURBO.TPL or SYSTEM.TPU here or in u/ or in tp/" + hint},
        // A library that holds no SYSTEM.
        {{"-o", "-", "u/A.TPU"}, "u",
         "unitsrc: can't find unit SYSTEM: not in u/TURBO.TPL or a SYSTEM.TPU here or in u/" + hint},
        {{"-o", "-", "-T", "tp", "u/A.TPU"}, "tp+system", ""},
    };
    for (const Case& c : cases) {
        testsupport::Scratch scratch;
        scratch.Enter();
        fs::create_directories("u");
        fs::create_directories("tp");
        WriteBytes("u/A.TPU", UnitA());
        WriteBytes("u/SHARED.TPU", Shared());
        if (c.library_folder == "u") WriteBytes("u/TURBO.TPL", BuildLibrary({Shared()}));
        if (c.library_folder == "tp+system") WriteBytes("tp/TURBO.TPL", BuildLibrary({System()}));
        const UnitsrcRun run = RunUnitsrc(c.args);
        const std::string what = ::testing::PrintToString(c.args) + " " + c.library_folder;
        EXPECT_EQ(run.code, 0) << what << "\n" << run.err;
        if (c.said.empty()) {
            EXPECT_EQ(run.err.find("SYSTEM"), std::string::npos) << what << "\n" << run.err;
        } else {
            EXPECT_EQ(Count(run.err, c.said), 1u) << what << "\n" << run.err;
        }
    }
}

// A unit whose bytes end before its name, or whose name no file can take, is written
// under its unit file's name; a member of a library has no such name and is not written.
// No hidden file, no name with a separator in it, and the run says the unit is damaged.
TEST(Runs, AUnitWithoutAUsableNameTakesItsFilesNameOrIsNotWritten) {
    const UnitSpec a = UnitUsing("A", 0xAAAA, {});
    Bytes cut = BuildUnit(a);
    cut.resize(LayoutOf(a).at("unit") + upeek::kEntryNameAt);
    const Bytes slashed = BuildUnit(UnitUsing("SUB/X", 0xAAAA, {}));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> written;  // the files of out afterwards
        int code;
        std::string said;  // a part of standard error
    };
    const std::vector<Case> cases = {
        {"cut before its name", {"-o", "out", "NAMED.TPU"}, {"NAMED.PAS"}, 3, "unitsrc: NAMED.TPU is damaged: "},
        {"cut before its name, --asm", {"--asm", "-o", "out", "NAMED.TPU"}, {"NAMED.ASM"}, 3, "NAMED.TPU is damaged"},
        {"a name with a separator", {"-o", "out", "SLASHED.TPU"}, {"SLASHED.PAS"}, 0, ""},
        {"a member cut before its name",
         {"-o", "out", "LIB.TPL"},
         {"SYSTEM.PAS"},
         3,
         "unitsrc: the member at offset " + std::to_string(System().size()) +
             " of LIB.TPL holds no unit name that a file can take: no PAS file written\n"},
    };
    for (const Case& c : cases) {
        testsupport::Scratch scratch;
        scratch.Enter();
        WriteBytes("TURBO.TPL", BuildLibrary({System()}));
        WriteBytes("NAMED.TPU", cut);
        WriteBytes("SLASHED.TPU", slashed);
        WriteBytes("LIB.TPL", BuildLibrary({System(), cut}));
        fs::create_directory("out");
        const UnitsrcRun run = RunUnitsrc(c.args);
        EXPECT_EQ(run.code, c.code) << c.what << "\n" << run.out << run.err;
        EXPECT_EQ(FilesIn("out"), c.written) << c.what;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.what << "\n" << run.err;
        EXPECT_EQ(run.out.find("Runtime error"), std::string::npos) << c.what << "\n" << run.out;
    }
}

// A file of the temporary name is someone's: it stays as it was, and the source is
// written all the same, with and without -f.
TEST(Runs, AFileOfTheTemporaryNameIsLeftAlone) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> theirs;  // files there before, which must stay as they are
        std::string written;
    };
    const std::vector<Case> cases = {
        {{"-o", "out", "A.TPU"}, {"out/A.PA$"}, "out/A.PAS"},
        {{"-o", "out", "A.TPU"}, {"out/a.pa$", "out/A.$01"}, "out/A.PAS"},
        {{"-f", "-o", "out", "A.TPU"}, {"out/A.PA$", "out/A.PAS"}, "out/A.PAS"},
        {{"--asm", "-o", "out", "A.TPU"}, {"out/A.AS$"}, "out/A.ASM"},
        {{"--json", "-o", "out/units.json", "A.TPU"}, {"out/units.json$"}, "out/units.json"},
    };
    for (const Case& c : cases) {
        testsupport::Scratch scratch;
        scratch.Enter();
        WriteUnits();
        fs::create_directory("out");
        for (const std::string& f : c.theirs) testsupport::WriteFile(f, "theirs: " + f);
        const UnitsrcRun run = RunUnitsrc(c.args);
        const std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(run.code, 0) << what << "\n" << run.err;
        for (const std::string& f : c.theirs) {
            if (f == c.written) continue;
            ASSERT_TRUE(testsupport::FileExists(f)) << what << ": " << f;
            EXPECT_EQ(testsupport::ReadFile(f), "theirs: " + f) << what;
        }
        EXPECT_NE(testsupport::ReadFile(c.written).substr(0, 8), "theirs: ") << what;
        EXPECT_EQ(FilesIn("out").size(), c.theirs.size() + (std::count(c.theirs.begin(), c.theirs.end(), c.written) ? 0 : 1))
            << what;
    }
}

// A file that cannot be written: one line on standard error, "unitsrc: cannot WHAT PATH:
// MESSAGE" with the path as given and the host's message, the host's error number as
// the exit code, nothing on standard output, and no temporary file left behind.
TEST(Errors, AFileThatCannotBeWrittenIsOneLineWithItsPathAndTheHostsMessage) {
    const std::string long_folder(300, 'x');
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int error;  // the host's errno
        std::string line;  // before ": " and the host's message
    };
    const std::vector<Case> cases = {
        {"a missing folder", {"-o", "missing", "A.TPU"}, ENOENT, "cannot create missing/A.PAS"},
        {"a missing folder, --asm", {"--asm", "-o", "missing/", "A.TPU"}, ENOENT, "cannot create missing/A.ASM"},
        {"a missing folder, --json", {"--json", "-o", "missing/u.json", "A.TPU"}, ENOENT, "cannot create missing/u.json"},
        {"-o naming a file", {"-o", "plain", "A.TPU"}, ENOTDIR, "cannot create plain/A.PAS"},
        {"a path too long", {"-o", long_folder, "A.TPU"}, ENAMETOOLONG, "cannot create " + long_folder + "/A.PAS"},
        {"a read-only source with -f", {"-f", "-o", "out", "A.TPU"}, EACCES, "cannot replace out/A.PAS"},
    };
    for (const Case& c : cases) {
        testsupport::Scratch scratch;
        scratch.Enter();
        WriteUnits();
        testsupport::WriteFile("plain", "a file");
        fs::create_directory("out");
        testsupport::WriteFile("out/A.PAS", "read-only");
        testsupport::MakeReadOnly("out/A.PAS");
        const UnitsrcRun run = RunUnitsrc(c.args);
        EXPECT_EQ(run.err, "unitsrc: " + c.line + ": " + std::strerror(c.error) + "\n") << c.what;
        EXPECT_EQ(run.code, c.error) << c.what;
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_EQ(FilesIn("out"), std::vector<std::string>{"A.PAS"}) << c.what;
        EXPECT_EQ(testsupport::ReadFile("out/A.PAS"), "read-only") << c.what;
    }
}

// The sample's DEMO with the code block and offset of its entry 0 set.
Bytes DemoWithEntry0(std::uint16_t block, std::uint16_t offset) {
    UnitSpec system = SampleSystem(), demo = SampleDemo();
    AddSampleTables(system, demo);
    Bytes b = BuildUnit(demo);
    const std::size_t at = LayoutOf(demo).at("ofs_entry_pts") + 4;
    b[at] = static_cast<std::uint8_t>(block), b[at + 1] = static_cast<std::uint8_t>(block >> 8);
    b[at + 2] = static_cast<std::uint8_t>(offset), b[at + 3] = static_cast<std::uint8_t>(offset >> 8);
    return b;
}

Bytes SampleSystemUnit() {
    UnitSpec system = SampleSystem(), demo = SampleDemo();
    AddSampleTables(system, demo);
    return BuildUnit(system);
}

// The blocks that the listing (its lines end with LF) calls the initialization code, by number.
std::vector<std::string> InitializationBlocks(const std::string& listing) {
    std::vector<std::string> blocks;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("block ", 0) == 0 && line.find("initialization code") != std::string::npos)
            blocks.push_back(line.substr(6, 4));
    return blocks;
}

// The initialization code is the block that entry 0 leads to; a line-number record
// without a routine (an assembler routine's) does not make a block one, and an entry 0
// of FFFF means that the unit has none.
TEST(Runs, OnlyTheBlockOfEntry0IsTheInitializationCode) {
    struct Case {
        const char* what;
        std::uint16_t block, offset;
        std::vector<std::string> init;
    };
    // Block 0000 of the sample has a line record without a routine.
    const std::vector<Case> cases = {
        {"entry 0 leads to block 0000", 0x0000, 0x0000, {"0000"}},
        {"no initialization code", 0xFFFF, 0xFFFF, {}},
    };
    for (const Case& c : cases) {
        testsupport::Scratch scratch;
        scratch.Enter();
        WriteBytes("TURBO.TPL", BuildLibrary({SampleSystemUnit()}));
        WriteBytes("DEMO.TPU", DemoWithEntry0(c.block, c.offset));
        const UnitsrcRun run = RunUnitsrc({"--asm", "DEMO.TPU"});
        EXPECT_EQ(run.code, 0) << c.what << "\n" << run.err;
        EXPECT_EQ(InitializationBlocks(run.out), c.init) << c.what;
    }
}

// AUXDOS of fdformat: two assembler routines (CTRLBREAK in block 0000, IGNOREINT in
// 0008) whose line records name no routine, and its initialization code, which entry
// 0 leads to, in block 0020.
TEST(Runs, TheAssemblerRoutinesOfARealUnitAreNotItsInitializationCode) {
    SKIP_WITHOUT_SHARED_UNITS();
    testsupport::Scratch scratch;
    scratch.Enter();
    for (const char* f : {"fdformat/AUXDOS.TPU", "fdformat/TURBO.TPL"}) testsupport::CopySharedUnit(f, scratch.dir);
    const UnitsrcRun run = RunUnitsrc({"--asm", "AUXDOS.TPU"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(InitializationBlocks(run.out), std::vector<std::string>{"0020"});
    EXPECT_NE(run.out.find("\nblock 0000  AUXDOS.CTRLBREAK  "), std::string::npos);
    EXPECT_NE(run.out.find("\nblock 0008  AUXDOS.IGNOREINT  "), std::string::npos);
}

}  // namespace
