// A directory where a program expects a file, and a path that runs through a file: the
// I/O error report with the host's error number (21 for a directory, 20 for a path
// through a file) as the exit code, and the files the program was given as they were.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "blocksum/blocksum.h"
#include "notehtml/notehtml.h"
#include "rcstrings/rcstrings.h"
#include "rtfmend/rtfmend.h"
#include "tests/robustness/programs.h"

namespace robustness {
namespace {

namespace fs = std::filesystem;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::Scratch;
using testsupport::WriteFile;

// Builds the error line that the runs below must end with, for example "Runtime error 21 at
// HELP.RT&." and CR LF. The tests compare the whole output with it, so any extra text from a
// program fails them too.
std::string Report(int code, const std::string& where) {
    return "Runtime error " + std::to_string(code) + " at " + where + ".\r\n";
}

// Each case runs rtfmend on a good HELP.RTF and expects the progress line first, then the report.
// For "help.rtf/help" the input name becomes HELP.RTF/HELP.RTF; as HELP.RTF is a regular file, the
// lookup stops there with ENOTDIR, and the report names the input, not the temporary file.
TEST(WrongKindOfPath, Rtfmend) {
    struct Case {
        const char* what;
        const char* directory;  // made before the run
        std::string arg;
        int code;
        std::string where;
        std::string progress;
    } cases[] = {
        {"the temporary file's name is a directory", "HELP.RT&", "help", platform::kErrIsDirectory, "HELP.RT&", "HELP.RTF"},
        {"the source's directory is a file", nullptr, "help.rtf/help", ENOTDIR, "HELP.RTF/HELP.RTF", "HELP.RTF/HELP.RTF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        s.Enter();
        WriteFile("HELP.RTF", HelpSource());
        if (c.directory) fs::create_directory(c.directory);
        ProgramRun run = RunProgram(rtfmend::RunRtfmend, {c.arg});
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out, "Fixing file " + c.progress + "...\r\n" + Report(c.code, c.where));
        EXPECT_EQ(ReadFile("HELP.RTF"), HelpSource());
        if (c.directory) {
            EXPECT_TRUE(fs::is_directory(c.directory));
            // Still a directory and still empty: the run neither replaced it nor put anything
            // inside.
            EXPECT_TRUE(fs::is_empty(c.directory));
        } else {
            EXPECT_FALSE(FileExists("HELP.RT&"));
        }
    }
}

// Here the report is the whole output, as notehtml writes no progress line. The three cases put
// the obstacle at the output itself, on the way to the input and on the way to the output.
TEST(WrongKindOfPath, Notehtml) {
    struct Case {
        const char* what;
        std::string input, output;
        bool output_is_directory;
        int code;
        std::string where;
    } cases[] = {
        {"the output is a directory", "notes.txt", "page.html", true, platform::kErrIsDirectory, "page.html"},
        {"the input's directory is a file", "notes.txt/notes.txt", "page.html", false, ENOTDIR, "notes.txt/notes.txt"},
        {"the output's directory is a file", "notes.txt", "notes.txt/page.html", false, ENOTDIR, "notes.txt/page.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        s.Enter();
        WriteFile("notes.txt", Notes());
        if (c.output_is_directory) fs::create_directory(c.output);
        ProgramRun run = RunProgram(notehtml::RunNotehtml, {c.input, c.output});
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out, Report(c.code, c.where));
        EXPECT_EQ(ReadFile("notes.txt"), Notes());
        // The name is fixed rather than taken from the case: in the third case the output is
        // notes.txt/page.html, and no page may turn up in the current directory instead.
        // FileExists is expected to count a directory as well.
        EXPECT_EQ(fs::is_directory("page.html"), c.output_is_directory);
        EXPECT_EQ(FileExists("page.html"), c.output_is_directory);
    }
}

TEST(WrongKindOfPath, RcstringsSourceFolderIsAFile) {
    Scratch s;
    fs::create_directory(s.Path("work"));
    WriteFile(s.Path("both"), "not a folder");
    s.Enter();
    // The program looks for its sources under ../both, so it has to run from a folder beside
    // "both".
    fs::current_path("work");
    ProgramRun run = RunProgram(rcstrings::RunRcstrings, {});
    EXPECT_EQ(run.code, ENOTDIR);
    // No count of ids comes before the report: the first source already fails to open.
    EXPECT_EQ(run.out, Report(ENOTDIR, "../both/rc_strng.pas"));
    EXPECT_FALSE(FileExists("rc_strng.drs"));
}

// The resource file cannot be created: the stream reports that and each of the
// eighteen operations after it, and the run ends with exit code 1.
TEST(WrongKindOfPath, RcstringsResourceFileIsADirectory) {
    Scratch s;
    WriteStringSources(s);
    // This must follow WriteStringSources, which makes "work"; create_directory does not make
    // missing parents.
    fs::create_directory(s.Path("work/rc_strng.drs"));
    s.Enter();
    fs::current_path("work");
    ProgramRun run = RunProgram(rcstrings::RunRcstrings, {});
    EXPECT_EQ(run.code, 1);
    // Both counts come first, so the sources are read in full before the resource file is tried.
    std::string expected = "Read 2 id elements.\r\nRead 2 strings.\r\nStream error -2!\r\n";
    for (int i = 0; i < 18; ++i) expected += "Stream error -1!\r\n";
    EXPECT_EQ(run.out, expected);
    EXPECT_TRUE(fs::is_directory("rc_strng.drs"));
}

TEST(WrongKindOfPath, BlocksumStandardInputIsADirectory) {
    Scratch s;
    // Opening a directory for reading succeeds on the host; it is the read from the descriptor
    // that gives EISDIR.
    int fd = open(s.dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    platform::Host host;
    host.stdin_fd = fd;
    ProgramRun run = RunProgram(blocksum::RunBlocksum, {}, host);
    // The descriptor belongs to the test, which closes it once the run is over.
    close(fd);
    EXPECT_EQ(run.code, EISDIR);
    EXPECT_EQ(run.out, Report(EISDIR, "standard input"));
}

}  // namespace
}  // namespace robustness
