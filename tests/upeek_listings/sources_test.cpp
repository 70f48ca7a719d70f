// Source file records (S) and the line-number map (M).
#include "tests/upeek_listings/listings_support.h"
#include "upeek/listings/sections.h"

namespace {

using namespace listingtest;

// An empty source file table shows no "(none)", unlike the line-number and entry tables.
TEST(SourceFiles, EmptyTableGivesTheTitleAlone) {
    EXPECT_EQ(ListUnit(BareUnit("EMPTY"), "/NS"), CrLf({"", "Source File Records"}));
}

TEST(SourceFiles, TableWhoseStartLiesAboveItsEndListsNothing) {
    UnitSpec s = BareUnit("BACK");
    SourceFileRecord(s.src_names, 4, "BACK.PAS");
    // The table ends (ofs_line_lengths) before it starts.
    s.header_overrides["ofs_line_lengths"] = static_cast<std::uint16_t>(LayoutOf(s).at("ofs_src_name") - 2);
    EXPECT_EQ(ListUnit(s, "/NS"), CrLf({"", "Source File Records"}));
}

TEST(SourceFiles, KindsNamesTimesAndW1) {
    UnitSpec s = BareUnit("SRC");
    // The numbers are the kind, the time and w1, in that order around the name. A time of zero
    // leaves the time out, and the name is then not padded either.
    SourceFileRecord(s.src_names, 4, "SRC.PAS");                                       // time 0
    SourceFileRecord(s.src_names, 3, "A.INC", DosTime(1992, 3, 3, 9, 5, 8));           // 5 characters
    // A DOS time counts seconds in steps of two, so the times in these tests use even seconds; an
    // odd one would not come back as given.
    SourceFileRecord(s.src_names, 5, "ABCDEFGHIJ.OBJ", DosTime(1991, 7, 21, 3, 23, 48));  // 14 characters
    SourceFileRecord(s.src_names, 5, "ABCDEFGHIJKLMNOPQ.OBJ", DosTime(1991, 1, 1, 0, 0, 0));  // 21 characters
    SourceFileRecord(s.src_names, 6, "ABCDEFGHI.RES", DosTime(2099, 12, 31, 23, 59, 58), 5);  // 13 characters
    SourceFileRecord(s.src_names, 9, "X.DAT", 0, 300);
    SourceFileRecord(s.src_names, 0, "", 0);
    // Before a time the name is padded to 14 characters and one blank; the name of 21 characters
    // is not cut but pushes the time to the right. w1 is shown in decimal when it is not zero. The
    // last record, with kind 0 and no name, is listed like the others and leaves a blank at the
    // end of its line.
    EXPECT_EQ(ListUnit(s, "/NS"),
              CrLf({"", "Source File Records",  //
                    "Main src SRC.PAS",
                    "Includes A.INC          09:05:08 March 3, 1992",
                    "Links to ABCDEFGHIJ.OBJ 03:23:48 July 21, 1991",
                    "Links to ABCDEFGHIJKLMNOPQ.OBJ 00:00:00 January 1, 1991",
                    "Resource ABCDEFGHI.RES  23:59:58 December 31, 2099 w1 = 5",
                    "Unknown file type 9 X.DAT w1 = 300",
                    "Unknown file type 0 "}));
}

// The month field of a DOS date has four bits, so it can hold 0 and 13 to 15, for which there is
// no name.
TEST(SourceFiles, MonthWithoutANameIsWrittenAsItsNumber) {
    UnitSpec s = BareUnit("MON");
    SourceFileRecord(s.src_names, 4, "M.PAS", DosTime(1990, 13, 2, 1, 2, 4));
    SourceFileRecord(s.src_names, 4, "Z.PAS", DosTime(1990, 0, 2, 1, 2, 4));
    EXPECT_EQ(ListUnit(s, "/NS"), CrLf({"", "Source File Records",  //
                                        "Main src M.PAS          01:02:04 month 13 2, 1990",
                                        "Main src Z.PAS          01:02:04 month 0 2, 1990"}));
}

TEST(SourceFiles, TwoDigits) {
    EXPECT_EQ(upeek::TwoDigits(7), "07");
    EXPECT_EQ(upeek::TwoDigits(0), "00");
    EXPECT_EQ(upeek::TwoDigits(12), "12");
    // 62 is the most that a DOS seconds field can give: five bits, at most 31, times two.
    EXPECT_EQ(upeek::TwoDigits(62), "62");
}

// A unit with two source files and a routine entry DRAW, for line-number records.
UnitSpec LineUnit(const std::string& name) {
    UnitSpec s = BareUnit(name);
    // Line records refer to the routine by the key "draw"; the listing shows the entry's own name,
    // DRAW.
    s.symbols.push_back(EntryItem(Entry{"draw", 'S', "DRAW", Blob().Zeros(22)}));
    SourceFileRecord(s.src_names, 4, name + ".PAS");
    SourceFileRecord(s.src_names, 3, "B.INC");  // at 8 + the length of the first name
    return s;
}

TEST(LineNumbers, EmptyTableGivesNone) {
    EXPECT_EQ(ListUnit(LineUnit("NOLINES"), "/NM"), CrLf({"", "Source Line Numbers", "(none)"}));
}

// The table ends at sym_size, and its start is set two bytes above that. The result differs from
// that of an empty table: an empty line in place of "(none)".
TEST(LineNumbers, TableWhoseStartLiesAboveItsEndGivesOneEmptyLine) {
    UnitSpec s = LineUnit("BACKM");
    LineNumberRecord(s.line_lengths, LineRecord{"", 0, 0, 1, {1, 2}});
    s.header_overrides["ofs_line_lengths"] = static_cast<std::uint16_t>(LayoutOf(s).at("sym_size") + 2);
    EXPECT_EQ(ListUnit(s, "/NM"), CrLf({"", "Source Line Numbers", ""}));
}

TEST(LineNumbers, RecordsOfRoutinesAndInitializationCode) {
    UnitSpec s = LineUnit("LINES");
    // A source file record takes eight bytes and its name, and LINES.PAS has nine characters. Line
    // records name their file by this offset, with 0 for the first one.
    const unsigned b_inc = 8 + 9;
    // Exactly seven lines with code, with lines without code among them.
    LineNumberRecord(s.line_lengths, LineRecord{"draw", 0, 0x100, 10, {1, 0, 2, 3, 0, 0, 4, 5, 6, 7}});
    // No line with code: the heading line alone.
    LineNumberRecord(s.line_lengths, LineRecord{"", b_inc, 0, 20, {0, 0, 0}});
    // A two-byte length (81h 20h) is one line of 120h bytes; eight lines take two rows.
    LineNumberRecord(s.line_lengths, LineRecord{"", b_inc, 0x10, 65534, {0x120, 5, 1, 1, 1, 1, 1, 1}});
    EXPECT_EQ(ListUnit(s, "/NM"),
              CrLf({"", "Source Line Numbers", "",  //
                    "Line number offsets for DRAW in LINES.PAS",
                    "    10:0100    12:0101    13:0103    16:0106    17:010A    18:010F    19:0115",
                    "Line number offsets for initialization code in B.INC",
                    "Line number offsets for initialization code in B.INC",
                    " 65534:0010 65535:0130     0:0135     1:0136     2:0137     3:0138     4:0139",
                    "     5:013A"}));
}

TEST(LineNumbers, SourceFileAndLineSectionsComeInTheirOrderWhateverTheLetters) {
    UnitSpec s = LineUnit("ORDER");
    LineNumberRecord(s.line_lengths, LineRecord{"draw", 0, 0, 1, {3}});
    EXPECT_EQ(ListUnit(s, "/NMS"), CrLf({"", "Source File Records", "Main src ORDER.PAS", "Includes B.INC", "",
                                         "Source Line Numbers", "", "Line number offsets for DRAW in ORDER.PAS",
                                         "     1:0000"}));
}

}  // namespace
