// Entry records (E), the DLL name list (W) and the unit list (U).
#include "tests/upeek_listings/listings_support.h"

namespace {

using namespace listingtest;

// Appends one entry record of 8 bytes, field by field in the order of the image, so that a test
// can set the flags and the two odd fields w1 and b1. It gives the table back for chaining.
Blob& Entry8(Blob& table, unsigned w1, unsigned flags, unsigned b1, unsigned code_block, unsigned code_offset) {
    return table.U16(w1).U8(flags).U8(b1).U16(code_block).U16(code_offset);
}

TEST(EntryRecords, EmptyTablesGiveNone) {
    UnitSpec empty = BareUnit("NOENT");
    EXPECT_EQ(ListUnit(empty, "/NE"), CrLf({"", "Entry records", "(none)"}));
    UnitSpec back = BareUnit("BACKE");
    Entry8(back.entry_pts, 0, 0, 0, 0, 0);
    // The entry table ends where the code blocks start. Moving its start 8 bytes beyond that must
    // hide the record that was put in, not turn the negative size into a huge count.
    back.header_overrides["ofs_entry_pts"] = LayoutOf(back).at("ofs_code_blocks") + 8;
    EXPECT_EQ(ListUnit(back, "/NE"), CrLf({"", "Entry records", "(none)"}));
}

TEST(EntryRecords, CodeEntriesAndDllImports) {
    UnitSpec s = BareUnit("ENT");
    s.flags = 0x0004;  // a Windows unit
    // A DLL record takes five bytes and its name, so KERNEL puts USER at Bh, and USER puts
    // MessageBox at 14h. The entries below use these offsets, and a changed name moves the ones
    // after it.
    DllRecordOf(s.dll_list, "KERNEL");           // 0
    DllRecordOf(s.dll_list, "USER");             // B
    DllRecordOf(s.dll_list, "MessageBox");       // 14
    DllRecordOf(s.dll_list, "VERYLONGDLLNAME");  // 23
    DllRecordOf(s.dll_list, "Beep");             // 37
    Entry8(s.entry_pts, 0, 0, 0, 0, 0);
    Entry8(s.entry_pts, 0x1234, 0, 0xAB, 0x18, 0x1C4);
    Entry8(s.entry_pts, 0, 0x04, 0, 0x0, 3);
    // Flag 04h makes an import, and 08h with it one by name. The block field is then the offset of
    // the DLL's record, here Bh for USER. The last field is the offset of the name's record, 14h
    // for MessageBox; without 08h it is an index, shown in decimal.
    Entry8(s.entry_pts, 0, 0x0C, 0, 0xB, 0x14);
    Entry8(s.entry_pts, 0, 0x0C, 0, 0x23, 0x37);
    Entry8(s.entry_pts, 0, 0x08, 0, 0x1A0, 0x22);  // by name, but no import: a code entry
    Entry8(s.entry_pts, 0xF, 0x04, 0x1, 0xB, 65535);
    // The DLL name is set to the right of 12 columns, and the one of 15 characters runs over them
    // uncut. w1 and b1 are added when they are not zero, with no blank before them.
    EXPECT_EQ(ListUnit(s, "/NE"),
              CrLf({"", "Entry records", "    Proc    Code block:offset",  //
                    "       0           0:0000",
                    "       8          18:01C4w1 = 1234b1 = AB",
                    "      10      KERNEL Index       3",
                    "      18        USER Name MessageBox",
                    "      20VERYLONGDLLNAME Name     Beep",
                    "      28         1A0:0022",
                    "      30        USER Index   65535w1 = 000Fb1 = 01"}));
}

TEST(DllNames, EmptyListAndRecordsWithTheirWords) {
    EXPECT_EQ(ListUnit(BareUnit("NODLL"), "/NW"), CrLf({"", "DLL name list", "(none)"}));
    UnitSpec s = BareUnit("DLLS");
    s.flags = 0x0004;
    DllRecordOf(s.dll_list, "KERNEL");
    DllRecordOf(s.dll_list, "USER", 1);
    DllRecordOf(s.dll_list, "MessageBox", 0, 0x20);
    DllRecordOf(s.dll_list, "", 0xFFFF, 2);
    // Each of the two words is shown when it is not zero, whatever the other holds. An empty name
    // keeps the blanks around it, so w1 then follows three of them.
    EXPECT_EQ(ListUnit(s, "/NW"), CrLf({"", "DLL name list", " Offset    Name",  //
                                        "       0  KERNEL",
                                        "       B  USER w1= 0001",
                                        "      14  MessageBox w2= 0020",
                                        "      23   w1= FFFF w2= 0002"}));
}

TEST(UnitList, OffsetsAndW1) {
    UnitSpec empty = BareUnit("NOUNITS");
    // BareUnit enters the unit in its own list, so the list has to be replaced to get an empty
    // one. The second unit does the same to have SYSTEM at offset 0.
    empty.unit_list = Blob();
    EXPECT_EQ(ListUnit(empty, "/NU"), CrLf({"", "Unit list", "(none)"}));
    UnitSpec s = BareUnit("UL");
    s.unit_list = Blob();
    UnitListRecord(s.unit_list, "SYSTEM");
    UnitListRecord(s.unit_list, "CRT", 0x1234);
    UnitListRecord(s.unit_list, "DOS");  // 9 + 6
    UnitListRecord(s.unit_list, "UL", 1);
    EXPECT_EQ(ListUnit(s, "/NU"), CrLf({"", "Unit list", " Offset    Name",  //
                                        "       0  SYSTEM",
                                        "       9  CRT w1 = 1234",
                                        "       F  DOS",
                                        "      15  UL w1 = 0001"}));
}

TEST(NameLists, DllListComesBeforeUnitListAndAfterTheVarBlocks) {
    UnitSpec s = BareUnit("ORD");
    s.flags = 0x0004;
    DllRecordOf(s.dll_list, "GDI");
    // The letters stand in the order U, W, V and the sections come out as V, W, U: the options
    // choose sections, they do not order them.
    EXPECT_EQ(ListUnit(s, "/NUWV"), CrLf({"", "Var blocks", "(none)", "", "DLL name list", " Offset    Name",
                                          "       0  GDI", "", "Unit list", " Offset    Name", "       0  ORD"}));
}

}  // namespace
