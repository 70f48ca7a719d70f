/*
 * Checks the platform layer's file and output calls, mostly in a scratch directory and once with
 * files held in a map. It covers how a DOS-style path is matched to the name on disk, which number
 * a failed call returns, and what buffered output does when a write fails. The file calls return 0
 * on success, while a failing Flush throws IoError. Tests steer a Host by setting its members
 * before the calls that use them.
 */
#include "platform/files.h"
#include "platform/output.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/scratch.h"

namespace {

using testsupport::Scratch;
using testsupport::WriteFile;

// The expected path is the spelling on disk, because a host file system that tells cases apart
// would not open the name as it was asked for.
TEST(DosNames, FindsFilesWhateverTheCaseAndBackslashes) {
    Scratch s;
    std::filesystem::create_directory(s.Path("Units"));
    WriteFile(s.Path("Units/Crt.Tpu"), "x");
    struct Case {
        std::string name;
    } cases[] = {{"UNITS\\CRT.TPU"}, {"units/crt.tpu"}, {"Units\\Crt.Tpu"}, {"uNiTs/CRT.tpu"}};
    for (const auto& c : cases)
        EXPECT_EQ(platform::HostPathExisting(s.dir + "/" + c.name), s.Path("Units/Crt.Tpu")) << c.name;
}

TEST(DosNames, LongComponentIsCutToEightPlusThree) {
    Scratch s;
    WriteFile(s.Path("LONGUNIT.TPU"), "x");
    // The base is cut to 8 characters and the extension to 3, so longunitname.tpu is looked up as
    // longunit.tpu and LONGUNITNAME.TPUX as LONGUNIT.TPU.
    EXPECT_EQ(platform::HostPathExisting(s.dir + "/longunitname.tpu"), s.Path("LONGUNIT.TPU"));
    EXPECT_EQ(platform::HostPathExisting(s.dir + "/LONGUNITNAME.TPUX"), s.Path("LONGUNIT.TPU"));
}

TEST(DosNames, CreatedFileKeepsItsOwnNameInsideAResolvedDirectory) {
    Scratch s;
    std::filesystem::create_directory(s.Path("Out"));
    // new.txt does not exist yet, so nothing on disk can supply its spelling: OUT becomes Out and
    // the last part stays as given.
    EXPECT_EQ(platform::HostPathForCreate(s.dir + "\\OUT\\new.txt"), s.Path("Out/new.txt"));
    // An existing file spelled another way is the one that is written over.
    WriteFile(s.Path("Out/Old.TXT"), "x");
    EXPECT_EQ(platform::HostPathForCreate(s.dir + "/out/OLD.txt"), s.Path("Out/Old.TXT"));
}

TEST(Files, OpenFailuresGiveDosErrorNumbers) {
    Scratch s;
    platform::Host host;
    platform::InFile f;
    EXPECT_EQ(platform::OpenRead(host, s.Path("missing"), f), platform::kErrNotFound);
    EXPECT_EQ(platform::OpenRead(host, s.dir, f), platform::kErrIsDirectory);
    WriteFile(s.Path("plain"), "abc");
    EXPECT_EQ(platform::OpenRead(host, s.Path("plain/inner"), f), 20);  // a path through a file
}

TEST(Files, ReadOnlyFilesCannotBeErasedOrCreatedOver) {
    Scratch s;
    platform::Host host;
    WriteFile(s.Path("ro.txt"), "keep");
    testsupport::MakeReadOnly(s.Path("ro.txt"));
    platform::OutFile out;
    EXPECT_EQ(platform::Create(host, s.Path("ro.txt"), out), platform::kErrDenied);
    EXPECT_EQ(platform::Erase(host, s.Path("ro.txt")), platform::kErrDenied);
    EXPECT_EQ(testsupport::ReadFile(s.Path("ro.txt")), "keep");
}

TEST(Files, EraseAndRename) {
    Scratch s;
    platform::Host host;
    WriteFile(s.Path("a.rt&"), "data");
    WriteFile(s.Path("b.rtf"), "old");
    // Rename does not replace an existing target, so b.rtf has to be erased first; after that the
    // rename succeeds, even with the source spelled in capitals.
    EXPECT_EQ(platform::Rename(host, s.Path("a.rt&"), s.Path("b.rtf")), platform::kErrDenied);
    EXPECT_EQ(platform::Erase(host, s.Path("B.RTF")), 0);
    EXPECT_EQ(platform::Rename(host, s.Path("A.RT&"), s.Path("b.rtf")), 0);
    EXPECT_EQ(testsupport::ReadFile(s.Path("b.rtf")), "data");
    EXPECT_EQ(platform::Erase(host, s.Path("gone")), platform::kErrNotFound);
}

TEST(Output, FullDiskIsError101) {
    platform::Host host;
    platform::OutFile f;
    // /dev/full opens normally and refuses writes for lack of space, so Create returns 0 and the
    // error appears when Flush writes the buffered text.
    ASSERT_EQ(platform::Create(host, "/dev/full", f), 0);
    platform::Output out = platform::FileOutput(host, f);
    platform::Write(out, "hello");
    try {
        platform::Flush(out);
        FAIL() << "write to /dev/full succeeded";
    } catch (const platform::IoError& e) {
        EXPECT_EQ(e.code, platform::kErrDiskFull);
        EXPECT_EQ(e.where, "/dev/full");
    }
    platform::CloseOut(f);
}

TEST(Output, ReportFollowsWhatWasBufferedAndGivesTheCode) {
    std::string captured;
    platform::Host host;
    host.captured_out = &captured;
    platform::Output out = platform::StdOutput(host);
    platform::Write(out, "listing\r\n");
    // The listing is still in the buffer here; passing &out lets it be written before the report,
    // which keeps the two in order.
    int code = platform::ReportIoError(host, &out, platform::IoError{2, "ReadFilePart"});
    EXPECT_EQ(code, 2);
    EXPECT_EQ(captured, "listing\r\nRuntime error 2 at ReadFilePart.\r\n");
}

TEST(Output, ReportThatStandardOutputRefusesGoesToStandardError) {
    std::string out, err;
    platform::Host host;
    host.captured_out = &out;
    host.captured_err = &err;
    // Standard output reaches this hook with an empty path, so its writes fail and other
    // operations go through. A nonzero result is the error to give.
    host.fault = [](platform::Op op, const std::string& path) {
        return op == platform::Op::Write && path.empty() ? platform::kErrDiskFull : 0;
    };
    platform::Output listing = platform::StdOutput(host);
    platform::Write(listing, "listing\r\n");
    int code = platform::ReportIoError(host, &listing, platform::IoError{101, "standard output"});
    EXPECT_EQ(code, 101);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "Runtime error 101 at standard output.\r\n");
}

TEST(Output, ClosedPipeIsError32) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // With the read end closed a write fails with EPIPE, but by default it also raises SIGPIPE,
    // which would kill the process before Flush could throw. The test depends on that signal not
    // being fatal.
    close(fds[0]);
    platform::Host host;
    host.stdout_fd = fds[1];
    platform::Output out = platform::StdOutput(host);
    platform::Write(out, "x");
    try {
        platform::Flush(out);
        FAIL() << "write to a closed pipe succeeded";
    } catch (const platform::IoError& e) {
        EXPECT_EQ(e.code, platform::kErrBrokenPipe);
    }
    close(fds[1]);
}

}  // namespace

namespace {

TEST(MemoryFiles, ServeEveryOperationWithoutTheDisk) {
    std::map<std::string, std::string> files = {{"Units/Crt.Tpu", "unit bytes"}, {"LONGUNIT.TPU", "long"}};
    platform::Host host;
    host.memory_files = &files;
    platform::InFile in;
    ASSERT_EQ(platform::OpenRead(host, "UNITS\\CRT.TPU", in), 0);
    EXPECT_EQ(in.size, 10u);
    char buf[16] = {};
    // Offset 5 of 10 leaves 5 bytes, so asking for 16 gives a short count, not an error.
    EXPECT_EQ(platform::ReadAt(host, in, 5, buf, sizeof buf, "t"), 5u);
    EXPECT_EQ(std::string(buf, 5), "bytes");
    platform::CloseIn(in);
    ASSERT_EQ(platform::OpenRead(host, "./longunitname.tpu", in), 0);
    EXPECT_EQ(platform::OpenRead(host, "missing", in), platform::kErrNotFound);

    platform::OutFile out;
    ASSERT_EQ(platform::Create(host, "new.rt&", out), 0);
    EXPECT_EQ(platform::WriteAll(host, out, "abc", 3), 0);
    EXPECT_EQ(platform::WriteAt(host, out, 1, "X", 1), 0);
    EXPECT_EQ(platform::CloseOut(out), 0);
    EXPECT_EQ(files.at("new.rt&"), "aXc");
    EXPECT_EQ(platform::Rename(host, "NEW.RT&", "LONGUNIT.TPU"), platform::kErrDenied);
    EXPECT_EQ(platform::Erase(host, "longunit.tpu"), 0);
    EXPECT_EQ(platform::Rename(host, "NEW.RT&", "done.rtf"), 0);
    EXPECT_EQ(files.count("new.rt&"), 0u);
    EXPECT_EQ(files.at("done.rtf"), "aXc");
    EXPECT_EQ(platform::Erase(host, "gone"), platform::kErrNotFound);
}

}  // namespace
