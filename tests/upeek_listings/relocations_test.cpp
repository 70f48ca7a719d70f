// The relocation records of the code and const blocks (R, O).
#include "unitbuilder/symbols_kit.h"
#include "tests/upeek_listings/listings_support.h"

namespace {

using namespace listingtest;

// The kind of fixup takes bits 4 and 5 of the type byte, the target area below takes bits 6 and 7.
// An Offset fixup to a Var is therefore 10h + 80h = 90h.
constexpr unsigned kRelative = 0, kOffset = 1, kSegment = 2, kPointer = 3;
constexpr unsigned kCode = 0, kCsConst = 1, kVar = 2, kDsConst = 3;
// A unit list record takes three bytes and its name: RELO fills 0 to 6, SYSTEM starts at 7 and
// takes nine, which puts GONE at 10h. Renaming a unit or changing the order in Relo moves these
// offsets.
constexpr unsigned kSelf = 0, kSystem = 7, kGone = 0x10;  // offsets in RELO's unit list

// The entry table is what RELO's code fixups are resolved through. Records are 8 bytes long, so
// the third one is entry 10h, and a fixup to it is listed as 28:00B7. SYSTEM needs no code block
// 28 for that.
UnitSpec System() {
    UnitSpec s = BareUnit("SYSTEM");
    EntryRecordOf(s.entry_pts, 0, 0, 0, 0);
    EntryRecordOf(s.entry_pts, 0, 0, 0x8, 0x40);
    EntryRecordOf(s.entry_pts, 0, 0, 0x28, 0xB7);
    return s;
}

// RELO uses SYSTEM (in the library) and GONE (nowhere).
UnitSpec Relo() {
    UnitSpec s = BareUnit("RELO");
    UnitListRecord(s.unit_list, "SYSTEM");
    UnitListRecord(s.unit_list, "GONE");
    EntryRecordOf(s.entry_pts, 0, 0, 0, 0);
    EntryRecordOf(s.entry_pts, 0, 0, 0x10, 0x22);
    // Gives the offset of a line record without a routine. The second code block carries it, and
    // that is what titles the block "Startup code"; blocks with FFFFh get a bare rule.
    unsigned init = LineNumberRecord(s.line_lengths, LineRecord{"", 0, 0, 1, {1}});
    SourceFileRecord(s.src_names, 4, "RELO.PAS");
    s.code = Bytes(0x40, 0x90);
    BlockRecordOf(s.code_blocks, 0x10, 6 * 8, 0xFFFF);
    BlockRecordOf(s.code_blocks, 0x10, 0, init);
    BlockRecordOf(s.code_blocks, 0x10, 0xC, 0xFFFF);  // two records, the second read whole
    // The 0Ch bytes of the block before cover one and a half records of 8 bytes. As the second is
    // read whole, this block's record starts 16 bytes on, not 12; otherwise the FWAIT line would
    // come out wrong.
    BlockRecordOf(s.code_blocks, 0x10, 8, 0xFFFF);
    Bytes& r = s.code_relocs;
    // For a code target the third number is an entry offset in the target unit, here 10h, and the
    // listing shows the block and offset which that entry holds. For the other targets it is the
    // block itself, followed by the offset, as in 8:0005 below.
    RelocRecordOf(r, kSystem, FixupType(kPointer, kCode), 0x10, 0, 0x1D0);
    RelocRecordOf(r, kGone, FixupType(kRelative, kCode), 0x12, 0, 0x4);
    RelocRecordOf(r, kSelf, FixupType(kOffset, kCsConst), 0x8, 0x5, 0x1F9);
    // Bits in the low half of the type byte make it unknown. It is then shown as 93, and the kind
    // and the target are still decoded from the upper four bits.
    RelocRecordOf(r, kSystem, FixupType(kOffset, kVar) | 3, 0, 0x10, 0x20);
    RelocRecordOf(r, kSystem, FixupType(kSegment, kDsConst), 0xFFFF, 0x1234, 0x30);
    RelocRecordOf(r, kSelf, FixupType(kRelative, kCode), 0x8, 0, 0x40);
    // ROffset is written for a value other than zero, so this record ends after "Standard" while
    // the next two show theirs.
    CoprocRecordOf(r, 5, 0, 0x3);
    CoprocRecordOf(r, 7, 0x1A, 0x9);
    CoprocRecordOf(r, 6, 2, 0x0);
    s.constants = Bytes(8, 0);
    BlockRecordOf(s.const_blocks, 8, 8, 0);
    RelocRecordOf(s.const_relocs, kSelf, FixupType(kPointer, kCode), 0, 0, 0x4);
    return s;
}

const std::vector<std::string> kCodeRelocs = {
    "", "Code segment relocation records", "  Reloc", "  Offset  Fixup Type    Unit       Block:Offset",
    "------",
    "   0:01D0 Pointer  Code        SYSTEM   28:00B7",
    "   0:0004 Relative Code          GONE entry0012",
    "   0:01F9 Offset   CS Const      RELO    8:0005",
    "   0:0020 Unknown type   93Offset   Var         SYSTEM    0:0010",
    "   0:0030 Segment  DS Const    SYSTEM FFFF:1234",
    "   0:0040 Relative Code          RELO   10:0022",
    "---Startup code---",
    "------",
    "  10:0003 Coproc   Standard",
    "  10:0009 Coproc   Unrecognized fixup type 0007 ROffset = 001A",
    "------",
    "  18:0000 Coproc   FWAIT ROffset = 0002"};

const std::vector<std::string> kConstRelocs = {
    "", "Const segment relocation records", "  Reloc", "  Offset  Fixup Type    Unit       Block:Offset",
    "------",
    "   0:0004 Pointer  Code          RELO    0:0000"};

// Takes the first list by value and appends to that copy, so the shared constants stay as they are
// for the next test.
std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Relocations, TargetsInLoadedMissingAndOwnUnits) {
    testsupport::Scratch dir;
    WriteBytes(dir.Path("TURBO.TPL"), BuildLibrary({BuildUnit(System())}));
    WriteBytes(dir.Path("RELO.TPU"), BuildUnit(Relo()));
    DumpRun run = RunIn(dir, {"/NRO", "RELO"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Sections(run.out), CrLf(Joined(kCodeRelocs, kConstRelocs)));
}

// The options here are "/NOR", in the other test "/NRO". The same expected text shows that the
// code records come first whatever the order of the letters.
TEST(Relocations, UnitFoundInTheLibraryListsTheSame) {
    testsupport::Scratch dir;
    WriteBytes(dir.Path("TURBO.TPL"), BuildLibrary({BuildUnit(System()), BuildUnit(Relo())}));
    DumpRun run = RunIn(dir, {"/NOR", "RELO"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Sections(run.out), CrLf(Joined(kCodeRelocs, kConstRelocs)));
}

// There is no TURBO.TPL, so SYSTEM's entry table cannot be read and the raw entry offset is all
// there is to show. Index 5 is the first record, after the empty line, the title, two heading
// lines and the rule.
TEST(Relocations, CodeTargetInAUnitWithoutLibraryIsGivenByEntryOffset) {
    testsupport::Scratch dir;
    WriteBytes(dir.Path("RELO.TPU"), BuildUnit(Relo()));
    DumpRun run = RunIn(dir, {"/NR", "RELO"});
    std::vector<std::string> lines = Lines(Sections(run.out));
    ASSERT_GT(lines.size(), 5u);
    EXPECT_EQ(lines[5], "   0:01D0 Pointer  Code        SYSTEM entry0010");
}

// The blocks claim 10h and 8 bytes of records while both tables are empty. The size of the table
// wins, and the titles are kept, each with "(none)".
TEST(Relocations, AreaOfSizeZeroGivesNoneWhateverTheBlocksSay) {
    UnitSpec s = BareUnit("NOREL");
    BlockRecordOf(s.code_blocks, 0, 0x10, 0xFFFF);
    BlockRecordOf(s.const_blocks, 0, 0x8, 0);
    EXPECT_EQ(ListUnit(s, "/NRO"), CrLf({"", "Code segment relocation records", "(none)", "",
                                         "Const segment relocation records", "(none)"}));
}

TEST(Relocations, FixupTypeTexts) {
    struct Case {
        unsigned fixup_type;
        std::string text;
    } cases[] = {
        {0x00, "Relative Code    "},    {0x10, "Offset   Code    "},     {0x20, "Segment  Code    "},
        {0x30, "Pointer  Code    "},    {0x40, "Relative CS Const"},     {0x80, "Relative Var     "},
        {0xC0, "Relative DS Const"},    {0xF0, "Pointer  DS Const"},     {0x01, "Unknown type   01Relative Code    "},
        {0xFE, "Unknown type   FEPointer  DS Const"},
    };
    for (const Case& c : cases) {
        UnitSpec s = BareUnit("FIX");
        BlockRecordOf(s.code_blocks, 0, 8, 0xFFFF);
        // Unit offset 0 is FIX itself, and 3 is the place that is listed as 0:0003. What follows
        // the unit name differs between code and other targets, so the checks below stop after the
        // name.
        RelocRecordOf(s.code_relocs, 0, c.fixup_type, 1, 2, 3);
        std::vector<std::string> lines = Lines(ListUnit(s, "/NR"));
        ASSERT_EQ(lines.size(), 6u) << c.text;
        // The place and its blank take 10 columns, and the unit name is set to the right of the
        // next 10 after the type text. An unknown type makes that text longer and pushes the name
        // along, hence the offset from c.text.size().
        EXPECT_EQ(lines[5].substr(0, 10 + c.text.size()), "   0:0003 " + c.text) << c.text;
        EXPECT_EQ(lines[5].substr(10 + c.text.size(), 10), "       FIX") << c.text;
    }
}

}  // namespace
