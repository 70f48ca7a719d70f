// Names and values as the unit gives them: the unit known by its own name whatever its
// file is called, the types of the implementation by their names, the parameters of an
// assembler routine that the locals name, a pointer constant with a value and no
// relocation, and a routine that the unit records as an interrupt handler.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/scratch.h"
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

}  // namespace
