// Constants with their values, variables and fields, absolute variables and locals.
#include <gtest/gtest.h>

#include <functional>

#include "tests/upeek_names/fixture.h"

namespace names_test {
namespace {

using namespace system_types;

// The name serves both as the key for tables and links and as the printed name. The two empty
// strings at the end are the links of an absolute variable, so one made here is never absolute.
Entry Var(const std::string& name, unsigned flags, unsigned offset, const TypeName& type, unsigned block = 0) {
    return VarEntry(name, name, VarSpec{flags, offset, block, type, "", ""});
}

// The lines leave out the "Unit" line that opens the names listing. build is a std::function
// because one case captures an offset, which a plain function pointer could not carry.
struct Case {
    const char* what;
    std::function<void(Demo&)> build;
    std::vector<std::string> lines;
};

// Each case gets a new Demo, so keys such as "P" can be used again in the next one. The checks are
// not fatal: a failing case is reported with its text and the others still run.
void Check(const Case* begin, const Case* end, const std::string& options = "") {
    for (const Case* c = begin; c != end; ++c) {
        Demo d;
        c->build(d);
        Listed run = List(d.Spec(), options);
        EXPECT_EQ(run.code, 0) << c->what;
        EXPECT_EQ(run.names, Text(c->lines)) << c->what;
    }
}

TEST(NamesData, ConstantsOfTheFiveSystemTypesShowTheirValues) {
    const Case cases[] = {
        {"a string keeps its quote as it is",
         [](Demo& d) { d.Add(ConstEntry("S", "S", Sys(kString), Blob{}.Str("it's"))).Add(ConstEntry("E", "E", Sys(kString), Blob{}.Str(""))); },
         {"Const", "  S=  'it's';", "  E=  '';"}},
        {"a real in its exponent form",
         [](Demo& d) {
             // The exponent 4000h is one above the bias 3FFFh, and the mantissa E000... is 1.75,
             // which gives 1.75 * 2 = 3.5. In C000h below, the top bit is the sign, and the
             // exponent is the same. A positive value has a blank where the minus would stand.
             d.Add(ConstEntry("R", "R", Sys(kExtended), Extended(0xE000000000000000u, 0x4000)));
             d.Add(ConstEntry("N", "N", Sys(kExtended), Extended(0xC90FDAA22168C235u, 0xC000)));
         },
         {"Const", "  R=   3.50000000000000E+0000;", "  N=  -3.14159265358979E+0000;"}},
        {"integers, booleans and chars",
         [](Demo& d) {
             // The four bytes are read as a signed number, so FFFFFFFBh is -5.
             d.Add(ConstEntry("I", "I", Sys(kLongint), Blob{}.U32(0xFFFFFFFBu)));
             // Any value but 0 counts as true, so 2 is listed as TRUE.
             d.Add(ConstEntry("T", "T", Sys(kBoolean), Blob{}.U8(2))).Add(ConstEntry("F", "F", Sys(kBoolean), Blob{}.U8(0)));
             d.Add(ConstEntry("C", "C", Sys(kChar), Blob{}.U8('A')));
         },
         {"Const", "  I=  -5;", "  T=  TRUE;", "  F=  FALSE;", "  C=  'A';"}},
        {"another SYSTEM type, or a type of DEMO, gives a question mark",
         [](Demo& d) {
             d.Type("r", RangeType(0, 9));
             // The type decides, not the data: the value bytes are there in both constants, but
             // WORD is not one of the five types whose values are shown, and "r" belongs to DEMO
             // and not to SYSTEM.
             d.Add(ConstEntry("W", "W", Sys(kWord), Blob{}.U16(5))).Add(ConstEntry("O", "O", Own("r"), Blob{}.U32(3)));
         },
         {"Const", "  W=  ?;", "  O=  ?;"}},
    };
    Check(std::begin(cases), std::end(cases));
}

TEST(NamesData, ConstantsOfSystemItselfShowTheirValues) {
    // Dumping SYSTEM: its own constants name its own types.
    UnitSpec s = MiniSystem();
    // The table has to be the last symbol of MiniSystem for this to work. The new one, put in at
    // the end, holds just the two constants and the unit entry, so SYSTEM's types are not listed
    // although the constants still refer to them.
    s.symbols.pop_back();  // its hash table
    s.symbols.push_back(EntryItem(ConstEntry("max", "MAXINT", TypeName{"sys.longint", "unit.info"}, Blob{}.U32(32767))));
    s.symbols.push_back(EntryItem(ConstEntry("t", "TRUE", TypeName{"sys.boolean", "unit.info"}, Blob{}.U8(1))));
    s.symbols.push_back(HashItem(HashTable{"hash", 0, {{"t", "max", "unit"}}}));
    testsupport::Scratch scratch;
    WriteBytes(scratch.Path("TURBO.TPL"), BuildLibrary({BuildUnit(s)}));
    scratch.Enter();
    auto run = testsupport::RunUpeek({"SYSTEM"});
    EXPECT_EQ(run.out.substr(run.out.find("Unit")),
              testsupport::CrLf({"Unit  SYSTEM;\t{ checksum = 9373}", "Const", "  MAXINT=  32767;", "  TRUE=  TRUE;"}));
}

TEST(NamesData, VariablesFieldsAndAbsoluteVariables) {
    // An absolute variable refers to its target by the offset of the target's info in the other
    // unit's image. The offset is taken from the layout so that it follows any change in
    // MiniSystem.
    const std::uint16_t system_integer_entry = LayoutOf(MiniSystem()).at("sys.INTEGER.info");
    const Case cases[] = {
        {"offsets and blocks in fields of four",
         [](Demo& d) { d.Add(Var("Z", 0, 0, Sys(kInteger), 0x00A0)).Add(Var("W", 0, 0xABCD, Sys(kInteger), 0x1000)); },
         {"var", "  Z:  INTEGER;\t{ofs    0 in block   A0}", "  W:  INTEGER;\t{ofs ABCD in block 1000}"}},
        {"a variable absolute to one of this unit",
         [](Demo& d) {
             d.Add(Var("TARGET", 0, 0, Sys(kWord)));
             // Flag 10h makes the variable absolute. The link to TARGET's info takes the place of
             // offset and block, so these are not listed for it.
             d.Add(VarEntry("OVER", "OVER", VarSpec{0x10, 0, 0, Sys(kInteger), "TARGET.info", ""}));
         },
         {"var", "  TARGET:  WORD;\t{ofs    0 in block    0}", "  OVER:  INTEGER absolute TARGET;"}},
        {"a variable absolute to one of another unit",
         [system_integer_entry](Demo& d) {
             // The last string links to the entry of the unit that holds the target, and the
             // offset field then counts inside that unit. INTEGER is a type there, but for the
             // listing it matters only that an entry with a name has its info at this offset.
             d.Add(VarEntry("A", "A", VarSpec{0x10, system_integer_entry, 0, Sys(kWord), "", "uses.system.info"}));
         },
         {"var", "  A:  WORD absolute SYSTEM.INTEGER;"}},
        {"a variable absolute to a unit that cannot be resolved",
         [](Demo& d) {
             d.Add(Var("PLAIN", 0, 0, Sys(kWord)));
             // The link to the unit leads to the info of a variable, which names no unit, so the
             // target is given as question marks.
             d.Add(VarEntry("LOST", "LOST", VarSpec{0x10, 0, 0, Sys(kWord), "", "PLAIN.info"}));
         },
         {"var", "  PLAIN:  WORD;\t{ofs    0 in block    0}", "  LOST:  WORD absolute ?????;"}},
    };
    Check(std::begin(cases), std::end(cases));
}

TEST(NamesData, LocalsBlocks) {
    const Case cases[] = {
        {"a routine with an empty locals table gets the frame lines",
         [](Demo& d) {
             d.Table("empty", {});
             RoutineSpec r;
             // A table without entries is still a table. Its presence, not its contents, brings
             // the frame lines; the next case leaves locals unset and gets none.
             r.locals = "empty";
             d.Add(RoutineEntry("P", "P", r));
         },
         {"procedure  P;\t{ Proc    0 Entry    8:0010}", "  { P locals begin...}", "  { ...P locals end.}", ""}},
        {"a routine without a locals table gets none",
         [](Demo& d) { d.Add(RoutineEntry("Q", "Q", RoutineSpec{})); },
         {"procedure  Q;\t{ Proc    0 Entry    8:0010}"}},
        {"a nested routine's locals stand one step deeper; fields of a local record show frame offsets",
         [](Demo& d) {
             // Flag 2 makes a local variable. Its offset is signed, so FFFCh is shown as -4 from
             // BP.
             d.Put(VarEntry("Y", "Y", VarSpec{2, 0xFFFC, 0, Sys(kWord), "", ""}));
             d.Table("q.locals", {"Y"});
             RoutineSpec q;
             q.locals = "q.locals";
             d.Put(RoutineEntry("Q", "Q", q));
             // F has no local flag of its own; it is shown with BP because it stands in the record
             // of a local variable. Its offset stays 1, its place in the record, and X's -2 is not
             // added.
             d.Put(VarEntry("F", "F", VarSpec{0, 1, 0, Sys(kChar), "", ""})).Table("rf", {"F"});
             d.Type("rec", RecordType(2, "rf"));
             d.Put(VarEntry("X", "X", VarSpec{2, 0xFFFE, 0, Own("rec"), "", ""}));
             d.Put(ConstEntry("K", "K", Sys(kLongint), Blob{}.U32(1)));
             // The table names K before X, but X is listed first: entries come in the order in
             // which they were put into the unit, not in that of the table.
             d.Table("p.locals", {"Q", "K", "X"});
             RoutineSpec p;
             p.locals = "p.locals";
             d.Add(RoutineEntry("P", "P", p));
             // A variable of the unit after P shows that the nesting is undone: the heading is
             // "var" again and not "local var", and the indent is back at the outer level.
             d.Add(VarEntry("AFTER", "AFTER", VarSpec{0, 0, 0, Sys(kWord), "", ""}));
         },
         {"procedure  P;\t{ Proc    0 Entry    8:0010}", "  { P locals begin...}",
          "  procedure  Q;\t{ Proc    0 Entry    8:0010}", "    { Q locals begin...}", "    local var",
          "      Y:  WORD;\t{BP ofs -4}", "    { ...Q locals end.}", "", "  local var", "    X:  Record ",
          "      F:  CHAR;\t{BP ofs 1}", "    end;\t{BP ofs -2}", "  Const", "    K=  1;", "  { ...P locals end.}", "",
          "var", "  AFTER:  WORD;\t{ofs    0 in block    0}"}},
    };
    // Without /L the blocks of locals would be left out.
    Check(std::begin(cases), std::end(cases), "/L");
}

}  // namespace
}  // namespace names_test
