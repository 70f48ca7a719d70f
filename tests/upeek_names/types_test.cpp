// Type identifiers and type descriptors of every kind, names of types in other units.
#include <gtest/gtest.h>

#include <functional>

#include "tests/upeek_names/fixture.h"

namespace names_test {
namespace {

using namespace system_types;

// The name serves as the entry's label too, so a field or locals table can refer to it as "X".
// With the first VarSpec value 0, a unit variable is listed with "in block"; the offset is printed
// in hexadecimal.
Entry Var(const std::string& name, const TypeName& type, unsigned offset = 0) {
    return VarEntry(name, name, VarSpec{0, offset, 0, type, "", ""});
}

// An enumeration of the names, labelled label: its descriptor, its set type and its
// constants, which follow the descriptor 30 bytes after its start.
void AddEnumeration(Demo& d, const std::string& label, const std::vector<std::string>& names) {
    // The descriptor names itself as its own base type, whereas the subranges below name another
    // descriptor. Bounds count from 0, so three names give 0..2.
    d.Type(label, EnumType(0, static_cast<std::int32_t>(names.size()) - 1, Own(label)));
    // The set type and the word after it belong to the 30 bytes between descriptor and constants,
    // so nothing may be put between these three steps.
    d.Type(label + ".set", SetType(Own(label)).U16(0));
    // Put keeps the constants out of the interface chain, so the listing has no const section for
    // them; they show only inside the type.
    for (const Entry& e : EnumConstants(label, names, Own(label))) d.Put(e);
}

// One unit to build and the names listing it must give; what labels the failure message.
struct Case {
    const char* what;
    std::function<void(Demo&)> build;
    std::vector<std::string> lines;  // after the Unit and Uses lines
};

TEST(NamesTypes, DescriptorsOfEveryKind) {
    const Case cases[] = {
        {"an alias is written by the type's first name",
         [](Demo& d) {
             // Both identifiers share this descriptor: the first one listed spells the range out,
             // and the second then finds a name to write instead.
             d.Type("r", RangeType(1, 10));
             d.Add(TypeIdent("FIRST", "FIRST", Own("r"))).Add(TypeIdent("SECOND", "SECOND", Own("r")));
         },
         {"type", "  FIRST=  1..10;", "  SECOND=  FIRST;"}},
        {"a type named in SYSTEM is written by its name there",
         [](Demo& d) { d.Add(TypeIdent("MYINT", "MYINT", Sys(kInteger))); },
         {"type", "  MYINT=  INTEGER;"}},
        {"a type that has no name in SYSTEM is spelled out from SYSTEM's image",
         [](Demo& d) { d.Add(TypeIdent("S", "S", Sys(kString))); },
         {"type", "  S=  string;"}},
        {"arrays, with and without a named index",
         [](Demo& d) {
             // Only the second index range gets an identifier below, so A1 must spell out 1..10
             // while A2 writes RANGE.
             d.Type("idx", RangeType(1, 10)).Type("named", RangeType(0, 3));
             // The sizes fit the bounds: ten INTEGERs of 2 bytes make 20, four CHARs make 4.
             d.Type("a1", ArrayType(20, Sys(kInteger), Own("idx"))).Type("a2", ArrayType(4, Sys(kChar), Own("named")));
             d.Add(TypeIdent("RANGE", "RANGE", Own("named"))).Add(Var("A1", Own("a1"))).Add(Var("A2", Own("a2")));
         },
         {"type", "  RANGE=  0..3;", "var", "  A1:  array[1..10] of INTEGER;\t{ofs    0 in block    0}",
          "  A2:  array[RANGE] of CHAR;\t{ofs    0 in block    0}"}},
        {"a record nested in a variable's declaration",
         [](Demo& d) {
             // The fields are Put, not Added, so they are reached through the record's table alone
             // and are not listed as variables of the unit.
             d.Put(Var("X", Sys(kInteger), 0)).Put(Var("Y", Sys(kChar), 2));
             // The table names Y before X, yet the listing must give X first, so the expected
             // lines also check the order of fields.
             d.Table("fields", {"Y", "X"}).Type("rec", RecordType(3, "fields"));
             d.Add(Var("R", Own("rec"), 0x10));
         },
         {"var", "  R:  Record ", "    X:  INTEGER;\t{ofs    0}", "    Y:  CHAR;\t{ofs    2}", "  end;\t{ofs   10 in block    0}"}},
        {"an object with a parent and a w10 word",
         [](Demo& d) {
             d.Put(Var("F", Sys(kWord), 0)).Table("pf", {"F"});
             // An empty type reference means no parent, so "Object" is written without
             // parentheses.
             d.Type("parent", ObjectType(2, "pf", TypeName{"", ""}, 0x0008));
             d.Put(Var("G", Sys(kWord), 2)).Table("cf", {"G"});
             // The size of 4 includes the 2 bytes inherited from PARENT, but the field table holds
             // G alone, and the listing does not repeat F. The last argument appears as w10=000A;
             // PARENT leaves it out and shows no w10.
             d.Type("child", ObjectType(4, "cf", Own("parent"), 0x0010, 0x000A));
             d.Add(TypeIdent("PARENT", "PARENT", Own("parent"))).Add(TypeIdent("CHILD", "CHILD", Own("child")));
         },
         {"type", "  PARENT=  Object\t{ vmt block 0008}", "    F:  WORD;\t{ofs    0}", "  end;",
          "  CHILD=  Object(PARENT)\t{ vmt block 0010 w10=000A}", "    G:  WORD;\t{ofs    2}", "  end;"}},
        {"files, text, sets, pointers, strings and the built-in kinds",
         [](Demo& d) {
             // TypeHead writes the descriptors that need an unusual or bare head. BYID and ODDID
             // differ only in their last argument: 4 is written as integer, while 3 gives the
             // unrecognized marker followed by the bounds.
             const std::pair<const char*, Blob> types[] = {
                 {"UNTYPEDFILE", FileType(TypeName{"", ""})},
                 {"TYPEDFILE", FileType(Sys(kInteger))},
                 {"REALFILE", TypeHead(4, 128, 0x19).U32(0)},
                 {"TEXTFILE", TypeHead(5, 256)},
                 {"CHARS", SetType(Sys(kChar))},
                 {"PINT", PointerType(Sys(kInteger))},
                 {"SHORT", StringType(20)},
                 {"LONG", StringType(255)},
                 {"FLOAT", TypeHead(10, 8)},
                 {"REAL6", TypeHead(11, 6)},
                 {"SMALL", RangeType(-128, 127, 1)},
                 {"BOOL", TypeHead(13, 1)},
                 {"CH", TypeHead(14, 1)},
                 {"NOTHING", TypeHead(0, 0)},
                 {"BYID", RangeType(0, 1, 2, 4)},
                 {"ODDID", RangeType(0, 1, 2, 3)},
             };
             for (const auto& [name, blob] : types) {
                 // The prefix keeps the descriptor's label apart from the identifier's, which is
                 // the bare name.
                 d.Type(std::string("t.") + name, blob);
                 d.Add(TypeIdent(name, name, Own(std::string("t.") + name)));
             }
         },
         {"type", "  UNTYPEDFILE=  file;", "  TYPEDFILE=  file of INTEGER;", "  REALFILE=  { unrecognized base type 19}file;",
          "  TEXTFILE=  built-in text type;", "  CHARS=  set of CHAR;", "  PINT=  ^INTEGER;", "  SHORT=  string[20];",
          "  LONG=  string[255];", "  FLOAT=  built-in 8 byte 8087 type;", "  REAL6=  built-in 6-byte real;",
          "  SMALL=  -128..127;", "  BOOL=  built-in boolean;", "  CH=  built-in char type;", "  NOTHING=  untyped;",
          "  BYID=  integer;", "  ODDID=  { unrecognized base type 03}0..1;"}},
        {"a kind outside the table gives the fallback lines",
         [](Demo& d) {
             // Six words follow the head and come back as the junk numbers, each in a column of
             // six. 50000 shows that they are read as unsigned; as a signed word it would be
             // -15536.
             d.Type("odd", TypeHead(16, 4).U16(1).U16(2).U16(300).U16(4000).U16(50000).U16(6));
             d.Add(TypeIdent("ODD", "ODD", Own("odd")));
         },
         {"type", "  ODD=  Type definition of type 16otherbyte=0size=4", " junk=     1     2   300  4000 50000     6", ";"}},
        {"procedural types end with their own line and the entry's semicolon",
         [](Demo& d) {
             Signature proc;
             // The two flag values differ in bit 04h, and only the second parameter is written
             // with var. Parameters carry no names here, so the listing numbers them arg1 and
             // arg2.
             proc.params = {Param{Sys(kInteger), 0x02}, Param{Sys(kWord), 0x06}};
             Signature func;
             // A result type turns the signature into a function; proc leaves it empty and is
             // listed as a procedure.
             func.result = Sys(kBoolean);
             d.Type("p", ProcType(proc)).Type("f", ProcType(func));
             d.Add(TypeIdent("PROC", "PROC", Own("p"))).Add(TypeIdent("FUNC", "FUNC", Own("f")));
         },
         {"type", "  PROC=  procedure  (", "      arg1:  INTEGER;", "  var arg2:  WORD;", "  );", ";",
          "  FUNC=  function  :  BOOLEAN;", ";"}},
        {"enumerations, one of a single constant, and subranges of a named one",
         [](Demo& d) {
             AddEnumeration(d, "color", {"RED", "GREEN", "BLUE"});
             // With bounds 0..0 this must still be written as the whole enumeration, (ONLY),
             // unlike GG below, whose equal bounds 1..1 give GREEN..GREEN.
             AddEnumeration(d, "only", {"ONLY"});
             // Bounds are positions among color's constants, counted from 0: 1..2 is GREEN..BLUE.
             d.Type("gb", EnumType(1, 2, Own("color"))).Type("gg", EnumType(1, 1, Own("color")));
             d.Add(TypeIdent("COLOR", "COLOR", Own("color"))).Add(TypeIdent("SINGLE", "SINGLE", Own("only")));
             d.Add(TypeIdent("GB", "GB", Own("gb"))).Add(TypeIdent("GG", "GG", Own("gg")));
             d.Add(Var("C", Own("color"))).Add(Var("R", Own("gb")));
         },
         {"type", "  COLOR=  (RED,GREEN,BLUE);", "  SINGLE=  (ONLY);", "  GB=  GREEN..BLUE;", "  GG=  GREEN..GREEN;", "var",
          "  C:  COLOR;\t{ofs    0 in block    0}", "  R:  GB;\t{ofs    0 in block    0}"}},
        {"an unnamed subrange of an enumeration in a variable",
         [](Demo& d) {
             AddEnumeration(d, "day", {"MON", "TUE", "WED", "THU"});
             // No identifier names this subrange, so the variable spells out its bounds: 1 is TUE
             // and 2 is WED.
             d.Type("mid", EnumType(1, 2, Own("day")));
             d.Add(TypeIdent("DAY", "DAY", Own("day"))).Add(Var("MID", Own("mid")));
         },
         {"type", "  DAY=  (MON,TUE,WED,THU);", "var", "  MID:  TUE..WED;\t{ofs    0 in block    0}"}},
        {"a unit reference of 0 and an index word beyond the table",
         [](Demo& d) {
             // Index word 99 lies beyond the unit table. The entry is Put, so it is reachable
             // through BEYOND's type reference but does not appear among the used units.
             d.Put(PlainEntry("bad", "BAD", 'Y', Blob{}.U16(99).U16(0)));
             d.Add(Var("NONE", TypeName{"", ""})).Add(Var("BEYOND", Foreign(0x40, "bad.info")));
         },
         {"var", "  NONE:  type_unit not found;\t{ofs    0 in block    0}",
          "  BEYOND:  type_unit not found;\t{ofs    0 in block    0}"}},
    };
    for (const Case& c : cases) {
        // A fresh unit for each case lets labels such as "r" or "p" be used again.
        Demo d;
        c.build(d);
        Listed run = List(d.Spec());
        // Odd descriptors and references that lead nowhere must still end the run with code 0.
        EXPECT_EQ(run.code, 0) << c.what;
        EXPECT_EQ(run.names, Text(c.lines)) << c.what;
    }
}

TEST(NamesTypes, TypesOfAUnitThatWasNotFoundAreWrittenByOffset) {
    Demo d;
    // No file for CRT is handed to List, so the warning comes first and V's type can only be given
    // as unit and offset. The offset is printed in decimal, as passed, while the checksum is in
    // hexadecimal.
    d.Add(UnitEntry("uses.crt", "CRT", 0x7DB8));
    d.Add(Var("V", Foreign(310, "uses.crt.info")));
    EXPECT_EQ(List(d.Spec()).names, Text({"Warning:  Can't find unit CRT", "  ,CRT\t{ checksum = 7DB8}", "var",
                                          "  V:  CRT.ofs310;\t{ofs    0 in block    0}"}));
}

TEST(NamesTypes, TypesOfAnotherUnitAreNamedThroughItsInterface) {
    UnitSpec other;
    other.name = "OTHER";
    other.checksum = 0x0123;
    other.symbols.push_back(BlobItem("pad", Blob{}.Zeros(40)));  // offsets unlike DEMO's
    other.symbols.push_back(BlobItem("r", RangeType(5, 9)));
    // No identifier in OTHER refers to this range, so B must be written as 6..7.
    other.symbols.push_back(BlobItem("hidden", RangeType(6, 7)));
    other.symbols.push_back(EntryItem(TypeIdent("name", "SPAN", {"r"})));
    other.symbols.push_back(EntryItem(TypeIdent("second", "ALSOSPAN", {"r"})));
    // ALSOSPAN heads the chain, but SPAN stands earlier in the unit, and SPAN is the name expected
    // for r.
    other.symbols.push_back(HashItem(HashTable{"hash", 0, {{"second", "name", "unit"}}}));
    // The offsets are taken once OTHER's symbols are complete, because DEMO's references need the
    // final position of each descriptor.
    const auto at = LayoutOf(other);
    Demo d;
    d.Add(UnitEntry("uses.other", "OTHER", 0x0123));
    d.Add(Var("A", Foreign(at.at("r"), "uses.other.info"))).Add(Var("B", Foreign(at.at("hidden"), "uses.other.info")));
    d.Add(TypeIdent("MINE", "MINE", Foreign(at.at("r"), "uses.other.info")));
    EXPECT_EQ(List(d.Spec(), "", {other}).names,
              Text({"  ,OTHER\t{ checksum = 0123}", "var", "  A:  SPAN;\t{ofs    0 in block    0}",
                    "  B:  6..7;\t{ofs    0 in block    0}", "type", "  MINE=  SPAN;"}));
}

TEST(NamesTypes, ALocalNamesAUnitWhoseEntryStandsLater) {
    // The routine's locals come before the unit entry that only the implementation
    // uses; the reference makes that unit known and fills in its index word.
    UnitSpec late;
    late.name = "LATE";
    late.checksum = 0x0777;
    late.symbols.push_back(BlobItem("r", RangeType(1, 99)));
    late.symbols.push_back(EntryItem(TypeIdent("name", "PERCENT", {"r"})));
    late.symbols.push_back(HashItem(HashTable{"hash", 0, {{"name", "unit"}}}));
    const std::uint16_t r = LayoutOf(late).at("r");
    Demo d;
    // FFFEh is read as a signed offset: 65534 - 65536 = -2, listed as BP ofs -2.
    d.Put(VarEntry("X", "X", VarSpec{2, 0xFFFE, 0, Foreign(r, "uses.late.info"), "", ""}));
    // X is Put and reached through this table only, so it appears among P's locals, which option
    // /L lists.
    d.Table("p.locals", {"X"});
    RoutineSpec p;
    p.locals = "p.locals";
    d.Add(RoutineEntry("P", "P", p));
    d.Add(Var("V", Foreign(r, "uses.late.info")));
    // This entry must come after P and V, and by Put, so that neither the interface chain nor an
    // earlier entry has introduced LATE when X's type is looked up.
    d.Put(UnitEntry("uses.late", "LATE", 0x0777));
    EXPECT_EQ(List(d.Spec(), "/L", {late}).names,
              Text({"procedure  P;\t{ Proc    0 Entry    8:0010}", "  { P locals begin...}", "  local var",
                    "    X:  PERCENT;\t{BP ofs -2}", "  { ...P locals end.}", "", "var", "  V:  PERCENT;\t{ofs    0 in block    0}"}));
}

}  // namespace
}  // namespace names_test
