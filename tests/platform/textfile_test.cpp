#include "platform/textfile.h"

#include <gtest/gtest.h>

#include "tests/support/scratch.h"

namespace {

std::vector<std::string> Lines(const std::string& bytes, platform::TextRules rules = {}) {
    platform::Host host;
    host.fed_in = &bytes;
    platform::TextIn in = platform::StdinText(host, rules);
    std::vector<std::string> lines;
    std::string line;
    while (platform::ReadLine(in, line)) lines.push_back(line);
    return lines;
}

TEST(TextFile, DosLineRules) {
    using V = std::vector<std::string>;
    struct Case {
        const char* what;
        std::string input;
        V expected;
    } cases[] = {
        {"empty file", "", V{}},
        {"CR LF lines", "a\r\nb\r\n", V{"a", "b"}},
        {"CR alone ends a line", "a\rb", V{"a", "b"}},
        {"LF alone is text", "a\nb\r\n", V{"a\nb"}},
        {"last line without end", "a\r\nlast", V{"a", "last"}},
        {"empty lines", "\r\n\r\n", V{"", ""}},
        {"Ctrl-Z ends the file", "a\r\nb\x1A" "c\r\nd", V{"a", "b"}},
        {"Ctrl-Z at a line start", "a\r\n\x1A" "b", V{"a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Lines(c.input), c.expected) << c.what;
}

TEST(TextFile, LongLinesAreCutTo255AndTheRestSkipped) {
    std::string long_line(300, 'x');
    auto lines = Lines(long_line + "\r\nnext\r\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(255, 'x'));
    EXPECT_EQ(lines[1], "next");
}

TEST(TextFile, RelaxedRulesKeepEveryByte) {
    std::string long_line(70000, 'y');
    auto lines = Lines(long_line + "\r\na\x1A" "b", platform::TextRules{0, false});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], long_line);
    EXPECT_EQ(lines[1], "a\x1A" "b");
}

TEST(TextFile, ReadsFilesAcrossBufferBoundaries) {
    testsupport::Scratch s;
    std::string content;
    for (int i = 0; i < 20000; ++i) content += "line " + std::to_string(i) + "\r\n";
    testsupport::WriteFile(s.Path("big.txt"), content);
    platform::Host host;
    platform::TextIn in;
    ASSERT_EQ(platform::OpenText(host, s.Path("BIG.TXT"), in), 0);
    std::string line;
    int n = 0;
    while (platform::ReadLine(in, line)) {
        ASSERT_EQ(line, "line " + std::to_string(n));
        ++n;
    }
    EXPECT_EQ(n, 20000);
    platform::CloseText(in);
}

TEST(TextFile, LongLinesInPieces) {
    // Each piece with whether it ended its line.
    using V = std::vector<std::pair<std::string, bool>>;
    struct Case {
        const char* what;
        std::string input;
        V expected;
    } cases[] = {
        {"short lines stay whole", "abc\r\nde", V{{"abc", true}, {"de", false}}},
        {"a line of exactly the limit is one piece", "abcd\r\nx\r\n", V{{"abcd", true}, {"x", true}}},
        {"a longer line comes in pieces", "abcdefghij\r\n", V{{"abcd", false}, {"efgh", false}, {"ij", true}}},
        {"a last piece at the end of the text", "abcdefgh", V{{"abcd", false}, {"efgh", false}}},
        {"Ctrl-Z is data in a piece", "ab\x1A" "cdef\r\n", V{{"ab\x1A" "c", false}, {"def", true}}},
    };
    for (const auto& c : cases) {
        platform::Host host;
        host.fed_in = &c.input;
        platform::TextIn in = platform::StdinText(host, platform::TextRules{4, false, true});
        V got;
        std::string piece;
        bool ended = false;
        while (platform::ReadLine(in, piece, &ended)) got.emplace_back(piece, ended);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(TextFile, PiecesAcrossBufferBoundaries) {
    std::string line(200000, 'z');
    line[123456] = 'a';
    std::string input = line + "\r\nend";
    platform::Host host;
    host.fed_in = &input;
    platform::TextIn in = platform::StdinText(host, platform::TextRules{1000, false, true});
    std::string piece, joined;
    bool ended = false;
    while (platform::ReadLine(in, piece, &ended)) {
        ASSERT_LE(piece.size(), 1000u);
        joined += piece;
        if (ended) break;
    }
    EXPECT_EQ(joined, line);
    ASSERT_TRUE(platform::ReadLine(in, piece, &ended));
    EXPECT_EQ(piece, "end");
}

TEST(TextFile, FailedReadOfStandardInputLeavesNothingStale) {
    // The second chunk of standard input fails once; reading then goes on from there.
    std::string first(65536 - 2, 'a');
    std::string input = first + "\r\nbbb\r\nccc\r\n";
    platform::Host host;
    host.fed_in = &input;
    int reads = 0;
    host.fault = [&](platform::Op op, const std::string& path) {
        if (op != platform::Op::Read || !path.empty()) return 0;
        return ++reads == 2 ? 5 : 0;
    };
    platform::TextIn in = platform::StdinText(host);
    std::string line;
    ASSERT_TRUE(platform::ReadLine(in, line));
    EXPECT_EQ(line, std::string(255, 'a'));
    try {
        platform::ReadLine(in, line);
        FAIL() << "the failing read succeeded";
    } catch (const platform::IoError& e) {
        EXPECT_EQ(e.code, 5);
        EXPECT_EQ(e.where, "standard input");
    }
    std::vector<std::string> rest;
    while (platform::ReadLine(in, line)) rest.push_back(line);
    EXPECT_EQ(rest, (std::vector<std::string>{"bbb", "ccc"}));
}

}  // namespace
