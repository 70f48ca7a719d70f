// The bytes of "rc_strng.drs" and the reports of failed operations on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/host.h"
#include "rcstrings/rcstrings.h"
#include "rcstrings/resfile.h"
#include "tests/rcstrings/fixture.h"
#include "tests/support/scratch.h"

namespace rcstrings_test {
namespace {

using testsupport::CrLf;

// One index record: the first number of a run, how many consecutive numbers it covers, and where
// its first text starts in the string data.
struct Group {
    std::uint16_t key, count, offset;
};

// The file as it is laid out: the header, the string-list record with its string data
// and index records, and the index with its one item under "StringList".
std::string ExpectedDrs(const std::string& data, const std::vector<Group>& groups) {
    auto s = static_cast<std::uint32_t>(data.size());
    auto n6 = static_cast<std::uint32_t>(6 * groups.size());
    // The first Long counts the bytes after itself and the length field before it, 8 less than the
    // file size; the second is the offset of the index. For "Hi", s is 3 and n6 is 6, giving 45
    // and 27 in a file of 44 + 9 = 53 bytes. In the index, Long(12) is where the string-list
    // record starts and the next Long its size, here 15.
    std::string f = "FBPR" + Long(36 + s + n6) + Long(18 + s + n6) + Word(52) +
                    Word(static_cast<std::uint16_t>(s)) + data + Word(static_cast<std::uint16_t>(groups.size()));
    for (const Group& g : groups) f += Word(g.key) + Word(g.count) + Word(g.offset);
    f += Word(1) + Word(8) + Word(8) + Long(12) + Long(6 + s + n6) + "\x0AStringList" + std::string(1, '\0');
    return f;
}

// One text "Hi" under the number 1.
const std::string kWorkedExample = Hex(
    "46 42 50 52 2D 00 00 00 1B 00 00 00 34 00 03 00 02 48 69 01 00 01 00 01 00 00 00 "
    "01 00 08 00 08 00 0C 00 00 00 0F 00 00 00 0A 53 74 72 69 6E 67 4C 69 73 74 00");

// The counts come before the stream error lines, so the expected outputs below start with them.
const std::string kCounts = "Read 1 id elements.\r\nRead 1 strings.\r\n";

void WorkedExampleSources(RcStringsRun& run) {
    run.Source("rc_strng.pas", CrLf({"const", "  msg_hi = 1;"}));
    run.Source("strings.rc", Script({"  msg_hi, \"Hi\""}));
}

std::string Repeated(const std::string& line, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += line;
    return all;
}

bool IsResourceFile(const std::string& host_path) {
    // The size test has to come first, since size() - 12 would wrap around for a shorter path.
    // Standard output has an empty path in the same hook, so it is left alone and the reports can
    // still be captured.
    return host_path.size() >= 12 && host_path.compare(host_path.size() - 12, 12, "rc_strng.drs") == 0;
}

TEST(ResourceFile, WorkedExampleByteForByte) {
    RcStringsRun run;
    WorkedExampleSources(run);
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.out, kCounts);
    ASSERT_EQ(kWorkedExample.size(), 53u);
    EXPECT_EQ(run.Drs(), kWorkedExample);
}

TEST(ResourceFile, NoStringsGiveTheFortyFourByteFile) {
    RcStringsRun run;
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.out, "Read 0 id elements.\r\nRead 0 strings.\r\n");
    // With no data and no groups the formula leaves its constants: 36, 18 and 6, which are the 24,
    // 12 and 06 in these bytes.
    EXPECT_EQ(run.Drs(), Hex("46 42 50 52 24 00 00 00 12 00 00 00 34 00 00 00 00 00 01 00 08 00 08 00 "
                             "0C 00 00 00 06 00 00 00 0A 53 74 72 69 6E 67 4C 69 73 74 00"));
}

TEST(ResourceFile, ConsecutiveNumbersShareIndexRecordsOfUpToSixteen) {
    using Texts = std::vector<std::pair<std::uint16_t, std::string>>;
    Texts seventeen;
    for (std::uint16_t k = 1; k <= 17; ++k) seventeen.push_back({k, "t" + std::to_string(k)});
    // A new record starts when a number is not the one before plus 1, or when the record already
    // holds sixteen. In 3, 2, 3 the fall to 2 opens a record and the second 3 joins it, giving {2,
    // 2, 2}. The sum wraps at 16 bits, so 0 follows 65535.
    struct Case {
        const char* what;
        Texts texts;
        std::vector<Group> groups;
    } cases[] = {
        {"a run of three", {{100, "a"}, {101, "bc"}, {102, ""}}, {{100, 3, 0}}},
        // t1..t9 take 3 bytes each and t10..t16 4 bytes: the seventeenth starts at 55.
        {"seventeen in a row", seventeen, {{1, 16, 0}, {17, 1, 55}}},
        {"a gap, then a fall", {{5, "x"}, {7, "y"}, {6, "z"}}, {{5, 1, 0}, {7, 1, 2}, {6, 1, 4}}},
        {"the same number twice", {{9, "a"}, {9, "b"}}, {{9, 1, 0}, {9, 1, 2}}},
        {"65535 is followed by 0", {{65535, "hi"}, {0, "lo"}}, {{65535, 2, 0}}},
        {"a fall to the number before", {{3, "a"}, {2, "b"}, {3, "c"}}, {{3, 1, 0}, {2, 2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RcStringsRun run;
        ASSERT_EQ(run.RunNumbered(c.texts), 0);
        std::string data;
        // Texts are stored in script order, repeats included; an empty one still takes its length
        // byte.
        for (const auto& t : c.texts) data += Counted(t.second);
        EXPECT_EQ(run.Drs(), ExpectedDrs(data, c.groups));
    }
}

TEST(ResourceFile, ALongerOldFileIsReplacedNotExtended) {
    RcStringsRun run;
    WorkedExampleSources(run);
    // If the old file were not truncated, 947 of its 1000 bytes would remain after the new 53.
    testsupport::WriteFile(run.DrsPath(), std::string(1000, 'x'));
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.Drs(), kWorkedExample);
}

TEST(ResourceFile, AnOldFileSpelledInCapitalsIsTheOneReplaced) {
    RcStringsRun run;
    WorkedExampleSources(run);
    testsupport::WriteFile(run.scratch.Path("work/RC_STRNG.DRS"), "old");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(testsupport::ReadFile(run.scratch.Path("work/RC_STRNG.DRS")), kWorkedExample);
    // Rules out a second file written in lower case beside the old one.
    EXPECT_FALSE(run.HasDrs());
}

// The program is called directly, so no folder is set up. The keys differ in case from the names
// used elsewhere, which the lookup has to bridge, and the result is added to the same map.
TEST(ResourceFile, FilesHeldInMemory) {
    std::map<std::string, std::string> files{
        {"../Both/RC_STRNG.PAS", CrLf({"  msg_hi = 1;"})},
        {"../Both/rc_params.pas", ""},
        {"../Both/Strings.rc", Script({"  msg_hi, \"Hi\""})},
        {"../Both/params.rc", ""},
    };
    platform::Host host;
    std::string out;
    host.captured_out = &out;
    host.memory_files = &files;
    EXPECT_EQ(rcstrings::RunRcstrings({}, host), 0);
    EXPECT_EQ(out, kCounts);
    EXPECT_EQ(files["rc_strng.drs"], kWorkedExample);
}

// Create fails: every one of the eighteen operations after it fails on the closed file,
// each reported in turn, and the run ends with exit code 1.
TEST(StreamErrors, AFileThatCannotBeCreatedReportsEveryOperation) {
    // Nineteen separate lines mean that the status is cleared after each report. Left set, it
    // would stop the later operations, as the last test shows.
    const std::string expected = kCounts + "Stream error -2!\r\n" + Repeated("Stream error -1!\r\n", 18);
    {
        SCOPED_TRACE("read-only file");
        RcStringsRun run;
        WorkedExampleSources(run);
        testsupport::WriteFile(run.DrsPath(), "keep me");
        testsupport::MakeReadOnly(run.DrsPath());
        EXPECT_EQ(run.Run(), 1);
        EXPECT_EQ(run.out, expected);
        // The refused create must leave the old contents untouched.
        EXPECT_EQ(run.Drs(), "keep me");
    }
    {
        SCOPED_TRACE("create refused by the host");
        RcStringsRun run;
        WorkedExampleSources(run);
        run.host.fault = [](platform::Op op, const std::string& path) {
            return op == platform::Op::Create && IsResourceFile(path) ? platform::kErrDenied : 0;
        };
        EXPECT_EQ(run.Run(), 1);
        EXPECT_EQ(run.out, expected);
        EXPECT_FALSE(run.HasDrs());
    }
}

// All eleven writes fail on a full disk; the moves and queries still succeed.
TEST(StreamErrors, AFullDiskReportsEveryWrite) {
    // The other seven of the eighteen operations print nothing here, because the file itself is
    // open.
    const std::string expected = kCounts + Repeated("Stream error -4!\r\n", 11);
    {
        SCOPED_TRACE("host reports a full disk");
        RcStringsRun run;
        WorkedExampleSources(run);
        run.host.fault = [](platform::Op op, const std::string& path) {
            return op == platform::Op::Write && IsResourceFile(path) ? platform::kErrDiskFull : 0;
        };
        EXPECT_EQ(run.Run(), 1);
        EXPECT_EQ(run.out, expected);
    }
    {
        SCOPED_TRACE("the file is a full device");
        RcStringsRun run;
        WorkedExampleSources(run);
        // The link gives the full device the name the program opens, so the errors come from real
        // writes and not from the hook.
        std::filesystem::create_symlink("/dev/full", run.DrsPath());
        EXPECT_EQ(run.Run(), 1);
        EXPECT_EQ(run.out, expected);
    }
}

// The third write (the string data) fails: it stores nothing and does not move the
// position, the operations after it go on from there, and the header and the index
// describe what was written.
TEST(StreamErrors, AFailedWriteIsReportedAndTheRestIsStillWritten) {
    // Three bytes shorter than the worked example: the sizes and offsets fall from 45, 27 and 15
    // to 42, 24 and 12. The length word before the data was written earlier and still says 3.
    const std::string without_data = Hex(
        "46 42 50 52 2A 00 00 00 18 00 00 00 34 00 03 00 01 00 01 00 01 00 00 00 "
        "01 00 08 00 08 00 0C 00 00 00 0C 00 00 00 0A 53 74 72 69 6E 67 4C 69 73 74 00");
    struct Case {
        int host_error;
        // A full disk has its own stream code, -4, while host error 5 comes out as the general -1.
        const char* line;
    } cases[] = {{platform::kErrDiskFull, "Stream error -4!\r\n"}, {5, "Stream error -1!\r\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RcStringsRun run;
        WorkedExampleSources(run);
        int writes = 0;
        run.host.fault = [&writes, &c](platform::Op op, const std::string& path) {
            if (op != platform::Op::Write || !IsResourceFile(path)) return 0;
            // Counts writes to the resource file and fails the third alone; the total of 11
            // checked below shows that the later ones were still tried.
            return ++writes == 3 ? c.host_error : 0;
        };
        EXPECT_EQ(run.Run(), 1);
        EXPECT_EQ(run.out, kCounts + c.line);
        EXPECT_EQ(writes, 11);
        EXPECT_EQ(run.Drs(), without_data);
    }
}

// A stream whose callback leaves the error in place keeps the first failure's code and
// attempts nothing more.
TEST(StreamErrors, AnUnclearedErrorStopsTheOperationsAfterIt) {
    testsupport::Scratch scratch;
    platform::Host host;
    int writes = 0;
    host.fault = [&writes](platform::Op op, const std::string&) {
        if (op != platform::Op::Write) return 0;
        ++writes;
        return platform::kErrDiskFull;
    };
    int calls = 0;
    rcstrings::FileStream stream;
    // This callback counts and leaves the status as it is, unlike the one behind the repeated
    // reports above.
    rcstrings::CreateStream(stream, host, scratch.Path("out.drs"), [&calls](rcstrings::FileStream&) { ++calls; });
    ASSERT_EQ(stream.status, rcstrings::kStreamOk);
    rcstrings::StreamWrite(stream, "abc");
    rcstrings::StreamWrite(stream, "def");
    rcstrings::StreamSeek(stream, 0);
    // The position query fails as well while the error stands and answers -1. The one host write
    // was for "abc"; "def" did not get that far, and the callback was not called again.
    EXPECT_EQ(rcstrings::StreamPosition(stream), -1);
    EXPECT_EQ(stream.status, rcstrings::kStreamWriteError);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(calls, 1);
    rcstrings::CloseStream(stream);
}

}  // namespace
}  // namespace rcstrings_test
