// The rebuilt source is judged by the compiler it is written for: small units made by
// the unit builder, each holding a form that Turbo Pascal's compiler refused in a
// rebuilt source, are rebuilt, and TPC (Turbo Pascal 7.0, which compiles 6.0 source)
// and fpc -Mtp must compile the source. For records, a probe program compiled by each
// and run prints SizeOf of each type and the offset of each field, which must be the
// unit's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch.h"
#include "tests/unitsrc/run_unitsrc.h"
#include "tests/support/tools.h"
#include "unitbuilder/sample.h"
#include "unitbuilder/sample_tables.h"
#include "unitbuilder/symbols_kit.h"
#include "unitsrc/pascal/pascal.h"

namespace {

namespace fs = std::filesystem;
using namespace unitbuilder;
using namespace unitbuilder::system_types;
using testsupport::RunUnitsrc;
using Shell = testsupport::ShellRun;

TypeName Sys(std::uint16_t offset) { return Foreign(offset, "uses.system.info"); }
TypeName Own(const std::string& label) { return TypeName{label, "unit.info"}; }

// TPC (with /M, so that the units a source uses are made too) and dosrun in a folder.
Shell LocalTpc(const std::string& dir, const std::string& file) {
    const testsupport::DosRun run = testsupport::TpcIn(dir, file, {"/M"});
    return Shell{run.code, run.out};
}

Shell LocalDosrun(const std::string& dir, const std::string& program) {
    const testsupport::DosRun run = testsupport::DosrunIn(dir, program);
    return Shell{run.code, run.out};
}

bool HaveLocalTpc() { return testsupport::TpcMissing().empty(); }

// DEMO rebuilt from the unit: its source, as unitsrc writes it into a folder.
std::string Rebuild(const DemoUnit& demo) {
    WriteBytes("TURBO.TPL", BuildLibrary({BuildUnit(MiniSystem()), BuildUnit(demo.Spec())}));
    fs::create_directories("out");
    const testsupport::UnitsrcRun run = RunUnitsrc({"-f", "-o", "out", "DEMO"});
    EXPECT_EQ(run.code, 0) << run.err;
    return testsupport::ReadFile("out/DEMO.PAS");
}

// A folder holding the source alone, for one compiler's run.
std::string FolderWith(const std::string& name, const std::string& source) {
    const std::string dir = fs::absolute(name).string();
    fs::create_directories(dir);
    testsupport::WriteFile(dir + "/DEMO.PAS", source);
    return dir;
}

void ExpectEveryLineFits(const std::string& source) {
    for (const std::string& line : testsupport::SplitCrLf(source))
        EXPECT_LE(line.size(), 127u) << "Turbo Pascal reads at most 127 characters a line: " << line;
}

void ExpectCompilers(const std::string& source) {
    ExpectEveryLineFits(source);
    if (testsupport::HaveCommand("fpc")) {
        const Shell fpc = testsupport::RunShell("cd '" + FolderWith("fpc", source) + "' && fpc -Mtp -vew DEMO.PAS");
        EXPECT_EQ(fpc.code, 0) << fpc.out << source;
    }
    const Shell tpc = LocalTpc(FolderWith("tpc", source), "DEMO.PAS");
    EXPECT_EQ(tpc.code, 0) << tpc.out << source;
}

// Fields and types for records; sizes and offsets in bytes.
struct FieldSpec {
    const char* name;
    TypeName type;
    unsigned offset;
};

void AddRecord(DemoUnit& demo, const std::string& name, unsigned size, const std::vector<FieldSpec>& fields) {
    std::vector<std::string> labels;
    for (const FieldSpec& f : fields) {
        labels.push_back(name + "." + f.name);
        demo.Put(VarEntry(labels.back(), f.name, VarSpec{0, f.offset, 0, f.type, "", ""}));
    }
    demo.Table(name + ".fields", labels);
    demo.Type("t." + name, RecordType(size, name + ".fields"));
    demo.Add(TypeIdent("type." + name, name, Own("t." + name)));
}

std::vector<FieldSpec> Registers() {
    const char* words[] = {"AX", "BX", "CX", "DX", "BP", "SI", "DI", "DS", "ES", "FLAGS"};
    const char* bytes[] = {"AL", "AH", "BL", "BH", "CL", "CH", "DL", "DH"};
    std::vector<FieldSpec> fields;
    for (unsigned i = 0; i < 10; ++i) fields.push_back({words[i], Sys(kWord), 2 * i});
    for (unsigned i = 0; i < 8; ++i) fields.push_back({bytes[i], Sys(kByte), i});
    return fields;
}

// A fixed part, then a variant holding a field and a nested case, and a variant of one.
std::vector<FieldSpec> Nested() {
    return {{"A", Sys(kWord), 0}, {"B", Sys(kWord), 2}, {"C", Sys(kByte), 4}, {"D", Sys(kWord), 4},
            {"E", Sys(kLongint), 2}};
}

// What Free Pascal pads or widens unless told: a word after a byte, a 6-byte real, an
// enumeration and a set of 16 elements.
std::vector<FieldSpec> Mixed() {
    return {{"B", Sys(kByte), 0}, {"W", Sys(kWord), 1}, {"R", Sys(kReal), 3}, {"E", Own("t.color"), 9},
            {"S", Own("t.bits"), 10}, {"L", Sys(kLongint), 12}};
}

DemoUnit LayoutUnit() {
    DemoUnit demo;
    demo.Type("t.color", EnumType(0, 2, Own("t.color")));
    demo.Type("t.colorset", SetType(Own("t.color")).U16(0));
    for (const Entry& e : EnumConstants("color", {"RED", "GREEN", "BLUE"}, Own("t.color"))) demo.Put(e);
    demo.Add(TypeIdent("type.color", "COLOR", Own("t.color")));
    demo.Type("t.range", RangeType(0, 15, 1));
    demo.Type("t.bits", [] {
        Blob b = SetType(Own("t.range"));
        b.bytes[2] = 2;  // 16 elements: 2 bytes
        return b;
    }());
    demo.Add(TypeIdent("type.bits", "BITS", Own("t.bits")));
    AddRecord(demo, "REGS", 20, Registers());
    AddRecord(demo, "NESTED", 6, Nested());
    AddRecord(demo, "MIXED", 16, Mixed());
    return demo;
}

struct Probe {
    std::string label;  // "REGS" for its size, "REGS.AH" for a field's offset
    unsigned expected;
};

std::vector<Probe> LayoutProbes() {
    std::vector<Probe> probes = {{"COLOR", 1}, {"BITS", 2}, {"REGS", 20}, {"NESTED", 6}, {"MIXED", 16}};
    for (const auto& [record, fields] : {std::pair{"REGS", Registers()}, {"NESTED", Nested()}, {"MIXED", Mixed()}})
        for (const FieldSpec& f : fields) probes.push_back({std::string(record) + "." + f.name, f.offset});
    return probes;
}

// A program that prints each probe's label and value, one a line.
std::string ProbeProgram(const std::vector<Probe>& probes) {
    std::string text = "program PROBE;\r\nuses DEMO;\r\nvar\r\n  R: ^REGS;\r\n  N: ^NESTED;\r\n  M: ^MIXED;\r\nbegin\r\n";
    const std::map<std::string, std::string> pointer = {{"REGS", "R"}, {"NESTED", "N"}, {"MIXED", "M"}};
    for (const Probe& p : probes) {
        const std::size_t dot = p.label.find('.');
        if (dot == std::string::npos) {
            text += "  WriteLn('" + p.label + " ', SizeOf(" + p.label + "));\r\n";
            continue;
        }
        const std::string v = pointer.at(p.label.substr(0, dot)), field = p.label.substr(dot + 1);
        text += "{$IFDEF FPC}\r\n  WriteLn('" + p.label + " ', PtrUInt(@" + v + "^." + field + ") - PtrUInt(" + v +
                "));\r\n{$ELSE}\r\n  WriteLn('" + p.label + " ', Ofs(" + v + "^." + field + ") - Ofs(" + v +
                "^));\r\n{$ENDIF}\r\n";
    }
    return text + "end.\r\n";
}

void ExpectProbes(const std::string& output, const std::vector<Probe>& probes, const char* compiler) {
    std::map<std::string, unsigned> got;
    std::istringstream lines(output);
    std::string label;
    for (unsigned value; lines >> label >> value;) got[label] = value;
    for (const Probe& p : probes) {
        ASSERT_TRUE(got.count(p.label)) << compiler << " printed no " << p.label << ":\n" << output;
        EXPECT_EQ(got[p.label], p.expected) << compiler << ": " << p.label;
    }
}

TEST(TurboPascalLayouts, VariantsAreRebuiltFromTheFieldOffsets) {
    testsupport::Scratch scratch;
    scratch.Enter();
    const std::string source = Rebuild(LayoutUnit());
    // Each run of fields that follow one another is one variant.
    EXPECT_NE(source.find("    case Integer of\r\n      0: (AX, BX, CX, DX, BP, SI, DI, DS, ES, FLAGS: WORD);\r\n"
                          "      1: (AL, AH, BL, BH, CL, CH, DL, DH: BYTE);\r\n  end;"),
              std::string::npos)
        << source;
    EXPECT_NE(source.find("    A: WORD;\r\n    case Integer of\r\n      0: (B: WORD; case Integer of 0: (C: BYTE); 1: (D: WORD));\r\n"
                          "      1: (E: LONGINT);\r\n"),
              std::string::npos)
        << source;
    EXPECT_NE(source.find("{$PACKRECORDS 1}"), std::string::npos);
}

TEST(TurboPascalLayouts, BothCompilersLayOutTheTypesAsTheUnitDoes) {
    testsupport::Scratch scratch;
    scratch.Enter();
    const std::string source = Rebuild(LayoutUnit());
    const std::vector<Probe> probes = LayoutProbes();
    const std::string probe = ProbeProgram(probes);
    if (testsupport::HaveCommand("fpc")) {
        SCOPED_TRACE("fpc");
        const std::string dir = FolderWith("fpc", source);
        testsupport::WriteFile(dir + "/PROBE.PAS", probe);
        const Shell fpc = testsupport::RunShell("cd '" + dir + "' && fpc -Mtp PROBE.PAS && ./PROBE");
        ASSERT_EQ(fpc.code, 0) << fpc.out << source;
        ExpectProbes(fpc.out.substr(fpc.out.find("COLOR ")), probes, "fpc");
    }
    SKIP_WITHOUT_TPC();
    const std::string dir = FolderWith("tpc", source);
    testsupport::WriteFile(dir + "/PROBE.PAS", probe);
    const Shell tpc = LocalTpc(dir, "PROBE.PAS");
    ASSERT_EQ(tpc.code, 0) << tpc.out << source;
    const Shell run = LocalDosrun(dir, "PROBE.EXE");
    ASSERT_EQ(run.code, 0) << run.out;
    ExpectProbes(run.out, probes, "TPC");
}

// Units that each hold what Turbo Pascal refused in a rebuilt source.
struct Refusal {
    const char* name;
    DemoUnit (*unit)();
    const char* shows;  // a text that the source holds for it
};

// An enumeration of 30 long names, a routine of 12 parameters, a variant of 11 fields
// whose types differ one after another, a string of 200 characters without a blank, an
// inline routine of 80 bytes.
DemoUnit LongLines() {
    DemoUnit demo;
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) names.push_back("LONGCONSTANT" + std::to_string(100 + i));
    demo.Type("t.long", EnumType(0, 29, Own("t.long")));
    demo.Type("t.longset", SetType(Own("t.long")).U16(0));
    for (const Entry& e : EnumConstants("long", names, Own("t.long"))) demo.Put(e);
    demo.Add(TypeIdent("type.long", "LONGENUMERATION", Own("t.long")));
    RoutineSpec many;
    for (int i = 0; i < 12; ++i) many.signature.params.push_back(Param{Sys(i % 2 ? kWord : kLongint)});
    demo.Add(RoutineEntry("many", "MANYPARAMETERS", many));
    std::vector<FieldSpec> fields;
    const char* field_names[] = {"FIRSTFIELD", "SECONDFIELD", "THIRDFIELD", "FOURTHFIELD", "FIFTHFIELD", "SIXTHFIELD",
                                 "SEVENTHFIELD", "EIGHTHFIELD", "NINTHFIELD", "TENTHFIELD", "ELEVENTHFIELD"};
    fields.push_back({"WHOLE", Sys(kLongint), 0});
    unsigned offset = 0;
    for (unsigned i = 0; i < 11; ++i) {
        fields.push_back({field_names[i], Sys(i % 2 ? kByte : kWord), offset});
        offset += i % 2 ? 1 : 2;
    }
    AddRecord(demo, "OVERLAID", offset, fields);
    demo.Add(ConstEntry("c.long", "LONGTEXT", Sys(kString), Blob{}.Str(std::string(200, 'x'))));
    RoutineSpec nops;
    nops.code_flags = 0x02;  // inline: 80 bytes of NOP
    nops.inline_items.assign(80, 0x9000);
    nops.entry = 160;
    demo.Add(RoutineEntry("nops", "EIGHTYNOPS", nops));
    return demo;
}

// Parameters and a result of types that no identifier names: a string[4], an
// enumeration, a subrange.
DemoUnit UnnamedParameterTypes() {
    DemoUnit demo;
    demo.Type("t.str4", StringType(4));
    demo.Type("t.mode", EnumType(0, 1, Own("t.mode")));
    demo.Type("t.modeset", SetType(Own("t.mode")).U16(0));
    for (const Entry& e : EnumConstants("mode", {"READING", "WRITING"}, Own("t.mode"))) demo.Put(e);
    demo.Type("t.digit", RangeType(0, 9, 1));
    RoutineSpec f;
    f.signature.params = {Param{Own("t.str4")}, Param{Own("t.mode")}, Param{Own("t.digit"), 0x06}};
    f.signature.result = Own("t.str4");
    demo.Add(RoutineEntry("ext", "EXTENSION", f));
    return demo;
}

// A routine of the interface that the unit does not mark far.
DemoUnit NearInTheInterface() {
    DemoUnit demo;
    demo.Add(RoutineEntry("p", "NEARROUTINE", RoutineSpec{}));
    return demo;
}

// A typed constant of an array of Comp, one beyond what an integer constant can be.
DemoUnit CompBeyondLongInt() {
    DemoUnit demo;
    demo.Type("t.comp", TypeHead(10, 8, 21));
    demo.Type("t.index", RangeType(1, 2, 1));
    demo.Type("t.comps", ArrayType(16, Own("t.comp"), Own("t.index")));
    demo.Add(VarEntry("BIGCOMPS", "BIGCOMPS", VarSpec{1, 0, 0, Own("t.comps"), "", ""}));
    demo.spec.constants = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0, 0, 0, 0, 0};
    demo.spec.const_blocks.U16(0).U16(16).U16(0).U16(0);
    return demo;
}

// A typed constant of a record that holds a 6-byte real (1.5) and an integer (2).
DemoUnit RealInARecord() {
    DemoUnit demo;
    AddRecord(demo, "MEASURE", 8, {{"X", Sys(kReal), 0}, {"Y", Sys(kInteger), 6}});
    demo.Add(VarEntry("UNIT1", "UNIT1", VarSpec{1, 0, 0, Own("t.MEASURE"), "", ""}));
    demo.spec.constants = {0x81, 0, 0, 0, 0, 0x40, 2, 0};
    demo.spec.const_blocks.U16(0).U16(8).U16(0).U16(0);
    return demo;
}

// A screen of 64000 bytes over an address ($B800:0000 in its words) and a buffer of
// 4000: as a variable of its own, the screen takes more than the compiler allows.
DemoUnit AbsoluteOverAnAddress() {
    DemoUnit demo;
    demo.Type("t.cells", RangeType(0, 32000, 2));
    demo.Type("t.screen", ArrayType(64002, Sys(kWord), Own("t.cells")));
    demo.Add(TypeIdent("type.screen", "SCREENCELLS", Own("t.screen")));
    demo.Add(VarEntry("SCREEN", "SCREEN", VarSpec{0x10, 0x0000, 0xB800, Own("t.screen"), "", ""}));
    demo.Type("t.bufindex", RangeType(0, 3999, 2));
    demo.Type("t.buffer", ArrayType(4000, Sys(kByte), Own("t.bufindex")));
    demo.Add(VarEntry("BUFFER", "BUFFER", VarSpec{0, 0x0000, 0, Own("t.buffer"), "", ""}));
    return demo;
}

TEST(TurboPascalCompiles, WhatItRefusedInARebuiltSource) {
    const Refusal refusals[] = {
        {"a line longer than 127 characters", LongLines, "LONGCONSTANT129"},
        {"a parameter's type that no unit names", UnnamedParameterTypes,
         "function EXTENSION(arg1: EXTENSION_ARG1_T; arg2: EXTENSION_ARG2_T; var arg3: EXTENSION_ARG3_T): EXTENSION_ARG1_T;"},
        {"near in the interface", NearInTheInterface, "procedure NEARROUTINE;  { near in the unit }"},
        {"a Comp beyond LongInt", CompBeyondLongInt, "(9223372036854775807.0, 1)"},
        // Free Pascal's Real48 takes its constants as bytes.
        {"a record holding a Real", RealInARecord, "(X: {$IFDEF FPC}($81, $00, $00, $00, $00, $40){$ELSE}1.5{$ENDIF}; Y: 2)"},
        {"a variable over an address", AbsoluteOverAnAddress, "absolute $B800:$0000"},
    };
    const bool tpc = HaveLocalTpc();
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        testsupport::Scratch scratch;
        scratch.Enter();
        const std::string source = Rebuild(r.unit());
        EXPECT_NE(source.find(r.shows), std::string::npos) << source;
        if (!tpc) {
            ExpectEveryLineFits(source);
            continue;
        }
        ExpectCompilers(source);
    }
    SKIP_WITHOUT_TPC();
}

// An interrupt routine, one that the interface declares and one of the implementation
// alone, each taking the registers as its parameters: the body of the first repeats no
// "interrupt", which Turbo Pascal refuses there.
TEST(TurboPascalCompiles, InterruptRoutines) {
    SKIP_WITHOUT_TPC();
    unitsrc::Unit unit;
    unit.name = "DEMO";
    unitsrc::Type word;
    word.kind = unitsrc::TypeKind::Range;
    word.standard = unitsrc::Standard::Word;
    word.size = 2;
    word.unit = "SYSTEM";
    word.name = "WORD";
    word.foreign = true;
    unit.types.push_back(word);
    for (const char* name : {"HANDLER", "OWNHANDLER"}) {
        unitsrc::Decl d;
        d.kind = unitsrc::DeclKind::Routine;
        d.name = d.routine.name = name;
        d.routine.far = d.routine.interrupt = true;
        for (const char* reg : {"FLAGS", "CS", "IP", "AX", "BX", "CX", "DX", "SI", "DI", "DS", "ES", "BP"})
            d.routine.signature.params.push_back(unitsrc::Param{reg, true, 0, false, 0x02});
        (std::string(name) == "HANDLER" ? unit.interface : unit.implementation).push_back(d);
    }
    testsupport::Scratch scratch;
    scratch.Enter();
    const std::string source = unitsrc::WritePascal(unit).text;
    EXPECT_NE(source.find("{$IFNDEF FPC} interrupt;{$ENDIF}\r\nbegin"), std::string::npos) << source;
    ExpectCompilers(source);
}

// The sources of a set of units, rebuilt with --with-used into dir/out: what each
// compiles with TPC in a folder that holds the set's sources (SYSTEM aside).
void ExpectTpcCompilesEach(const std::string& dir, const std::vector<std::string>& units) {
    fs::current_path(dir);
    std::vector<std::string> args = {"-f", "--with-used", "-o", "out"};
    args.insert(args.end(), units.begin(), units.end());
    fs::create_directories("out");
    const testsupport::UnitsrcRun run = RunUnitsrc(args);
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<std::string> sources;
    for (const fs::directory_entry& e : fs::directory_iterator("out"))
        if (e.path().extension() == ".PAS" && e.path().stem() != "SYSTEM") sources.push_back(e.path().stem().string());
    ASSERT_FALSE(sources.empty());
    for (const std::string& name : sources) {
        SCOPED_TRACE(name);
        const std::string folder = dir + "/tpc-" + name;
        fs::create_directories(folder);
        for (const std::string& other : sources) fs::copy_file("out/" + other + ".PAS", folder + "/" + other + ".PAS");
        const std::string source = testsupport::ReadFile("out/" + name + ".PAS");
        ExpectEveryLineFits(source);
        const Shell tpc = LocalTpc(folder, name + ".PAS");
        EXPECT_EQ(tpc.code, 0) << tpc.out;
    }
}

// TPC takes its own DOS, CRT, PRINTER and OVERLAY for a "uses", yet compiles a source
// of one of them that it is given.
TEST(TurboPascalCompiles, TheRebuiltSourcesOfTheRealUnitsAndTheSample) {
    SKIP_WITHOUT_SHARED_UNITS();
    SKIP_WITHOUT_TPC();
    testsupport::Scratch scratch;
    scratch.Enter();  // each set's runs go into a folder of it, and back at the end
    {
        SCOPED_TRACE("tp6");
        const std::string dir = scratch.Path("tp6");
        fs::create_directories(dir);
        testsupport::CopySharedUnit("tp6/TURBO.TPL", dir);
        ExpectTpcCompilesEach(dir, {"TURBO.TPL"});
    }
    {
        SCOPED_TRACE("fdformat");
        const std::string dir = scratch.Path("fdformat");
        fs::create_directories(dir);
        testsupport::CopySharedUnit("fdformat/TURBO.TPL", dir);
        std::vector<std::string> units;
        for (const char* name : {"DISKIO", "BASECONV", "DESQVIEW", "AUXDOS"}) {
            testsupport::CopySharedUnit(std::string("fdformat/") + name + ".TPU", dir);
            units.push_back(std::string(name) + ".TPU");
        }
        ExpectTpcCompilesEach(dir, units);
    }
    {
        SCOPED_TRACE("sample");
        const std::string dir = scratch.Path("sample");
        fs::create_directories(dir);
        UnitSpec system = SampleSystem(), demo = SampleDemo();
        AddSampleTables(system, demo);
        WriteBytes(dir + "/TURBO.TPL", BuildLibrary({BuildUnit(system), BuildUnit(demo)}));
        ExpectTpcCompilesEach(dir, {"DEMO"});
    }
}

// DOS's REGISTERS as the unit lays it out (AX to FLAGS at 0 to 18, AL to DH at 0 to 7),
// printed by a probe program that uses the rebuilt DOS under another name (both
// compilers bring a DOS of their own).
TEST(TurboPascalLayouts, TheRealRegistersRecord) {
    SKIP_WITHOUT_SHARED_UNITS();
    testsupport::Scratch scratch;
    scratch.Enter();
    testsupport::CopySharedUnit("tp6/TURBO.TPL", scratch.dir);
    const testsupport::UnitsrcRun run = RunUnitsrc({"-o", "-", "DOS"});
    ASSERT_EQ(run.code, 0) << run.err;
    std::string source = run.out;
    const std::size_t head = source.find("unit DOS;");
    ASSERT_NE(head, std::string::npos);
    source.replace(head, 9, "unit QDOS;");
    std::vector<Probe> probes = {{"REGS", 20}};
    for (const FieldSpec& f : Registers()) probes.push_back({std::string("REGS.") + f.name, f.offset});
    std::string probe = ProbeProgram(probes);
    probe.replace(probe.find("uses DEMO;"), 10, "uses QDOS;\r\ntype REGS = REGISTERS; NESTED = REGS; MIXED = REGS;");
    auto write = [&](const std::string& folder) {
        const std::string dir = scratch.Path(folder);
        fs::create_directories(dir);
        testsupport::WriteFile(dir + "/QDOS.PAS", source);
        testsupport::WriteFile(dir + "/PROBE.PAS", probe);
        return dir;
    };
    if (testsupport::HaveCommand("fpc")) {
        const Shell fpc = testsupport::RunShell("cd '" + write("fpc") + "' && fpc -Mtp PROBE.PAS && ./PROBE");
        ASSERT_EQ(fpc.code, 0) << fpc.out;
        ExpectProbes(fpc.out.substr(fpc.out.find("REGS ")), probes, "fpc");
    }
    SKIP_WITHOUT_TPC();
    const std::string dir = write("tpc");
    const Shell tpc = LocalTpc(dir, "PROBE.PAS");
    ASSERT_EQ(tpc.code, 0) << tpc.out;
    const Shell out = LocalDosrun(dir, "PROBE.EXE");
    ASSERT_EQ(out.code, 0) << out.out;
    ExpectProbes(out.out, probes, "TPC");
}

// Where a line breaks: between tokens and inside comments, never inside a directive; a
// long string is ended and joined to its rest.
TEST(TurboPascalCompiles, ALongStringIsJoinedAcrossLines) {
    testsupport::Scratch scratch;
    scratch.Enter();
    DemoUnit demo;
    demo.Add(ConstEntry("c.long", "LONGTEXT", Sys(kString), Blob{}.Str(std::string(100, 'a') + std::string(100, 'b'))));
    const std::string source = Rebuild(demo);
    ExpectEveryLineFits(source);
    std::string joined;
    bool in = false;
    for (const std::string& line : testsupport::SplitCrLf(source)) {
        if (line.rfind("  LONGTEXT =", 0) == 0) in = true;
        if (!in) continue;
        joined += line + "\n";
        if (line.ends_with(";")) break;
    }
    ASSERT_FALSE(joined.empty()) << source;
    // The string parts, each on one line, joined by "+": the whole string again.
    std::string text;
    for (std::size_t at = 0; (at = joined.find('\'', at)) != std::string::npos;) {
        const std::size_t end = joined.find('\'', at + 1);
        ASSERT_NE(end, std::string::npos) << joined;
        ASSERT_EQ(joined.substr(at, end - at).find('\n'), std::string::npos) << joined;
        text += joined.substr(at + 1, end - at - 1);
        at = end + 1;
    }
    EXPECT_EQ(text, std::string(100, 'a') + std::string(100, 'b')) << joined;
    EXPECT_NE(joined.find("' +\n"), std::string::npos) << joined;
}

}  // namespace
