/*
 * Checks the header part of a listing against units made by the unit builder and against members
 * of a real library. RunHeaderOf builds a unit, writes it to a scratch directory and lists it with
 * /HN, where H adds the header and N switches the default names listing off. No library lies
 * beside a built unit, so its listing carries a warning line that the listings of library members
 * lack.
 */
#include <gtest/gtest.h>

#include "tests/support/run_upeek.h"
#include "tests/support/scratch.h"
#include "unitbuilder/unitbuilder.h"

namespace {

using namespace unitbuilder;
using testsupport::CrLf;
using testsupport::RunUpeek;

// The whole-listing test looks up the table's offset in the layout under the label hash, so the
// label must be the same in both places.
UnitSpec Minimal(const std::string& name) {
    UnitSpec s;
    s.name = name;
    s.symbols.push_back(HashItem(HashTable{"hash", 0, {{"unit"}}}));
    return s;
}

// Gives four capital hex digits with leading zeros blanked, except the last digit: 1A0h becomes
// one blank and 1A0, and 0 becomes three blanks and 0.
std::string HexWordBlankOf(unsigned v) {
    static const char* d = "0123456789ABCDEF";
    std::string s = {d[(v >> 12) & 15], d[(v >> 8) & 15], d[(v >> 4) & 15], d[v & 15]};
    for (int i = 0; i < 3 && s[i] == '0'; ++i) s[i] = ' ';
    return s;
}

std::vector<std::string> Lines(const std::string& out) { return testsupport::SplitCrLf(out); }

std::string RunHeaderOf(const UnitSpec& spec) {
    testsupport::Scratch s;
    WriteBytes(s.Path(spec.name + ".TPU"), BuildUnit(spec));
    s.Enter();
    auto run = RunUpeek({"/HN", spec.name});
    EXPECT_EQ(run.code, 0);
    return run.out;
}

// The tables after the symbols are empty, so the offsets from ofs_entry_pts to ofs_line_lengths
// share one value. The twenty bytes of other run from 002Ch to 003Fh, right up to ofs_this_unit at
// 0040h, and fill one dump row of sixteen and one of four. In the text column 00h and 01h show as
// dots, while FFh and the blank appear as themselves.
TEST(HeaderListing, WholeListingOfABuiltUnit) {
    UnitSpec spec = Minimal("HDR");
    spec.i4 = 0x1234;
    spec.var_size = 0x0A;
    spec.other = {0x01, 0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0x20};
    spec.code = Bytes(0x1A0, 0);
    // Offsets come from the builder's layout, so a change to Minimal moves the expected values
    // along with the unit.
    auto lay = LayoutOf(spec);
    std::string sym = HexWordBlankOf(lay.at("sym_size"));
    std::string hash = HexWordBlankOf(lay.at("hash"));
    std::string tables = HexWordBlankOf(lay.at("ofs_entry_pts"));
    std::string expected = CrLf({"UPEEK version 1.32.  Written by Q.Z. Wendrick.", "Dump of file HDR.TPU",
                                 "Warning:  TURBO.TPL not found.", "            file_id:TPU9",
                                 "                 i4:1234",
                                 "                 i6:   0",
                                 "      ofs_this_unit:  40",
                                 "      ofs_hashtable:" + hash,
                                 "      ofs_entry_pts:" + tables,
                                 "    ofs_code_blocks:" + tables,
                                 "   ofs_const_blocks:" + tables,
                                 "     ofs_var_blocks:" + tables,
                                 "       ofs_dll_list:" + tables,
                                 "      ofs_unit_list:" + tables,
                                 "       ofs_src_name:" + tables,
                                 "   ofs_line_lengths:" + tables,
                                 "           sym_size:" + sym,
                                 "          code_size: 1A0",
                                 "         const_size:   0",
                                 "         reloc_size:   0",
                                 "           vmt_size:   0",
                                 "           var_size:   A",
                                 "      ofs_full_hash:" + hash,
                                 "              flags:  N-",
                                 " TP for DOS options:  O-",
                                 "Other:",
                                 "",
                                 "002C: 01 41 00 00 00 00 00 00  00 00 00 00 00 00 00 00  .A..............",
                                 "003C: FF 00 00 20                                       \xFF.. ",
                                 ""});
    EXPECT_EQ(RunHeaderOf(spec), expected);
}

// Bit 0 gives N+, and bit 2 chooses between the DOS and the Windows options line. Bit 1 means O+
// only for DOS, so 0003h is fully known while 0007h reports 0002h as unknown. The three other bits
// of 1054h change all three Windows words, but without bit 2 every bit of 8050h is unknown.
TEST(HeaderListing, FlagsOfDosAndWindowsUnits) {
    struct Case {
        std::uint16_t flags;
        std::string flags_line, options_line;
    } cases[] = {
        {0x0000, "              flags:  N-", " TP for DOS options:  O-"},
        {0x0001, "              flags:  N+", " TP for DOS options:  O-"},
        {0x0003, "              flags:  N+", " TP for DOS options:  O+"},
        {0x0101, "              flags:  N+", " TP for DOS options:  O-unknown flags 0100"},
        {0x8050, "              flags:  N-", " TP for DOS options:  O-unknown flags 8050"},
        {0x1054, "              flags:  N-", "     TPW options $C:Moveable Preload Discardable "},
        {0x0004, "              flags:  N-", "     TPW options $C:Fixed Demandload Permanent "},
        {0x0007, "              flags:  N+", "     TPW options $C:Fixed Demandload Permanent unknown flags 0002"},
    };
    for (const auto& c : cases) {
        UnitSpec spec = Minimal("FLG");
        spec.flags = c.flags;
        auto lines = Lines(RunHeaderOf(spec));
        // Below the banner, the file line and the warning that no library was found.
        ASSERT_GT(lines.size(), 25u);
        EXPECT_EQ(lines[2], (c.flags & 4) ? "Warning:  TPW.TPL not found." : "Warning:  TURBO.TPL not found.");
        EXPECT_EQ(lines[23], c.flags_line) << c.flags;
        EXPECT_EQ(lines[24], c.options_line) << c.flags;
    }
}

// The header values of each member of the real library, from its bytes.
TEST(HeaderListing, RealLibraryMembers) {
    SKIP_WITHOUT_SHARED_UNITS();
    struct Case {
        const char* unit;
        const char* sym, *code, *cnst, *reloc, *options;
    } cases[] = {
        {"OVERLAY", " 41C", " 73F", "  10", " 368", "O-"},
        {"CRT", " 735", " 614", "   0", " 2A0", "O-"},
        {"DOS", "10CC", " 63A", "   0", "  90", "O+"},
        {"PRINTER", " 145", "  36", "   0", "  30", "O-"},
        {"SYSTEM", "140D", "5591", "  42", "11C0", "O-"},
    };
    testsupport::Scratch s;
    // Only the library is copied, so each unit is found as its member, although the file line
    // still says .TPU.
    testsupport::CopySharedUnit("tp6/TURBO.TPL", s.dir);
    s.Enter();
    for (const auto& c : cases) {
        auto run = RunUpeek({"/HN", c.unit});
        EXPECT_EQ(run.code, 0) << c.unit;
        auto lines = Lines(run.out);
        ASSERT_GT(lines.size(), 28u) << run.out;
        EXPECT_EQ(lines[1], std::string("Dump of file ") + c.unit + ".TPU");
        // With the library present no warning is printed, so file_id moves up to index 2 and each
        // later header line stands one place earlier than in the tests above.
        EXPECT_EQ(lines[2], "            file_id:TPU9");
        EXPECT_EQ(lines[15], std::string("           sym_size:") + c.sym) << c.unit;
        EXPECT_EQ(lines[16], std::string("          code_size:") + c.code) << c.unit;
        EXPECT_EQ(lines[17], std::string("         const_size:") + c.cnst) << c.unit;
        EXPECT_EQ(lines[18], std::string("         reloc_size:") + c.reloc) << c.unit;
        EXPECT_EQ(lines[19], std::string("           vmt_size:   0")) << c.unit;
        EXPECT_EQ(lines[23], std::string(" TP for DOS options:  ") + c.options) << c.unit;
        EXPECT_EQ(lines[24], "Other:");
    }
}

}  // namespace
