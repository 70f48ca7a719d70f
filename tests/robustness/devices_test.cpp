// A write that fails because the disk is full ends every program with exit code 101:
// standard output on /dev/full, and a file that the program creates on it. When the
// report itself cannot go to standard output, it goes to standard error.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "blocksum/blocksum.h"
#include "notehtml/notehtml.h"
#include "rcstrings/rcstrings.h"
#include "rtfmend/rtfmend.h"
#include "tests/robustness/programs.h"

namespace robustness {
namespace {

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::Scratch;
using testsupport::WriteFile;

// Standard output on the full device, for as long as it lives.
struct FullOutput {
    FullOutput() : fd(open("/dev/full", O_WRONLY)) {}
    ~FullOutput() {
        if (fd >= 0) close(fd);
    }
    platform::Host Host() const {
        platform::Host host;
        host.stdout_fd = fd;
        return host;
    }
    int fd;
};

TEST(FullDisk, StandardOutputOnAFullDeviceGives101InEveryProgram) {
    FullOutput full;
    ASSERT_GE(full.fd, 0);
    Scratch s;
    WriteStringSources(s);
    s.Enter();
    WriteFile("HELP.RTF", HelpSource());
    WriteFile("notes.txt", Notes());
    WriteFile("work/rc_strng.drs", "the resource file of an earlier run");
    const std::string listing = Listing();
    struct Case {
        const char* program_name;
        Program program;
        std::vector<std::string> args;
        const char* folder;  // where it runs, inside the scratch folder
    } cases[] = {
        {"blocksum", blocksum::RunBlocksum, {}, "."},
        {"rtfmend", rtfmend::RunRtfmend, {"help"}, "."},
        {"notehtml, page on standard output", notehtml::RunNotehtml, {"notes.txt"}, "."},
        {"rcstrings", rcstrings::RunRcstrings, {"/unused"}, "work"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program_name);
        std::filesystem::current_path(s.dir + "/" + c.folder);
        platform::Host host = full.Host();
        host.fed_in = &listing;
        std::string err;
        host.captured_err = &err;
        EXPECT_EQ(RunProgram(c.program, c.args, host, false).code, platform::kErrDiskFull);
        EXPECT_EQ(err, "Runtime error 101 at standard output.\r\n");
    }
    // rtfmend failed on its progress line, before it opened anything; rcstrings on its
    // messages, before it touched the resource file.
    std::filesystem::current_path(s.dir);
    EXPECT_EQ(ReadFile("HELP.RTF"), HelpSource());
    EXPECT_FALSE(FileExists("HELP.RT&"));
    EXPECT_EQ(ReadFile("work/rc_strng.drs"), "the resource file of an earlier run");
}

TEST(FullDisk, ATemporaryFileOnAFullDeviceLeavesTheInputUntouched) {
    Scratch s;
    s.Enter();
    WriteFile("HELP.RTF", HelpSource());
    std::filesystem::create_symlink("/dev/full", "HELP.RT&");
    ProgramRun run = RunProgram(rtfmend::RunRtfmend, {"help"});
    EXPECT_EQ(run.code, platform::kErrDiskFull);
    EXPECT_EQ(run.out, "Fixing file HELP.RTF...\r\nRuntime error 101 at HELP.RT&.\r\n");
    EXPECT_EQ(ReadFile("HELP.RTF"), HelpSource());
    EXPECT_TRUE(std::filesystem::is_symlink("HELP.RT&"));
}

}  // namespace
}  // namespace robustness
