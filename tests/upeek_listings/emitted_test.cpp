// The emitted code and const bytes (B, G).
#include "tests/upeek_listings/listings_support.h"

namespace {

using namespace listingtest;

// Gives n bytes that count up from first. The cast drops anything above 8 bits, so values go on
// from 0 after 0xFF. Range('A', 17) gives 41h to 51h, one byte more than a dump row holds.
Bytes Range(std::uint8_t first, std::size_t n) {
    Bytes b;
    for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(first + i));
    return b;
}

// The block records claim four bytes each while s.code and s.constants stay empty. The size of the
// area decides, so not even the titles are written.
TEST(EmittedBytes, AreaOfSizeZeroListsNothingAtAll) {
    UnitSpec s = BareUnit("NOCODE");
    BlockRecordOf(s.code_blocks, 4, 0, 0xFFFF);
    BlockRecordOf(s.const_blocks, 4, 0, 0);
    EXPECT_EQ(ListUnit(s, "/NBG"), "");
}

TEST(EmittedBytes, AreaWithoutBlocksGivesTheTitleAlone) {
    UnitSpec s = BareUnit("NOBLOCKS");
    s.code = Range(1, 5);
    s.constants = Range(1, 2);
    EXPECT_EQ(ListUnit(s, "/NBG"), CrLf({"", "Emitted code", "", "Emitted consts"}));
}

TEST(EmittedBytes, EveryBlockIsDumpedFromOffsetZero) {
    UnitSpec s = BareUnit("CODE");
    s.code = Range('A', 17);
    s.code.insert(s.code.end(), {0x90, 0x90, 0xC3});
    BlockRecordOf(s.code_blocks, 17, 0, 0xFFFF);
    BlockRecordOf(s.code_blocks, 0, 0, 0xFFFF);  // no bytes: its heading ends with a line end
    BlockRecordOf(s.code_blocks, 3, 0, 0xFFFF);
    s.constants = Range(0x1E, 4);
    BlockRecordOf(s.const_blocks, 1, 0, 0);
    BlockRecordOf(s.const_blocks, 3, 0, 0);
    // The heading gives the offset of the block's record in its table, in hex and in steps of 8,
    // hence 0, 8, 10. The third block's bytes lie 17 into the code, yet its dump starts at 0000
    // again. The padding holds the text column in place: one byte and 48 blanks are as wide as
    // three bytes and 42.
    EXPECT_EQ(ListUnit(s, "/NGB"),
              CrLf({"", "Emitted code",  //
                    "------(block    0)",
                    "0000: 41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP",
                    "0010: 51" + std::string(48, ' ') + "Q",
                    "------(block    8)",
                    "------(block   10)",
                    "0000: 90 90 C3" + std::string(42, ' ') + "\x90\x90\xC3",
                    "", "Emitted consts",
                    "------(block    0)",
                    "0000: 1E" + std::string(48, ' ') + ".",
                    "------(block    8)",
                    "0000: 1F 20 21" + std::string(42, ' ') + ". !"}));
}

TEST(EmittedBytes, TheAreaIsTakenFromTheLibraryForAUnitFoundThere) {
    UnitSpec s = BareUnit("INLIB");
    s.code = Range(0x30, 3);
    BlockRecordOf(s.code_blocks, 3, 0, 0xFFFF);
    UnitSpec before = BareUnit("FIRST");
    before.code = Bytes(33, 0xEE);  // the member before takes an extent that is no round number
    testsupport::Scratch dir;
    // No INLIB.TPU is written, so the unit can come from the library alone. FIRST stands before
    // it, so a wrong start for INLIB's code area would not give 30 31 32.
    WriteBytes(dir.Path("TURBO.TPL"), BuildLibrary({BuildUnit(before), BuildUnit(s)}));
    DumpRun run = RunIn(dir, {"/NB", "INLIB"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Sections(run.out), CrLf({"", "Emitted code", "------(block    0)",
                                       "0000: 30 31 32" + std::string(42, ' ') + "012"}));
}

}  // namespace
