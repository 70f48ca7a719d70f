// Damaged units: the listing stays bounded, marks what it could not follow, and ends.
#include <gtest/gtest.h>

#include "tests/upeek_names/fixture.h"

namespace names_test {
namespace {

using namespace system_types;

// Goes on one character after each match, so overlapping matches count as well.
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(NamesDamaged, ARecordThatContainsItselfStopsAtTheDepthLimit) {
    Demo d;
    // SELF is a field of the record whose type it has, so following the types never reaches an
    // end. Nothing but the limit on nesting stops it.
    d.Put(VarEntry("SELF", "SELF", VarSpec{0, 0, 0, Own("rec"), "", ""})).Table("fields", {"SELF"});
    d.Type("rec", RecordType(2, "fields"));
    d.Add(VarEntry("V", "V", VarSpec{0, 0, 0, Own("rec"), "", ""}));
    d.Add(VarEntry("AFTER", "AFTER", VarSpec{0, 2, 0, Sys(kWord), "", ""}));
    Listed run = List(d.Spec());
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Count(run.names, "(nested too deep)"), 1u);
    // 32 records are opened, and the marker takes the place of the 33rd. Each level has a single
    // field, so the limit is met once.
    EXPECT_EQ(Count(run.names, "Record "), 32u);
    // The listing goes on after the variable.
    EXPECT_NE(run.names.find("  end;\t{ofs    0 in block    0}\r\n  AFTER:  WORD;\t{ofs    2 in block    0}\r\n"),
              std::string::npos);
}

TEST(NamesDamaged, AnUnnamedObjectThatIsItsOwnParentStops) {
    Demo d;
    d.Table("fields", {});
    // The object names itself as its parent. As it has no name to print for that parent, the
    // listing has to go into the type again and again until the limit stops it.
    d.Type("obj", ObjectType(2, "fields", Own("obj"), 0));
    d.Add(VarEntry("V", "V", VarSpec{0, 0, 0, Own("obj"), "", ""}));
    Listed run = List(d.Spec());
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Count(run.names, "(nested too deep)"), 1u);
}

TEST(NamesDamaged, SharedUnnamedTypesCannotMultiplyTheListingWithoutBound) {
    // Each record holds two fields of the next: 2^40 lines if written out in full.
    Demo d;
    // More levels than the 32 that may be nested. The depth limit alone does not help here, since
    // two fields on each of 32 levels would still give 2^32 lines; the total output has to be
    // bounded too.
    const int kLevels = 40;
    d.Type("t" + std::to_string(kLevels), RangeType(0, 1));
    for (int i = kLevels - 1; i >= 0; --i) {
        const std::string t = "t" + std::to_string(i), next = "t" + std::to_string(i + 1);
        d.Put(VarEntry(t + ".a", "A", VarSpec{0, 0, 0, Own(next), "", ""}));
        d.Put(VarEntry(t + ".b", "B", VarSpec{0, 2, 0, Own(next), "", ""}));
        d.Table(t + ".fields", {t + ".a", t + ".b"});
        d.Type(t, RecordType(4, t + ".fields"));
    }
    d.Add(VarEntry("V", "V", VarSpec{0, 0, 0, Own("t0"), "", ""}));
    Listed run = List(d.Spec());
    EXPECT_EQ(run.code, 0);
    // Its lines are long enough that the run's output budget ends it before the work
    // of the names listing runs out.
    EXPECT_TRUE(run.names.ends_with("\r\n(output limit reached)\r\n"));
    // The marker must come once, although many records are still open when the limit is reached
    // and none of them may write its end after it.
    EXPECT_EQ(Count(run.names, "(output limit reached)"), 1u);
    EXPECT_LT(run.names.size(), 1u << 20);
}

TEST(NamesDamaged, AParameterCountThatRunsPastTheImage) {
    Demo d;
    RoutineSpec r;
    // The signature claims FFFFh parameters while the unit holds none. The reading has to stop at
    // the end of the image and not at the count, which the bound on "arg" checks. The closing line
    // with the entry is still written after the marker.
    r.signature.count_override = 0xFFFF;
    d.Add(RoutineEntry("P", "P", r));
    Listed run = List(d.Spec());
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Count(run.names, "(damaged)"), 1u);
    EXPECT_LT(Count(run.names, "arg"), 200u);
    EXPECT_NE(run.names.find("(damaged)\r\n  );\t{ Proc    0 Entry    8:0010}\r\n"), std::string::npos);
}

TEST(NamesDamaged, EnumerationBoundsThatWalkPastTheImage) {
    // The bounds promise 2^31 names and there are two constants. The listing names ONE and TWO,
    // then marks the damage at the first step that finds no further constant, instead of counting
    // on to the bound.
    Demo d;
    d.Type("e", EnumType(0, 0x7FFFFFFF, Own("e")));
    d.Type("e.set", SetType(Own("e")).U16(0));
    for (const Entry& c : EnumConstants("e", {"ONE", "TWO"}, Own("e"))) d.Put(c);
    // Here even the lower bound lies far beyond the constants, so no name is written before the
    // marker. In BACK the upper bound is below the lower; that is no walk at all but a plain
    // subrange.
    d.Type("far", EnumType(0x7FFFFFF0, 0x7FFFFFFF, Own("e")));
    d.Type("back", EnumType(0, -1, Own("e")));
    d.Add(TypeIdent("E", "E", Own("e"))).Add(TypeIdent("FAR", "FAR", Own("far"))).Add(TypeIdent("BACK", "BACK", Own("back")));
    Listed run = List(d.Spec());
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.names, Text({"type", "  E=  (ONE,TWO,(damaged);", "  FAR=  (damaged);", "  BACK=  ONE..ONE;"}));
}

TEST(NamesDamaged, ANameThatRunsPastTheImage) {
    // The image ends inside the last entry's name.
    UnitSpec s;
    s.name = "DEMO";
    s.checksum = kDemoChecksum;
    s.symbols.push_back(HashItem(HashTable{"hash", 0, {{"unit", "var", "cut"}}}));
    s.symbols.push_back(EntryItem(VarEntry("var", "V", VarSpec{0, 0, 0, TypeName{"", ""}, "", ""})));
    s.symbols.push_back(EntryItem(PlainEntry("cut", std::string(200, 'N'), 'R')));
    UnitListRecord(s.unit_list, "DEMO");
    // The image is declared to end 40 bytes after the start of the entry "cut", whose name alone
    // has 200 characters. V lies before it and is still listed in full.
    s.header_overrides["sym_size"] = static_cast<std::uint16_t>(LayoutOf(s).at("cut") + 40);
    Listed run = List(s);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.names, testsupport::CrLf({"Unit  DEMO;\t{ checksum = 4D2A}", "var",
                                            "  V:  type_unit not found;\t{ofs    0 in block    0}", "(damaged)"}));
}

TEST(NamesDamaged, LocalsThatHoldTheirOwnRoutine) {
    Demo d;
    RoutineSpec r;
    // P's table of locals holds P again. Locals are followed with /L, so without that option the
    // loop would not be entered.
    r.locals = "p.locals";
    d.Add(RoutineEntry("P", "P", r));
    d.Table("p.locals", {"P"});
    Listed run = List(d.Spec(), "/L");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Count(run.names, "(nested too deep)"), 1u);
    EXPECT_EQ(Count(run.names, "locals begin"), 32u);
    // As many ends as begins: every block that was opened is closed, also after the marker at the
    // innermost level.
    EXPECT_EQ(Count(run.names, "locals end"), 32u);
}

TEST(NamesDamaged, AnInlineRoutineWhoseItemsRunPastTheImage) {
    Demo d;
    RoutineSpec r;
    // With this flag the routine is inline, and the entry field no longer leads to the entry table
    // but gives the extent of the items. FFFEh claims far more than the image holds, so the items
    // must end at the image with one marker.
    r.code_flags = 0x02;
    r.entry = 0xFFFE;
    d.Add(RoutineEntry("P", "P", r));
    Listed run = List(d.Spec());
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Count(run.names, "(damaged)"), 1u);
    EXPECT_LT(run.names.size(), 4096u);
}

}  // namespace
}  // namespace names_test
