// Typed constants: each kind of value, its bytes laid out as its type holds them in the
// const area, and the Pascal text that the source gives for it.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/scratch.h"
#include "tests/unitsrc/run_unitsrc.h"
#include "unitbuilder/symbols_kit.h"

namespace {

using namespace unitbuilder;
using namespace unitbuilder::system_types;
using testsupport::RunUnitsrc;

TypeName Sys(std::uint16_t offset) { return Foreign(offset, "uses.system.info"); }
TypeName Own(const std::string& label) { return TypeName{label, "unit.info"}; }

struct Case {
    const char* name;
    TypeName type;
    Bytes bytes;       // its value as the const area holds it
    const char* text;  // the value in the source
};

// The line of the source that declares name.
std::string LineOf(const std::string& source, const std::string& name) {
    std::istringstream lines(source);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("  " + name + ":", 0) == 0) return line;
    return "";
}

TEST(TypedConstants, EachKindOfValueIsWrittenFromItsBytes) {
    const std::vector<Case> cases = {
        {"NEGATIVE", Sys(kInteger), {0xFE, 0xFF}, "-2"},
        {"BIG", Sys(kLongint), {0x40, 0xE2, 0x01, 0x00}, "123456"},
        {"HIGHWORD", Sys(kWord), {0x34, 0x12}, "4660"},
        {"SMALL", Sys(kByte), {0xC8}, "200"},
        {"YES", Sys(kBoolean), {0x01}, "TRUE"},
        {"LETTER", Sys(kChar), {'A'}, "'A'"},
        {"BELL", Sys(kChar), {0x07}, "#7"},
        {"QUOTE", Sys(kChar), {'\''}, "''''"},
        {"SHORT", Own("t.str5"), {0x03, 'a', 'b', 0x0D, 'z', 'z'}, "'ab'#13"},
        {"BOXED", Own("t.str5"), {0x02, 0xC9, 0xBB, 0, 0, 0}, "#201#187"},
        // 2.5: the mantissa A000000000000000h, the exponent 4000h.
        {"RATIO", Sys(kExtended), {0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0x40}, "2.5"},
        // 6-byte real: exponent 80h (2^-1), mantissa 0, sign clear; Free Pascal's Real48
        // takes its six bytes.
        {"HALF", Sys(kReal), {0x80, 0, 0, 0, 0, 0}, "{$IFDEF FPC}($80, $00, $00, $00, $00, $00){$ELSE}0.5{$ENDIF}"},
        // -1.5: exponent 81h (2^0), mantissa 4000000000h (.5), the sign bit.
        {"MINUSONEHALF", Sys(kReal), {0x81, 0, 0, 0, 0, 0xC0}, "{$IFDEF FPC}($81, $00, $00, $00, $00, $C0){$ELSE}-1.5{$ENDIF}"},
        // 0.1 as the 6-byte real holds it: the shortest digits of that value
        // (2^-4 * (1 + 4CCCCCCCCDh / 2^39)), and for Free Pascal its bytes again.
        {"TENTH", Sys(kReal), {0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C},
         "{$IFDEF FPC}($7D, $CD, $CC, $CC, $CC, $4C){$ELSE}0.10000000000002274{$ENDIF}"},
        {"ONEHALF", Own("t.single"), {0x00, 0x00, 0xC0, 0x3F}, "1.5"},
        {"QUARTER", Own("t.double"), {0, 0, 0, 0, 0, 0, 0xD0, 0xBF}, "-0.25"},
        {"MILLION", Own("t.comp"), {0x40, 0x42, 0x0F, 0, 0, 0, 0, 0}, "1000000"},
        {"HUE", Own("t.color"), {0x02}, "BLUE"},
        {"BITS", Own("t.bits"), {0x05, 0x80}, "[0, 2, 15]"},
        {"LETTERS", Own("t.chars"), [] {
             Bytes b(32, 0);
             b['a' / 8] = 0x0E;  // 'a', 'b', 'c': bits 1 to 3 of byte 12
             return b;
         }(), "['a'..'c']"},
        {"TRIPLE", Own("t.triple"), {1, 2, 3}, "(1, 2, 3)"},
        {"CORNER", Own("t.point"), {0x05, 0x00, 0xF6, 0xFF}, "(X: 5; Y: -10)"},
        {"NOWHERE", Sys(kPointer), {0, 0, 0, 0}, "nil"},
        {"TARGET", Sys(kPointer), {0, 0, 0, 0}, "@COUNTER"},
    };
    DemoUnit demo;
    demo.Type("t.str5", StringType(5));
    demo.Type("t.single", TypeHead(10, 4, 14));
    demo.Type("t.double", TypeHead(10, 8, 15));
    demo.Type("t.comp", TypeHead(10, 8, 21));
    demo.Type("t.color", EnumType(0, 2, Own("t.color")));
    demo.Type("t.colorset", SetType(Own("t.color")).U16(0));
    for (const Entry& e : EnumConstants("color", {"RED", "GREEN", "BLUE"}, Own("t.color"))) demo.Put(e);
    demo.Type("t.range", RangeType(0, 15, 1));
    demo.Type("t.bits", [] {
        Blob b = SetType(TypeName{"t.range", "unit.info"});
        b.bytes[2] = 2;  // its size: 16 elements, 2 bytes
        return b;
    }());
    demo.Type("t.chars", [] {
        Blob b = SetType(Foreign(kChar, "uses.system.info"));
        b.bytes[2] = 32;
        return b;
    }());
    demo.Type("t.index", RangeType(1, 3, 1));
    demo.Type("t.triple", ArrayType(3, Sys(kByte), Own("t.index")));
    demo.Put(VarEntry("point.x", "X", VarSpec{0, 0, 0, Sys(kInteger), "", ""}));
    demo.Put(VarEntry("point.y", "Y", VarSpec{0, 2, 0, Sys(kInteger), "", ""}));
    demo.Table("point.fields", {"point.y", "point.x"});
    demo.Type("t.point", RecordType(4, "point.fields"));
    demo.Add(TypeIdent("type.color", "COLOR", Own("t.color")));
    demo.Add(TypeIdent("type.point", "POINT", Own("t.point")));
    demo.Add(VarEntry("COUNTER", "COUNTER", VarSpec{0, 0x0004, 8, Sys(kWord), "", ""}));

    UnitSpec spec = demo.Spec();
    Bytes constants;
    std::uint16_t target_at = 0;
    for (const Case& c : cases) {
        const std::uint16_t offset = static_cast<std::uint16_t>(constants.size());
        if (std::string(c.name) == "TARGET") target_at = offset;
        spec.symbols.insert(spec.symbols.end() - 1,
                            EntryItem(VarEntry(c.name, c.name, VarSpec{1, offset, 0, c.type, "", ""})));
        constants.insert(constants.end(), c.bytes.begin(), c.bytes.end());
    }
    // The hash table is the last item: chain the constants into it too.
    for (const Case& c : cases) spec.symbols.back().hash.buckets[0].push_back(c.name);
    spec.constants = constants;
    // One const block, with one relocation record: a pointer (kind 3) to a variable
    // (area 2) of DEMO (the first record of its unit list), block 8, offset 4.
    spec.const_blocks.U16(0).U16(static_cast<unsigned>(constants.size())).U16(8).U16(0);
    spec.const_relocs = {0x00, 0xB0, 0x08, 0x00, 0x04, 0x00, static_cast<std::uint8_t>(target_at),
                         static_cast<std::uint8_t>(target_at >> 8)};

    testsupport::Scratch scratch;
    scratch.Enter();
    WriteBytes("TURBO.TPL", BuildLibrary({BuildUnit(MiniSystem()), BuildUnit(spec)}));
    const testsupport::UnitsrcRun run = RunUnitsrc({"-o", "-", "DEMO"});
    ASSERT_EQ(run.code, 0) << run.err;
    for (const Case& c : cases) {
        const std::string line = LineOf(run.out, c.name);
        EXPECT_NE(line.find(std::string(" = ") + c.text + ";"), std::string::npos) << c.name << ": " << line;
    }
}

// Untyped constants hold their value in 4 bytes whatever their type; a negative one
// keeps its sign. The least LongInt is written in hex: Turbo Pascal takes no decimal
// 2147483648 ("Error 7: Error in integer constant" for -2147483648).
TEST(UntypedConstants, IntegersKeepTheirSign) {
    const struct {
        const char* name;
        std::uint32_t bytes;
        const char* text;
    } cases[] = {{"MINUSONE", 0xFFFFFFFF, "-1"}, {"LOWEST", 0x80000000, "$80000000"}, {"HIGHEST", 0x7FFFFFFF, "2147483647"}};
    DemoUnit demo;
    for (const auto& c : cases) demo.Add(ConstEntry(std::string("c.") + c.name, c.name, Sys(kInteger), Blob{}.U32(c.bytes)));
    testsupport::Scratch scratch;
    scratch.Enter();
    WriteBytes("TURBO.TPL", BuildLibrary({BuildUnit(MiniSystem()), BuildUnit(demo.Spec())}));
    const testsupport::UnitsrcRun run = RunUnitsrc({"-o", "-", "DEMO"});
    ASSERT_EQ(run.code, 0) << run.err;
    for (const auto& c : cases)
        EXPECT_NE(run.out.find(std::string("  ") + c.name + " = " + c.text + ";"), std::string::npos) << c.name << "\n" << run.out;
}

}  // namespace
