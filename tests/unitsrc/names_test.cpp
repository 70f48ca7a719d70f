// Names and values as the unit gives them: the unit known by its own name whatever its
// file is called, the types of the implementation by their names, the parameters of an
// assembler routine that the locals name, a pointer constant with a value and no
// relocation, and a routine that the unit records as an interrupt handler.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/scratch.h"
#include "tests/support/tools.h"
#include "tests/unitsrc/run_unitsrc.h"
#include "unitbuilder/symbols_kit.h"

namespace {

using namespace unitbuilder;
using namespace unitbuilder::system_types;

// A type of this unit, and of SYSTEM.
TypeName Own(const std::string& label) { return TypeName{label, "unit.info"}; }
const TypeName kWordType = Foreign(kWord, "uses.system.info");

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// --- A unit file that holds a unit of another name ------------------------------------

// X.TPU holds the unit Y, which uses a unit X (recorded with checksum 1111h) and
// declares an enumeration COLOR and a variable of it.
constexpr std::uint16_t kRecordedX = 0x1111;

Bytes UnitYInFileX() {
    DemoUnit demo;
    demo.spec.name.assign(1, 'Y');
    demo.spec.checksum = 0x7A7A;
    demo.spec.unit_list = Blob{};
    UnitListRecord(demo.spec.unit_list, "Y");
    UnitListRecord(demo.spec.unit_list, "SYSTEM");
    UnitListRecord(demo.spec.unit_list, "X");
    demo.Add(UnitEntry("uses.x", "X", kRecordedX));
    demo.Type("t.color", EnumType(0, 1, Own("t.color")));
    demo.Type("t.colorset", SetType(Own("t.color")).U16(0));
    for (const Entry& e : EnumConstants("color", {"RED", "BLUE"}, Own("t.color"))) demo.Put(e);
    demo.Add(TypeIdent("type.color", "COLOR", Own("t.color")));
    demo.Add(VarEntry("var.hue", "HUE", VarSpec{0, 0, 0, Own("t.color"), "", ""}));
    return BuildUnit(demo.Spec());
}

TEST(UnitNames, AUnitFileHoldingAnotherUnitIsKnownByItsOwnName) {
    for (const char* given : {"X.TPU", "X"}) {
        SCOPED_TRACE(given);
        testsupport::Scratch scratch;
        scratch.Enter();
        WriteBytes("TURBO.TPL", BuildLibrary({BuildUnit(MiniSystem())}));
        WriteBytes("X.TPU", UnitYInFileX());
        const testsupport::UnitsrcRun run = testsupport::RunUnitsrc({"-o", "-", given});
        EXPECT_TRUE(Has(run.out, "unit Y;")) << run.out;
        // Its own types stand unqualified; X is not this unit.
        EXPECT_TRUE(Has(run.out, "  HUE: COLOR;")) << run.out;
        EXPECT_FALSE(Has(run.out, "X.COLOR")) << run.out;
        // The file X.TPU is the only X there is, and it holds another unit: the checksum
        // that Y recorded for X is not the one found, which the source and a warning say.
        EXPECT_TRUE(Has(run.out, "checksum 1111h, found with checksum 7A7Ah")) << run.out;
        EXPECT_TRUE(Has(run.err, "checksum for unit X is 7A7A")) << run.err;
    }
}

// --- Names and values of a unit's declarations -----------------------------------------

// NAMES: in its interface an interrupt handler HANDLER (code flag 04h) with the twelve
// words that TP gives one, an assembler routine SHOWTEXT whose value string its locals
// hold as a reference, and a typed pointer constant SCREEN = $A000:0000 with no
// relocation; in its implementation PREC = ^TREC declared before TREC (a record that
// holds a PREC), a variable HEAD: PREC, and an interrupt handler TICK of its own.
const char* const kHandlerWords[] = {"FLAGS", "CS", "IP", "AX", "BX", "CX", "DX", "SI", "DI", "DS", "ES", "BP"};

UnitSpec NamesUnit() {
    DemoUnit demo;
    demo.spec.name = "NAMES";
    demo.spec.unit_list = Blob{};
    UnitListRecord(demo.spec.unit_list, "NAMES");
    UnitListRecord(demo.spec.unit_list, "SYSTEM");
    const TypeName string_type = Foreign(kString, "uses.system.info");

    // HANDLER's locals: its parameters, value words at +6 up.
    std::vector<std::string> handler_locals;
    Signature handler;
    for (std::size_t i = 0; i < std::size(kHandlerWords); ++i) {
        const std::string label = std::string("handler.") + kHandlerWords[i];
        demo.Put(VarEntry(label, kHandlerWords[i], VarSpec{2, static_cast<unsigned>(6 + 2 * i), 0, kWordType, "", ""}));
        handler_locals.push_back(label);
        handler.params.push_back(Param{kWordType, 0x02});
    }
    demo.Table("handler.locals", handler_locals);
    // SHOWTEXT(S: String; N: Word): S by reference (sort 6) in the locals, a value
    // parameter in the signature.
    demo.Put(VarEntry("show.S", "S", VarSpec{6, 8, 0, string_type, "", ""}));
    demo.Put(VarEntry("show.N", "N", VarSpec{2, 6, 0, kWordType, "", ""}));
    demo.Table("show.locals", {"show.S", "show.N"});

    demo.Add(RoutineEntry("r.handler", "HANDLER", RoutineSpec{0x04, 0, 0, "", "handler.locals", 0, handler, {}}));
    demo.Add(RoutineEntry("r.show", "SHOWTEXT",
                          RoutineSpec{0x81, 0, 0, "", "show.locals", 0, Signature{{"", ""}, {{string_type, 0x02}, {kWordType, 0x02}}}, {}}));
    demo.Add(VarEntry("c.screen", "SCREEN", VarSpec{1, 0, 0, Foreign(kPointer, "uses.system.info"), "", ""}));

    // The implementation's entries, after the interface's.
    demo.Type("t.prec", PointerType(Own("t.rec")));
    demo.Put(VarEntry("rec.next", "NEXT", VarSpec{0, 0, 0, Own("t.prec"), "", ""}));
    demo.Put(VarEntry("rec.value", "VALUE", VarSpec{0, 4, 0, kWordType, "", ""}));
    demo.Table("rec.fields", {"rec.next", "rec.value"});
    demo.Type("t.rec", RecordType(6, "rec.fields"));
    const std::vector<std::string> implementation = {"type.prec", "type.rec", "var.head", "r.tick"};
    demo.Put(TypeIdent("type.prec", "PREC", Own("t.prec")));
    demo.Put(TypeIdent("type.rec", "TREC", Own("t.rec")));
    demo.Put(VarEntry("var.head", "HEAD", VarSpec{0, 0, 0, Own("t.prec"), "", ""}));
    demo.Put(RoutineEntry("r.tick", "TICK", RoutineSpec{0x04, 0, 0, "", "", 0, Signature{}, {}}));

    UnitSpec spec = demo.Spec();
    // The full table chains the implementation's entries in front of the interface's,
    // whose chains it shares.
    HashTable full = spec.symbols.back().hash;
    full.label = "full";
    full.buckets[0].insert(full.buckets[0].begin(), implementation.begin(), implementation.end());
    spec.symbols.push_back(HashItem(full));
    spec.full_hash = "full";
    spec.constants = {0x00, 0x00, 0x00, 0xA0};
    spec.const_blocks.U16(0).U16(4).U16(0).U16(0);
    return spec;
}

// The source that unitsrc writes for NAMES.
std::string NamesSource() {
    testsupport::Scratch scratch;
    scratch.Enter();
    WriteBytes("TURBO.TPL", BuildLibrary({BuildUnit(MiniSystem()), BuildUnit(NamesUnit())}));
    const testsupport::UnitsrcRun run = testsupport::RunUnitsrc({"-o", "-", "NAMES"});
    EXPECT_EQ(run.code, 0) << run.err;
    return run.out;
}

// The source's text from the line that starts with start to the end of the line.
std::string LineFrom(const std::string& source, const std::string& start) {
    std::istringstream lines(source);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(start, 0) == 0) return line;
    }
    return "";
}

TEST(DeclarationNames, ThePointerTypesOfTheImplementationNameTheirTargets) {
    const std::string source = NamesSource();
    const std::string implementation = source.substr(source.find("\nimplementation"));
    EXPECT_TRUE(Has(implementation, "  PREC = ^TREC;")) << source;
    // TREC is spelled out where it is declared, and named where it is used.
    EXPECT_TRUE(Has(implementation, "  TREC = record")) << source;
    EXPECT_TRUE(Has(implementation, "    NEXT: PREC;")) << source;
    EXPECT_TRUE(Has(implementation, "  HEAD: PREC;")) << source;
    EXPECT_FALSE(Has(implementation, "Pointer")) << source;
}

TEST(DeclarationNames, AnAssemblerRoutinesStringParameterHasItsLocalsName) {
    const std::string source = NamesSource();
    EXPECT_EQ(LineFrom(source, "procedure SHOWTEXT"), "procedure SHOWTEXT(S: String; N: WORD);") << source;
    const std::string body = source.substr(source.find("\nimplementation"));
    EXPECT_EQ(LineFrom(body, "procedure SHOWTEXT"), "procedure SHOWTEXT(S: String; N: WORD); assembler;") << source;
}

TEST(DeclarationNames, APointerConstantWithAnAddressOfItsOwnIsWrittenAsPtr) {
    const std::string source = NamesSource();
    EXPECT_TRUE(Has(LineFrom(source, "  SCREEN:"), " = Ptr($A000, $0000);")) << source;
}

// The number of times part stands in text.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST(DeclarationNames, AnInterruptHandlerIsDeclaredInterrupt) {
    const std::string source = NamesSource();
    const std::size_t split = source.find("\nimplementation");
    ASSERT_NE(split, std::string::npos) << source;
    const std::string interface = source.substr(0, split), implementation = source.substr(split);
    // HANDLER's heading in the interface has the directive, and its body, which Turbo
    // Pascal takes without it, has none; TICK, of the implementation alone, has it.
    EXPECT_EQ(Count(interface, "interrupt;"), 1u) << source;
    EXPECT_LT(interface.find("procedure HANDLER("), interface.find("interrupt;")) << source;
    EXPECT_EQ(Count(implementation, "interrupt;"), 1u) << source;
    EXPECT_EQ(LineFrom(implementation, "procedure TICK"), "procedure TICK;{$IFNDEF FPC} interrupt;{$ENDIF}") << source;
    // The parameters are the registers, as the locals name them.
    for (const char* w : kHandlerWords) EXPECT_TRUE(Has(interface, std::string(w) + ": WORD")) << w;
}

// The whole source of NAMES, judged by the compilers it is written for.
TEST(DeclarationNames, TheSourceCompilesWithTpcAndFpc) {
    const std::string source = NamesSource();
    testsupport::Scratch scratch;
    scratch.Enter();
    testsupport::WriteFile("NAMES.PAS", source);
    if (testsupport::HaveCommand("fpc")) {
        const testsupport::ShellRun fpc = testsupport::RunShell("fpc -Mtp -vew NAMES.PAS");
        EXPECT_EQ(fpc.code, 0) << fpc.out << source;
    }
    SKIP_WITHOUT_TPC();
    const testsupport::DosRun tpc = testsupport::TpcIn(scratch.dir, "NAMES.PAS");
    EXPECT_EQ(tpc.code, 0) << tpc.out << source;
}

}  // namespace
