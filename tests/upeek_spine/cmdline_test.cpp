/*
 * Checks how upeek reads its parameters and what it prints when it cannot go on. The parser tests
 * go through Parse, which gives ParseCommandLine a fresh state for each table row and returns the
 * options, names and text left in it. The help tests make whole runs with RunUpeek, or with
 * RunDump where real descriptors matter, and most compare the output with the text that SyntaxHelp
 * builds.
 */
#include "upeek/frontend/cmdline.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "platform/version.h"
#include "tests/support/run_upeek.h"
#include "tests/support/scratch.h"

namespace {

using testsupport::CrLf;
using testsupport::RunUpeek;

struct Parsed {
    bool usage_error = false;
    std::string out;
    upeek::DisplayOptions options = 0;
    std::string unit, turbo;
};

// Captures the parser's output and turns its Halt into usage_error, so a refused command line does
// not end the test. Options and names then hold whatever was set before the stop.
Parsed Parse(const std::vector<std::string>& params) {
    std::string out, in;
    platform::Host host;
    host.captured_out = &out;
    host.fed_in = &in;
    upeek::DumpState state;
    state.host = &host;
    state.listing.out = platform::StdOutput(host);
    Parsed p;
    try {
        upeek::ParseCommandLine(state, params);
    } catch (const upeek::Halt& h) {
        EXPECT_EQ(h.exit_code, 1);
        p.usage_error = true;
    }
    // Flushing must come before the copy, or text still held in the buffer would be missing. It is
    // needed after a Halt too.
    platform::Flush(state.listing.out);
    p.out = out;
    p.options = state.options;
    p.unit = state.unit_name;
    p.turbo = state.loader.turbo_dir;
    return p;
}

// Bit numbers follow the letter order of the /HSMNIEDCWVUBGROL case below: H is 0, N is 3, D is 6
// and R is 13. The parser starts with N alone set.
constexpr upeek::DisplayOptions Bit(int n) { return static_cast<upeek::DisplayOptions>(1u << n); }
constexpr upeek::DisplayOptions N = Bit(3);

// Most letters flip their bit, A sets all sixteen, and T takes the rest of its parameter as the
// directory. So /NN flips N off and on again, /AR gives FFFFh less 2000h, DFFFh, and naming every
// letter once turns fifteen bits on and the default N off, FFF7h. In /TA the A belongs to the path
// and sets no options.
TEST(CommandLine, OptionsToggleAndSetTheDirectory) {
    struct Case {
        const char* what;
        std::vector<std::string> params;
        upeek::DisplayOptions options;
        std::string unit, turbo;
    } cases[] = {
        {"default is N", {"system"}, N, "SYSTEM", ""},
        {"N toggles the default off", {"/N", "SYSTEM"}, 0, "SYSTEM", ""},
        {"NN is the default again", {"/NN", "SYSTEM"}, N, "SYSTEM", ""},
        {"D adds code blocks", {"/D", "CRT"}, static_cast<upeek::DisplayOptions>(N | Bit(6)), "CRT", ""},
        {"A sets all, AA too", {"/AA", "X"}, 0xFFFF, "X", ""},
        {"A then R toggles R off", {"/AR", "X"}, static_cast<upeek::DisplayOptions>(0xFFFF & ~Bit(13)), "X", ""},
        {"groups split", {"/A", "/R", "X"}, static_cast<upeek::DisplayOptions>(0xFFFF & ~Bit(13)), "X", ""},
        {"lower case letters", {"/ar", "X"}, static_cast<upeek::DisplayOptions>(0xFFFF & ~Bit(13)), "X", ""},
        {"every letter once", {"/HSMNIEDCWVUBGROL", "X"}, static_cast<upeek::DisplayOptions>(0xFFFF & ~N), "X", ""},
        {"slash alone", {"/", "X"}, N, "X", ""},
        {"T alone", {"/T", "X"}, N, "X", "\\"},
        {"T appends a backslash", {"/Tc:\\tp", "X"}, N, "X", "c:\\tp\\"},
        {"T keeps one backslash", {"/Tc:\\tp\\", "X"}, N, "X", "c:\\tp\\"},
        {"TA is a directory", {"/TA", "X"}, N, "X", "A\\"},
        {"H then T", {"/HT\\tp", "X"}, static_cast<upeek::DisplayOptions>(N | Bit(0)), "X", "\\tp\\"},
        {"later T replaces", {"/Tone", "/Ttwo", "X"}, N, "X", "two\\"},
        {"later unit name wins", {"a", "b"}, N, "B", ""},
        {"options after the name", {"crt", "/h"}, static_cast<upeek::DisplayOptions>(N | Bit(0)), "CRT", ""},
        {"-A is a unit name", {"-A"}, N, "-A", ""},
    };
    for (const auto& c : cases) {
        Parsed p = Parse(c.params);
        EXPECT_FALSE(p.usage_error) << c.what;
        EXPECT_EQ(p.options, c.options) << c.what;
        EXPECT_EQ(p.unit, c.unit) << c.what;
        EXPECT_EQ(p.turbo, c.turbo) << c.what;
    }
}

// A parameter with one bad character is refused whole and quoted in its own case, so /A/R fails
// although /A and /R are each valid. In the last row .tpu normalises to an empty name, which
// replaces the CRT given before it.
TEST(CommandLine, UsageErrorsQuoteTheParameterAsTyped) {
    struct Case {
        std::vector<std::string> params;
        std::string first_line;
    } cases[] = {
        {{"/A/R", "SYSTEM"}, "Unrecognized option /A/R."},
        {{"/x", "SYSTEM"}, "Unrecognized option /x."},
        {{"/H1", "SYSTEM"}, "Unrecognized option /H1."},
        {{}, "Unit name not specified."},
        {{"/H"}, "Unit name not specified."},
        {{"crt", ".tpu"}, "Unit name not specified."},
    };
    for (const auto& c : cases) {
        Parsed p = Parse(c.params);
        EXPECT_TRUE(p.usage_error);
        EXPECT_EQ(p.out.substr(0, p.out.find("\r\n")), c.first_line);
    }
}

// The directory part is kept apart from its case. In the file part the name ends at the first dot
// and holds at most eight characters, so my.old.tpu gives MY and longunitname gives LONGUNIT. Only
// ASCII letters become capitals; the byte E9h passes unchanged.
TEST(CommandLine, NormaliseUnitName) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"system", "SYSTEM"},
        {"c:\\tp\\crt.tpu", "C:\\TP\\CRT"},
        {"longunitname", "LONGUNIT"},
        {"my.old.tpu", "MY"},
        {".tpu", ""},
        {"units/crt", "UNITS/CRT"},
        {"d:crt", "D:CRT"},
        {"a.b\\crt.x", "A.B\\CRT"},
        // The directory part is kept whole, however long.
        {std::string(70, 'd') + "\\unit", std::string(70, 'D') + "\\UNIT"},
        {"\xE9t\xE9", "\xE9T\xE9"},
    };
    for (const auto& c : cases) EXPECT_EQ(upeek::NormaliseUnitName(c.in), c.out) << c.in;
}

// The message is the first line of the help. The prompt has no line end, so the text after it
// follows on the same line.
std::string SyntaxHelp(const std::string& message, const std::string& library) {
    return CrLf({message, "Syntax:", "UPEEK /options unit", "where options are letters from the following:",
                 "B - emitted code bytes", "C - initialized constant blocks", "D - code blocks",
                 "E - routine entry records", "G - emitted global const bytes", "H - TPU header",
                 "I - implementation section (if $D was used in compilation)",
                 "L - proc/fn locals (if $L was used in compilation)", "M - source line number map",
                 "N - names in interface", "O - object VMT records", "R - relocation records",
                 "S - source file records", "U - unit list", "V - var blocks", "W - windows DLL list",
                 "A - turn all options on", "Options are processed sequentially and toggle the display."}) +
           "<Hit Enter for more...>" +
           CrLf({"Use /Tpath to set the Turbo directory for " + library + " and referenced", " units.",
                 "E.G. To see all but the relocation records in the system unit, use", "   UPEEK /AR /T\\turbo SYSTEM ",
                 "The default is just the names in the interface section."});
}

TEST(SyntaxHelp, NoParametersShowTheHelp) {
    auto run = RunUpeek({}, "\r\nmore input");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "UPEEK version 1.32.  Written by Q.Z. Wendrick.\r\n" +
                           SyntaxHelp("Unit name not specified.", "TURBO.TPL"));
    EXPECT_EQ(run.input_read, 0u);  // input from elsewhere than a terminal: no pause
}

// The pause waits for a key only when standard input and standard output are both a
// terminal; a redirected run goes on at once and leaves its input alone.
TEST(SyntaxHelp, ThePauseWaitsOnlyAtATerminal) {
    // The test types and reads at master while the run uses the other end. That end must be
    // granted and unlocked before it can be opened, and O_NOCTTY keeps it from becoming the test's
    // controlling terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    struct Case {
        const char* what;
        int in, out;
        bool pauses;
    } cases[] = {
        {"both at the terminal", terminal, terminal, true},
        {"input from a pipe", pipe_fds[0], terminal, false},
    };
    for (const Case& c : cases) {
        // A line typed at the terminal, or waiting in the pipe: the pause takes one byte.
        ASSERT_EQ(write(c.in == terminal ? master : pipe_fds[1], "xy\n", 3), 3);
        platform::Host host;
        host.stdin_fd = c.in;
        host.stdout_fd = c.out;
        EXPECT_EQ(upeek::RunDump({}, host), 1) << c.what;
        // Whatever the run left there, without waiting for more.
        fcntl(c.in, F_SETFL, fcntl(c.in, F_GETFL) | O_NONBLOCK);
        char rest[8] = {};
        const ssize_t left = read(c.in, rest, sizeof rest);
        // The flag stays with the open terminal, which the next case uses again as its output, so
        // blocking mode is put back.
        fcntl(c.in, F_SETFL, fcntl(c.in, F_GETFL) & ~O_NONBLOCK);
        // A pause takes the x and leaves y and the line end; without one all three bytes remain. A
        // read that finds nothing returns -1, which counts as empty.
        EXPECT_EQ(std::string(rest, left > 0 ? left : 0), c.pauses ? "y\n" : "xy\n") << c.what;
        // What the terminal showed: the prompt (the terminal passes it on in its own
        // time, so wait for it a while).
        std::string shown;
        char chunk[4096];
        // Output can arrive in pieces, so the prompt is searched for in all that was gathered.
        // Five seconds of silence or a failed read ends the wait.
        while (shown.find("<Hit Enter for more...>") == std::string::npos) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 5000) != 1) break;
            const ssize_t n = read(master, chunk, sizeof chunk);
            if (n <= 0) break;
            shown.append(chunk, static_cast<std::size_t>(n));
        }
        EXPECT_NE(shown.find("<Hit Enter for more...>"), std::string::npos) << c.what;
        // The rest of what it showed, so that the next case starts afresh.
        for (pollfd p{master, POLLIN, 0}; poll(&p, 1, 100) == 1 && read(master, chunk, sizeof chunk) > 0;) {
        }
    }
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    close(terminal);
    close(master);
}

// --help and --version as the first parameter answer the run and do nothing else: no
// unit named --HELP is looked for, no pause waits.
TEST(SyntaxHelp, HelpAndVersionAnswerTheRun) {
    testsupport::Scratch s;
    s.Enter();
    auto help = RunUpeek({"--help"}, "x");
    EXPECT_EQ(help.code, 0);
    // The syntax help without its message line and without the prompt of its pause.
    std::string expected = SyntaxHelp("", "TURBO.TPL");
    expected.erase(0, 2);
    expected.erase(expected.find("<Hit Enter for more...>"), std::string("<Hit Enter for more...>").size());
    EXPECT_EQ(help.out, expected);
    EXPECT_EQ(help.input_read, 0u);
    // The scratch directory holds no CRT, so exit code 0 shows that the second parameter was not
    // looked up.
    auto version = RunUpeek({"--version", "CRT"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "upeek " + std::string(platform::kKitVersion) + "\r\n");
    EXPECT_TRUE(std::filesystem::is_empty(s.dir));
}

TEST(SyntaxHelp, EndOfInputEndsThePauseAtOnce) {
    auto run = RunUpeek({"/Q", "X"}, "");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "UPEEK version 1.32.  Written by Q.Z. Wendrick.\r\n" +
                           SyntaxHelp("Unrecognized option /Q.", "TURBO.TPL"));
}

// The file line is written before the search fails, so it stands above the error. The message
// takes the place of the help's first line.
TEST(SyntaxHelp, MissingUnitAndLibrariesStopsAtTheProbe) {
    testsupport::Scratch s;
    std::filesystem::create_directory(s.Path("tp"));
    s.Enter();
    // Neither here nor in the Turbo directory.
    auto run = RunUpeek({"/Ttp", "crt"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, CrLf({"UPEEK version 1.32.  Written by Q.Z. Wendrick.", "Dump of file CRT.TPU"}) +
                           SyntaxHelp("Error:  can't find unit CRT.tpu, TURBO.TPL, or TPW.TPL.", "TURBO.TPL"));
}

}  // namespace
