// Routine headers, parameters, directives, inline code and DLL imports.
#include <gtest/gtest.h>

#include "tests/upeek_names/fixture.h"

namespace names_test {
namespace {

using namespace system_types;

struct Case {
    const char* what;
    RoutineSpec routine;
    std::vector<std::string> lines;
    const char* name = "P";
};

// A routine without parameters or result. The entry is a byte offset into the entry table, whose
// records are 8 bytes: 0 is the record that the demo unit already has, shown as 8:0010.
RoutineSpec With(unsigned code_flags, unsigned object_flags, unsigned entry = 0, unsigned virtual_number = 0) {
    RoutineSpec r;
    r.code_flags = code_flags;
    r.object_flags = object_flags;
    r.entry = entry;
    r.virtual_number = virtual_number;
    return r;
}

// An empty result type makes the header a procedure; a named one makes it a function, unless the
// code flags say otherwise, as 40h does for the destructor with a BOOLEAN result.
RoutineSpec Params(std::vector<Param> params, const TypeName& result = TypeName{"", ""}, unsigned code_flags = 0) {
    RoutineSpec r = With(code_flags, 0);
    r.signature.params = std::move(params);
    r.signature.result = result;
    return r;
}

// Code flag 02h marks an inline routine, and entry then carries the size of its code in bytes: 6
// bytes are three two-byte items. The byte to list is the high one, so 5800h gives $58, and the
// low one is expected to be zero. Size 1 covers no whole item and gives an empty Inline().
RoutineSpec Inline(std::vector<std::uint16_t> items, unsigned size) {
    RoutineSpec r = With(0x02, 0, size);
    r.signature.params = {Param{Sys(kWord), 0x02}};
    r.inline_items = std::move(items);
    return r;
}

TEST(NamesRoutines, HeadersAndDirectives) {
    const Case cases[] = {
        {"parameter flags 02h, 06h and 03h",
         Params({Param{Sys(kInteger), 0x02}, Param{Sys(kInteger), 0x06}, Param{Sys(kInteger), 0x03}}),
         {"procedure  P(", "      arg1:  INTEGER;", "  var arg2:  INTEGER;", "      { flags =03 }", "  arg3:  INTEGER;",
          "  );\t{ Proc    0 Entry    8:0010}"}},
        {"a var parameter with flags beyond 06h shows them after var",
         Params({Param{Sys(kInteger), 0x05}}),
         {"procedure  P(", "  var { flags =05 }", "  arg1:  INTEGER;", "  );\t{ Proc    0 Entry    8:0010}"}},
        {"a function's result follows the parameters",
         Params({Param{Sys(kChar), 0x02}}, Sys(kLongint)),
         {"function  P(", "      arg1:  CHAR;", "  ):  LONGINT;\t{ Proc    0 Entry    8:0010}"}},
        {"a constructor", With(0x20, 0), {"constructor  P;\t{ Proc    0 Entry    8:0010}"}},
        {"a destructor with a result type", Params({}, Sys(kBoolean), 0x40), {"destructor  P:  BOOLEAN;\t{ Proc    0 Entry    8:0010}"}},
        {"virtual with its number", With(0, 0x10, 0, 12), {"procedure  P; virtual 12;\t{ Proc    0 Entry    8:0010}"}},
        {"virtual without bit 4", With(0, 0, 0, 12), {"procedure  P; virtual;\t{ Proc    0 Entry    8:0010}"}},
        {"every recognised directive in order",
         With(0x08 | 0x80 | 0x01 | 0x10, 0x01 | 0x02 | 0x20),
         {"procedure  P; external; assembler; export; W+; local code;\t{ Proc    0 Entry    8:0010}"}},
        {"a by-name flag without the import flag", With(0, 0x08), {"procedure  P; Unexpected by_name flag!\t{ Proc    0 Entry    8:0010}"}},
        {"code flag 04h gives both texts",
         With(0x04, 0),
         {"procedure  P; Unrecognized code flags: 04\t{ Proc    0 Entry    8:0010}", "Unknown flag f4 in code_type"}},
        {"unrecognised object flags", With(0, 0xC0), {"procedure  P; Unrecognized object flags: C0\t{ Proc    0 Entry    8:0010}"}},
        {"a DLL import by index", With(0, 0x04, 8), {"procedure  P; external 'MYLIB' index 5;\t{ Proc    8}"}},
        {"a DLL import by name", With(0, 0x0C, 16), {"procedure  P; external 'MYLIB' name 'DoIt';\t{ Proc   10}"}},
        {"an entry record further on", With(0, 0, 24), {"procedure  P;\t{ Proc   18 Entry  1A0:0B0C}"}},
        {"an inline routine of 6 bytes",
         Inline({0x5800, 0x5A00, 0xC300}, 6),
         {"procedure  P(", "      arg1:  WORD;", "  );", " Inline($58/$5A/$C3);"}},
        {"an inline item whose low byte is not zero",
         Inline({0x5800, 0x5A01, 0xC3FF}, 6),
         {"procedure  P(", "      arg1:  WORD;", "  );", " Inline($58/$5A/Low byte not zero!", "$C3);", "Low byte not zero!"}},
        {"an inline routine of no items", Inline({}, 1), {"procedure  P(", "      arg1:  WORD;", "  );", " Inline();"}},
    };
    for (const Case& c : cases) {
        Demo d;
        // Entry 8: a DLL import by index 5; entry 16: by name; entry 24: an ordinary one.
        EntryRecordOf(d.spec.entry_pts, 0, 0x04, 0, 5);
        // The records follow entry 0 in 8-byte steps, so the order of these calls fixes the
        // offsets 8, 16 and 24 that the cases use. The last argument, 10, is where the record of
        // DoIt begins in dll_list: four bytes of U32, then a length byte and the five letters of
        // MYLIB.
        EntryRecordOf(d.spec.entry_pts, 0, 0x0C, 0, 10);
        EntryRecordOf(d.spec.entry_pts, 0, 0, 0x01A0, 0x0B0C);
        d.spec.dll_list.U32(0).Str("MYLIB").U32(0).Str("DoIt");
        d.Add(RoutineEntry(c.name, c.name, c.routine));
        Listed run = List(d.Spec());
        EXPECT_EQ(run.code, 0) << c.what;
        EXPECT_EQ(run.names, Text(c.lines)) << c.what;
    }
}

TEST(NamesRoutines, MethodsKeepTheObjectSection) {
    Demo d;
    // Put keeps the members out of the interface table, so they are listed only through the
    // object's field table.
    d.Put(RoutineEntry("INIT", "INIT", With(0x20, 0)));
    d.Put(RoutineEntry("RUN", "RUN", With(0, 0x10, 0, 3)));
    d.Put(VarEntry("X", "X", VarSpec{0, 2, 0, Sys(kInteger), "", ""}));
    // The names stand in reverse here, yet the listing gives INIT, RUN, X: members come in the
    // order of their offsets, which is the order of the Put calls.
    d.Table("fields", {"X", "RUN", "INIT"});
    d.Type("obj", ObjectType(4, "fields", TypeName{"", ""}, 0x0004));
    d.Add(TypeIdent("OBJ", "OBJ", Own("obj")));
    // Inside the object neither the routines nor the field X call for a header of their own: no
    // var line stands before X, and no second type line.
    EXPECT_EQ(List(d.Spec()).names,
              Text({"type", "  OBJ=  Object\t{ vmt block 0004}", "    constructor  INIT;\t{ Proc    0 Entry    8:0010}",
                    "    procedure  RUN; virtual 3;\t{ Proc    0 Entry    8:0010}", "    X:  INTEGER;\t{ofs    2}", "  end;"}));
}

}  // namespace
}  // namespace names_test
