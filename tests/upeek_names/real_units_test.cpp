// The units of the real compiler: every member of its library and four units of a
// disk tool list to the end, and declarations of well-known interfaces read right.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/run_upeek.h"
#include "tests/support/scratch.h"

namespace {

using testsupport::Scratch;

// One set of real units: files are what gets copied, units are the names passed to the lister. A
// name need not have a file of its own; CRT, for one, is read out of TURBO.TPL.
struct Real {
    const char* folder;  // under the shared units, copied whole into the scratch folder
    std::vector<const char*> files;
    std::vector<const char*> units;
};

// Order matters: AUnitNamedWithItsFolderFindsWhatLiesBesideIt takes the fdformat set as kReal[1].
const Real kReal[] = {
    {"tp6", {"TURBO.TPL"}, {"SYSTEM", "CRT", "DOS", "OVERLAY", "PRINTER"}},
    {"fdformat", {"TURBO.TPL", "AUXDOS.TPU", "BASECONV.TPU", "DESQVIEW.TPU", "DISKIO.TPU"},
     {"AUXDOS", "BASECONV", "DESQVIEW", "DISKIO"}},
};

// Lists one unit in a fresh scratch folder holding its whole set and returns the full output,
// opening lines included. A nonzero exit code is recorded as a failure, but the output still comes
// back, so the caller's checks run too.
std::string ListReal(const char* folder, const char* unit, const std::string& options) {
    for (const Real& r : kReal) {
        if (std::string(r.folder) != folder) continue;
        Scratch s;
        for (const char* f : r.files) testsupport::CopySharedUnit(std::string(folder) + "/" + f, s.dir);
        s.Enter();
        auto run = options.empty() ? testsupport::RunUpeek({unit}) : testsupport::RunUpeek({options, unit});
        EXPECT_EQ(run.code, 0) << unit << " " << options;
        return run.out;
    }
    return {};
}

// The CR LF on both sides makes this a whole-line match: looking for "var" does not hit "  var
// arg1:  TEXT;". The first line of the output has no CR LF before it and so cannot match.
bool HasLine(const std::string& out, const std::string& line) { return out.find("\r\n" + line + "\r\n") != std::string::npos; }
// Only the start is tied to a line, for lines whose tail, such as a checksum or a Proc offset, is
// not pinned.
bool HasLineStart(const std::string& out, const std::string& start) { return out.find("\r\n" + start) != std::string::npos; }

TEST(NamesRealUnits, EveryUnitListsToTheEnd) {
    SKIP_WITHOUT_SHARED_UNITS();
    for (const Real& r : kReal)
        for (const char* unit : r.units)
            for (const char* options : {"", "/I", "/L", "/IL"}) {
                std::string out = ListReal(r.folder, unit, options);
                SCOPED_TRACE(std::string(unit) + " " + options);
                EXPECT_TRUE(HasLineStart(out, std::string("Unit  ") + unit + ";\t{ checksum = "));
                for (const char* marker : {"(damaged)", "(nested too deep)", "(listing cut short)", "type_unit not found",
                                           ".ofs", "Warning:"})
                    EXPECT_EQ(out.find(marker), std::string::npos) << marker;
                // Must stop here when the output is shorter: size() - 2 is unsigned and would
                // wrap, and substr would throw.
                ASSERT_GE(out.size(), 2u);
                EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
            }
}

// A unit named with its folder, from a folder that holds nothing: it is known by its
// name, and the units and the library beside it are found there.
TEST(NamesRealUnits, AUnitNamedWithItsFolderFindsWhatLiesBesideIt) {
    SKIP_WITHOUT_SHARED_UNITS();
    Scratch s;
    std::filesystem::create_directories(s.Path("fd"));
    std::filesystem::create_directories(s.Path("empty"));
    for (const char* f : kReal[1].files) testsupport::CopySharedUnit(std::string("fdformat/") + f, s.Path("fd"));
    s.Enter();
    // From here neither DISKIO nor AUXDOS nor TURBO.TPL lies in the current folder, so the path
    // given must lead to all three.
    ASSERT_EQ(chdir("empty"), 0);
    auto run = testsupport::RunUpeek({"../fd/diskio"});
    EXPECT_EQ(run.code, 0);
    // The name is given in lower case without an extension; the dump line shows the whole path in
    // capitals with .TPU added.
    EXPECT_TRUE(run.out.starts_with("UPEEK version 1.32.  Written by Q.Z. Wendrick.\r\nDump of file ../FD/DISKIO.TPU\r\n"))
        << run.out;
    EXPECT_TRUE(HasLineStart(run.out, "Unit  DISKIO;\t{ checksum = "));
    EXPECT_TRUE(HasLineStart(run.out, "  ,AUXDOS\t{ checksum = "));  // after SYSTEM and DOS
    for (const char* marker : {"Warning:", ".ofs", "type_unit not found"})
        EXPECT_EQ(run.out.find(marker), std::string::npos) << marker;
}

TEST(NamesRealUnits, DeclarationsOfTheLibraryReadAsTheirInterfacesDeclareThem) {
    SKIP_WITHOUT_SHARED_UNITS();
    // Offsets are hexadecimal and follow the record layouts: in REGISTERS nine words precede
    // FLAGS, so it sits at 18, shown as 12; in SEARCHREC 21 + 1 + 4 + 4 bytes precede NAME, giving
    // 30, shown as 1E. Parameters are expected as arg1, arg2 by position, not by their declared
    // names.
    struct Pin {
        const char* unit;
        std::vector<std::string> lines;       // whole lines
        std::vector<std::string> beginnings;  // lines that begin so
    } pins[] = {
        {"SYSTEM",
         {"Unit  SYSTEM;\t{ checksum = 9373}", "  MAXINT=  32767;", "  MAXLONGINT=  2147483647;", "  FALSE=  FALSE;",
          "  TRUE=  TRUE;", "  INTEGER=  integer;", "  POINTER=  pointer;", "  INPUT:  TEXT;\t{ofs    0 in block    0}",
          "  OUTPUT:  TEXT;\t{ofs  100 in block    0}", "port array", "  PORT;", "  PORTW;", "system allocator", "  NEW;"},
         {"procedure  WRITELN\t{ Special index ", "function  SIZEOF\t{ Special index "}},
        {"CRT",
         {"Uses  SYSTEM\t{ checksum = 9373}", "  BW40=  0;", "  C80=  3;", "  LIGHTMAGENTA=  13;", "  BLINK=  128;",
          "  CHECKBREAK:  BOOLEAN;\t{ofs    0 in block    0}", "  LASTMODE:  WORD;\t{ofs    4 in block    0}",
          "  TEXTATTR:  BYTE;\t{ofs    6 in block    0}", "  WINDMAX:  WORD;\t{ofs    A in block    0}",
          "procedure  GOTOXY(", "      arg1:  BYTE;", "      arg2:  BYTE;", "  var arg1:  TEXT;"},
         {"function  KEYPRESSED:  BOOLEAN; external;\t{ Proc ", "function  READKEY:  CHAR; external;\t{ Proc ",
          "procedure  CLRSCR; external;\t{ Proc "}},
        {"DOS",
         {"  FMCLOSED=  55216;", "  ANYFILE=  63;", "  PATHSTR=  string[79];", "  REGISTERS=  Record ",
          "    FLAGS:  WORD;\t{ofs   12}", "    DH:  BYTE;\t{ofs    7}", "  TEXTBUF=  array[0..127] of CHAR;",
          "    BUFPTR:  ^TEXTBUF;\t{ofs    C}", "  SEARCHREC=  Record ", "    NAME:  string[12];\t{ofs   1E}",
          "  DATETIME=  Record ", "  DOSERROR:  INTEGER;\t{ofs    0 in block    0}", "procedure  INTR(",
          "  var arg2:  REGISTERS;"},
         {"function  DOSVERSION:  WORD; external;\t{ Proc "}},
        {"OVERLAY",
         {"  OVRNOEMSMEMORY=  -6;", "  OVRRESULT:  INTEGER=  ?;\t{ofs    0 in block    0}", "  OVRREADFUNC=  function  (",
          "  ):  INTEGER;", ";", "  OVRREADBUF:  OVRREADFUNC;\t{ofs    0 in block    0}", "      arg1:  string;"},
         {"function  OVRGETBUF:  LONGINT; external;\t{ Proc "}},
        {"PRINTER", {"var", "  LST:  TEXT;\t{ofs    0 in block    0}"}, {}},
    };
    for (const Pin& p : pins) {
        // One default listing serves all the checks of a unit. Each line is sought on its own, so
        // neither the order of lines nor extra lines between them would be noticed.
        std::string out = ListReal("tp6", p.unit, "");
        for (const std::string& line : p.lines) EXPECT_TRUE(HasLine(out, line)) << p.unit << ": " << line;
        for (const std::string& start : p.beginnings) EXPECT_TRUE(HasLineStart(out, start)) << p.unit << ": " << start;
    }
}

TEST(NamesRealUnits, FaithfulWhereTheRealCompilerGoesBeyondTheTables) {
    SKIP_WITHOUT_SHARED_UNITS();
    // An untyped file carries a standard-type id that the id table does not know, and a
    // label is an entry of a kind that the listing does not know.
    std::string desqview = ListReal("fdformat", "DESQVIEW", "/L");
    EXPECT_TRUE(HasLineStart(desqview, "    F:  { unrecognized base type 19}file;\t{BP ofs "));
    std::string diskio = ListReal("fdformat", "DISKIO", "/IL");
    // Kinds print in decimal and offsets in hexadecimal. As the whole line is matched, 0C75 ties
    // this check to the exact layout of this DISKIO unit.
    EXPECT_TRUE(HasLine(diskio, "Unknown kind 79  COMMON with info at 0C75"));
    // Objects with parents, virtual methods and the frame of a method's locals.
    EXPECT_TRUE(HasLineStart(diskio, "  CYLTYP=  Object(SECTORTYP)\t{ vmt block "));
    EXPECT_TRUE(HasLineStart(diskio, "      ); virtual;\t{ Proc "));
    EXPECT_TRUE(HasLine(diskio, "      { INIT locals begin...}"));
    // In a far call the saved BP takes two bytes and the return address four, so the first
    // parameter slot above them, which holds SELF, is at BP + 6.
    EXPECT_TRUE(HasLine(diskio, "        SELF:  SECTORTYP;\t{BP ofs 6}"));
}

}  // namespace
