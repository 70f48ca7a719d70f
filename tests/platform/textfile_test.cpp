/*
 * Checks how text is split into lines: by the DOS rules, with the limits lifted, and in pieces
 * that report their line end. Most inputs are strings fed to a Host as standard input, and
 * read_chunk sets how much one read delivers, so that line ends fall on both sides of a read
 * boundary. The broadest test compares three ways of reading with a plain splitter defined here,
 * which works on the whole text and knows nothing of reads.
 */
#include "platform/textfile.h"

#include <gtest/gtest.h>

#include "tests/support/scratch.h"

namespace {

// The host keeps a pointer to bytes, which stays valid because the reading is finished before this
// returns. Default rules cut a line at 255 characters and end the text at Ctrl-Z.
std::vector<std::string> Lines(const std::string& bytes, platform::TextRules rules = {}) {
    platform::Host host;
    host.fed_in = &bytes;
    platform::TextIn in = platform::StdinText(host, rules);
    std::vector<std::string> lines;
    std::string line;
    while (platform::ReadLine(in, line)) lines.push_back(line);
    return lines;
}

TEST(TextFile, LineRules) {
    using V = std::vector<std::string>;
    // The literals are split after \x1A because a hex escape takes in the hex digits that follow:
    // written together with the next letter, c or b would become part of the escape.
    struct Case {
        const char* what;
        std::string input;
        V expected;
    } cases[] = {
        {"empty file", "", V{}},
        {"CR LF lines", "a\r\nb\r\n", V{"a", "b"}},
        {"CR alone ends a line", "a\rb", V{"a", "b"}},
        {"LF alone ends a line", "a\nb\r\n", V{"a", "b"}},
        {"LF lines", "a\nb\n", V{"a", "b"}},
        {"empty LF lines", "\n\n", V{"", ""}},
        {"LF before CR: two line ends", "a\n\rb", V{"a", "", "b"}},
        {"CR, then CR LF: two line ends", "a\r\r\nb", V{"a", "", "b"}},
        {"last line without end", "a\r\nlast", V{"a", "last"}},
        {"empty lines", "\r\n\r\n", V{"", ""}},
        {"Ctrl-Z ends the file", "a\r\nb\x1A" "c\r\nd", V{"a", "b"}},
        {"Ctrl-Z at a line start", "a\r\n\x1A" "b", V{"a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Lines(c.input), c.expected) << c.what;
}

TEST(TextFile, LongLinesAreCutTo255AndTheRestSkipped) {
    // Of the 300 characters 255 are kept and 45 dropped. The remainder must not come back as a
    // line of its own, so exactly two lines are expected.
    std::string long_line(300, 'x');
    auto lines = Lines(long_line + "\r\nnext\r\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(255, 'x'));
    EXPECT_EQ(lines[1], "next");
}

TEST(TextFile, RelaxedRulesKeepEveryByte) {
    std::string long_line(70000, 'y');
    // A limit of 0 means no limit, and false makes Ctrl-Z an ordinary character.
    auto lines = Lines(long_line + "\r\na\x1A" "b", platform::TextRules{0, false});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], long_line);
    EXPECT_EQ(lines[1], "a\x1A" "b");
}

TEST(TextFile, ReadsFilesAcrossBufferBoundaries) {
    testsupport::Scratch s;
    std::string content;
    // This makes 228890 bytes, several times a 65536-byte chunk. The number in each line shows at
    // once where a line was lost, repeated or joined wrongly at a boundary.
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

TEST(TextFile, LongLinesInPiecesWithTheirLineEnds) {
    // Each piece with the line end that ended it.
    using platform::LineEnd;
    using V = std::vector<std::pair<std::string, LineEnd>>;
    // The limit is 4. LineEnd::None means either that the line goes on in the next piece or that
    // the text is over. After exactly four characters the reader has to look further before it
    // answers: "abcd\r\n" is one piece with CrLf, and "abcdefgh" gives no empty third piece.
    struct Case {
        const char* what;
        std::string input;
        V expected;
    } cases[] = {
        {"short lines stay whole", "abc\r\nde", V{{"abc", LineEnd::CrLf}, {"de", LineEnd::None}}},
        {"a line of exactly the limit is one piece", "abcd\r\nx\r\n", V{{"abcd", LineEnd::CrLf}, {"x", LineEnd::CrLf}}},
        {"a longer line comes in pieces", "abcdefghij\r\n",
         V{{"abcd", LineEnd::None}, {"efgh", LineEnd::None}, {"ij", LineEnd::CrLf}}},
        {"a last piece at the end of the text", "abcdefgh", V{{"abcd", LineEnd::None}, {"efgh", LineEnd::None}}},
        {"Ctrl-Z is data in a piece", "ab\x1A" "cdef\r\n", V{{"ab\x1A" "c", LineEnd::None}, {"def", LineEnd::CrLf}}},
        {"each line end as it stood", "a\nb\rc\r\nd\n\r",
         V{{"a", LineEnd::Lf}, {"b", LineEnd::Cr}, {"c", LineEnd::CrLf}, {"d", LineEnd::Lf}, {"", LineEnd::Cr}}},
        {"a long LF line in pieces", "abcdef\ng", V{{"abcd", LineEnd::None}, {"ef", LineEnd::Lf}, {"g", LineEnd::None}}},
    };
    for (const auto& c : cases) {
        // With reads of 1 the CR and the LF arrive separately, so a CR at the end of a read cannot
        // be reported as Cr until the next byte is known.
        for (std::size_t chunk : {1, 2, 3, 65536}) {
            platform::Host host;
            host.fed_in = &c.input;
            host.read_chunk = chunk;
            platform::TextIn in = platform::StdinText(host, platform::TextRules{4, false, true});
            V got;
            std::string piece;
            LineEnd end = LineEnd::None;
            while (platform::ReadLine(in, piece, &end)) got.emplace_back(piece, end);
            EXPECT_EQ(got, c.expected) << c.what << ", reads of " << chunk;
        }
    }
}

TEST(TextFile, PiecesAcrossBufferBoundaries) {
    std::string line(200000, 'z');
    // A single different character makes the comparison sensitive to the order of the pieces, not
    // just to their total length. The line is 200 pieces of exactly 1000, so the last full piece
    // must carry the CrLf.
    line[123456] = 'a';
    std::string input = line + "\r\nend";
    platform::Host host;
    host.fed_in = &input;
    platform::TextIn in = platform::StdinText(host, platform::TextRules{1000, false, true});
    std::string piece, joined;
    platform::LineEnd end = platform::LineEnd::None;
    while (platform::ReadLine(in, piece, &end)) {
        ASSERT_LE(piece.size(), 1000u);
        joined += piece;
        if (end != platform::LineEnd::None) break;
    }
    EXPECT_EQ(joined, line);
    EXPECT_EQ(end, platform::LineEnd::CrLf);
    ASSERT_TRUE(platform::ReadLine(in, piece, &end));
    EXPECT_EQ(piece, "end");
}

TEST(TextFile, FailedReadOfStandardInputLeavesNothingStale) {
    // The second chunk of standard input fails once; reading then goes on from there.
    std::string first(65536 - 2, 'a');
    // The first line and its CR LF fill 65536 bytes exactly, so bbb starts with the second chunk.
    // The first ReadLine succeeds from the first chunk, cut to 255, and the next one needs the
    // read that fails.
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
    // The failed read consumed nothing, and no leftover of the long line turns up before bbb.
    EXPECT_EQ(rest, (std::vector<std::string>{"bbb", "ccc"}));
}

// The lines of a text by the rules, one character at a time: a line ends at a carriage
// return (a line feed right after it belongs to the line end) or at a line feed, a
// Ctrl-Z ends the text (when it does), a line keeps at most max characters (0: all).
std::vector<std::string> LinesByTheRules(const std::string& text, std::size_t max, bool ctrl_z_ends) {
    std::vector<std::string> lines;
    std::string line;
    // Tells whether anything has come since the last line end. Without it "a\r\n" would give an
    // extra empty line at the end; a Ctrl-Z right after a line end leaves it false for the same
    // reason.
    bool open = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\x1A' && ctrl_z_ends) break;
        open = true;
        if (c != '\r' && c != '\n') {
            if (max == 0 || line.size() < max) line += c;
            continue;
        }
        lines.push_back(line);
        line.clear();
        open = false;
        // Skips the LF of a CR LF pair. In "\r\r\n" the first CR is followed by another CR, so it
        // ends a line alone and the pair ends a second one.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    if (open) lines.push_back(line);
    return lines;
}

TEST(TextFile, EveryWayOfReadingGivesTheLinesOfTheRulesWhateverTheReadSize) {
    // Line ends, Ctrl-Z and long lines at every place relative to the reads: the lines
    // of ReadLine, of ReadLineView and of ReadLinesWhile (stopping now and then and
    // going on with ReadLineView) are those of the rules.
    std::string text;
    // Line lengths run from 0 to 89 and the line ends vary with i. The extra runs of L, 300 to 688
    // long, all exceed the DOS limit of 255.
    for (int i = 0; i < 400; ++i) {
        text += std::string(static_cast<std::size_t>(i * 7 % 90), static_cast<char>('a' + i % 26));
        text += i % 13 == 0 ? "\r" : i % 11 == 0 ? "\n\r\n" : i % 7 == 0 ? "\r\r\n" : i % 5 == 0 ? "\n" : "\r\n";
        if (i % 97 == 0) text += std::string(300 + i, 'L') + "\r\n";
    }
    const std::string with_ctrl_z = text + "\x1A" + "after";
    struct Case {
        const char* what;
        const std::string* input;
        platform::TextRules rules;
    } cases[] = {
        {"DOS rules", &text, {}},
        {"DOS rules, Ctrl-Z", &with_ctrl_z, {}},
        {"every byte", &with_ctrl_z, platform::TextRules{0, false}},
    };
    for (const auto& c : cases) {
        const auto expected = LinesByTheRules(*c.input, c.rules.max_line, c.rules.ctrl_z_ends);
        for (std::size_t chunk : {1, 2, 3, 7, 63, 64, 65, 255, 256, 1000, 65536}) {
            auto read_with = [&](int way) {
                platform::Host host;
                host.fed_in = c.input;
                host.read_chunk = chunk;
                platform::TextIn in = platform::StdinText(host, c.rules);
                std::vector<std::string> lines;
                std::string spill;
                std::string_view view;
                if (way == 0)
                    while (platform::ReadLine(in, spill)) lines.push_back(spill);
                if (way == 1)
                    while (platform::ReadLineView(in, view, spill)) lines.emplace_back(view);
                if (way == 2) {
                    for (bool more = true; more;) {
                        // The callback returns false at every tenth line, which stops the call
                        // with more still true. ReadLineView then takes the next line, so a line
                        // lost or read twice at the switch would show. At the end of the text more
                        // becomes false and the loop ends.
                        more = platform::ReadLinesWhile(in, spill, [&](std::string_view line) {
                            lines.emplace_back(line);
                            return lines.size() % 10 != 0;
                        });
                        if (more && platform::ReadLineView(in, view, spill)) lines.emplace_back(view);
                    }
                }
                return lines;
            };
            for (int way : {0, 1, 2})
                EXPECT_EQ(read_with(way), expected) << c.what << ", reads of " << chunk << ", way " << way;
        }
    }
}

}  // namespace
