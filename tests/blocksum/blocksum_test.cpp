/*
 * Feeds blocksum listings built in memory and checks the one line it prints: the decimal sum of
 * the const and var block sizes, then a title. Preamble, BlockList and Cat compose a listing as
 * lines, CrLf turns these into text, and Piped passes the text to RunBlocksum and keeps the
 * output. RunOn is the short way for runs without faults. Tests of failing reads and writes build
 * a Piped themselves and set the fault hook of its host before calling Run. Expected output is put
 * together by SumLine, so the layout of that line is held in one place.
 */
#include "blocksum/blocksum.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/scratch.h"

namespace {

using Lines = std::vector<std::string>;
using testsupport::CrLf;

// Standard input is read in chunks of this size.
constexpr std::size_t kChunk = 65536;

// Four characters: the hexadecimal digits of v, the leading zeros of the first three
// turned into blanks.
std::string HexWordBlank(unsigned v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    bool leading = true;
    // Only the low 16 bits are shown: 12345 hex would come out as 2345.
    for (int shift = 12; shift >= 0; shift -= 4) {
        unsigned d = (v >> shift) & 15;
        // The last digit is kept even when it is zero, so 0 gives three blanks and a 0. Zeros
        // after the first other digit print as well: 100 hex gives one blank and 100.
        if (d != 0 || shift == 0) leading = false;
        s += leading ? ' ' : digits[d];
    }
    return s;
}

// A block line of a listing: block number, bytes, relocrecs and owner, each in a field
// of 8, then a blank and the owner's name.
std::string BlockLine(unsigned number, unsigned bytes, const std::string& owner_name = "") {
    // Sizes above FFFF do not fit a field, which is why TotalsWrapAt32Bits writes its block lines
    // by hand. The blank after the last field is there even when no name follows.
    return "    " + HexWordBlank(number) + "    " + HexWordBlank(bytes) + "    " + HexWordBlank(0) + "    " +
           HexWordBlank(0) + " " + owner_name;
}

// "Dump of file " is exactly the 13 characters that the program drops from the second line, so the
// name given here comes back unchanged as the title.
Lines Preamble(const std::string& file) { return {"(banner line)", "Dump of file " + file}; }

// A block list as the listing has it: the empty line, the heading, and either "(none)"
// or the column line and one line per block.
Lines BlockList(const std::string& title, const std::vector<unsigned>& sizes) {
    Lines l{"", title + " blocks"};
    if (sizes.empty()) {
        l.push_back("(none)");
        return l;
    }
    l.push_back("Blocknum   Bytes  Relocrecs   Owner");
    // Block numbers go up by 8: three sizes are listed under 0, 8 and 10 hex.
    for (std::size_t i = 0; i < sizes.size(); ++i) l.push_back(BlockLine(static_cast<unsigned>(8 * i), sizes[i]));
    return l;
}

Lines Cat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A run of the program on a listing fed to its standard input.
struct Piped {
    explicit Piped(std::string text) : input(std::move(text)) {}
    // With the copy constructor deleted there is no implicit move either, so the object stays at
    // the address that fault hooks capture by reference.
    Piped(const Piped&) = delete;
    int Run(const std::vector<std::string>& args = {}) {
        // The input goes in by address and the host belongs to the object, so a hook set before
        // Run takes effect here. Runtime error messages arrive in the same captured output as the
        // sum.
        testsupport::ProgramRun run = testsupport::RunProgram(blocksum::RunBlocksum, args, host, {&input});
        out = run.out;
        return run.code;
    }
    std::string input;
    std::string out;
    platform::Host host;
};

struct Result {
    int code;
    std::string out;
};

Result RunOn(const std::string& input, const std::vector<std::string>& args = {}) {
    Piped p(input);
    int code = p.Run(args);
    return {code, p.out};
}

// The total is passed as text so that wrapped, negative values can be given as they print. An
// empty title leaves the blank after the percent sign in place.
std::string SumLine(const std::string& total, const std::string& title) { return total + ";  \t% " + title + "\r\n"; }

TEST(Blocksum, TotalsTheConstAndVarBlocksOfAListing) {
    // Const blocks of 3A and 10 hex bytes, a var block of 100 hex bytes: 58 + 16 + 256.
    std::string listing = CrLf(Cat({Preamble("DEMO.TPU"),
                                    {"", "Unit DEMO;", "var Count: Integer;"},
                                    {"", "Code blocks", "Blocknum   Bytes  Relocrecs   Owner",
                                     BlockLine(0, 0x1234, "Startup code"), BlockLine(8, 0x20, "Shape.Draw")},
                                    {"", "Const blocks", "Blocknum   Bytes  Relocrecs   Owner",
                                     BlockLine(0, 0x3A, "Shape"), BlockLine(8, 0x10)},
                                    BlockList("Var", {0x100}),
                                    {"", "Unit list", " Offset    Name", "       0  SYSTEM"}}));
    // The two code blocks, 1234 and 20 hex, are not part of the 330; nor do the arguments of the
    // second run change anything.
    EXPECT_EQ(RunOn(listing).out, SumLine("330", "DEMO.TPU"));
    Result with_args = RunOn(listing, {"/C", "OTHER"});
    EXPECT_EQ(with_args.code, 0);
    EXPECT_EQ(with_args.out, SumLine("330", "DEMO.TPU"));
}

// Inputs are hexadecimal and totals decimal: 314 is 3A + 100 hex, that is 58 + 256; 307 is 26 + 26
// + 255; 76 is 18 + 58, since 1G-2 reads as 12 hex and $3A$ as 3A. In the case that gives 73, the
// 15 taken from "of" makes the var total non-zero, so the lists of B.TPU no longer count.
TEST(Blocksum, WhichListsCount) {
    struct Case {
        const char* what;
        Lines input;
        const char* total;
    } cases[] = {
        {"both lists empty", Cat({Preamble("A.TPU"), BlockList("Const", {}), BlockList("Var", {})}), "0"},
        {"an empty const list ends at the next section's empty line",
         Cat({Preamble("A.TPU"), BlockList("Const", {}), BlockList("Var", {0x100})}), "256"},
        {"an empty list at the end of the input", Cat({Preamble("A.TPU"), BlockList("Var", {0x20}), BlockList("Const", {})}),
         "32"},
        {"a list that ends with the input", Cat({Preamble("A.TPU"), {"", "Const blocks", "Blocknum", BlockLine(0, 5)}}),
         "5"},
        {"the code block list is not counted",
         Cat({Preamble("A.TPU"), BlockList("Code", {0x999}), BlockList("Const", {1}), BlockList("Var", {2})}), "3"},
        {"a second listing after two non-zero totals is ignored",
         Cat({Preamble("A.TPU"), BlockList("Const", {0x3A}), BlockList("Var", {0x100}), {"", "Unit list", "(none)"},
              Preamble("B.TPU"), BlockList("Const", {0x1000}), BlockList("Var", {0x1000})}),
         "314"},
        {"lines after the second list are ignored, a third list too",
         Cat({Preamble("A.TPU"), BlockList("Var", {1}), BlockList("Const", {2}), BlockList("Var", {0x40})}), "3"},
        {"a zero var total lets a second listing add to both totals",
         Cat({Preamble("A.TPU"), BlockList("Const", {0x3A}), BlockList("Var", {}), {"", "Unit list", "(none)"},
              Preamble("B.TPU"), BlockList("Const", {0x10}), BlockList("Var", {0x100})}),
         "330"},
        {"a listing appended right under a (none) list is read as its block lines",
         // "Dump of file B.TPU" loses "Dump " and gives "of": F hex for the var total.
         Cat({Preamble("A.TPU"), BlockList("Const", {0x3A}), BlockList("Var", {}), Preamble("B.TPU"),
              BlockList("Const", {0x10}), BlockList("Var", {0x100})}),
         "73"},
        {"a var list of zero-byte blocks keeps reading",
         Cat({Preamble("A.TPU"), BlockList("Const", {1}), BlockList("Var", {0, 0}), BlockList("Const", {2}),
              BlockList("Var", {4})}),
         "7"},
        {"trailing spaces after a heading still match",
         Cat({Preamble("A.TPU"), {"", "Const blocks   ", "Blocknum", BlockLine(0, 7)}}), "7"},
        {"a heading after a leading space does not match",
         Cat({Preamble("A.TPU"), {"", " Const blocks", "Blocknum", BlockLine(0, 7)}}), "0"},
        {"a heading in capitals does not match",
         Cat({Preamble("A.TPU"), {"", "CONST BLOCKS", "Blocknum", BlockLine(0, 7)}}), "0"},
        {"a tab after a heading is not stripped",
         Cat({Preamble("A.TPU"), {"", "Var blocks\t", "Blocknum", BlockLine(0, 7)}}), "0"},
        {"the line after the heading is skipped whatever it holds",
         Cat({Preamble("A.TPU"), {"", "Const blocks", BlockLine(0, 0x100), BlockLine(8, 1)}}), "1"},
        {"a two-column block line adds nothing and does not end the list",
         Cat({Preamble("A.TPU"), {"", "Const blocks", "Blocknum", "       0      3A", BlockLine(8, 0x10)}}), "16"},
        {"a block line whose only column is followed by a space ends the list",
         Cat({Preamble("A.TPU"), {"", "Const blocks", "Blocknum", BlockLine(0, 1), "       8 ", BlockLine(16, 0x10)}}),
         "1"},
        {"a line of spaces ends the list",
         Cat({Preamble("A.TPU"), {"", "Var blocks", "Blocknum", BlockLine(0, 2), "     ", BlockLine(8, 0x10)}}), "2"},
        {"lower-case hexadecimal counts like upper case",
         Cat({Preamble("A.TPU"), {"", "Const blocks", "Blocknum", "  0  1a  0 ", "  8  1A  0 ", "  10 ff 0 "}}),
         "307"},
        {"characters other than hex digits are skipped",
         Cat({Preamble("A.TPU"), {"", "Const blocks", "Blocknum", "0 1G-2 x", "8 $3A$ x"}}), "76"},
        {"columns may be separated by runs of spaces",
         Cat({Preamble("A.TPU"), {"", "Var blocks", "Blocknum", "0       10     0"}}), "16"},
    };
    // The title expected is that of the first preamble, even where a second listing adds to the
    // totals.
    for (const auto& c : cases) {
        Result r = RunOn(CrLf(c.input));
        EXPECT_EQ(r.code, 0) << c.what;
        EXPECT_EQ(r.out, SumLine(c.total, "A.TPU")) << c.what;
    }
}

// Totals act as signed 32-bit numbers. FFFFFFFF counts as -1, so with 5 it gives 4; 7FFFFFFF twice
// is 4294967294, which prints as -2; 123456789 keeps its last eight digits, 23456789 hex or
// 591751049, and the var block adds 1.
TEST(Blocksum, TotalsWrapAt32Bits) {
    struct Case {
        const char* what;
        std::string const_bytes, var_bytes;
        const char* total;
    } cases[] = {
        {"the sum of the totals", "7FFFFFFF", "1", "-2147483648"},
        {"two large totals", "7FFFFFFF", "7FFFFFFF", "-2"},
        {"a total of its own", "FFFFFFFF", "5", "4"},
        {"digits beyond eight shift out", "123456789", "1", "591751050"},
    };
    for (const auto& c : cases) {
        Lines input = Cat({Preamble("BIG.TPU"), {"", "Const blocks", "Blocknum", "0 " + c.const_bytes + " 0 "},
                           {"", "Var blocks", "Blocknum", "0 " + c.var_bytes + " 0 "}});
        EXPECT_EQ(RunOn(CrLf(input)).out, SumLine(c.total, "BIG.TPU")) << c.what;
    }

    // Block sizes that add up past the largest positive total.
    Lines many = Cat({Preamble("BIG.TPU"), {"", "Var blocks", "Blocknum"}});
    // 32769 is the smallest count that passes 2147483647: 32768 blocks of 65535 bytes make
    // 2147450880, one more makes 2147516415, which wraps to -2147450881.
    for (int i = 0; i < 32769; ++i) many.push_back("0 FFFF 0 ");
    EXPECT_EQ(RunOn(CrLf(many)).out, SumLine(std::to_string(32769LL * 65535 - 4294967296LL), "BIG.TPU"));
}

// The inputs are raw text, because several of them stop early or hold a control character. The 242
// characters of the long title are 255 less the 13 dropped, so what lies beyond the first 255 of
// that line is lost. After the Ctrl-Z the var block of 1 is not counted.
TEST(Blocksum, TitleIsTheSecondLineAfterItsFirst13Characters) {
    struct Case {
        const char* what;
        std::string input;
        std::string expected;
    } cases[] = {
        {"empty input", "", SumLine("0", "")},
        {"banner only", "(banner)\r\n", SumLine("0", "")},
        {"a second line shorter than 13", "(banner)\r\nDump of\r\n", SumLine("0", "")},
        {"exactly 13", "(banner)\r\nDump of file \r\n", SumLine("0", "")},
        {"any 13 characters go", "(banner)\r\nxxxxxxxxxxxxxCRT.TPU\r\n", SumLine("0", "CRT.TPU")},
        {"blanks of the name are kept", "(banner)\r\nDump of file  A B \r\n", SumLine("0", " A B ")},
        {"a long second line gives 242 characters",
         "(banner)\r\nDump of file " + std::string(300, 'n') + "\r\n", SumLine("0", std::string(242, 'n'))},
        {"a Ctrl-Z ends the input", CrLf(Preamble("A.TPU")) + "\x1A" + CrLf(BlockList("Var", {1})), SumLine("0", "A.TPU")},
    };
    for (const auto& c : cases) {
        Result r = RunOn(c.input);
        EXPECT_EQ(r.code, 0) << c.what;
        EXPECT_EQ(r.out, c.expected) << c.what;
    }
}

// A listing whose first chunk of standard input ends `cut` bytes into the second
// block line of its const list (0 for the end of the first block line), so that the
// next read of standard input happens while the program reads that line, or tests
// for the end of the input after the first one.
std::string ListingCutAfterFirstBlock(std::size_t cut) {
    std::string head = CrLf(Preamble("CUT.TPU"));
    std::string list = CrLf({"", "Const blocks", "Blocknum   Bytes  Relocrecs   Owner", BlockLine(0, 0x3A)});
    // Head, filler, its line end (the 2), list and cut add up to kChunk, so the first read stops
    // exactly at the cut. Any change to the lines before the cut is made up for by the filler.
    std::size_t filler = kChunk - cut - head.size() - list.size() - 2;
    // The filler is one long line of x after the title line, where it matches no heading and adds
    // nothing.
    return head + std::string(filler, 'x') + "\r\n" + list + CrLf({BlockLine(8, 0x10)}) + CrLf(BlockList("Var", {0x100}));
}

Result RunFailingSecondRead(const std::string& input) {
    Piped p(input);
    int reads = 0;
    p.host.fault = [&](platform::Op op, const std::string& path) {
        // An empty path stands for standard input here; operations on anything else go through
        // without a fault.
        if (op != platform::Op::Read || !path.empty()) return 0;
        // Just the second read fails, with error 5. Later reads succeed again, so a program that
        // carries on can still reach the rest of the listing.
        return ++reads == 2 ? 5 : 0;
    };
    int code = p.Run();
    return {code, p.out};
}

TEST(Blocksum, AFailedBlockLineReadEndsTheListUnreported) {
    // The line that failed adds nothing; the rest of it is read as an ordinary line.
    Result r = RunFailingSecondRead(ListingCutAfterFirstBlock(10));
    // A cut of 10 puts the failure inside the second block line. Its 10 hex bytes are lost, and
    // the total is 58 from the first const block plus 256 from the var list.
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, SumLine("314", "CUT.TPU"));
}

TEST(Blocksum, OtherFailedReadsAreReported) {
    // With a cut of 0 the first chunk ends together with a block line, so the failing read falls
    // in the test for the end of input. There the error number becomes the exit code and the
    // message takes the place of the sum.
    Result at_end_test = RunFailingSecondRead(ListingCutAfterFirstBlock(0));
    EXPECT_EQ(at_end_test.code, 5);
    EXPECT_EQ(at_end_test.out, "Runtime error 5 at standard input.\r\n");

    Piped p(CrLf(Cat({Preamble("A.TPU"), BlockList("Var", {1})})));
    // Here the very first read fails already, before there is a title or a total.
    p.host.fault = [](platform::Op op, const std::string&) { return op == platform::Op::Read ? 6 : 0; };
    EXPECT_EQ(p.Run(), 6);
    EXPECT_EQ(p.out, "Runtime error 6 at standard input.\r\n");
}

TEST(Blocksum, NothingIsWrittenBeforeReadingStops) {
    Lines input = Preamble("SLOW.TPU");
    // Under no heading, these lines count for nothing, so the total stays 1 + 2. Each has 45
    // characters before its line end, which makes the input well over ten chunks long.
    for (int i = 0; i < 20000; ++i) input.push_back(BlockLine(static_cast<unsigned>(i), 1, "Startup code"));
    input = Cat({input, BlockList("Const", {1}), BlockList("Var", {2})});
    Piped p(CrLf(input));
    // More than three full chunks need at least four reads, the number expected below.
    ASSERT_GT(p.input.size(), 3 * kChunk);
    std::vector<std::size_t> written_at_read;
    p.host.fault = [&](platform::Op op, const std::string&) {
        if (op == platform::Op::Read) written_at_read.push_back(p.out.size());
        return 0;
    };
    EXPECT_EQ(p.Run(), 0);
    EXPECT_EQ(p.out, SumLine("3", "SLOW.TPU"));
    EXPECT_GE(written_at_read.size(), 4u);
    EXPECT_EQ(written_at_read, std::vector<std::size_t>(written_at_read.size(), 0));
}

TEST(Blocksum, AFailedWriteGivesItsErrorNumber) {
    Piped p(CrLf(Cat({Preamble("A.TPU"), BlockList("Var", {1})})));
    // The hook does not look at the path, so it fails each write it is asked about, and the
    // captured output is expected to stay empty.
    p.host.fault = [](platform::Op op, const std::string&) { return op == platform::Op::Write ? 101 : 0; };
    EXPECT_EQ(p.Run(), 101);
    EXPECT_EQ(p.out, "");
}

}  // namespace
