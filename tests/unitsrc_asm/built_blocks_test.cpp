// The listing of built code blocks: the emulator interrupts, data in front of an entry
// point, calls and fixups named by their targets, a block that ends inside an
// instruction.
#include "tests/support/scratch.h"
#include "tests/unitsrc_asm/asm_support.h"
#include "unitbuilder/listings_kit.h"
#include "unitbuilder/symbols_kit.h"

namespace {

using namespace unitbuilder;
using namespace unitsrc::disasm;

constexpr unsigned kRelative = 0, kOffset = 1, kSegment = 2, kPointer = 3;
constexpr unsigned kCode = 0, kVar = 2;
constexpr unsigned kFirstEntry = 0, kSecondEntry = 8;

struct Fixup {
    unsigned kind, area, target_block, target_offset, position;
};

// ASMT: one code block holding the bytes, with the routines FIRST (or as first_name
// says) and SECOND whose entry points lie at the offsets given (beyond the block:
// none), and the variables TABLE (offset 0) and COUNT (offset 4) of var block 0.
UnitSpec Asmt(const Bytes& code, unsigned first, unsigned second, const std::vector<Fixup>& fixups,
              const std::string& first_name = "FIRST") {
    UnitSpec s;
    s.name = "ASMT";
    RoutineSpec first_routine;
    first_routine.entry = kFirstEntry;
    RoutineSpec second_routine;
    second_routine.entry = kSecondEntry;
    s.symbols.push_back(EntryItem(RoutineEntry("r.first", first_name, first_routine)));
    s.symbols.push_back(EntryItem(RoutineEntry("r.second", "SECOND", second_routine)));
    VarSpec table, count;
    count.offset = 4;
    s.symbols.push_back(EntryItem(VarEntry("v.table", "TABLE", table)));
    s.symbols.push_back(EntryItem(VarEntry("v.count", "COUNT", count)));
    s.symbols.push_back(HashItem(HashTable{"hash", 2, {{"unit", "r.first", "v.table"}, {"r.second", "v.count"}}}));
    UnitListRecord(s.unit_list, "ASMT");
    EntryRecordOf(s.entry_pts, 0, 0, first < code.size() ? 0 : 0xFFFF, first);
    EntryRecordOf(s.entry_pts, 0, 0, second < code.size() ? 0 : 0xFFFF, second);
    s.code = code;
    BlockRecordOf(s.code_blocks, static_cast<unsigned>(code.size()), static_cast<unsigned>(8 * fixups.size()), 0xFFFF);
    for (const Fixup& f : fixups)
        RelocRecordOf(s.code_relocs, 0, FixupType(f.kind, f.area), f.target_block, f.target_offset, f.position);
    return s;
}

std::unique_ptr<asmtest::Listed> List(const UnitSpec& spec, testsupport::Scratch& dir) {
    WriteBytes(dir.Path("ASMT.TPU"), BuildUnit(spec));
    auto l = asmtest::ListUnit(dir.dir, "ASMT");
    EXPECT_TRUE(l->found);
    EXPECT_EQ(l->unit.blocks.size(), 1u);
    asmtest::ExpectLinesHoldBytes(l->unit);
    return l;
}

// The lines of the block that hold bytes.
// A line of the listing with its text.
struct Line {
    LineKind kind;
    std::uint16_t offset, length;
    std::string text;
};

std::vector<Line> ByteLines(const asmtest::Listed& l) {
    std::vector<Line> lines;
    if (l.unit.blocks.empty()) return lines;
    const unitsrc::disasm::AsmBlock& b = l.unit.blocks[0];
    for (const AsmLine& line : b.lines)
        if (line.kind != LineKind::Comment)
            lines.push_back({line.kind, line.offset, line.length, std::string(unitsrc::disasm::LineText(b, line))});
    return lines;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// --- The emulator's interrupts ---------------------------------------------------------

struct EmulatorCase {
    const char* name;
    Bytes bytes;
    LineKind kind;
    unsigned length;
    const char* mnemonic;  // the first word of the text
    const char* also;      // a further part of the text, or ""
};

// INT 34h+n stands for the escape D8h+n with the bytes after it; INT 3Ch for an escape
// with a segment override, the top two bits of the next byte naming DS, SS, CS or ES;
// INT 3Dh for FWAIT; INT 3Eh for a shortcut with its subcode.
const EmulatorCase kEmulatorCases[] = {
    {"Int34IsD8", {0xCD, 0x34, 0xC1}, LineKind::Emulated, 3, "fadd", "st1"},
    {"Int35IsD9", {0xCD, 0x35, 0xE8}, LineKind::Emulated, 3, "fld1", ""},
    {"Int36IsDA", {0xCD, 0x36, 0x46, 0xFE}, LineKind::Emulated, 4, "fiadd", "[bp-0x02]"},
    {"Int37IsDBWithItsWait", {0xCD, 0x37, 0xE3}, LineKind::Emulated, 3, "finit", ""},
    {"Int38IsDC", {0xCD, 0x38, 0x0E, 0x10, 0x00}, LineKind::Emulated, 5, "fmul", "qword ptr"},
    {"Int39IsDD", {0xCD, 0x39, 0xD8}, LineKind::Emulated, 3, "fstp", ""},
    {"Int3AIsDE", {0xCD, 0x3A, 0xC9}, LineKind::Emulated, 3, "fmulp", ""},
    {"Int3BIsDFWithItsWait", {0xCD, 0x3B, 0xE0}, LineKind::Emulated, 3, "fstsw", "ax"},
    {"Int3CWithDs", {0xCD, 0x3C, 0x1B, 0x07}, LineKind::Emulated, 4, "fild", "ds:[bx]"},
    {"Int3CWithSs", {0xCD, 0x3C, 0x59, 0x07}, LineKind::Emulated, 4, "fld", "ss:[bx]"},
    {"Int3CWithCs", {0xCD, 0x3C, 0x9F, 0x06, 0x10, 0x00}, LineKind::Emulated, 6, "fild", "cs:[0x0010]"},
    {"Int3CWithEs", {0xCD, 0x3C, 0xD8, 0x07}, LineKind::Emulated, 4, "fadd", "es:[bx]"},
    {"Int3DIsFwait", {0xCD, 0x3D}, LineKind::Emulated, 2, "fwait", ""},
    {"Int3EIsAShortcutWithItsSubcode", {0xCD, 0x3E, 0xEC}, LineKind::Emulated, 3, "emushortcut", "0xEC"},
    // Pairs that the convention does not explain decode as they stand.
    {"Int3CBeforeNoEscapeIsPlain", {0xCD, 0x3C, 0x00, 0x90}, LineKind::Instruction, 2, "int", "0x3C"},
    {"Int34AtTheBlockEndIsPlain", {0xCD, 0x34}, LineKind::Instruction, 2, "int", "0x34"},
    {"OtherInterruptsArePlain", {0xCD, 0x21, 0xC3}, LineKind::Instruction, 2, "int", "0x21"},
};

class EmulatorInterrupts : public testing::TestWithParam<EmulatorCase> {};

TEST_P(EmulatorInterrupts, ReadAsTheInstructionTheyStandFor) {
    const EmulatorCase& c = GetParam();
    testsupport::Scratch dir;
    auto l = List(Asmt(c.bytes, 0, 0xFFFF, {}), dir);
    const std::vector<Line> lines = ByteLines(*l);
    ASSERT_FALSE(lines.empty());
    const Line& first = lines[0];
    EXPECT_EQ(first.kind, c.kind) << first.text;
    EXPECT_EQ(first.offset, 0u);
    EXPECT_EQ(first.length, c.length) << first.text;
    EXPECT_EQ(first.text.substr(0, first.text.find(' ')), c.mnemonic) << first.text;
    EXPECT_TRUE(Has(first.text, c.also)) << first.text;
    EXPECT_EQ(Has(first.text, "emulated"), c.kind == LineKind::Emulated) << first.text;
}

INSTANTIATE_TEST_SUITE_P(Forms, EmulatorInterrupts, testing::ValuesIn(kEmulatorCases),
                         [](const testing::TestParamInfo<EmulatorCase>& info) { return info.param.name; });

TEST(EmulatorInterrupts, AnEmulatedInstructionCarriesItsFixupWhereTheBytesHoldIt) {
    // fld qword ptr [COUNT] as INT 39h: the displacement stays at offset 3.
    testsupport::Scratch dir;
    auto l = List(Asmt({0xCD, 0x39, 0x06, 0x00, 0x00, 0xC3}, 0, 0xFFFF, {{kOffset, kVar, 0, 4, 3}}), dir);
    const std::vector<Line> lines = ByteLines(*l);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].kind, LineKind::Emulated);
    EXPECT_EQ(lines[0].length, 5u);
    EXPECT_TRUE(Has(lines[0].text, "fld qword ptr [ASMT.COUNT]")) << lines[0].text;
    EXPECT_EQ(l->unit.blocks[0].fixups[0].field, FixupField::Displacement);
}

TEST(EmulatorInterrupts, CoprocessorRecordsAreShownOnTheirInstructions) {
    testsupport::Scratch dir;
    UnitSpec spec = Asmt({0xCD, 0x35, 0xE8, 0xCD, 0x3D, 0xC3}, 0, 0xFFFF, {});
    CoprocRecordOf(spec.code_relocs, 5, 0, 0);
    CoprocRecordOf(spec.code_relocs, 6, 0, 3);
    spec.code_blocks = Blob{};
    BlockRecordOf(spec.code_blocks, 6, 16, 0xFFFF);
    auto l = List(spec, dir);
    const std::vector<Line> lines = ByteLines(*l);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(Has(lines[0].text, "fld1") && Has(lines[0].text, "coprocessor fixup: Standard")) << lines[0].text;
    EXPECT_TRUE(Has(lines[1].text, "fwait") && Has(lines[1].text, "coprocessor fixup: FWAIT")) << lines[1].text;
    EXPECT_FALSE(Has(lines[2].text, "coprocessor")) << lines[2].text;
}

// --- Blocks --------------------------------------------------------------------------

struct ExpectedLine {
    unsigned offset, length;
    LineKind kind;
    const char* text;  // a part of the line's text
};

struct BlockCase {
    const char* name;
    Bytes bytes;
    unsigned first, second;  // entry points of FIRST and SECOND
    std::vector<Fixup> fixups;
    std::vector<ExpectedLine> lines;
};

const BlockCase kBlockCases[] = {
    {"DataInFrontOfAnEntryPoint",
     {0x03, 'A', 'B', 'C', 0x55, 0xC3},
     4, 0xFFFF, {},
     {{0, 4, LineKind::Data, "db 0x03, 'ABC'"}, {4, 1, LineKind::Instruction, "push bp"},
      {5, 1, LineKind::Instruction, "ret"}}},
    {"AFarCallNamesItsTarget",
     {0x9A, 0x00, 0x00, 0x00, 0x00, 0xCB, 0xC3},
     0, 6, {{kPointer, kCode, kSecondEntry, 0, 1}},
     {{0, 5, LineKind::Instruction, "call far ASMT.SECOND"}, {5, 1, LineKind::Instruction, "retf"},
      {6, 1, LineKind::Instruction, "ret"}}},
    {"ANearCallIntoAnotherRoutineNamesItAndTheOffset",
     {0xE8, 0x04, 0x00, 0xC3, 0x55, 0x90, 0x90, 0x5D, 0xC3},
     0, 4, {},
     {{0, 3, LineKind::Instruction, "call ASMT.SECOND+0x3"}, {3, 1, LineKind::Instruction, "ret"},
      {4, 1, LineKind::Instruction, "push bp"}, {5, 1, LineKind::Instruction, "nop"},
      {6, 1, LineKind::Instruction, "nop"}, {7, 1, LineKind::Instruction, "pop bp"},
      {8, 1, LineKind::Instruction, "ret"}}},
    {"ANearCallWithItsFixupNamesTheRoutine",
     {0xE8, 0x00, 0x00, 0xC3, 0xC3},
     0, 4, {{kRelative, kCode, kSecondEntry, 0, 1}},
     {{0, 3, LineKind::Instruction, "call ASMT.SECOND"}, {3, 1, LineKind::Instruction, "ret"},
      {4, 1, LineKind::Instruction, "ret"}}},
    {"OffsetsNameVariablesAndTheirParts",
     {0xA1, 0x00, 0x00, 0xBF, 0x00, 0x00, 0x8B, 0x87, 0x00, 0x00, 0xC3},
     0, 0xFFFF, {{kOffset, kVar, 0, 6, 1}, {kOffset, kVar, 0, 0, 4}, {kOffset, kVar, 0, 4, 8}},
     {{0, 3, LineKind::Instruction, "[ASMT.COUNT+0x2]"}, {3, 3, LineKind::Instruction, "mov di, offset ASMT.TABLE"},
      {6, 4, LineKind::Instruction, "[bx+ASMT.COUNT]"}, {10, 1, LineKind::Instruction, "ret"}}},
    {"APlaceWithoutANameIsItsUnitAreaBlockAndOffset",
     {0xB8, 0x00, 0x00, 0xC3},
     0, 0xFFFF, {{kSegment, kVar, 8, 0x10, 1}},
     {{0, 3, LineKind::Instruction, "mov ax, seg ASMT.var0008:0010"}, {3, 1, LineKind::Instruction, "ret"}}},
    {"ABlockEndingInsideAnInstruction",
     {0x55, 0xB8, 0x34},
     0, 0xFFFF, {},
     {{0, 1, LineKind::Instruction, "push bp"}, {1, 2, LineKind::Data, "db 0xB8, '4'"}}},
    {"BytesThatDecodeToNothingAreData",
     {0x90, 0x0F, 0xFF},
     0, 0xFFFF, {},
     {{0, 1, LineKind::Instruction, "nop"}, {1, 2, LineKind::Data, "db 0x0F, 0xFF"}}},
    {"AFixupAcrossADecodingMakesItData",
     {0x90, 0xB8, 0x00, 0x00, 0x00},
     0, 0xFFFF, {{kOffset, kVar, 0, 0, 3}},
     {{0, 1, LineKind::Instruction, "nop"}, {1, 2, LineKind::Data, "db"}, {3, 2, LineKind::Data, "dw offset ASMT.TABLE"}}},
};

class Blocks : public testing::TestWithParam<BlockCase> {};

TEST_P(Blocks, ListTheirBytes) {
    const BlockCase& c = GetParam();
    testsupport::Scratch dir;
    auto l = List(Asmt(c.bytes, c.first, c.second, c.fixups), dir);
    const std::vector<Line> lines = ByteLines(*l);
    ASSERT_EQ(lines.size(), c.lines.size()) << AsmText(l->unit);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].offset, c.lines[i].offset) << lines[i].text;
        EXPECT_EQ(lines[i].length, c.lines[i].length) << lines[i].text;
        EXPECT_EQ(lines[i].kind, c.lines[i].kind) << lines[i].text;
        EXPECT_TRUE(Has(lines[i].text, c.lines[i].text)) << lines[i].text << " lacks " << c.lines[i].text;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Blocks, testing::ValuesIn(kBlockCases),
                         [](const testing::TestParamInfo<BlockCase>& info) { return info.param.name; });

// The text: a block line, then offset, bytes, at least two blanks and the text; the
// entry point's label as a comment line before its instruction.
TEST(Text, LinesHaveTheirShapes) {
    testsupport::Scratch dir;
    auto l = List(Asmt({0x03, 'A', 'B', 'C', 0x55, 0xC3}, 4, 0xFFFF, {}), dir);
    const std::string text = AsmText(l->unit);
    EXPECT_TRUE(Has(text, "\nblock 0000  ASMT.FIRST  0006h bytes\n")) << text;
    EXPECT_TRUE(Has(text, "\n0000: 03 41 42 43  ")) << text;
    EXPECT_TRUE(Has(text, "\n; ASMT.FIRST, entry 0000\n0004: 55  ")) << text;
    EXPECT_TRUE(Has(text, "\n0005: C3  ")) << text;
}

// A routine's part of the listing, as the source holds it: the lines from its offset up
// to the end given, each after the indent and ended by the line end given, the text in
// the column after the bytes (5 + 3 * 8 + 2 characters in) as in the listing.
struct AppendCase {
    const char* name;
    std::uint16_t from;
    std::uint32_t end;
    std::string indent, eol, expected;
};

const std::string kPush = "0004: 55" + std::string(3 * 7 + 2, ' ') + "push bp";
const std::string kRet = "0005: C3" + std::string(3 * 7 + 2, ' ') + "ret";
const std::string kLabel = "; ASMT.FIRST, entry 0000";
const std::string kWide(600, ' ');  // wider than any indent the source uses

const AppendCase kAppendCases[] = {
    {"FromTheEntryToTheBlockEnd", 4, 6, "  ", "\r\n", "  " + kLabel + "\r\n  " + kPush + "\r\n  " + kRet + "\r\n"},
    {"UpToTheNextRoutine", 4, 5, "  ", "\r\n", "  " + kLabel + "\r\n  " + kPush + "\r\n"},
    {"FromInsideTheRoutine", 5, 6, "", "\n", kRet + "\n"},
    {"TheDataBeforeTheEntry", 0, 4, "", "\n", "0000: 03 41 42 43" + std::string(3 * 4 + 2, ' ') + "db 0x03, 'ABC'\n"},
    {"AWideIndentAndALongLineEnd", 5, 6, kWide, "\r\n" + kWide + "\r\n", kWide + kRet + "\r\n" + kWide + "\r\n"},
    {"NothingPastTheBlock", 6, 0x10000, "  ", "\r\n", ""},
};

class AppendedLines : public testing::TestWithParam<AppendCase> {};

TEST_P(AppendedLines, StandAfterTheIndentAndEndWithTheLineEnd) {
    const AppendCase& c = GetParam();
    testsupport::Scratch dir;
    auto l = List(Asmt({0x03, 'A', 'B', 'C', 0x55, 0xC3}, 4, 0xFFFF, {}), dir);
    ASSERT_FALSE(l->unit.blocks.empty());
    std::string out = "before\n";  // what the text holds already stays
    AppendLines(out, l->unit.blocks[0], c.from, c.end, c.indent, c.eol);
    EXPECT_EQ(out, "before\n" + c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, AppendedLines, testing::ValuesIn(kAppendCases),
                         [](const testing::TestParamInfo<AppendCase>& info) { return info.param.name; });

// A line feed inside a text (a name of a damaged unit can hold one) ends a line there:
// in the source the rest stands on a line of its own, after the indent.
TEST(AppendedLines, ALineFeedInATextEndsALineThere) {
    testsupport::Scratch dir;
    auto l = List(Asmt({0x55, 0xC3}, 0, 0xFFFF, {}, "FI\nRST"), dir);
    ASSERT_FALSE(l->unit.blocks.empty());
    std::string out;
    AppendLines(out, l->unit.blocks[0], 0, 1, "  ", "\r\n");
    EXPECT_EQ(out, "  ; ASMT.FI\r\n  RST, entry 0000\r\n  0000: 55" + std::string(3 * 7 + 2, ' ') + "push bp\r\n");
    EXPECT_TRUE(Has(AsmText(l->unit), "\n; ASMT.FI\nRST, entry 0000\n0000: 55  ")) << AsmText(l->unit);
}

}  // namespace
