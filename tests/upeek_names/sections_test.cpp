// The walk over a hash table and the section headers: which header stands before which
// entry, where "private" goes, the unit and uses lines, the special entries.
#include <gtest/gtest.h>

#include <functional>

#include "tests/upeek_names/fixture.h"

namespace names_test {
namespace {

using system_types::kInteger;
using system_types::kLongint;
using system_types::kWord;

// The flags choose the header, as the cases below show: 0 gives var, 1 a typed constant, 2 a local
// var, 6 a referenced var. The name doubles as the label that tables refer to.
Entry Var(const std::string& name, unsigned flags, unsigned offset, const TypeName& type, unsigned block = 0) {
    VarSpec v;
    v.flags = flags;
    v.offset = offset;
    v.block = block;
    v.type = type;
    return VarEntry(name, name, v);
}

// Kinds carry a private mark in bit 7: 'S' is 53h and D3h is the same kind made private, as D2h is
// for a variable. locals is the label of the routine's table of local names, empty for none.
Entry Proc(const std::string& name, unsigned kind = 'S', const std::string& locals = "") {
    RoutineSpec r;
    r.locals = locals;
    return RoutineEntry(name, name, r, kind);
}

// The cast keeps the two's complement bits, so -7 is stored as FFFFFFF9h and must be read back as
// signed.
Blob Long(std::int32_t v) { return Blob{}.U32(static_cast<std::uint32_t>(v)); }

struct Case {
    const char* what;
    std::function<void(Demo&)> build;
    std::string options;
    std::vector<std::string> lines;  // after the Unit and Uses lines
};

// A header is printed when the sort of entry changes and is not repeated while it stays the same.
// Constants share one header whose letter case depends on the entry that opens it: a typed
// constant gives const, a plain one Const.
TEST(NamesSections, HeadersStandBeforeEachRunOfOneSort) {
    const Case cases[] = {
        {"a routine between two variables gives a second var line",
         [](Demo& d) {
             d.Add(Var("A", 0, 0, Sys(kInteger), 0xA0)).Add(Proc("P")).Add(Var("B", 0, 2, Sys(kInteger), 0xA0));
         },
         "",
         {"var", "  A:  INTEGER;\t{ofs    0 in block   A0}", "procedure  P;\t{ Proc    0 Entry    8:0010}", "var",
          "  B:  INTEGER;\t{ofs    2 in block   A0}"}},
        {"two variables share one var line",
         [](Demo& d) { d.Add(Var("A", 0, 0, Sys(kInteger))).Add(Var("B", 0, 0x1234, Sys(kWord), 0x100)); },
         "",
         {"var", "  A:  INTEGER;\t{ofs    0 in block    0}", "  B:  WORD;\t{ofs 1234 in block  100}"}},
        {"a typed constant before a constant gives one lower-case header",
         [](Demo& d) { d.Add(Var("T", 1, 4, Sys(kWord))).Add(ConstEntry("C", "C", Sys(kLongint), Long(42))); },
         "",
         {"const", "  T:  WORD=  ?;\t{ofs    4 in block    0}", "  C=  42;"}},
        {"a constant before a typed constant gives Const",
         [](Demo& d) { d.Add(ConstEntry("C", "C", Sys(kLongint), Long(-7))).Add(Var("T", 1, 4, Sys(kWord))); },
         "",
         {"Const", "  C=  -7;", "  T:  WORD=  ?;\t{ofs    4 in block    0}"}},
        {"a type, a variable, a type again",
         [](Demo& d) {
             // The types need an entry to be listed: r1 and r2 are only descriptors until T1 and
             // T2 point at them. V uses r1 itself, yet is listed as T1, the name that owns that
             // descriptor.
             d.Type("r1", RangeType(1, 10)).Type("r2", RangeType(-128, 127));
             d.Add(TypeIdent("T1", "T1", Own("r1"))).Add(Var("V", 0, 0, Own("r1"))).Add(TypeIdent("T2", "T2", Own("r2")));
         },
         "",
         {"type", "  T1=  1..10;", "var", "  V:  T1;\t{ofs    0 in block    0}", "type", "  T2=  -128..127;"}},
        {"local and referenced variables and unknown flags",
         [](Demo& d) {
             // Outside a routine's locals the offset prints unsigned, FFFC and not -4. Flags 03h
             // fit no header, so the number itself is shown.
             d.Add(Var("L", 2, 0xFFFC, Sys(kInteger))).Add(Var("R", 6, 6, Sys(kInteger))).Add(Var("X", 3, 0, Sys(kInteger)));
         },
         "",
         {"local var", "  L:  INTEGER;\t{ofs FFFC in block    0}", "referenced var", "  R:  INTEGER;\t{ofs    6 in block    0}",
          " var flags = 03  INTEGER=  ?;\t{ofs    0 in block    0}"}},
        {"a private variable at the outer level",
         [](Demo& d) { d.Add(Var("P", 0, 2, Sys(kInteger))).Add(VarEntry("H", "H", VarSpec{0, 4, 0, Sys(kInteger), "", ""}, 0xD2)); },
         "",
         {"var", "  P:  INTEGER;\t{ofs    2 in block    0}", "private", "H:  INTEGER;\t{ofs    4}"}},
        {"port and memory arrays and the system allocator",
         [](Demo& d) {
             // Kind W is a port array, X a memory array and V the system allocator; NEW between
             // MEM and MEMW makes the memory array header come twice.
             d.Add(PlainEntry("PORT", "PORT", 'W')).Add(PlainEntry("PORTW", "PORTW", 'W')).Add(PlainEntry("MEM", "MEM", 'X'));
             d.Add(PlainEntry("NEW", "NEW", 'V')).Add(PlainEntry("MEMW", "MEMW", 'X'));
         },
         "",
         {"port array", "  PORT;", "  PORTW;", "memory array", "  MEM;", "system allocator", "  NEW;", "memory array",
          "  MEMW;"}},
        {"special procedures and functions",
         [](Demo& d) {
             d.Add(SpecialEntry("SP", "WRITELN", 'T', 0x0A, 0)).Add(SpecialEntry("SF", "SIZEOF", 'U', 0x58, 0xC0));
             d.Add(SpecialEntry("SQ", "HALT", 'T', 0x44, 0x01)).Add(Var("V", 0, 0, Sys(kInteger)));
         },
         "",
         {"procedure  WRITELN\t{ Special index 0A }", "function  SIZEOF\t{ Special index 58  Flags C0 }",
          "procedure  HALT\t{ Special index 44  Flags 01 }", "var", "  V:  INTEGER;\t{ofs    0 in block    0}"}},
    };
    for (const Case& c : cases) {
        Demo d;
        c.build(d);
        Listed run = List(d.Spec(), c.options);
        EXPECT_EQ(run.code, 0) << c.what;
        EXPECT_EQ(run.names, Text(c.lines)) << c.what;
    }
}

TEST(NamesSections, UnknownKindAtTheLeftMarginEndsTheSection) {
    Demo d;
    // 41h prints as 65 in decimal. The entry closes the open section, so B needs a second var
    // line.
    d.Add(Var("A", 0, 0, Sys(kInteger))).Add(PlainEntry("ODD", "ODD", 0x41, Blob{}.U16(7))).Add(Var("B", 0, 2, Sys(kInteger)));
    // A private mark is removed before the kind is judged.
    d.Add(PlainEntry("ODDER", "ODDER", 0xC1));
    UnitSpec spec = d.Spec();
    // Offsets are taken from the same spec that is listed, so the expected text follows the
    // builder's layout instead of fixed numbers.
    auto at = LayoutOf(spec);
    Listed run = List(spec);
    EXPECT_EQ(run.names, Text({"var", "  A:  INTEGER;\t{ofs    0 in block    0}",
                               "Unknown kind 65  ODD with info at " + HexOf(at.at("ODD.info")), "var",
                               "  B:  INTEGER;\t{ofs    2 in block    0}", "private",
                               "Unknown kind 65  ODDER with info at " + HexOf(at.at("ODDER.info"))}));
}

TEST(NamesSections, EntriesComeInOffsetOrderWhateverTheirBuckets) {
    Demo d;
    d.Add(Var("FIRST", 0, 0, Sys(kInteger))).Add(Var("SECOND", 0, 2, Sys(kInteger))).Add(Var("THIRD", 0, 4, Sys(kInteger)));
    // The raw spec, not Spec(), because the hash table is made by hand here. Walking bucket by
    // bucket would give THIRD and SECOND before FIRST; the expected text has them by offset.
    UnitSpec spec = d.spec;
    // The later entries in the lower bucket, each chain against the offsets.
    spec.symbols.push_back(HashItem(HashTable{"hash", 2, {{"THIRD", "SECOND", "uses.system"}, {"FIRST", "unit"}}}));
    EXPECT_EQ(List(spec).names, Text({"var", "  FIRST:  INTEGER;\t{ofs    0 in block    0}",
                                      "  SECOND:  INTEGER;\t{ofs    2 in block    0}",
                                      "  THIRD:  INTEGER;\t{ofs    4 in block    0}"}));
}

TEST(NamesSections, UnitAndUsesLines) {
    // The own entry need not come first; a uses list is opened again after another sort.
    UnitSpec s;
    // Built without Demo, which puts the unit's own entry first; here SYSTEM comes first, so its
    // Uses line precedes the Unit line.
    s.name = "DEMO";
    s.checksum = 0x4D2A;
    s.own_entry_label = "unit";
    s.symbols.push_back(EntryItem(UnitEntry("uses.system", "SYSTEM", kSystemChecksum)));
    s.symbols.push_back(EntryItem(UnitEntry("unit", "DEMO", 0x4D2A)));
    // EXTRA follows the Unit line and so opens a new Uses; MORE comes straight after it and
    // continues with a comma.
    s.symbols.push_back(EntryItem(UnitEntry("uses.extra", "EXTRA", 0x0E0E)));
    s.symbols.push_back(EntryItem(UnitEntry("uses.more", "MORE", 0x0F0F)));
    // A special procedure closes the uses list, so LAST has to open it again. No unit LAST is
    // written to the folder, which gives a warning, but its entry is still listed with the
    // checksum that DEMO holds.
    s.symbols.push_back(EntryItem(SpecialEntry("sp", "NOP", 'T', 1, 0)));
    s.symbols.push_back(EntryItem(UnitEntry("uses.last", "LAST", 0x1010)));
    s.symbols.push_back(HashItem(HashTable{"hash", 0, {{"uses.system", "unit", "uses.extra", "uses.more", "sp", "uses.last"}}}));
    UnitListRecord(s.unit_list, "DEMO");
    UnitListRecord(s.unit_list, "SYSTEM");
    UnitListRecord(s.unit_list, "MORE");  // loaded before the listing, so its checksum is compared
    UnitSpec extra;
    extra.name = "EXTRA";
    extra.checksum = 0x0E0E;
    extra.symbols.push_back(HashItem(HashTable{"hash", 0, {{"unit"}}}));
    // MORE is a copy of EXTRA with another name and checksum: its own 1111h against the 0F0Fh in
    // DEMO's entry brings the warning, printed before the line it concerns.
    UnitSpec more = extra;
    more.name = "MORE";
    more.checksum = 0x1111;  // differs from what DEMO expects
    Listed run = List(s, "", {extra, more});
    EXPECT_EQ(run.names, testsupport::CrLf({
                             "Uses  SYSTEM\t{ checksum = 9373}",
                             "Unit  DEMO;\t{ checksum = 4D2A}",
                             "Uses  EXTRA\t{ checksum = 0E0E}",
                             "Warning:  checksum for unit MORE is 1111 in ",
                             "  ,MORE\t{ checksum = 0F0F}",
                             "procedure  NOP\t{ Special index 01 }",
                             "Warning:  Can't find unit LAST",
                             "Uses  LAST\t{ checksum = 1010}",
                         }));
}

TEST(NamesSections, PrivateMembersOfAnObject) {
    struct ObjectCase {
        const char* what;
        std::string options;
        std::vector<std::string> lines;
    } cases[] = {
        {"one private line for a run of private members",
         "",
         {"type", "  OBJ=  Object\t{ vmt block 0008}", "    A:  INTEGER;\t{ofs    2}", "  private",
          "    B:  INTEGER;\t{ofs    4}", "    procedure  M;\t{ Proc    0 Entry    8:0010}", "    C:  INTEGER;\t{ofs    6}",
          "  end;"}},
        {"a method whose locals were listed leaves the section, so private comes again",
         "/L",
         {"type", "  OBJ=  Object\t{ vmt block 0008}", "    A:  INTEGER;\t{ofs    2}", "  private",
          "    B:  INTEGER;\t{ofs    4}", "    procedure  M;\t{ Proc    0 Entry    8:0010}", "      { M locals begin...}",
          "      local var", "        L:  INTEGER;\t{BP ofs -2}", "      { ...M locals end.}", "", "  private",
          "    C:  INTEGER;\t{ofs    6}", "  end;"}},
    };
    for (const ObjectCase& c : cases) {
        Demo d;
        // Offsets follow the Put calls, A, B, M, C, so the reversed field table below has no
        // effect on the order. Only OBJ is added to the interface table, and the members are
        // reached through it.
        d.Put(Var("A", 0, 2, Sys(kInteger)));
        d.Put(VarEntry("B", "B", VarSpec{0, 4, 0, Sys(kInteger), "", ""}, 0xD2));
        // M is private too, so the run B, M, C needs a single private line by default. With /L the
        // listing of its locals ends the section, and C asks for private again.
        d.Put(Proc("M", 0xD3, "m.locals"));
        d.Put(VarEntry("C", "C", VarSpec{0, 6, 0, Sys(kInteger), "", ""}, 0xD2));
        // In the frame listing the 16-bit offset is read as signed: FFFEh is -2.
        d.Put(Var("L", 2, 0xFFFE, Sys(kInteger)));
        d.Table("m.locals", {"L"});
        d.Table("obj.fields", {"C", "M", "B", "A"});
        d.Type("obj", ObjectType(8, "obj.fields", TypeName{"", ""}, 0x0008));
        d.Add(TypeIdent("OBJ", "OBJ", Own("obj")));
        EXPECT_EQ(List(d.Spec(), c.options).names, Text(c.lines)) << c.what;
    }
}

}  // namespace
}  // namespace names_test
