// Every section of every real unit at hand runs to its end; a few lines of them are
// pinned, worked out from the units' bytes.
#include <algorithm>

#include "tests/upeek_listings/listings_support.h"

namespace {

using namespace listingtest;

// Compares whole lines, so a pinned line must carry its exact leading blanks and column padding. A
// marker inside a longer line does not count as found.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The files are copied from the shared folder, and unit is the name given to upeek. The pinned
// lines may stand anywhere in the output and in any order. With an empty list the case still
// checks the exit code, the section titles and the two failure markers.
struct RealCase {
    std::string folder;
    std::vector<std::string> files;
    std::string unit;
    std::vector<std::string> pinned;
};

const RealCase kRealUnits[] = {
    {"tp6",
     {"TURBO.TPL"},
     "SYSTEM",
     {"Main src SYSTEM.PAS     09:37:00 March 30, 1991", "Links to MAIN.OBJ",
      "   0:0001 Segment  Var         SYSTEM   10:0000", "   0:008E Relative Code        SYSTEM   20:0000",
      "0000: BA 00 00 8E DA 8C 06 00  00 33 ED 8B C4 05 13 00  \xBA..\x8E\xDA\x8C...3\xED\x8B\xC4...",
      "Unit list", "       0  SYSTEM"}},
    {"tp6", {"TURBO.TPL"}, "CRT", {"       0  CRT", "       6  SYSTEM"}},
    {"tp6", {"TURBO.TPL"}, "DOS", {}},
    {"tp6", {"TURBO.TPL"}, "OVERLAY", {}},
    {"tp6", {"TURBO.TPL"}, "PRINTER", {}},
    {"fdformat",
     {"TURBO.TPL", "DISKIO.TPU", "AUXDOS.TPU"},
     "DISKIO",
     {"       0       5       0       0 Startup code", "       8     5F8     428       E SECTORTYP.ERROR",
      "       0       8       8     540 SECTORTYP", "---SECTORTYP.ERROR---",
      "   8:01CB Offset   Var         AUXDOS    0:0000", "---SECTORTYP---",
      "   0:0004 Pointer  Code        DISKIO    8:01C4"}},
    {"fdformat", {"TURBO.TPL", "BASECONV.TPU"}, "BASECONV", {}},
    {"fdformat", {"TURBO.TPL", "DESQVIEW.TPU"}, "DESQVIEW", {}},
    {"fdformat", {"TURBO.TPL", "AUXDOS.TPU"}, "AUXDOS", {}},
};

TEST(RealUnits, EverySectionRunsToItsEnd) {
    SKIP_WITHOUT_SHARED_UNITS();
    for (const RealCase& c : kRealUnits) {
        // Declared inside the loop, so that each case works in its own folder with no files but
        // those it lists. The fdformat cases bring that folder's TURBO.TPL, not the one of tp6.
        testsupport::Scratch dir;
        for (const std::string& f : c.files) testsupport::CopySharedUnit(c.folder + "/" + f, dir.dir);
        DumpRun run = RunIn(dir, {"/A", c.unit});
        EXPECT_EQ(run.code, 0) << c.unit;
        const std::vector<std::string> lines = Lines(run.out);
        for (const char* title :
             {"Source File Records", "Source Line Numbers", "Entry records", "Code blocks", "Const blocks",
              "Var blocks", "DLL name list", "Unit list", "Emitted code", "Code segment relocation records",
              "Const segment relocation records"})
            EXPECT_TRUE(HasLine(lines, title)) << c.unit << ": " << title;
        // A run can mark damage and still end with code 0, so the exit code alone would not show
        // that a section broke off. The markers are looked for as lines of their own.
        EXPECT_FALSE(HasLine(lines, "(damaged)")) << c.unit;
        EXPECT_FALSE(HasLine(lines, "(area not available)")) << c.unit;
        for (const std::string& line : c.pinned) EXPECT_TRUE(HasLine(lines, line)) << c.unit << ": " << line;
    }
}

}  // namespace
