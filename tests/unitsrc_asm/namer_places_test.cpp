// The index of a loaded unit's places (upeek/loader/places.h) and the names that the
// disassembler's namer gives from it: routines by the code block and offset of their
// entry records, with the routines of locals and the methods of object types (named
// with the type's name), variables and typed constants by block and offset; and the
// names of the full table itself that relocation targets take.
#include <regex>

#include "tests/support/scratch.h"
#include "tests/unitsrc_asm/asm_support.h"
#include "unitbuilder/symbols_kit.h"
#include "upeek/loader/places.h"
#include "upeek/loader/units.h"
#include "upeek/unitfile/info.h"

namespace {

using namespace unitbuilder;
using namespace unitsrc::disasm;

RoutineSpec Routine(unsigned entry, unsigned code_flags = 0, const std::string& locals = "") {
    RoutineSpec r;
    r.code_flags = code_flags;
    r.entry = entry;
    r.locals = locals;
    return r;
}

Entry Var(const std::string& name, unsigned flags, unsigned block, unsigned offset) {
    return VarEntry(name, name, VarSpec{flags, offset, block, TypeName{"", ""}, "", ""});
}

// DEMO's places, in the order of its full table: A and B share a place (A comes
// first), INL is inline and OUT's entry record lies past the entry table; B's locals
// hold NESTED and the typed constant LC; TOBJ's field table holds the method DRAW and
// a field. W is a variable with a further flag bit, ABS one placed absolute.
UnitSpec Demo() {
    DemoUnit d;
    d.spec.entry_pts = Blob{};
    EntryRecordOf(d.spec.entry_pts, 0, 0, 0, 0x10);  // 0: A, and B
    EntryRecordOf(d.spec.entry_pts, 0, 0, 0, 0x30);  // 8: INL
    EntryRecordOf(d.spec.entry_pts, 0, 0, 0, 0x40);  // 16: NESTED
    EntryRecordOf(d.spec.entry_pts, 0, 0, 8, 0x00);  // 24: DRAW
    d.Put(RoutineEntry("NESTED", "NESTED", Routine(16)));
    d.Put(Var("LC", upeek::kVarTypedConst, 8, 4));
    d.Table("b.locals", {"NESTED", "LC"});
    d.Put(RoutineEntry("DRAW", "DRAW", Routine(24)));
    d.Put(Var("FIELD", 4, 0, 2));
    d.Table("fields", {"DRAW", "FIELD"});
    d.Type("obj", ObjectType(4, "fields", TypeName{"", ""}, 0));
    d.Add(RoutineEntry("A", "A", Routine(0)));
    d.Add(RoutineEntry("B", "B", Routine(0, 0, "b.locals")));
    d.Add(RoutineEntry("INL", "INL", Routine(8, upeek::kCodeInline)));
    d.Add(RoutineEntry("OUT", "OUT", Routine(40)));
    d.Add(TypeIdent("TOBJ", "TOBJ", TypeName{"obj", "unit.info"}));
    d.Add(Var("V", upeek::kVarPlain, 0, 2));
    d.Add(Var("W", upeek::kVarPlain | 0x08, 0, 6));
    d.Add(Var("ABS", upeek::kVarAbsolute, 0, 0x20));
    d.Add(Var("TC", upeek::kVarTypedConst, 0, 0));
    return d.Spec();
}

struct Loaded {
    upeek::Loader loader;
    Loaded() {
        const UnitSpec spec = Demo();
        upeek::LoadedUnit unit;
        unit.name = spec.name;
        unit.image = upeek::WholeBuffer(std::make_shared<upeek::Bytes>(BuildUnit(spec)));
        unit.loaded = true;
        unit.own_data_offset = LayoutOf(spec).at("unit.info");
        loader.units.entries.push_back(std::move(unit));
    }
};

TEST(PlaceIndex, HoldsEveryPlaceOfTheWalkAndTheFullTablesOwn) {
    Loaded l;
    const upeek::UnitPlaces& places = upeek::PlacesOf(l.loader.units.entries[0]);
    using Code = std::map<std::pair<std::uint16_t, std::uint16_t>, std::string>;
    EXPECT_EQ(places.code, (Code{{{0, 0x10}, "DEMO.A"}, {{0, 0x40}, "DEMO.NESTED"}, {{8, 0}, "DEMO.TOBJ.DRAW"}}));
    using Offsets = std::map<std::uint16_t, std::string>;
    using Data = std::map<std::pair<upeek::DataArea, std::uint16_t>, Offsets>;
    EXPECT_EQ(places.data, (Data{{{upeek::DataArea::Var, 0}, Offsets{{2, "DEMO.V"}, {6, "DEMO.W"}}},
                                 {{upeek::DataArea::TypedConst, 0}, Offsets{{0, "DEMO.TC"}}},
                                 {{upeek::DataArea::TypedConst, 8}, Offsets{{4, "DEMO.LC"}}}}));
    // The full table's own entries, whatever their routines' flags; variables whose
    // flags are their sort's alone.
    EXPECT_EQ(places.unit_routines, (Offsets{{0, "A"}, {8, "INL"}, {40, "OUT"}}));
    EXPECT_EQ(places.unit_vars, (Code{{{0, 2}, "V"}}));
    EXPECT_EQ(places.unit_typed_consts, (Code{{{0, 0}, "TC"}}));
    // Relocation targets by area: code by entry record, var, and either const area.
    const struct {
        std::uint8_t area;
        std::uint16_t block, offset;
        const char* name;
    } targets[] = {{0, 8, 0, "INL"}, {0, 16, 0, ""},   {2, 0, 2, "V"},  {2, 0, 6, ""},
                   {3, 0, 0, "TC"},  {1, 0, 0, "TC"},  {3, 8, 4, ""},   {2, 0, 0x20, ""}};
    for (const auto& t : targets) {
        const upeek::RelocRecord r{0, static_cast<std::uint8_t>(t.area << 6), t.block, t.offset, 0};
        EXPECT_EQ(upeek::UnitPlaceName(places, r), t.name) << int{t.area} << " " << t.block << ":" << t.offset;
    }
}

TEST(LoaderNamer, NamesThePlaceAtOrBelowInItsBlock) {
    Loaded l;
    const Namer namer = LoaderNamer(l.loader);
    const struct {
        TargetArea area;
        std::uint16_t block, offset;
        const char* name;  // empty: none
        std::uint16_t start;
    } cases[] = {
        {TargetArea::Code, 0, 0x10, "DEMO.A", 0x10},     {TargetArea::Code, 0, 0x3F, "DEMO.A", 0x10},
        {TargetArea::Code, 0, 0x45, "DEMO.NESTED", 0x40}, {TargetArea::Code, 0, 0x05, "", 0},
        {TargetArea::Code, 8, 0x20, "DEMO.TOBJ.DRAW", 0}, {TargetArea::Code, 16, 0, "", 0},
        {TargetArea::Var, 0, 4, "DEMO.V", 2},             {TargetArea::Var, 0, 7, "DEMO.W", 6},
        {TargetArea::DsConst, 0, 1, "DEMO.TC", 0},        {TargetArea::DsConst, 8, 9, "DEMO.LC", 4},
        {TargetArea::DsConst, 8, 3, "", 0},               {TargetArea::CsConst, 0, 0, "", 0},
    };
    for (const auto& c : cases) {
        Place place;
        place.unit = "DEMO";
        place.area = c.area;
        place.block = c.block;
        place.offset = c.offset;
        const std::optional<Naming> naming = namer.name(place);
        const std::string what = std::to_string(static_cast<int>(c.area)) + " " + std::to_string(c.block) + ":" +
                                 std::to_string(c.offset);
        if (*c.name == 0) {
            EXPECT_FALSE(naming.has_value()) << what << ": " << naming->name;
            continue;
        }
        ASSERT_TRUE(naming.has_value()) << what;
        EXPECT_EQ(naming->name, c.name) << what;
        EXPECT_EQ(naming->start, c.start) << what;
    }
    Place unknown_code{"DEMO", TargetArea::Code, 0, 0x10, 0, false};
    EXPECT_FALSE(namer.name(unknown_code).has_value());
    Place elsewhere{"OTHER", TargetArea::Code, 0, 0x10, 0, true};
    EXPECT_FALSE(namer.name(elsewhere).has_value());
}

bool RealUnitsThere() { return testsupport::FileExists(testsupport::SharedUnitPath("tp6/TURBO.TPL")); }

// A loader with the unit loaded, not yet listed.
std::unique_ptr<asmtest::Listed> Load(const std::string& unit) {
    auto l = std::make_unique<asmtest::Listed>();
    l->loader.host = &l->host;
    l->loader.sink.line = [](std::string_view) {};
    l->loader.sink.bytes_read = [](std::uint64_t) {};
    l->found = LoadUnit(l->loader, unit);
    EXPECT_TRUE(l->found) << unit;
    return l;
}

std::string Listing(asmtest::Listed& l) { return AsmText(DisassembleUnit(l.loader, LoaderNamer(l.loader))); }

// Two loaders of the real CRT, the second with one letter changed in its SYSTEM's copy
// of a name that CRT's code refers to (same name, checksum, file and place in the
// library): each names SYSTEM's places by the bytes it holds.
TEST(LoaderNamer, EachLoaderNamesAUnitByItsOwnBytes) {
    if (!RealUnitsThere()) GTEST_SKIP() << "the real units (../shared/units) are not there";
    testsupport::Scratch dir;
    testsupport::CopySharedUnit("tp6/TURBO.TPL", dir.dir);
    dir.Enter();
    auto first = Load("CRT");
    const std::string before = Listing(*first);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(before, m, std::regex(R"(SYSTEM\.([A-Z]{2,})\b)")));
    const std::string name = m[1];

    auto second = Load("CRT");
    upeek::LoadedUnit* system = upeek::FindUnit(second->loader, "SYSTEM");
    ASSERT_NE(system, nullptr);
    ASSERT_TRUE(system->loaded);
    const std::uint16_t checksum = system->checksum;
    auto bytes = std::make_shared<upeek::Bytes>(*system->image.storage);
    const std::string_view symbols = upeek::BytesAt(system->image, 0, upeek::ReadHeader(system->image).sym_size);
    const std::size_t at = symbols.find(std::string(1, static_cast<char>(name.size())) + name);
    ASSERT_NE(at, std::string_view::npos) << name;
    const char changed = name[0] == 'Q' ? 'X' : 'Q';
    (*bytes)[system->image.origin + at + 1] = static_cast<std::uint8_t>(changed);
    system->image.storage = bytes;
    upeek::TakeOwnEntry(*system);
    ASSERT_EQ(system->checksum, checksum);

    const std::string renamed = "SYSTEM." + std::string(1, changed) + name.substr(1);
    const std::string after = Listing(*second);
    EXPECT_NE(after.find(renamed), std::string::npos) << renamed;
    EXPECT_EQ(Listing(*first), before);
}

}  // namespace
