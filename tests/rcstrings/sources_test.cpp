// Reading the identifier and string sources: the line grammar, the checks and the
// messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rcstrings/rcstrings.h"
#include "tests/rcstrings/fixture.h"
#include "tests/support/scratch.h"

namespace rcstrings_test {
namespace {

using testsupport::CrLf;

// The first text of the string data.
std::string FirstText(const std::string& drs) {
    // Byte 16 is the length of the first text and its characters start at 17, so a shorter file
    // has no text to give. The cast matters for lengths above 127: where char is signed they would
    // turn negative, and substr would take the rest of the file. Meaningful only when the run
    // stored at least one string.
    if (drs.size() < 17) return "(no text)";
    return drs.substr(17, static_cast<unsigned char>(drs[16]));
}

// Each end gets one pass for blanks and then one for tabs, with no second round. For " \t \t " the
// front loses a blank and a tab, leaving " \t ", then the end loses a blank and a tab, leaving one
// blank. Other tests here rely on this order, where a tab before a blank keeps a line from being
// recognised.
TEST(Tokens, TrimLineStripsBlanksThenTabsAtEachEnd) {
    struct Case {
        const char* line;
        const char* trimmed;
    } cases[] = {
        {"  a b  ", "a b"},
        {"\t\ta\t\t", "a"},
        {"  \ta\t", "a"},
        {"\t a", " a"},      // a tab then a blank keeps the blank
        {"a\t ", "a"},       // blanks go before tabs at the end
        {"a \t", "a "},      // a blank then a tab keeps the blank
        {" \t \t ", " "},   // blanks, tabs, blanks, tabs: one pass each
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(rcstrings::TrimLine(c.line), c.trimmed) << '"' << c.line << '"';
}

TEST(Tokens, NextTokenSkipsDelimitersAroundTheToken) {
    struct Case {
        const char* line;
        const char* delimiters;
        // Positions count from 1, and the scan may start on a delimiter: in "x = 1" position 3 is
        // the "=", which is skipped to reach "1".
        std::size_t from;
        const char* token;
        // Where the following token starts, or 0 when nothing but delimiters is left. In "  abc =
        // 5;" the token fills positions 3 to 5 and the delimiters 6 to 8, so the next start is 9;
        // after "5" only ";" remains, which gives 0.
        std::size_t next;
    } cases[] = {
        {"  abc = 5;", " =;\t", 1, "abc", 9},
        {"  abc = 5;", " =;\t", 9, "5", 0},
        {"  abc = 5;", " =;\t", 0, "abc", 9},  // 0 counts as 1
        {"abc", " ", 1, "abc", 0},
        {"a\t\tb", " \t", 1, "a", 4},
        {"a,\t\"x\"", " ,\t", 1, "a", 4},
        {" ;= ", " =;\t", 1, "", 0},
        {"", " ", 1, "", 0},
        {"ab", " ", 7, "", 0},  // from beyond the end
        {"x = 1", " =;\t", 3, "1", 0},
    };
    for (const Case& c : cases) {
        // NextToken reads its start from this variable and writes the next start back to it, so
        // every case needs its own copy.
        std::size_t position = c.from;
        EXPECT_EQ(rcstrings::NextToken(c.line, c.delimiters, position), c.token) << c.line << " from " << c.from;
        EXPECT_EQ(position, c.next) << c.line << " from " << c.from;
    }
}

TEST(Tokens, LowerCaseAsciiChangesOnlyAsciiLetters) {
    // "@" and "[" are the neighbours of "A" and "Z" in ASCII, so they catch a range check that is
    // off by one. The two bytes above 127 must pass through unchanged, whatever letters a code
    // page gives them.
    std::string text = "MixedCase_1 \xC4\xD6Z@[";
    rcstrings::LowerCaseAscii(text);
    EXPECT_EQ(text, "mixedcase_1 \xC4\xD6z@[");
}

TEST(Sources, ATypicalSetOfFilesWithTheUnusedListing) {
    RcStringsRun run;
    // Lines without a value, such as the unit line and "const", are passed over without a message,
    // so this file adds three identifiers to the count and rc_params.pas adds one.
    run.Source("rc_strng.pas", CrLf({"unit rc_strng;", "", "interface", "", "const", "  msg_hello   = 1;",
                                     "  msg_bye     = 2;", "  msg_spare   = $10;", "", "implementation", "",
                                     "end."}));
    // Tabs serve as well as blanks around the name, and the mixed case of PrmName must still match
    // "prmname" in params.rc.
    run.Source("rc_params.pas", CrLf({"unit rc_params;", "interface", "const", "\tPrmName\t= 100;", "implementation"}));
    run.Source("strings.rc", Script({"  MSG_HELLO, \"Hello\"", "  msg_bye, \"Bye\""}));
    run.Source("params.rc", Script({"  prmname, \"Name\""}));
    EXPECT_EQ(run.Run({"/unused"}), 0);
    EXPECT_EQ(run.out, CrLf({"Read 4 id elements.", "Read 3 strings.", "Unused: msg_spare \t(id number 16)"}));
    // The texts of strings.rc come before those of params.rc.
    std::string data = Counted("Hello") + Counted("Bye") + Counted("Name");
    // The word at offset 14 is the size of the string data, which follows it directly. Here that
    // is 6 + 4 + 5 = 15 bytes, each text taking one byte more than its characters for its length.
    EXPECT_EQ(run.Drs().substr(14, 2 + data.size()), Word(static_cast<std::uint16_t>(data.size())) + data);
}

TEST(Sources, SourceNamesFollowDosRules) {
    RcStringsRun run;
    // The folder with the lower-case name has to go first. On a file system that tells case apart
    // it would otherwise stand beside "Both", and the run could find its sources without ignoring
    // case at all.
    std::filesystem::remove_all(run.scratch.Path("both"));
    std::filesystem::create_directory(run.scratch.Path("Both"));
    testsupport::WriteFile(run.scratch.Path("Both/RC_STRNG.PAS"), CrLf({"a = 1;"}));
    testsupport::WriteFile(run.scratch.Path("Both/Rc_Params.Pas"), CrLf({"b = 2;"}));
    testsupport::WriteFile(run.scratch.Path("Both/STRINGS.RC"), Script({"a, \"x\""}));
    testsupport::WriteFile(run.scratch.Path("Both/params.RC"), Script({"b, \"y\""}));
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.out, "Read 2 id elements.\r\nRead 2 strings.\r\n");
}

// The line ends the scan only if it equals the word, in any case, after trimming. "\t
// implementation" keeps a blank in front and "implementation \t" keeps one behind, so neither
// matches, and the scan goes on without an error.
TEST(Sources, TheImplementationLineEndsTheIdentifierScan) {
    struct Case {
        const char* line;
        bool ends;
    } cases[] = {
        {"implementation", true},        {"IMPLEMENTATION", true},
        {"Implementation", true},        {"   implementation", true},
        {"\t\timplementation", true},    {"  \timplementation", true},
        {"implementation\t ", true},     {"\t implementation", false},
        {"implementation \t", false},    {"implementation uses dos;", false},
        {"implementation;", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RcStringsRun run;
        run.Source("rc_strng.pas", CrLf({"const", "  first = 1;", c.line, "  second = 2;"}));
        run.Source("rc_params.pas", CrLf({"  third = 3;"}));
        // The count tells the two outcomes apart: "first" and "third" make 2 when the scan
        // stopped, and "second" makes it 3 when it did not.
        EXPECT_EQ(run.Run(), 0);
        // The second file is read whichever way the first one ended.
        EXPECT_EQ(run.out, c.ends ? "Read 2 id elements.\r\nRead 0 strings.\r\n"
                                  : "Read 3 id elements.\r\nRead 0 strings.\r\n");
    }
}

// Identifier files need no closing line, and a last line without a line end still counts. String
// files differ: without END they lose their last line.
TEST(Sources, AnIdentifierFileIsReadToItsLastLine) {
    RcStringsRun run;
    run.Source("rc_strng.pas", "a = 1;\r\nb = 2;");  // no line end after the last line
    run.Source("rc_params.pas", "c = 3;\r\nd = 4;\r\n");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.out, "Read 4 id elements.\r\nRead 0 strings.\r\n");
}

// A value is decimal, or hexadecimal after "$", with an optional sign in front of either, and must
// lie in 0 to 65535. "-0" passes because its value is 0. The listing shows the name in lower case
// and the number in decimal, so "+$10" appears as 16.
TEST(Sources, IdentifierValues) {
    struct Case {
        const char* line;
        const char* listed;
    } cases[] = {
        {"v = 7;", "Unused: v \t(id number 7)"},
        {"v=+7;", "Unused: v \t(id number 7)"},
        {"v = -0;", "Unused: v \t(id number 0)"},
        {"v = 0065535;", "Unused: v \t(id number 65535)"},
        {"v = $FFFF;", "Unused: v \t(id number 65535)"},
        {"v = $ff;", "Unused: v \t(id number 255)"},
        {"v = +$10;", "Unused: v \t(id number 16)"},
        {"\tV\t=\t3;\t{ the rest is not read }", "Unused: v \t(id number 3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RcStringsRun run;
        // With no strings to use it, the one identifier is sure to be listed, which makes its
        // parsed value visible in the output.
        run.Source("rc_strng.pas", CrLf({c.line}));
        EXPECT_EQ(run.Run({"/unused"}), 0);
        EXPECT_EQ(run.out, CrLf({"Read 1 id elements.", "Read 0 strings.", c.listed}));
    }
}

// A bad identifier line ends the run before anything else is written, and leaves the
// resource file as it was.
TEST(Sources, BadIdentifierLines) {
    // The cases fail in three ways: no number at all, a stray character in it, or a value out of
    // range. 65536 and -1 lie just outside the range, while 99999999999 and -2147483649 do not
    // even fit a signed 32-bit integer and must not wrap round to an accepted value. The message
    // shows the line after trimming, so "\t x = ;" keeps its blank.
    struct Case {
        const char* line;
        const char* shown;
    } cases[] = {
        {"x = ;", "x = ;"},
        {"x =", "x ="},
        {"x = abc;", "x = abc;"},
        {"x = 12a;", "x = 12a;"},
        {"x = 1.5;", "x = 1.5;"},
        {"x = $;", "x = $;"},
        {"x = -;", "x = -;"},
        {"x = $1G;", "x = $1G;"},
        {"x = 65536;", "x = 65536;"},
        {"x = -1;", "x = -1;"},
        {"x = $10000;", "x = $10000;"},
        {"x = 99999999999;", "x = 99999999999;"},
        {"x = -2147483649;", "x = -2147483649;"},
        {"   x = ;  ", "x = ;"},
        {"\t x = ;", " x = ;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RcStringsRun run;
        run.Source("rc_strng.pas", CrLf({"good = 1;"}));
        // The bad line stands in the second file, after a good first one, to show that the count
        // of identifiers is written only once both files have been read.
        run.Source("rc_params.pas", CrLf({"const", c.line, "later = 2;"}));
        testsupport::WriteFile(run.DrsPath(), "old");
        EXPECT_EQ(run.Run(), 1);
        EXPECT_EQ(run.out, std::string("Bad line at ") + c.shown + "\r\n");
        EXPECT_EQ(run.Drs(), "old");
    }
}

// The two cases before 042 fix the order of the replacements: \042 becomes a quote before doubled
// backslashes are halved. So \\042 turns into \" and has no pair left to halve. The other order
// would make it \042 first and end with a lone quote.
TEST(Sources, Escapes) {
    struct Case {
        const char* what;
        std::string quoted;  // between the quotes of the string line
        std::string text;
    } cases[] = {
        {"doubled quotes", R"(say ""hi"")", R"(say "hi")"},
        {"quotes only", R"("""")", R"("")"},
        {"octal quote", R"(\042quoted\042)", R"("quoted")"},
        {"backslash", R"(C:\\TP\\BIN)", R"(C:\TP\BIN)"},
        {"two backslashes before 042", R"(\\042)", R"(\")"},
        {"three backslashes before 042", R"(\\\042)", R"(\")"},
        {"single backslash kept", R"(a\b)", R"(a\b)"},
        {"commas and tabs", "a, b\tc", "a, b\tc"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RcStringsRun run;
        run.Source("rc_strng.pas", CrLf({"msg = 1;"}));
        run.Source("strings.rc", Script({"msg, \"" + c.quoted + "\""}));
        ASSERT_EQ(run.Run(), 0);
        std::string drs = run.Drs();
        EXPECT_EQ(FirstText(drs), c.text);
        // The stored size counts the text after its escapes are resolved, plus the length byte:
        // a\b has 3 characters and gives 4.
        EXPECT_EQ(drs.substr(14, 2), Word(static_cast<std::uint16_t>(c.text.size() + 1)));
    }
}

// The quotes are removed by place, not looked for: one character goes where the text begins and
// one at the end of the trimmed line. Malformed lines are therefore accepted and counted, with a
// shortened or odd text instead of an error.
TEST(Sources, StringLineShapes) {
    struct Case {
        const char* line;
        std::string text;
    } cases[] = {
        {"msg,\"x\"", "x"},
        {"msg,\t\"x\"", "x"},
        {"\t msg , \"x\"   ", "x"},  // trimmed: the closing quote is the last character
        {"msg, x", ""},               // the first character after the blanks goes as the opening quote
        {"msg, \"no closing quote", "no closing quot"},
        {"msg,", "msg"},              // nothing follows the name: only the last character goes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RcStringsRun run;
        run.Source("rc_strng.pas", CrLf({"msg = 1;"}));
        run.Source("strings.rc", Script({c.line}));
        ASSERT_EQ(run.Run(), 0);
        EXPECT_EQ(run.out, "Read 1 id elements.\r\nRead 1 strings.\r\n");
        EXPECT_EQ(FirstText(run.Drs()), c.text);
    }
}

// A line takes effect only if another line follows it, so a file without END drops its last line
// unseen; that is why an undeclared name there raises no error. END must be in capitals and stand
// alone after trimming. "end" and "\t END" fail that test and, having no comma, are skipped like
// any other such line.
TEST(Sources, StringFilesEndAtEndOrLoseTheirLastLine) {
    struct Case {
        const char* what;
        std::string strings_rc;
        int count;
    } cases[] = {
        {"ended by END", "a, \"1\"\r\nb, \"2\"\r\nEND\r\n", 2},
        {"no END: the last line is lost", "a, \"1\"\r\nb, \"2\"\r\n", 1},
        {"no END and no line end", "a, \"1\"\r\nb, \"2\"", 1},
        {"the lost last line names nothing declared", "a, \"1\"\r\nnobody, \"2\"\r\n", 1},
        {"lines after END are not read", "a, \"1\"\r\nEND\r\nnobody, \"2\"\r\nEND\r\n", 1},
        {"END is written in capitals", "a, \"1\"\r\nend\r\nb, \"2\"\r\nEND\r\n", 2},
        {"an indented END ends", "a, \"1\"\r\n  \tEND\r\nnobody, \"2\"\r\nEND\r\n", 1},
        {"a tab then blanks before END do not end", "a, \"1\"\r\n\t END\r\nb, \"2\"\r\nEND\r\n", 2},
        {"one line only", "a, \"1\"", 0},
        {"lines without a comma are skipped", "STRINGTABLE\r\nBEGIN\r\n\r\na, \"1\"\r\nEND\r\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RcStringsRun run;
        run.Source("rc_strng.pas", CrLf({"a = 1;", "b = 2;"}));
        run.Source("strings.rc", c.strings_rc);
        EXPECT_EQ(run.Run(), 0);
        EXPECT_EQ(run.out, "Read 2 id elements.\r\nRead " + std::to_string(c.count) + " strings.\r\n");
    }
}

// Both declarations of "same" count towards the 3 identifiers, but a string marks only the first
// as used. The second is therefore listed as unused, with its own number 2.
TEST(Sources, NamesAreComparedIgnoringCaseAndTheFirstDeclarationWins) {
    RcStringsRun run;
    run.Source("rc_strng.pas", CrLf({"Same = 1;", "MixedName = 5;"}));
    run.Source("rc_params.pas", CrLf({"SAME = 2;"}));
    run.Source("strings.rc", Script({"same, \"first\""}));
    run.Source("params.rc", Script({"MIXEDNAME, \"mixed\""}));
    EXPECT_EQ(run.Run({"/unused"}), 0);
    EXPECT_EQ(run.out, CrLf({"Read 3 id elements.", "Read 2 strings.", "Unused: same \t(id number 2)"}));
    // The text of "same" has the number of the first declaration: groups (1, 1) and (5, 1).
    std::string drs = run.Drs();
    std::string data = Counted("first") + Counted("mixed");
    // After the string data comes the number of groups, then three words for each: first number,
    // count of texts, and offset of its first text in the data. "first" takes 6 bytes with its
    // length byte, so the group of "mixed" starts at 6.
    EXPECT_EQ(drs.substr(16 + data.size(), 14), Word(2) + Word(1) + Word(1) + Word(0) + Word(5) + Word(1) + Word(6));
}

// The parameter must match exactly, case included, and be the first one. Anything else is ignored
// without a message, and the exit code stays 0.
TEST(Sources, OnlyLowerCaseSlashUnusedAsFirstParameterListsTheUnused) {
    struct Case {
        std::vector<std::string> args;
        bool listed;
    } cases[] = {
        {{"/unused"}, true},   {{"/unused", "more"}, true}, {{}, false},
        {{"/UNUSED"}, false},  {{"/Unused"}, false},        {{"-unused"}, false},
        {{"unused"}, false},   {{"x", "/unused"}, false},   {{"/unused2"}, false},
    };
    for (const Case& c : cases) {
        // The check for an empty list is needed because one case has no parameters, and indexing
        // an empty vector is undefined.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        RcStringsRun run;
        run.Source("rc_strng.pas", CrLf({"spare = 9;"}));
        EXPECT_EQ(run.Run(c.args), 0);
        EXPECT_EQ(run.out, std::string("Read 1 id elements.\r\nRead 0 strings.\r\n") +
                               (c.listed ? "Unused: spare \t(id number 9)\r\n" : ""));
    }
}

// An unknown name ends the run after the count of identifiers, with the resource file
// as it was.
TEST(Sources, AStringWhoseNameIsNotDeclared) {
    // A comma is what makes a line a string line, even in a comment. The name is its first token,
    // so "// Messages, part one" gives "//", cut at the blank, and a lone comma gives an empty
    // name.
    struct Case {
        const char* what;
        const char* line;
        const char* name;
    } cases[] = {
        {"a misspelt name", "Msg_Helo, \"Hello\"", "msg_helo"},
        {"a comment line with a comma", "// Messages, part one", "//"},
        {"a comma alone", ",", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RcStringsRun run;
        run.Source("rc_strng.pas", CrLf({"msg_hello = 1;"}));
        run.Source("strings.rc", Script({"msg_hello, \"ok\"", c.line, "msg_hello, \"ok\""}));
        testsupport::WriteFile(run.DrsPath(), "old");
        EXPECT_EQ(run.Run(), 1);
        EXPECT_EQ(run.out, std::string("Read 1 id elements.\r\nCan't find identifier \"") + c.name + "\"!\r\n");
        EXPECT_EQ(run.Drs(), "old");
    }
}

// The string data holds at most 65,535 bytes; the string that would pass that ends the
// run before the count of strings and before the resource file is touched.
TEST(Sources, StringDataUpTo65535Bytes) {
    // 271 texts of 240 characters and one of 223: 271 * 241 + 224 = 65535 bytes.
    std::vector<std::string> ids, lines;
    // One identifier more than the first block has strings: s272 is declared here for the string
    // that the second block adds.
    for (int k = 0; k < 273; ++k) ids.push_back("s" + std::to_string(k) + " = " + std::to_string(k) + ";");
    for (int k = 0; k < 272; ++k)
        lines.push_back("s" + std::to_string(k) + ", \"" + std::string(k < 271 ? 240 : 223, static_cast<char>('a' + k % 26)) + "\"");
    {
        SCOPED_TRACE("exactly 65535 bytes");
        RcStringsRun run;
        run.Source("rc_strng.pas", CrLf(ids));
        run.Source("strings.rc", Script(lines));
        EXPECT_EQ(run.Run(), 0);
        EXPECT_EQ(run.out, "Read 273 id elements.\r\nRead 272 strings.\r\n");
        std::string drs = run.Drs();
        EXPECT_EQ(drs.size(), 44u + 65535u + 6u * 17u);  // 272 consecutive numbers: 17 groups of 16
        EXPECT_EQ(drs.substr(14, 2), Word(65535));
    }
    {
        SCOPED_TRACE("one empty text more");
        RcStringsRun run;
        run.Source("rc_strng.pas", CrLf(ids));
        // Even an empty text costs its length byte, which takes the data from 65535 to 65536
        // bytes. This changes the shared list, so the block for the exact limit has to run first.
        lines.push_back("s272, \"\"");
        run.Source("strings.rc", Script(lines));
        testsupport::WriteFile(run.DrsPath(), "old");
        EXPECT_EQ(run.Run(), 1);
        EXPECT_EQ(run.out, "Read 273 id elements.\r\nString data too large.\r\n");
        EXPECT_EQ(run.Drs(), "old");
    }
}

TEST(Sources, NoFixedLimitOnTheNumberOfEntries) {
    std::vector<std::string> ids, lines;
    for (int k = 0; k < 20000; ++k) {
        ids.push_back("n" + std::to_string(k) + " = " + std::to_string(k) + ";");
        // Empty texts keep the data at 20000 bytes, well under its limit, so that only the number
        // of entries is put to the test. At 16 consecutive numbers to a group they make 1250
        // groups.
        lines.push_back("n" + std::to_string(k) + ", \"\"");
    }
    RcStringsRun run;
    run.Source("rc_strng.pas", CrLf(ids));
    run.Source("strings.rc", Script(lines));
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.out, "Read 20000 id elements.\r\nRead 20000 strings.\r\n");
    EXPECT_EQ(run.Drs().size(), 44u + 20000u + 6u * 1250u);
}

// A source file that cannot be read ends the run with the I/O error report, which names
// the file, and its error number, and no resource file.
TEST(Sources, ASourceFileThatCannotBeRead) {
    // The output before the report shows the order of reading: both identifier files, their count,
    // then both string files. The count of strings waits for params.rc too, so it is absent even
    // when strings.rc was read without trouble.
    struct Case {
        const char* file;
        int code;
        const char* before;
    } cases[] = {
        {"rc_strng.pas", 2, ""},
        {"rc_params.pas", 2, ""},
        {"strings.rc", 2, "Read 0 id elements.\r\n"},
        {"params.rc", 2, "Read 0 id elements.\r\n"},
        {"params.rc", 21, "Read 0 id elements.\r\n"},  // a folder of that name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.code));
        RcStringsRun run;
        std::string path = run.scratch.Path(std::string("both/") + c.file);
        std::filesystem::remove(path);
        // The file has to be removed before a folder can take its name. The failure is then 21,
        // the Linux error number for a directory, instead of 2 for a missing file.
        if (c.code == 21) std::filesystem::create_directory(path);
        EXPECT_EQ(run.Run(), c.code);
        EXPECT_EQ(run.out, std::string(c.before) + "Runtime error " + std::to_string(c.code) + " at ../both/" + c.file +
                               ".\r\n");
        EXPECT_FALSE(run.HasDrs());
    }
}

TEST(Sources, AReadFailureInsideASourceFile) {
    RcStringsRun run;
    // The hook is asked about each operation and returns the error to give it, or 0 to let it go
    // ahead. Failing only Read lets strings.rc open normally, so the error arises inside the file.
    // The path is searched for the name because the program uses it with a folder in front.
    run.host.fault = [](platform::Op op, const std::string& path) {
        return op == platform::Op::Read && path.find("strings.rc") != std::string::npos ? 5 : 0;
    };
    EXPECT_EQ(run.Run(), 5);
    EXPECT_EQ(run.out, "Read 0 id elements.\r\nRuntime error 5 at ../both/strings.rc.\r\n");
    EXPECT_FALSE(run.HasDrs());
}

// The messages cannot be written: the report goes to standard error, and the resource
// file that was there stays as it was.
TEST(Sources, AFailedWriteToStandardOutputGivesItsErrorNumber) {
    RcStringsRun run;
    // An empty path stands for standard output here, so writes to named files are not affected.
    run.host.fault = [](platform::Op op, const std::string& path) {
        return op == platform::Op::Write && path.empty() ? platform::kErrBrokenPipe : 0;
    };
    testsupport::WriteFile(run.DrsPath(), "the resource file of an earlier run");
    EXPECT_EQ(run.Run(), platform::kErrBrokenPipe);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Runtime error 32 at standard output.\r\n");
    // The messages are written before the resource file is touched, so their failure ends the run
    // while the earlier file is still whole.
    EXPECT_EQ(run.Drs(), "the resource file of an earlier run");
}

}  // namespace
}  // namespace rcstrings_test
