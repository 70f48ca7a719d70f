// Files as today's hosts write them, and the parameters every program answers: the same
// text with line feeds alone for line ends gives each program the same result as with
// CR LF (rtfmend keeping each line's own end); "--help" and "--version" as the first
// parameter write the usage or the version and do nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "blocksum/blocksum.h"
#include "notehtml/notehtml.h"
#include "platform/version.h"
#include "rcstrings/rcstrings.h"
#include "rtfmend/rtfmend.h"
#include "tests/robustness/programs.h"

namespace robustness {
namespace {

namespace fs = std::filesystem;
using testsupport::CrLf;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::Scratch;
using testsupport::WriteFile;

// The text with every CR LF turned into a line feed alone.
std::string WithLineFeeds(const std::string& text) {
    std::string lf;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
    return lf;
}

// Reads of a byte, of a few bytes and of the programs' own size.
constexpr std::size_t kReadSizes[] = {1, 3, 64, 1 << 16};

TEST(LineFeeds, BlocksumTotalsTheSameListing) {
    for (std::size_t chunk : kReadSizes) {
        for (const std::string& listing : {Listing(), WithLineFeeds(Listing())}) {
            platform::Host host;
            host.fed_in = &listing;
            host.read_chunk = chunk;
            ProgramRun run = RunProgram(blocksum::RunBlocksum, {}, host);
            EXPECT_EQ(run.code, 0);
            EXPECT_EQ(run.out, kListingSum) << "reads of " << chunk;
        }
    }
}

TEST(LineFeeds, NotehtmlMakesTheSamePage) {
    for (std::size_t chunk : kReadSizes) {
        for (const std::string& notes : {Notes(), WithLineFeeds(Notes())}) {
            Scratch s;
            s.Enter();
            WriteFile("notes.txt", notes);
            platform::Host host;
            host.read_chunk = chunk;
            ProgramRun run = RunProgram(notehtml::RunNotehtml, {"notes.txt", "page.html"}, host);
            EXPECT_EQ(run.code, 0);
            EXPECT_EQ(ReadFile("page.html"), NotesPage()) << "reads of " << chunk;
        }
    }
}

TEST(LineFeeds, RcstringsCompilesTheSameResource) {
    for (std::size_t chunk : kReadSizes) {
        for (bool line_feeds : {false, true}) {
            Scratch s;
            WriteStringSources(s);
            // The first constant and the first text also in the second file of each kind.
            WriteFile(s.Path("both/rc_params.pas"), CrLf({"const", "  msg_spare = $10;"}));
            WriteFile(s.Path("both/params.rc"), CrLf({"BEGIN", "  msg_spare, \"Sp\"", "END"}));
            if (line_feeds)
                for (const char* name : {"rc_strng.pas", "rc_params.pas", "strings.rc", "params.rc"})
                    WriteFile(s.Path(std::string("both/") + name), WithLineFeeds(ReadFile(s.Path(std::string("both/") + name))));
            s.Enter();
            fs::current_path("work");
            platform::Host host;
            host.read_chunk = chunk;
            ProgramRun run = RunProgram(rcstrings::RunRcstrings, {"/unused"}, host);
            EXPECT_EQ(run.code, 0) << run.out;
            EXPECT_EQ(run.out, CrLf({"Read 3 id elements.", "Read 3 strings."})) << line_feeds << " " << chunk;
            // "Hi" under 1, "Yo" under 2, "Sp" under 16: two groups.
            EXPECT_EQ(ReadFile("rc_strng.drs").find("\x02Hi\x02Yo\x02Sp"), 16u) << line_feeds << " " << chunk;
        }
    }
}

TEST(LineFeeds, RtfmendFixesTheSameLinesAndKeepsTheirEnds) {
    const std::vector<std::string> lines = {"{\\rtf1", kMarker + "OLD.HLP'contents')\"}", "plain",
                                            kMarker + "NOQUOTE", "", std::string(300, 'x'), "}"};
    const std::vector<std::string> fixed = {"{\\rtf1", kMarker + "HELP.HLP'contents')\"}", "plain",
                                            kMarker + "HELP.HLP", "", std::string(300, 'x'), "}"};
    struct Case {
        const char* what;
        std::string input, expected;
    } cases[] = {
        {"CR LF", CrLf(lines), CrLf(fixed)},
        {"line feeds", WithLineFeeds(CrLf(lines)), WithLineFeeds(CrLf(fixed))},
        // A last line without a line end gets CR LF, whatever the others have.
        {"line feeds, the last line without one", WithLineFeeds(CrLf(lines)) + kMarker + "LAST'x'",
         WithLineFeeds(CrLf(fixed)) + kMarker + "HELP.HLP'x'\r\n"},
    };
    for (const auto& c : cases) {
        for (std::size_t chunk : kReadSizes) {
            Scratch s;
            s.Enter();
            WriteFile("help.rtf", c.input);
            platform::Host host;
            host.read_chunk = chunk;
            ProgramRun run = RunProgram(rtfmend::RunRtfmend, {"help"}, host);
            EXPECT_EQ(run.code, 0);
            EXPECT_EQ(ReadFile("help.rtf"), c.expected) << c.what << ", reads of " << chunk;
        }
    }
}

// The files of a folder, as names, sorted.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(fs::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(HelpAndVersion, EveryTextToolAnswersAndDoesNothingElse) {
    struct Case {
        const char* name;
        Program program;
        const char* folder;  // where it runs, inside the scratch folder
        std::string usage_start;
    } cases[] = {
        {"blocksum", blocksum::RunBlocksum, ".", "Usage: blocksum "},
        {"rcstrings", rcstrings::RunRcstrings, "work", "Usage: rcstrings [/unused]\r\n"},
        {"notehtml", notehtml::RunNotehtml, ".", "Usage: notehtml "},
        {"rtfmend", rtfmend::RunRtfmend, ".", "Usage: rtfmend <input file>\r\n"},
    };
    const std::string listing = Listing();
    const std::string options[] = {"--help", "--version"};
    for (const auto& c : cases) {
        for (const std::string& option : options) {
            SCOPED_TRACE(std::string(c.name) + " " + option);
            // Everything each program could read or change is there: its sources, a
            // listing on standard input, and files named like the option.
            Scratch s;
            WriteStringSources(s);
            s.Enter();
            WriteFile("--help.rtf", HelpSource());
            WriteFile("--version.rtf", HelpSource());
            const std::vector<std::string> before = FilesIn(s.dir);
            fs::current_path(c.folder);
            platform::Host host;
            host.fed_in = &listing;
            ProgramRun run = RunProgram(c.program, {option, "page.html"}, host);
            EXPECT_EQ(run.code, 0);
            if (option == "--version") {
                EXPECT_EQ(run.out, std::string(c.name) + " " + std::string(platform::kKitVersion) + "\r\n");
            } else {
                EXPECT_TRUE(run.out.starts_with(c.usage_start)) << run.out;
                EXPECT_TRUE(run.out.ends_with("\r\n")) << run.out;
                EXPECT_EQ(run.out.find('\n'), run.out.find('\r') + 1) << run.out;
            }
            EXPECT_EQ(FilesIn(s.dir), before);
            EXPECT_EQ(ReadFile(s.Path("--help.rtf")), HelpSource());
            EXPECT_EQ(host.fed_pos, 0u) << "standard input was read";
        }
    }
}


// Where the option is not the first parameter, it means what any other parameter means.
TEST(HelpAndVersion, OnlyAsTheFirstParameter) {
    Scratch s;
    s.Enter();
    WriteFile("HELP.RTF", kMarker + "OLD'x'\r\n");
    ProgramRun run = RunProgram(rtfmend::RunRtfmend, {"help", "--help"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "Fixing file HELP.RTF...\r\n");
    EXPECT_EQ(ReadFile("HELP.RTF"), kMarker + "HELP.HLP'x'\r\n");
}

}  // namespace
}  // namespace robustness
