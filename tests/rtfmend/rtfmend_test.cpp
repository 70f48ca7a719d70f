/*
 * Runs rtfmend in-process on small files and checks its exit code, its output, the files left in
 * the folder and their bytes. A test usually makes a Scratch, enters it, writes the input and
 * calls RunFix; the current directory is shared by the whole process, so entering has to come
 * before any relative name is used. Tests that only compare text before and after go through
 * Fixed, which does all of these steps for one input. The name rules are checked directly on
 * MakeNames, without files. Failures are brought about through the host's fault hook or through
 * the state of the files themselves.
 */
#include "rtfmend/rtfmend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/scratch.h"

namespace {

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::Scratch;
using testsupport::WriteFile;

// The footnote that enables the Up button and binds it to a JumpId macro, up to and
// including the grave accent before the help file's name.
const std::string kMarker = std::string("!{\\footnote EnableButton(") + '"' + "Up" + '"' + ");ChangeButtonBinding(" +
                            '"' + "Up" + '"' + ", " + '"' + "JumpId(`";

using Result = testsupport::ProgramRun;

// The default host is an ordinary run; the failure test passes one with a fault hook.
Result RunFix(const std::vector<std::string>& args, platform::Host host = {}) {
    return testsupport::RunProgram(rtfmend::RunRtfmend, args, host);
}

// The regular files below dir, as paths relative to it, sorted.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> files;
    // Directories are passed over, so a directory called HELP.RTF does not show in the list.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(std::filesystem::relative(e.path(), dir).string());
    // A directory iterator gives its entries in no set order, and the callers compare whole
    // vectors.
    std::sort(files.begin(), files.end());
    return files;
}

// The length adds up as 25 for the text up to the first parenthesis, 4 for "Up" in its quotes, 22
// up to the next parenthesis, 4 for the second "Up", 2 for the comma and space, 1 for a quote and
// 8 for JumpId with its parenthesis and grave accent. The case with a marker cut to 65 characters
// relies on it.
TEST(Rtfmend, MarkerIsThe66CharactersOfTheFootnote) {
    ASSERT_EQ(kMarker.size(), 66u);
    EXPECT_EQ(kMarker.back(), '`');
}

TEST(Rtfmend, WithoutParametersWritesTheUsage) {
    Scratch s;
    s.Enter();
    Result r = RunFix({});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Usage: rtfmend <input file>\r\n");
    // A run without parameters creates nothing either.
    EXPECT_TRUE(FilesIn(s.dir).empty());
}

// The base name starts after the last slash, backslash or drive colon, ends at its first dot and
// is cut to 8 characters: "help.rtf.old" gives HELP and "ninechars.rtf" gives NINECHAR. The
// extension given is dropped for .RTF and .RT&. A dot in a directory does not end the name, and
// the byte E4 is not changed by the upper-casing.
TEST(Rtfmend, NamesAreUpperCaseWithTheirOwnExtensions) {
    // With "\HELP.RTF" behind it this makes a name of 79 characters; the last case, with a
    // directory of 76, makes one of 85.
    std::string long_dir(70, 'd');
    struct Case {
        std::string source, input, temp, base;
    } cases[] = {
        {"help", "HELP.RTF", "HELP.RT&", "HELP"},
        {"Help", "HELP.RTF", "HELP.RT&", "HELP"},
        {"help.rtf", "HELP.RTF", "HELP.RT&", "HELP"},
        {"HELP.RTF", "HELP.RTF", "HELP.RT&", "HELP"},
        {"help.doc", "HELP.RTF", "HELP.RT&", "HELP"},
        {"help.", "HELP.RTF", "HELP.RT&", "HELP"},
        {"help.rtf.old", "HELP.RTF", "HELP.RT&", "HELP"},
        {"c:\\tp\\docs\\help.rtf", "C:\\TP\\DOCS\\HELP.RTF", "C:\\TP\\DOCS\\HELP.RT&", "HELP"},
        {"a:help", "A:HELP.RTF", "A:HELP.RT&", "HELP"},
        {"docs/help", "DOCS/HELP.RTF", "DOCS/HELP.RT&", "HELP"},
        {"my.dir\\help", "MY.DIR\\HELP.RTF", "MY.DIR\\HELP.RT&", "HELP"},
        {"my.dir/sub.x/help.v2", "MY.DIR/SUB.X/HELP.RTF", "MY.DIR/SUB.X/HELP.RT&", "HELP"},
        {"longhelpfile", "LONGHELP.RTF", "LONGHELP.RT&", "LONGHELP"},
        {"ninechars.rtf", "NINECHAR.RTF", "NINECHAR.RT&", "NINECHAR"},
        {"eightchr", "EIGHTCHR.RTF", "EIGHTCHR.RT&", "EIGHTCHR"},
        {"h\xE4lp", "H\xE4LP.RTF", "H\xE4LP.RT&", "H\xE4LP"},
        // A directory and a whole name of any length are kept whole.
        {long_dir + "\\help", std::string(70, 'D') + "\\HELP.RTF", std::string(70, 'D') + "\\HELP.RT&", "HELP"},
        {std::string(60, 'd') + "\\" + std::string(30, 'h'), std::string(60, 'D') + "\\HHHHHHHH.RTF",
         std::string(60, 'D') + "\\HHHHHHHH.RT&", "HHHHHHHH"},
        {std::string(76, 'd') + "\\help", std::string(76, 'D') + "\\HELP.RTF", std::string(76, 'D') + "\\HELP.RT&",
         "HELP"},
    };
    for (const auto& c : cases) {
        rtfmend::FixNames names = rtfmend::MakeNames(c.source);
        EXPECT_EQ(names.input, c.input) << c.source;
        EXPECT_EQ(names.temp, c.temp) << c.source;
        EXPECT_EQ(names.base, c.base) << c.source;
    }
}

// The name given is matched to the disk without regard to case, and the result goes back under the
// spelling found there. The progress line and the new help file name use the upper-case form
// instead: "Help.Doc" fixes Help.rtf, shows HELP.RTF and writes HELP.HLP.
TEST(Rtfmend, FixesTheFileByTheNameItHasOnDisk) {
    struct Case {
        const char* what;
        std::string source;
        std::string on_disk;  // the input, relative to the current directory
        std::string shown;    // the name on the progress line
        std::string help_file;
    } cases[] = {
        {"plain name", "help", "HELP.RTF", "HELP.RTF", "HELP.HLP"},
        {"a lower-case file keeps its name", "help", "help.rtf", "HELP.RTF", "HELP.HLP"},
        {"another extension selects the .RTF file", "Help.Doc", "Help.rtf", "HELP.RTF", "HELP.HLP"},
        {"a directory with a dot", "docs.v2/help.rtf", "docs.v2/Help.RTF", "DOCS.V2/HELP.RTF", "HELP.HLP"},
        {"backslashes", "docs.v2\\sub\\help", "Docs.V2/sub/help.rtf", "DOCS.V2\\SUB\\HELP.RTF", "HELP.HLP"},
        {"a base name of more than 8 characters", "longhelpfile", "LONGHELP.RTF", "LONGHELP.RTF", "LONGHELP.HLP"},
    };
    for (const auto& c : cases) {
        Scratch s;
        s.Enter();
        std::filesystem::path input = c.on_disk;
        // A plain name has an empty parent path, which create_directories cannot make.
        if (input.has_parent_path()) std::filesystem::create_directories(input.parent_path());
        WriteFile(c.on_disk, "{\\rtf1\r\n" + kMarker + "OLD.HLP'contents')\")}\r\n}\r\n");
        // The second parameter must have no effect on the run.
        Result r = RunFix({c.source, "ignored"});
        EXPECT_EQ(r.code, 0) << c.what;
        EXPECT_EQ(r.out, "Fixing file " + c.shown + "...\r\n") << c.what;
        // Exactly one file under its old spelling: no temporary file is left, and no upper-case
        // copy lies beside the input.
        EXPECT_EQ(FilesIn(s.dir), std::vector<std::string>{c.on_disk}) << c.what;
        // Keeps a missing file, already reported by the check above, from being read as well.
        if (FileExists(c.on_disk)) {
            EXPECT_EQ(ReadFile(c.on_disk), "{\\rtf1\r\n" + kMarker + c.help_file + "'contents')\")}\r\n}\r\n") << c.what;
        }
    }
}

// Fixes one text in a folder of its own and returns the result. The input is called HELP.RTF, so
// the new name in the expected texts is HELP.HLP. It also checks that the temporary file is gone.
std::string Fixed(const std::string& input) {
    Scratch s;
    s.Enter();
    WriteFile("HELP.RTF", input);
    Result r = RunFix({"help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(FilesIn(s.dir), std::vector<std::string>{"HELP.RTF"});
    return ReadFile("HELP.RTF");
}

// On a line that starts with the marker, everything between the marker and the first apostrophe
// gives way to the new name: "a'b'c" behind the marker becomes "HELP.HLP'b'c". Without an
// apostrophe on that same line the whole rest goes, and the search does not run on into the next
// line, as the case "OLD", line feed, "'x'" shows.
TEST(Rtfmend, RewritesTheFootnoteLines) {
    const std::string& M = kMarker;
    std::string lower_case = M;
    // The marker has capitals in it, so this copy differs from it in case alone.
    std::transform(lower_case.begin(), lower_case.end(), lower_case.begin(), [](char c) { return std::tolower(c); });
    struct Case {
        const char* what;
        std::string input, expected;
    } cases[] = {
        {"the old name goes, the rest stays", "{\\rtf1\r\n" + M + "OLD.HLP'topic_id')\")}\r\n}\r\n",
         "{\\rtf1\r\n" + M + "HELP.HLP'topic_id')\")}\r\n}\r\n"},
        {"an empty old name", M + "'x')\r\n", M + "HELP.HLP'x')\r\n"},
        {"only the first apostrophe counts", M + "a'b'c\r\n", M + "HELP.HLP'b'c\r\n"},
        {"no apostrophe: the line ends with the new name", M + "OLD.HLP)\")}\r\nnext\r\n", M + "HELP.HLP\r\nnext\r\n"},
        {"the marker alone", M + "\r\n", M + "HELP.HLP\r\n"},
        {"two marker lines in a row", M + "A.HLP'one')\r\n" + M + "B.HLP'two')\r\n",
         M + "HELP.HLP'one')\r\n" + M + "HELP.HLP'two')\r\n"},
        {"a marker after leading spaces is left", "  " + M + "OLD.HLP'x')\r\n", "  " + M + "OLD.HLP'x')\r\n"},
        {"a marker after other text is left", "#{" + M + "OLD.HLP'x')\r\n", "#{" + M + "OLD.HLP'x')\r\n"},
        {"the marker is compared case-sensitively", lower_case + "OLD.HLP'x')\r\n", lower_case + "OLD.HLP'x')\r\n"},
        {"the marker without its last character is left", M.substr(0, 65) + "OLD.HLP'x')\r\n",
         M.substr(0, 65) + "OLD.HLP'x')\r\n"},
        {"a line feed alone ends a marker line", M + "OLD\n'x'\r\n", M + "HELP.HLP\n'x'\r\n"},
        {"marker lines ended by line feeds keep them", M + "A'one'\n" + M + "B'two'\n", M + "HELP.HLP'one'\n" + M + "HELP.HLP'two'\n"},
        {"a marker line without a line end gets one", M + "OLD'x'", M + "HELP.HLP'x'\r\n"},
        {"a rewritten line is not cut to 255", M + "OLD.HLP'" + std::string(300, 't') + "\r\n",
         M + "HELP.HLP'" + std::string(300, 't') + "\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Fixed(c.input), c.expected) << c.what;
}

// Lines without the marker come out byte for byte, with their own ends. Only a last line without
// an end changes, by gaining CR LF; an empty input counts as such a line. A text that already
// closes with a CR or an LF gains nothing.
TEST(Rtfmend, KeepsEveryOtherByte) {
    std::string bytes;
    // Leaves out CR and LF, which would split the line and have cases of their own. The other 254
    // values include zero and Ctrl-Z.
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n') bytes += static_cast<char>(b);
    struct Case {
        const char* what;
        std::string input, expected;
    } cases[] = {
        {"an empty input gives one empty line", "", "\r\n"},
        {"a last line without a line end gets one", "a\r\nlast", "a\r\nlast\r\n"},
        {"empty lines", "\r\n\r\n", "\r\n\r\n"},
        {"a carriage return alone ends a line and stays", "a\rb\r", "a\rb\r"},
        {"a line feed alone ends a line and stays", "a\nb\n", "a\nb\n"},
        {"line ends of every kind, each kept", "a\r\nb\rc\nd\n\re", "a\r\nb\rc\nd\n\re\r\n"},
        {"a line of 300 characters", std::string(300, 'x') + "\r\nend\r\n", std::string(300, 'x') + "\r\nend\r\n"},
        {"a Ctrl-Z and what follows it", "a\x1A" "b\r\n\x1A\r\n" + kMarker + "OLD'x'\r\ntail",
         "a\x1A" "b\r\n\x1A\r\n" + kMarker + "HELP.HLP'x'\r\ntail\r\n"},
        {"every byte value", bytes + "\r\n" + bytes, bytes + "\r\n" + bytes + "\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Fixed(c.input), c.expected) << c.what;
}

// Three marker lines follow a huge plain one: an apostrophe 100000 characters behind the marker,
// no apostrophe in 100000 characters, and a near apostrophe with 200000 characters after it. Each
// must be handled as one line, however many reads it takes.
TEST(Rtfmend, LinesLongerThanAReadBufferStayWhole) {
    std::string huge(300000, 'h');
    // A Ctrl-Z in the middle of the line must not end the input.
    huge[150000] = '\x1A';
    std::string far_name(100000, 'n');
    std::string far_rest = "'" + std::string(200000, 'r');
    std::string input = huge + "\r\n" + kMarker + far_name + far_rest + "\r\n" + kMarker + far_name + "\r\n" + kMarker +
                        "OLD" + far_rest + "\r\n";
    // The 100000 characters of the old name disappear from both lines, while the text from the
    // apostrophe on is kept in full.
    std::string expected = huge + "\r\n" + kMarker + "HELP.HLP" + far_rest + "\r\n" + kMarker + "HELP.HLP\r\n" +
                           kMarker + "HELP.HLP" + far_rest + "\r\n";
    EXPECT_EQ(Fixed(input), expected);
}

TEST(Rtfmend, OverwritesALeftoverTemporaryFile) {
    Scratch s;
    s.Enter();
    WriteFile("HELP.RTF", kMarker + "OLD'x'\r\n");
    // Longer than the 79 bytes of the result, so a leftover that was not emptied first would show
    // as trailing "z" characters.
    WriteFile("HELP.RT&", std::string(1000, 'z'));
    EXPECT_EQ(RunFix({"help"}).code, 0);
    EXPECT_EQ(FilesIn(s.dir), std::vector<std::string>{"HELP.RTF"});
    EXPECT_EQ(ReadFile("HELP.RTF"), kMarker + "HELP.HLP'x'\r\n");
}

// The codes are the host's own error numbers, 2 for a missing file and 21 for a directory. The
// progress line is written before the input is opened, so it appears in both cases.
TEST(Rtfmend, AnInputThatCannotBeOpenedLeavesNoTemporaryFile) {
    struct Case {
        const char* what;
        bool directory;
        int code;
    } cases[] = {{"missing", false, 2}, {"a directory", true, 21}};
    for (const auto& c : cases) {
        Scratch s;
        s.Enter();
        if (c.directory) std::filesystem::create_directory("HELP.RTF");
        Result r = RunFix({"help"});
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_EQ(r.out, "Fixing file HELP.RTF...\r\nRuntime error " + std::to_string(c.code) + " at HELP.RTF.\r\n")
            << c.what;
        // This holds for the directory case too, as FilesIn lists regular files only.
        EXPECT_TRUE(FilesIn(s.dir).empty()) << c.what;
    }
}

// What a failure leaves behind.
enum class Leaves {
    Input,               // the input as it was, and no temporary file
    InputAndSomeTemp,    // the input as it was; a partial temporary file may remain
    InputAndFixedTemp,   // the input as it was, and the complete fixed copy
    FixedTempOnly,       // the input erased, the fixed copy under the temporary name
};

// The cases follow the steps of a run: create the temporary file, read the input and write the
// copy, erase the input, rename the copy. The later the failure, the further the files have
// changed, but in each case either the original or the complete fixed copy is still there.
TEST(Rtfmend, EachFailureLeavesTheFilesAsItShould) {
    const std::string original = "{\\rtf1\r\n" + kMarker + "OLD.HLP'top')\r\n}\r\n";
    const std::string fixed = "{\\rtf1\r\n" + kMarker + "HELP.HLP'top')\r\n}\r\n";
    struct Case {
        const char* what;
        platform::Op op;   // the operation made to fail, on the file named below
        const char* file;  // empty: no fault, the files' own state makes it fail
        // Serves twice: the fault hook returns it, and the run must give it as exit code and in
        // its report. Where no fault is set, it is the number the host itself reports.
        int code;
        const char* where;
        Leaves leaves;
        bool read_only_input = false;
        bool read_only_temp = false;
    } cases[] = {
        {"temporary file not creatable", platform::Op::Create, "HELP.RT&", 5, "HELP.RT&", Leaves::Input},
        {"read-only leftover temporary file", platform::Op::Create, "", 13, "HELP.RT&", Leaves::Input, false, true},
        {"input not readable", platform::Op::Read, "HELP.RTF", 5, "HELP.RTF", Leaves::InputAndSomeTemp},
        {"disk full", platform::Op::Write, "HELP.RT&", 101, "HELP.RT&", Leaves::InputAndSomeTemp},
        {"input not erasable", platform::Op::Erase, "HELP.RTF", 5, "HELP.RTF", Leaves::InputAndFixedTemp},
        {"read-only input", platform::Op::Erase, "", 13, "HELP.RTF", Leaves::InputAndFixedTemp, true},
        {"rename failing", platform::Op::Rename, "HELP.RT&", 5, "HELP.RT&", Leaves::FixedTempOnly},
    };
    for (const auto& c : cases) {
        Scratch s;
        s.Enter();
        WriteFile("HELP.RTF", original);
        // Done after the write, which a read-only file would refuse.
        if (c.read_only_input) testsupport::MakeReadOnly("HELP.RTF");
        if (c.read_only_temp) {
            WriteFile("HELP.RT&", "leftover");
            testsupport::MakeReadOnly("HELP.RT&");
        }
        platform::Host host;
        std::string fault_file = c.file;
        platform::Op fault_op = c.op;
        int fault_code = c.code;
        // Called with an operation and its path; zero lets the operation go ahead, another value
        // makes it fail with that number. The path is compared exactly, so another operation on
        // the same file, or the same one on another file, is not touched. With an empty name no
        // call fails.
        host.fault = [=](platform::Op op, const std::string& path) {
            return !fault_file.empty() && op == fault_op && path == fault_file ? fault_code : 0;
        };
        Result r = RunFix({"help"}, host);
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_EQ(r.out, "Fixing file HELP.RTF...\r\nRuntime error " + std::to_string(c.code) + " at " + c.where + ".\r\n")
            << c.what;
        switch (c.leaves) {
            case Leaves::Input:
                EXPECT_EQ(ReadFile("HELP.RTF"), original) << c.what;
                // A leftover that could not be opened for writing must keep its old content;
                // otherwise there must be no temporary file at all.
                if (c.read_only_temp)
                    EXPECT_EQ(ReadFile("HELP.RT&"), "leftover") << c.what;
                else
                    EXPECT_FALSE(FileExists("HELP.RT&")) << c.what;
                break;
            case Leaves::InputAndSomeTemp:
                EXPECT_EQ(ReadFile("HELP.RTF"), original) << c.what;
                // Whether a partial copy remains is left open, but it must not equal the finished
                // text, since the copy was never completed.
                if (FileExists("HELP.RT&")) {
                    EXPECT_NE(ReadFile("HELP.RT&"), fixed) << c.what;
                }
                break;
            case Leaves::InputAndFixedTemp:
                EXPECT_EQ(ReadFile("HELP.RTF"), original) << c.what;
                EXPECT_EQ(ReadFile("HELP.RT&"), fixed) << c.what;
                break;
            case Leaves::FixedTempOnly:
                // The erase comes before the rename, so when the rename fails the fixed text
                // exists under the temporary name only.
                EXPECT_FALSE(FileExists("HELP.RTF")) << c.what;
                EXPECT_EQ(ReadFile("HELP.RT&"), fixed) << c.what;
                break;
        }
    }
}

TEST(Rtfmend, APathOfAnyLengthNamesTheFileItNames) {
    // 5 + 41 + 41 characters of directories before the base name: far beyond what a DOS
    // path could hold. Beside the second directory lies a file whose name a cut path
    // would have given.
    Scratch s;
    s.Enter();
    const std::string d(40, 'd'), e(40, 'e');
    const std::string dir = "deep/" + d + "/" + e;
    std::filesystem::create_directories(dir);
    const std::string other = "deep/" + d + "/EEEEEEEE.RTF";
    const std::string other_text = kMarker + "OTHER.HLP'x'\r\n";
    WriteFile(other, other_text);
    WriteFile(dir + "/guide.rtf", kMarker + "OLD.HLP'x'\r\n");
    Result r = RunFix({dir + "/guide"});
    EXPECT_EQ(r.code, 0);
    // The progress line shows the whole path in upper case, with its slashes as given.
    std::string upper = dir;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return std::toupper(c); });
    EXPECT_EQ(r.out, "Fixing file " + upper + "/GUIDE.RTF...\r\n");
    // The file keeps its lower-case name on disk, while the help file name is built from the
    // upper-case base.
    EXPECT_EQ(ReadFile(dir + "/guide.rtf"), kMarker + "GUIDE.HLP'x'\r\n");
    EXPECT_EQ(ReadFile(other), other_text);
    // Capital letters sort before small ones, so the file beside the directory comes first.
    EXPECT_EQ(FilesIn(s.dir), (std::vector<std::string>{other, dir + "/guide.rtf"}));
}

// The result is a new file renamed into place, so the mode has to be carried over from the input.
// A mode such as 0664 would not come about by itself under the common umask of 022, which clears
// the group's write bit.
TEST(Rtfmend, TheResultKeepsThePermissionsOfTheInput) {
    namespace fs = std::filesystem;
    for (fs::perms mode : {fs::perms(0640), fs::perms(0600), fs::perms(0664), fs::perms(0755), fs::perms(0604)}) {
        Scratch s;
        s.Enter();
        WriteFile("HELP.RTF", kMarker + "OLD'x'\r\n");
        fs::permissions("HELP.RTF", mode);
        ASSERT_EQ(RunFix({"help"}).code, 0);
        EXPECT_EQ(ReadFile("HELP.RTF"), kMarker + "HELP.HLP'x'\r\n");
        // The mode is printed in decimal when the check fails, so 0640 shows as 416.
        EXPECT_EQ(fs::status("HELP.RTF").permissions() & fs::perms::mask, mode) << static_cast<int>(mode);
    }
}

// The new text must land in the file at the end of the links, and the link must stay a link. The
// help file name still comes from the name given: real.rtf reached through HELP.RTF gets HELP.HLP.
TEST(Rtfmend, ALinkedInputIsFixedWhereItLiesAndTheLinkStays) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::string link;    // the name rtfmend is given a link under, with .rtf
        std::string target;  // what the link holds
        std::string real;    // the file it names, from the scratch folder
    } cases[] = {
        {"a link to a file beside it", "HELP.RTF", "real.rtf", "real.rtf"},
        {"a link into another folder", "HELP.RTF", "sources/help.rtf", "sources/help.rtf"},
        {"a link to a link", "HELP.RTF", "middle.rtf", "sources/help.rtf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        s.Enter();
        fs::create_directories("sources");
        WriteFile(c.real, "{\\rtf1\r\n" + kMarker + "OLD'x'\r\n}\r\n");
        // Only the third case needs this middle link, giving HELP.RTF to middle.rtf to
        // sources/help.rtf. All links lie in the scratch folder itself, so their relative targets
        // resolve from there.
        if (c.target != c.real) fs::create_symlink(c.real, c.target);
        fs::create_symlink(c.target, c.link);
        Result r = RunFix({"help"});
        EXPECT_EQ(r.code, 0) << r.out;
        // A rename onto the link's own name would have put a regular file in its place.
        EXPECT_TRUE(fs::is_symlink(c.link));
        EXPECT_EQ(fs::read_symlink(c.link).string(), c.target);
        EXPECT_EQ(ReadFile(c.real), "{\\rtf1\r\n" + kMarker + "HELP.HLP'x'\r\n}\r\n");
        EXPECT_FALSE(FileExists("HELP.RT&"));
    }
}

}  // namespace
