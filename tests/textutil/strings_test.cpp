#include "textutil/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using textutil::ReplaceAll;
using textutil::StripLeading;
using textutil::StripTrailing;

TEST(Strip, RemovesOnlyTheRunAtItsOwnEnd) {
    // Each row sends one text through both functions, so it also shows that either leaves the
    // other end alone.
    struct Case {
        const char* what;
        std::string text;
        char c;
        std::string leading;   // StripLeading
        std::string trailing;  // StripTrailing
    } cases[] = {
        {"runs at both ends", "  a b  ", ' ', "a b  ", "  a b"},
        {"only that character", "     ", ' ', "", ""},
        {"a single one of it", " ", ' ', "", ""},
        {"empty text", "", ' ', "", ""},
        {"nothing to strip", "x y", ' ', "x y", "x y"},
        {"another character stops the run", " \t x", ' ', "\t x", " \t x"},
        {"tabs are not spaces", "\t a \t", ' ', "\t a \t", "\t a \t"},
        {"any character, here the colon", "::a:b::", ':', "a:b::", "::a:b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StripLeading(c.text, c.c), c.leading) << c.what;
        EXPECT_EQ(StripTrailing(c.text, c.c), c.trailing) << c.what;
    }
}

TEST(Strip, KeepsEveryByteValue) {
    // The explicit length is needed: without it the string would stop at the leading zero byte and
    // be empty.
    std::string text("\0\x1A\xFF", 3);
    EXPECT_EQ(StripLeading(text, '\0'), std::string("\x1A\xFF"));
    EXPECT_EQ(StripTrailing(text, '\xFF'), std::string("\0\x1A", 2));
}

// Matches are taken from the left in the original text. In "aaa" the first "aa" becomes "b" and
// the single "a" left over stays, giving "ba". With three backslashes, the first two become one
// and the third remains; the new pair is not replaced again.
TEST(ReplaceAll, LeftToRightWithoutRescanningOrOverlaps) {
    struct Case {
        const char* what;
        std::string text, search, replacement, expected;
    } cases[] = {
        {"every occurrence", "a<b<c", "<", "&lt;", "a&lt;b&lt;c"},
        {"replacement holds the search", "aa", "a", "aa", "aaaa"},
        {"replacement holds the search after it", "<<", "<", "<&lt;", "<&lt;<&lt;"},
        {"replaced text is not searched again", "\"\"\"\"", "\"\"", "\"", "\"\""},
        {"a match made by a replacement stays", "x\\\\\\y", "\\\\", "\\", "x\\\\y"},
        {"occurrences do not overlap", "aaa", "aa", "b", "ba"},
        {"match at both ends", "abXab", "ab", "-", "-X-"},
        {"no occurrence", "hello", "xyz", "!", "hello"},
        {"search longer than the text", "ab", "abc", "!", "ab"},
        {"replacement empty", "a, b, c", ", ", "", "abc"},
        {"case counts", "Aa", "a", "b", "Ab"},
        {"empty search changes nothing", "abc", "", "x", "abc"},
        {"empty text", "", "a", "b", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ReplaceAll(c.text, c.search, c.replacement), c.expected) << c.what;
}

TEST(ReplaceAll, ResultIsCutTo255) {
    // 200 characters, each growing to four.
    std::string text(200, '<');
    // Uncut, this would be 200 * 4 = 800 characters.
    std::string result = ReplaceAll(text, "<", "&lt;");
    ASSERT_EQ(result.size(), 255u);
    std::string expected;
    for (int i = 0; i < 64; ++i) expected += "&lt;";
    // 64 copies make 256 characters, so the cut drops just the final semicolon and leaves a broken
    // last piece.
    expected.resize(255);
    EXPECT_EQ(result, expected);

    // The text after the last replacement counts towards the 255 too.
    std::string tail(250, 'x');
    // 7 + 1 + 250 makes 258 characters, so three of the x's are lost.
    EXPECT_EQ(ReplaceAll("ab" + tail, "a", "1234567"), ("1234567b" + tail).substr(0, 255));

    // An occurrence that the growth of earlier ones pushes across the cut is still
    // replaced: the cut comes after all the replacing.
    std::string middle(250, 'y');
    // The first replacement and the middle take 4 + 250 = 254 characters, which leaves room for
    // only the "W" of the second.
    EXPECT_EQ(ReplaceAll("bc" + middle + "bc", "bc", "WXYZ"), ("WXYZ" + middle + "W"));

    // A result of exactly 255 characters is kept whole.
    std::string exact(254, 'z');
    // This one reaches 256 and loses its last "!"; the next line's 253 + 2 is the exact fit.
    EXPECT_EQ(ReplaceAll(exact + "<", "<", "!!"), (exact + "!!").substr(0, 255));
    EXPECT_EQ(ReplaceAll(std::string(253, 'z') + "<", "<", "!!"), std::string(253, 'z') + "!!");
}

}  // namespace

// Only ASCII letters change case: bytes above 7Fh (code page 437 letters) and the rest
// stay as they are, and a text is not cut.
TEST(AsciiUpper, ChangesTheAsciiLettersAlone) {
    EXPECT_EQ(textutil::AsciiUpper("Views.tpu_7z"), "VIEWS.TPU_7Z");
    EXPECT_EQ(textutil::AsciiUpper("\x81\xA4@[`{"), "\x81\xA4@[`{");
    EXPECT_EQ(textutil::AsciiUpper(std::string(300, 'a')), std::string(300, 'A'));
}
