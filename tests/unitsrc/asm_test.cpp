// The code of a unit as assembly: `--asm` writes the listing (to standard output, or
// NAME.ASM into the folder of -o), whose lines hold exactly each block's bytes; the
// source's routine bodies hold their own part of it in a comment.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "tests/support/scratch.h"
#include "tests/unitsrc/run_unitsrc.h"
#include "unitsrc/pascal/pascal.h"
#include "unitbuilder/sample.h"
#include "unitbuilder/sample_tables.h"

namespace {

using namespace unitbuilder;
using testsupport::RunUnitsrc;

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

struct Sample {
    testsupport::Scratch scratch;
    UnitSpec demo;
    Sample() {
        UnitSpec system = SampleSystem();
        demo = SampleDemo();
        AddSampleTables(system, demo);
        scratch.Enter();
        WriteBytes("TURBO.TPL", BuildLibrary({BuildUnit(system), BuildUnit(demo)}));
    }
};

TEST(Assembly, TheListingsLinesHoldEveryByteOfTheCodeInOrder) {
    Sample s;
    const testsupport::UnitsrcRun run = RunUnitsrc({"--asm", "DEMO"});
    ASSERT_EQ(run.code, 0) << run.err;
    // Block lines "block NNNN ... XXXXh bytes", then lines of an offset, a colon, the
    // bytes as two-digit hex numbers each after a blank, two blanks and the text.
    const std::regex block(R"(block ([0-9A-F]{4}) .*\b([0-9A-F]{4})h bytes.*)");
    const std::regex code(R"(([0-9A-F]{4}):((?: [0-9A-F]{2})+)  +\S.*)");
    std::string bytes;  // every block's bytes, in the order of the listing
    std::size_t blocks = 0, expected_at = 0, block_end = 0;
    for (const std::string& line : LinesOf(run.out)) {
        std::smatch m;
        if (line.empty() || line[0] == ';') continue;
        if (std::regex_match(line, m, block)) {
            EXPECT_EQ(expected_at, block_end) << "the block before ends short of its size";
            ++blocks;
            expected_at = 0;
            block_end = std::stoul(m[2], nullptr, 16);
            continue;
        }
        ASSERT_TRUE(std::regex_match(line, m, code)) << line;
        EXPECT_EQ(std::stoul(m[1], nullptr, 16), expected_at) << line;
        std::istringstream hex(m[2].str());
        for (std::string b; hex >> b; ++expected_at) bytes += static_cast<char>(std::stoul(b, nullptr, 16));
    }
    EXPECT_EQ(expected_at, block_end);
    EXPECT_GT(blocks, 1u);
    EXPECT_EQ(bytes, std::string(s.demo.code.begin(), s.demo.code.end()));
}

TEST(Assembly, WithAFolderTheListingIsNameAsm) {
    Sample s;
    std::filesystem::create_directory("out");
    const testsupport::UnitsrcRun run = RunUnitsrc({"--asm", "-o", "out", "DEMO"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(testsupport::FileExists("out/DEMO.ASM"));
    EXPECT_FALSE(testsupport::FileExists("out/DEMO.PAS"));
    EXPECT_TRUE(testsupport::ReadFile("out/DEMO.ASM").starts_with("; unit DEMO\n"));
}

// Each body that says where its code lies holds, in a comment after that line, the
// listing's lines of that block, its entry point's label and the line at that offset
// among them (bytes before the entry point, which only it reaches, may come first).
TEST(Assembly, EachRoutineBodyHoldsItsCode) {
    Sample s;
    const testsupport::UnitsrcRun run = RunUnitsrc({"-o", "-", "DEMO"});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<std::string> lines = LinesOf(run.out);
    const std::regex place(R"(  \{ code: block ([0-9A-F]{4})h, offset ([0-9A-F]{4})h.*)");
    int bodies = 0;
    for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
        std::smatch m;
        if (!std::regex_match(lines[i], m, place)) continue;
        ++bodies;
        EXPECT_EQ(lines[i + 1], "  (*") << lines[i];
        std::size_t j = i + 2;
        bool in_block = false, at_entry = false;
        for (; j < lines.size() && lines[j] != "  *)"; ++j) {
            if (lines[j].starts_with("  ; block ")) in_block = lines[j].starts_with("  ; block " + m[1].str() + "h,");
            if (in_block && lines[j].starts_with("  " + m[2].str() + ":"))
                at_entry = lines[j - 1].starts_with("  ; DEMO.") && lines[j - 1].find(", entry ") != std::string::npos;
        }
        EXPECT_TRUE(at_entry) << lines[i];
        ASSERT_LT(j + 1, lines.size()) << "the comment is closed";
        EXPECT_EQ(lines[j + 1], "end;") << lines[i];
    }
    EXPECT_GE(bodies, 5);
}

// A unit of one implementation routine P whose code lies at block 2, offset 10h.
unitsrc::Unit OneRoutine() {
    unitsrc::Unit unit;
    unit.name = "U";
    unitsrc::Decl d;
    d.kind = unitsrc::DeclKind::Routine;
    d.name = "P";
    d.routine.name = "P";
    d.routine.has_code = true;
    d.routine.code_block = 2;
    d.routine.code_offset = 0x10;
    unit.implementation.push_back(d);
    return unit;
}

// The body holds what the code gives, each line as the writer asked for it, in a
// comment that nothing inside it ends: a blank goes between every "*" and ")", and in a
// db text's quotes, whose bytes must stay as they are, the quote is closed and opened
// again.
TEST(Assembly, TheBodysCommentHoldsTheCodeAndNothingEndsIt) {
    struct Case {
        std::string lines, in_body;  // the code's lines (each after "@" and ended by "#"), the body's
    };
    const Case cases[] = {
        {"@a#@b#", "  a\r\n  b\r\n"},
        {"@x*)y#", "  x* )y\r\n"},
        {"@*)*)#@**)#", "  * )* )\r\n  ** )\r\n"},
        {"@(* *#@)#", "  (* *\r\n  )\r\n"},  // a "*" at a line's end and a ")" at the next one's start
        {"@0000: 2A 29  db '*)'#", "  0000: 2A 29  db '*', ')'\r\n"},
        {"@0000: 61 2A 29 2A 2A 29 0D  db 'a*)**)', 0x0D#@0007: 29  db ')'#",
         "  0000: 61 2A 29 2A 2A 29 0D  db 'a*', ')**', ')', 0x0D\r\n  0007: 29  db ')'\r\n"},
        {"@0000: 27  db 0x27, '*)'#", "  0000: 27  db 0x27, '*', ')'\r\n"},
        {"@0000: 2A 29 2A 29  db '*)', ' *)'#", "  0000: 2A 29 2A 29  db '*', ')', ' *', ')'\r\n"},
    };
    for (const Case& c : cases) {
        unitsrc::RoutineCode code = [&](std::uint16_t block, std::uint16_t offset, const unitsrc::CodeLines& lines) {
            EXPECT_EQ(block, 2);
            EXPECT_EQ(offset, 0x10);
            for (char ch : c.lines) {
                if (ch == '@') lines.text += lines.indent;
                else if (ch == '#') lines.text += lines.eol;
                else lines.text += ch;
            }
        };
        const std::string text = unitsrc::WritePascal(OneRoutine(), code).text;
        const std::string body = "begin\r\n  { code: block 0002h, offset 0010h }\r\n  (*\r\n" + c.in_body + "  *)\r\nend;\r\n";
        EXPECT_NE(text.find(body), std::string::npos) << c.lines << "\n" << text;
    }
}

// Code that gives no lines leaves the body without a comment.
TEST(Assembly, ABodyWithoutLinesHasNoComment) {
    const unitsrc::RoutineCode none = [](std::uint16_t, std::uint16_t, const unitsrc::CodeLines&) {};
    const std::string text = unitsrc::WritePascal(OneRoutine(), none).text;
    EXPECT_NE(text.find("begin\r\n  { code: block 0002h, offset 0010h }\r\nend;\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("(*"), std::string::npos) << text;
}

}  // namespace
