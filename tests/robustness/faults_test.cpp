// Every operation of a run made to fail in turn: a write with 101 (disk full), any other
// with 5. The run ends with the report of that failure and its number as the exit
// code, except where a program handles the failure itself, and the files are left as
// the program promises. rtfmend, which rewrites its input, never loses a byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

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

// Reads of this many bytes, so that every file takes several.
constexpr std::size_t kSmallReads = 50;

struct Failure {
    int operation = 0;  // from 1
    platform::Op op = platform::Op::Open;
    int code = 0;  // the error it was given
};

// A host that fails the numbered operation (none when 0) and counts them all.
platform::Host FailingHost(int fail_at, int& count, Failure& failure) {
    platform::Host host;
    host.read_chunk = kSmallReads;
    host.fault = [fail_at, &count, &failure](platform::Op op, const std::string&) {
        if (++count != fail_at) return 0;
        failure = {count, op, op == platform::Op::Write ? platform::kErrDiskFull : 5};
        return failure.code;
    };
    return host;
}

// The report line that ends out, and the place it names.
std::string ReportedPlace(const std::string& out, int code) {
    const std::string start = "Runtime error " + std::to_string(code) + " at ";
    std::size_t at = out.rfind(start);
    if (at == std::string::npos || !out.ends_with(".\r\n")) return "";
    if (out.find("\r\n", at) != out.size() - 2) return "";
    return out.substr(at + start.size(), out.size() - 3 - at - start.size());
}

// Runs setup and then the program once for each of its operations, that operation
// failing; check sees each run. Gives the number of operations of a run without failure.
int EachOperationFailing(const std::function<void()>& setup, const std::function<ProgramRun(platform::Host)>& run,
                         const std::function<void(const ProgramRun&, const Failure&)>& check) {
    int operations = 0;
    Failure none;
    setup();
    ProgramRun clean = run(FailingHost(0, operations, none));
    EXPECT_EQ(clean.code, 0) << clean.out;
    for (int k = 1; k <= operations; ++k) {
        SCOPED_TRACE("operation " + std::to_string(k) + " of " + std::to_string(operations));
        setup();
        int count = 0;
        Failure failure;
        ProgramRun failed = run(FailingHost(k, count, failure));
        EXPECT_EQ(failure.operation, k);
        check(failed, failure);
    }
    return operations;
}

TEST(EachOperationFailing, RtfmendLosesNoText) {
    const std::string original = HelpSource();
    const std::string fixed = FixedHelpSource();
    // The step that a failed operation stands for, by the operation and the file that the
    // report names.
    using platform::Op;
    struct Step {
        Op op;
        const char* place;
        const char* step;
    } steps[] = {
        {Op::Write, "standard output", "progress"}, {Op::Open, "HELP.RTF", "open"},
        {Op::Create, "HELP.RT&", "create"},         {Op::Read, "HELP.RTF", "read"},
        {Op::Write, "HELP.RT&", "write"},           {Op::Erase, "HELP.RTF", "erase"},
        {Op::Rename, "HELP.RT&", "rename"},
    };
    std::set<std::string> taken;
    Scratch s;
    s.Enter();
    auto setup = [&] {
        for (const auto& e : fs::directory_iterator(s.dir)) fs::remove(e.path());
        WriteFile("HELP.RTF", original);
    };
    auto run = [](platform::Host host) { return RunProgram(rtfmend::RunRtfmend, {"help"}, host); };
    auto check = [&](const ProgramRun& r, const Failure& failure) {
        ASSERT_EQ(r.code, failure.code) << r.out;
        std::string place = ReportedPlace(r.out, failure.code);
        std::string step;
        for (const Step& st : steps)
            if (st.op == failure.op && place == st.place) step = st.step;
        taken.insert(step);
        bool input = FileExists("HELP.RTF"), temp = FileExists("HELP.RT&");
        // Wherever it failed, the whole text is still there, as it was or fixed.
        EXPECT_TRUE((input && ReadFile("HELP.RTF") == original) || (temp && ReadFile("HELP.RT&") == fixed)) << place;
        if (step == "progress" || step == "open" || step == "create") {
            EXPECT_TRUE(input && !temp) << step;
        } else if (step == "read" || step == "write") {
            EXPECT_TRUE(input && ReadFile("HELP.RTF") == original) << step;
        } else if (step == "erase") {
            EXPECT_TRUE(input && temp && ReadFile("HELP.RTF") == original && ReadFile("HELP.RT&") == fixed) << step;
        } else if (step == "rename") {
            EXPECT_TRUE(!input && temp && ReadFile("HELP.RT&") == fixed) << step;
        } else {
            ADD_FAILURE() << "report: " << r.out;
        }
        std::string report = "Runtime error " + std::to_string(failure.code) + " at " + place + ".\r\n";
        EXPECT_EQ(r.out, step == "progress" ? report : "Fixing file HELP.RTF...\r\n" + report);
    };
    EachOperationFailing(setup, run, check);
    EXPECT_EQ(taken, (std::set<std::string>{"progress", "open", "create", "read", "write", "erase", "rename"}));
}

TEST(EachOperationFailing, Notehtml) {
    // An index of more headings than the first pass keeps is read from the notes again.
    std::vector<std::string> many = {"Quill 3.0"};
    for (int k = 1; k <= 9000; ++k) many.insert(many.end(), {"Area " + std::to_string(k), " * fixed"});
    struct Case {
        const char* what;
        std::string notes;
        std::size_t read_size;
        std::set<std::string> places;
    } cases[] = {
        {"small reads", Notes(), kSmallReads, {"notes.txt", "page.html"}},
        {"an index read again", testsupport::CrLf(many), 1 << 16, {"notes.txt", "page.html"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::set<std::string> places;
        Scratch s;
        s.Enter();
        auto setup = [&] {
            for (const auto& e : fs::directory_iterator(s.dir)) fs::remove(e.path());
            WriteFile("notes.txt", c.notes);
        };
        auto run = [&c](platform::Host host) {
            host.read_chunk = c.read_size;
            return RunProgram(notehtml::RunNotehtml, {"notes.txt", "page.html"}, host);
        };
        // The number of the operation that creates the page, in a run without failures.
        int page_created_at = 0;
        {
            setup();
            int count = 0;
            platform::Host host;
            host.fault = [&](platform::Op op, const std::string& path) {
                ++count;
                if (op == platform::Op::Create && path == "page.html") page_created_at = count;
                return 0;
            };
            ASSERT_EQ(run(host).code, 0);
            ASSERT_GT(page_created_at, 0);
        }
        int reads_after_the_page = 0;
        auto check = [&](const ProgramRun& r, const Failure& failure) {
            ASSERT_EQ(r.code, failure.code);
            std::string place = ReportedPlace(r.out, failure.code);
            places.insert(place);
            EXPECT_EQ(r.out, "Runtime error " + std::to_string(failure.code) + " at " + place + ".\r\n");
            EXPECT_EQ(ReadFile("notes.txt"), c.notes);
            // The page is created only after the first pass has read the notes.
            if (place == "notes.txt") {
                EXPECT_EQ(FileExists("page.html"), failure.operation > page_created_at) << failure.operation;
                if (failure.operation > page_created_at) ++reads_after_the_page;
            }
        };
        int operations = EachOperationFailing(setup, run, check);
        EXPECT_GT(operations, 6);
        EXPECT_EQ(places, c.places);
        EXPECT_GT(reads_after_the_page, 0);
    }
}

TEST(EachOperationFailing, Blocksum) {
    const std::string listing = Listing();
    int swallowed = 0;
    auto run = [&listing](platform::Host host) {
        host.fed_in = &listing;
        return RunProgram(blocksum::RunBlocksum, {}, host);
    };
    auto check = [&](const ProgramRun& r, const Failure& failure) {
        if (r.code == 0) {
            // A block line that cannot be read ends its list unreported.
            EXPECT_EQ(failure.code, 5);
            EXPECT_TRUE(r.out.ends_with(";  \t% DEMO.TPU\r\n")) << r.out;
            ++swallowed;
            return;
        }
        ASSERT_EQ(r.code, failure.code);
        const char* stream = failure.code == platform::kErrDiskFull ? "standard output" : "standard input";
        EXPECT_EQ(r.out, "Runtime error " + std::to_string(failure.code) + " at " + stream + ".\r\n");
    };
    int operations = EachOperationFailing([] {}, run, check);
    EXPECT_GT(operations, 10);
    EXPECT_GT(swallowed, 0);
}

TEST(EachOperationFailing, Rcstrings) {
    std::set<std::string> places;
    int stream_failures = 0;
    Scratch s;
    auto setup = [&] {
        fs::remove_all(s.Path("both"));
        fs::remove_all(s.Path("work"));
        WriteStringSources(s);
    };
    auto run = [&s](platform::Host host) {
        s.Enter();
        fs::current_path("work");
        return RunProgram(rcstrings::RunRcstrings, {}, host);
    };
    const std::string counts = "Read 2 id elements.\r\nRead 2 strings.\r\n";
    auto check = [&](const ProgramRun& r, const Failure& failure) {
        std::string place = ReportedPlace(r.out, failure.code);
        if (place.empty()) {
            // A failed operation on the resource file is a stream error; the rest is
            // written all the same.
            ++stream_failures;
            EXPECT_EQ(r.code, 1);
            if (failure.op == platform::Op::Create) {
                // Every operation after it fails on the file that is not there.
                std::string expected = counts + "Stream error -2!\r\n";
                for (int i = 0; i < 18; ++i) expected += "Stream error -1!\r\n";
                EXPECT_EQ(r.out, expected);
            } else {
                EXPECT_EQ(failure.op, platform::Op::Write);
                EXPECT_EQ(r.out, counts + "Stream error -4!\r\n");
            }
            return;
        }
        places.insert(place);
        EXPECT_EQ(r.code, failure.code);
        // A failed source, and a failed write of the messages, come before the resource
        // file is touched.
        EXPECT_FALSE(FileExists("rc_strng.drs")) << place;
    };
    EachOperationFailing(setup, run, check);
    EXPECT_EQ(places, (std::set<std::string>{"../both/rc_strng.pas", "../both/rc_params.pas", "../both/strings.rc",
                                             "../both/params.rc", "standard output"}));
    EXPECT_GT(stream_failures, 5);
}

}  // namespace
}  // namespace robustness
