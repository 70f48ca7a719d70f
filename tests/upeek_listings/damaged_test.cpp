// Damaged tables and areas: records, names and lengths entries that run past their
// table or the image, lookups by offsets that start no record, relocation records and
// block bytes beyond the area. Each listing writes what it can read whole, then
// "(damaged)" where the damage starts, and never reads outside a buffer.
#include <map>
#include <utility>

#include "unitbuilder/sample.h"
#include "unitbuilder/sample_tables.h"
#include "unitbuilder/symbols_kit.h"
#include "tests/upeek_listings/listings_support.h"

namespace {

using namespace listingtest;

TEST(DamagedTables, SourceRecordRunningPastItsTable) {
    UnitSpec name_cut = BareUnit("SRCCUT");
    SourceFileRecord(name_cut.src_names, 4, "A.PAS");
    name_cut.src_names.U8(3).U16(0).U32(0).U8(20).Raw("ABC");  // a name of 20 with 3 characters left
    EXPECT_EQ(ListUnit(name_cut, "/NS"), CrLf({"", "Source File Records", "Main src A.PAS", "(damaged)"}));
    UnitSpec head_cut = BareUnit("HEADCUT");
    SourceFileRecord(head_cut.src_names, 4, "A.PAS");
    head_cut.src_names.U8(3).U16(0);
    EXPECT_EQ(ListUnit(head_cut, "/NS"), CrLf({"", "Source File Records", "Main src A.PAS", "(damaged)"}));
}

TEST(DamagedTables, LineRecordsRunningPastTheSymbolArea) {
    UnitSpec s = BareUnit("LINECUT");
    SourceFileRecord(s.src_names, 4, "L.PAS");
    // Five lines announced, two entries there, the second of two bytes cut after one.
    LineNumberRecord(s.line_lengths, LineRecord{"", 0, 0, 1, {1, 2}, 5});
    s.line_lengths.U8(0x81);
    EXPECT_EQ(ListUnit(s, "/NM"), CrLf({"", "Source Line Numbers", "", "Line number offsets for initialization code in L.PAS",
                                        "     1:0000     2:0001", "(damaged)"}));
    UnitSpec head = BareUnit("LINEHEAD");
    SourceFileRecord(head.src_names, 4, "L.PAS");
    head.line_lengths.U16(0).U16(0).U16(0);
    EXPECT_EQ(ListUnit(head, "/NM"), CrLf({"", "Source Line Numbers", "", "(damaged)"}));
}

TEST(DamagedTables, LineRecordNamingNoEntryAndNoSourceRecord) {
    UnitSpec s = BareUnit("BADREF");
    SourceFileRecord(s.src_names, 4, "B.PAS");
    LineRecord r{"", 3, 0, 1, {1}};  // offset 3 is inside the first source record
    LineNumberRecord(s.line_lengths, r);
    s.line_lengths.U16(0xFFF0).U16(0).U16(0).U16(7).U16(1).U8(2);  // a routine far beyond the image
    EXPECT_EQ(ListUnit(s, "/NM"), CrLf({"", "Source Line Numbers", "",  //
                                        "Line number offsets for initialization code in (damaged)",
                                        "     1:0000",
                                        "Line number offsets for (damaged) in B.PAS",
                                        "     7:0000"}));
}

TEST(DamagedTables, EntryAndBlockTablesWithAPartRecord) {
    UnitSpec s = BareUnit("PARTS");
    EntryRecordOf(s.entry_pts, 0, 0, 8, 0x10);
    s.entry_pts.U16(0).U8(0);
    BlockRecordOf(s.code_blocks, 1, 0, 0xFFFF);
    s.code_blocks.U16(0).U16(5);
    BlockRecordOf(s.var_blocks, 2, 0, 0);
    s.var_blocks.U8(9);
    EXPECT_EQ(ListUnit(s, "/NEDV"),
              CrLf({"", "Entry records", "    Proc    Code block:offset", "       0           8:0010", "(damaged)", "",
                    "Code blocks", "Blocknum   Bytes  Relocrecs   Owner", "       0       1       0    FFFF ",
                    "(damaged)", "", "Var blocks", "Blocknum   Bytes  Relocrecs   Owner",
                    "       0       2       0       0 ", "(damaged)"}));
}

TEST(DamagedTables, DllImportsByOffsetsThatStartNoRecord) {
    UnitSpec s = BareUnit("DLLBAD");
    s.flags = 0x0004;
    DllRecordOf(s.dll_list, "KERNEL");
    DllRecordOf(s.dll_list, "Beep");  // at B
    EntryRecordOf(s.entry_pts, 0, 0x0C, 0, 0xB);
    EntryRecordOf(s.entry_pts, 0, 0x0C, 2, 0x5000);
    EXPECT_EQ(ListUnit(s, "/NE"), CrLf({"", "Entry records", "    Proc    Code block:offset",  //
                                        "       0      KERNEL Name     Beep",
                                        "       8   (damaged) Name (damaged)"}));
}

TEST(DamagedTables, NameListsRunningPastTheirTables) {
    UnitSpec s = BareUnit("NAMES");
    s.flags = 0x0004;
    DllRecordOf(s.dll_list, "KERNEL");
    s.dll_list.U16(0).U16(0).U8(9).Raw("US");
    s.unit_list.U16(0).U8(200).Raw("SYS");
    EXPECT_EQ(ListUnit(s, "/NWU"), CrLf({"", "DLL name list", " Offset    Name", "       0  KERNEL", "(damaged)", "",
                                         "Unit list", " Offset    Name", "       0  NAMES", "(damaged)"}));
}

TEST(DamagedTables, CodeOwnersOutsideTheirTables) {
    UnitSpec s = BareUnit("OWNERS");
    SourceFileRecord(s.src_names, 4, "O.PAS");
    LineNumberRecord(s.line_lengths, LineRecord{"", 0, 0, 1, {1}});  // 0: the initialization code
    s.line_lengths.U16(0xFFF0).U16(0).U16(0).U16(1).U16(0);          // B: a routine beyond the image
    BlockRecordOf(s.code_blocks, 1, 0, 0);
    BlockRecordOf(s.code_blocks, 1, 0, 0xB);
    BlockRecordOf(s.code_blocks, 1, 0, 0x7000);  // far beyond the line-number table
    EXPECT_EQ(ListUnit(s, "/ND"), CrLf({"", "Code blocks", "Blocknum   Bytes  Relocrecs   Owner",  //
                                        "       0       1       0       0 Startup code",
                                        "       8       1       0       B (damaged)",
                                        "      10       1       0    7000 (damaged)"}));
}

UnitSpec SystemWithEntries() {
    UnitSpec s = BareUnit("SYSTEM");
    EntryRecordOf(s.entry_pts, 0, 0, 0x18, 0x2A);
    return s;
}

TEST(DamagedAreas, RelocationRecordsBeyondTheAreaAndBadUnitOffsets) {
    UnitSpec s = BareUnit("RBAD");
    UnitListRecord(s.unit_list, "SYSTEM");  // at 7
    BlockRecordOf(s.code_blocks, 0, 4 * 8, 0xFFFF);
    BlockRecordOf(s.code_blocks, 0, 8, 0xFFFF);
    RelocRecordOf(s.code_relocs, 1, 0x30, 0, 0, 0x10);     // offset 1 is inside RBAD's record
    RelocRecordOf(s.code_relocs, 0x80, 0x90, 4, 6, 0x20);  // beyond the unit list
    RelocRecordOf(s.code_relocs, 7, 0x30, 0, 0, 0x30);     // SYSTEM's entry 0
    RelocRecordOf(s.code_relocs, 7, 0x30, 8, 0, 0x40);     // past SYSTEM's entry table
    s.code_relocs.push_back(0x55);                         // the second block's record is cut
    testsupport::Scratch dir;
    WriteBytes(dir.Path("TURBO.TPL"), BuildLibrary({BuildUnit(SystemWithEntries())}));
    WriteBytes(dir.Path("RBAD.TPU"), BuildUnit(s));
    DumpRun run = RunIn(dir, {"/NR", "RBAD"});
    EXPECT_EQ(Sections(run.out),
              CrLf({"", "Code segment relocation records", "  Reloc", "  Offset  Fixup Type    Unit       Block:Offset",
                    "------",
                    "   0:0010 Pointer  Code     (damaged) entry0000",
                    "   0:0020 Offset   Var      (damaged)    4:0006",
                    "   0:0030 Pointer  Code        SYSTEM   18:002A",
                    "   0:0040 Pointer  Code        SYSTEM (damaged)",
                    "------",
                    "(damaged)"}));
}

TEST(DamagedAreas, BlockBytesReachingPastTheArea) {
    UnitSpec s = BareUnit("BBAD");
    s.code = {1, 2, 3, 4};
    BlockRecordOf(s.code_blocks, 2, 0, 0xFFFF);
    BlockRecordOf(s.code_blocks, 10, 0, 0xFFFF);
    BlockRecordOf(s.code_blocks, 10, 0, 0xFFFF);
    s.constants = {7};
    BlockRecordOf(s.const_blocks, 1, 0, 0);
    BlockRecordOf(s.const_blocks, 1, 0, 0);
    EXPECT_EQ(ListUnit(s, "/NBG"), CrLf({"", "Emitted code", "------(block    0)",
                                         "0000: 01 02" + std::string(45, ' ') + "..", "------(block    8)",
                                         "0000: 03 04" + std::string(45, ' ') + "..", "(damaged)", "",
                                         "Emitted consts", "------(block    0)", "0000: 07" + std::string(48, ' ') + ".",
                                         "------(block    8)", "(damaged)"}));
}

TEST(DamagedAreas, AreasCutShortAreNotAvailable) {
    UnitSpec s = BareUnit("SHORT");
    s.code = Bytes(40, 0x90);
    BlockRecordOf(s.code_blocks, 40, 8, 0xFFFF);
    RelocRecordOf(s.code_relocs, 0, 0x30, 0, 0, 0);
    const unsigned code_area = (LayoutOf(s).at("sym_size") + 15u) / 16u * 16u;
    Bytes unit = BuildUnit(s);
    unit.resize(code_area + 20);  // the bytes end inside the code area
    for (const char* file : {"TURBO.TPL", "SHORT.TPU"}) {
        testsupport::Scratch dir;
        WriteBytes(dir.Path(file), unit);
        DumpRun run = RunIn(dir, {"/NBR", "SHORT"});
        EXPECT_EQ(run.code, 3);  // cut short
        EXPECT_EQ(Sections(run.out), CrLf({"", "Emitted code", "(area not available)", "",
                                           "Code segment relocation records", "(area not available)"}))
            << file;
    }
}

// A unit whose bytes end before its header says: cut at a few places, as a unit file
// and as the last member of a library. The warning comes first, the listing goes as far
// as the bytes go, with the damage marker where a walk stops, and the run ends with 3.
TEST(CutShort, AUnitCutShortIsReportedAndTheRunEndsWith3) {
    UnitSpec system = SampleSystem(), demo = SampleDemo();
    AddSampleTables(system, demo);
    const Bytes whole = BuildUnit(demo);
    // A header word of bytes; 0 where they end before it.
    auto word = [](const Bytes& b, unsigned at) {
        return at + 1 < b.size() ? static_cast<unsigned>(b[at] | b[at + 1] << 8) : 0u;
    };
    // The bytes a header gives: sym_size at 28, then the sizes of the code, const, code
    // relocation and const relocation areas; each area starts at a multiple of 16 after
    // the one before, and they end with the last area that is not empty.
    auto given = [&](const Bytes& b) {
        unsigned start = 0, end = 64;
        for (unsigned at = 28; at <= 36; at += 2) {
            const unsigned size = word(b, at);
            if (size != 0) end = std::max(end, start + size);
            start += (size + 15) / 16 * 16;
        }
        return end;
    };
    const unsigned code_size = word(whole, 30);
    ASSERT_GT(code_size, 8u);  // DEMO has code
    const unsigned code_area = (word(whole, 28) + 15) / 16 * 16;
    struct Cut {
        const char* where;
        unsigned size;
        const char* options;  // names on, and the section that reaches the end
        const char* marker;   // what the listing shows where it stops
    } cuts[] = {
        {"inside the header", 30, "/H", "(damaged)"},
        {"inside the hash table", word(whole, 10) + 4, "/U", "(damaged)"},
        {"inside the entry records", word(whole, 12) + 4, "/E", "(damaged)"},
        {"inside the code area", code_area + code_size / 2, "/NB", "(area not available)"},
    };
    for (const Cut& cut : cuts) {
        const Bytes bytes(whole.begin(), whole.begin() + cut.size);
        // The unit as DEMO.TPU beside the library, and (but for a member cut inside its
        // header, which has no name to be found by) as the library's last member.
        Bytes lib = BuildLibrary({BuildUnit(system)});
        std::vector<std::pair<std::string, std::map<std::string, Bytes>>> layouts = {
            {"DEMO.tpu", {{"TURBO.TPL", lib}, {"DEMO.TPU", bytes}}}};
        lib.insert(lib.end(), bytes.begin(), bytes.end());
        if (cut.size >= 64) layouts.push_back({"TURBO.TPL", {{"TURBO.TPL", lib}}});
        for (const auto& [file, files] : layouts) {
            testsupport::Scratch dir;
            for (const auto& [name, content] : files) WriteBytes(dir.Path(name), content);
            DumpRun run = RunIn(dir, {cut.options, "DEMO"});
            EXPECT_EQ(run.code, 3) << cut.where << " in " << file;
            EXPECT_EQ(Lines(run.out).at(2), "Warning:  " + file + " is cut short: " + std::to_string(cut.size) + " of " +
                                                std::to_string(given(bytes)) + " bytes.")
                << cut.where;
            EXPECT_NE(run.out.find(std::string("\r\n") + cut.marker + "\r\n"), std::string::npos)
                << cut.where << " in " << file << "\n" << run.out;
        }
    }
    // Whole, or without the padding after its last area: no warning, exit code 0.
    for (std::size_t size : {static_cast<std::size_t>(given(whole)), whole.size()}) {
        testsupport::Scratch dir;
        WriteBytes(dir.Path("TURBO.TPL"), BuildLibrary({BuildUnit(system)}));
        WriteBytes(dir.Path("DEMO.TPU"), Bytes(whole.begin(), whole.begin() + size));
        DumpRun run = RunIn(dir, {"/A", "DEMO"});
        EXPECT_EQ(run.code, 0) << size;
        EXPECT_EQ(run.out.find("cut short"), std::string::npos) << size;
    }
}

}  // namespace
