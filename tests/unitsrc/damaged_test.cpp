// Damaged units: a unit cut short, hash chains that come back on themselves, offsets
// that lead outside the unit. Each source is written as far as the bytes go, with a
// comment saying where reading stopped, and the run ends with exit code 3.
#include <gtest/gtest.h>

#include "tests/support/scratch.h"
#include "tests/unitsrc/run_unitsrc.h"
#include "unitbuilder/sample.h"
#include "unitbuilder/sample_tables.h"
#include "unitbuilder/symbols_kit.h"

namespace {

using namespace unitbuilder;
using testsupport::RunUnitsrc;

struct Damaged {
    const char* what;
    Bytes unit;  // DEMO.TPU, beside the sample's SYSTEM in TURBO.TPL
};

// The sample's DEMO and SYSTEM, with their tables and areas.
UnitSpec Demo() {
    UnitSpec system = SampleSystem(), demo = SampleDemo();
    AddSampleTables(system, demo);
    return demo;
}

Bytes System() {
    UnitSpec system = SampleSystem(), demo = SampleDemo();
    AddSampleTables(system, demo);
    return BuildUnit(system);
}

Bytes CutShort(std::size_t keep) {
    Bytes b = BuildUnit(Demo());
    b.resize(keep);
    return b;
}

// The sample DEMO with the word at a label's offset (plus addend) set to value.
Bytes Patched(const std::string& label, int addend, std::uint16_t value) {
    const UnitSpec spec = Demo();
    Bytes b = BuildUnit(spec);
    const std::size_t at = LayoutOf(spec).at(label) + addend;
    b[at] = static_cast<std::uint8_t>(value);
    b[at + 1] = static_cast<std::uint8_t>(value >> 8);
    return b;
}

TEST(DamagedUnits, GiveACommentAndExitCode3) {
    const UnitSpec demo = Demo();
    const std::vector<Damaged> cases = {
        {"cut inside the symbol area", CutShort(700)},
        {"cut after the symbol area, before its code", CutShort(BuildUnit(demo).size() - 40)},
        // The first entry of the record's field table chains back to itself.
        {"a field chain that loops", Patched("point.y", 0, LayoutOf(demo).at("point.y"))},
        // The interface table's first bucket names an entry beyond the unit.
        {"a bucket beyond the unit", Patched("hash", 2, 0xFFF0)},
        // The variable ORIGIN's type lies beyond the unit.
        {"a type beyond the unit", Patched("ORIGIN.info", 5, 0xFF00)},
    };
    for (const Damaged& c : cases) {
        testsupport::Scratch scratch;
        scratch.Enter();
        WriteBytes("TURBO.TPL", BuildLibrary({System()}));
        WriteBytes("DEMO.TPU", c.unit);
        const testsupport::UnitsrcRun run = RunUnitsrc({"-o", "-", "DEMO.TPU"});
        EXPECT_EQ(run.code, 3) << c.what << "\n" << run.err;
        EXPECT_NE(run.out.find("  Damaged: "), std::string::npos) << c.what;
        EXPECT_NE(run.out.find("end."), std::string::npos) << c.what;
        EXPECT_NE(run.err.find("DEMO is damaged"), std::string::npos) << c.what;
    }
}

TEST(DamagedUnits, AWholeUnitIsNotDamaged) {
    testsupport::Scratch scratch;
    scratch.Enter();
    WriteBytes("TURBO.TPL", BuildLibrary({System()}));
    WriteBytes("DEMO.TPU", BuildUnit(Demo()));
    const testsupport::UnitsrcRun run = RunUnitsrc({"-o", "-", "DEMO.TPU"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out.find("Damaged"), std::string::npos);
}

TypeName Own(const std::string& label) { return TypeName{label, "unit.info"}; }

constexpr int kLevels = 24;

// Types t.r0 (the range 0..9) to t.r24, each an unnamed record of two of the one before.
DemoUnit NestedRecords() {
    DemoUnit demo;
    demo.Type("t.r0", RangeType(0, 9, 1));
    for (int i = 1; i <= kLevels; ++i) {
        const std::string r = "r" + std::to_string(i), inner = "t.r" + std::to_string(i - 1);
        demo.Put(VarEntry(r + ".a", "A", VarSpec{0, 0, 0, Own(inner), "", ""}));
        demo.Put(VarEntry(r + ".b", "B", VarSpec{0, 1, 0, Own(inner), "", ""}));
        demo.Table(r + ".fields", {r + ".b", r + ".a"});
        demo.Type("t." + r, RecordType(2, r + ".fields"));
    }
    return demo;
}

// Unnamed records that each hold two of the one before: a unit of a few hundred bytes
// whose types spell out to millions of lines. The source is cut short with a comment,
// and the run says the unit is damaged.
TEST(DamagedUnits, AUnitThatDescribesMoreThanItsSizeCanHoldIsCutShort) {
    DemoUnit demo = NestedRecords();
    demo.Add(VarEntry("BIG", "BIG", VarSpec{0, 0, 0, Own("t.r" + std::to_string(kLevels)), "", ""}));
    testsupport::Scratch scratch;
    scratch.Enter();
    WriteBytes("TURBO.TPL", BuildLibrary({BuildUnit(MiniSystem()), BuildUnit(demo.Spec())}));
    const testsupport::UnitsrcRun run = RunUnitsrc({"-o", "-", "DEMO"});
    EXPECT_EQ(run.code, 3) << run.err;
    EXPECT_NE(run.err.find("DEMO is damaged"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("cut short"), std::string::npos);
    EXPECT_LT(run.out.size(), 4u << 20);
    EXPECT_TRUE(run.out.ends_with("end.\r\n"));
}

// A function whose parameter spells out past what the unit can hold: what its heading
// writes after that, its result type among it, says that the source is cut short, as
// the rest of the source does.
TEST(DamagedUnits, WhatFollowsTheCutInARoutineHeadingSaysSoToo) {
    DemoUnit demo = NestedRecords();
    RoutineSpec f;
    f.signature.params = {Param{Own("t.r" + std::to_string(kLevels))}};
    f.signature.result = Own("t.r0");
    demo.Add(RoutineEntry("big", "BIG", f));
    testsupport::Scratch scratch;
    scratch.Enter();
    WriteBytes("TURBO.TPL", BuildLibrary({BuildUnit(MiniSystem()), BuildUnit(demo.Spec())}));
    const testsupport::UnitsrcRun run = RunUnitsrc({"-o", "-", "DEMO"});
    EXPECT_EQ(run.code, 3) << run.err;
    const std::size_t heading = run.out.find("function BIG(");
    ASSERT_NE(heading, std::string::npos) << run.out.substr(0, 4096);
    const std::string line = run.out.substr(heading, run.out.find('\n', heading) - heading);
    // The range 0..9 is not spelled after the parameter's cut.
    EXPECT_NE(line.find("): Byte { the source is cut short };"), std::string::npos) << line.substr(0, 300);
}

}  // namespace
