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

}  // namespace
