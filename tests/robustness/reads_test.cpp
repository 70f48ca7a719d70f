// What a program makes of its input does not depend on how the input comes in: reads
// of any size put line ends, Ctrl-Z and the 255th character of a line anywhere in a
// read, or across two.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "blocksum/blocksum.h"
#include "notehtml/notehtml.h"
#include "rcstrings/rcstrings.h"
#include "rtfmend/rtfmend.h"
#include "tests/robustness/programs.h"

namespace robustness {
namespace {

using testsupport::ReadFile;
using testsupport::Scratch;
using testsupport::WriteFile;

// Sizes 1 to 64 shift the read boundaries across the short lines, 254 to 257 lie around the 255
// character limit, and 65536 is larger than any of the fixtures. At size 1 a CR and its LF come in
// separate reads.
std::vector<std::size_t> ReadSizes() {
    std::vector<std::size_t> sizes;
    for (std::size_t n = 1; n <= 64; ++n) sizes.push_back(n);
    for (std::size_t n : {254, 255, 256, 257, 65536}) sizes.push_back(n);
    return sizes;
}

// Returned by value, so a caller can still set fed_in on its own copy.
platform::Host Reading(std::size_t size) {
    platform::Host host;
    host.read_chunk = size;
    return host;
}

TEST(ReadsOfAnySize, Rtfmend) {
    for (std::size_t size : ReadSizes()) {
        SCOPED_TRACE(size);
        // A new folder for each size, since rtfmend changes HELP.RTF in place and a second run
        // would start from a file already fixed.
        Scratch s;
        s.Enter();
        WriteFile("HELP.RTF", HelpSource());
        EXPECT_EQ(RunProgram(rtfmend::RunRtfmend, {"help"}, Reading(size)).code, 0);
        EXPECT_EQ(ReadFile("HELP.RTF"), FixedHelpSource());
    }
}

TEST(ReadsOfAnySize, Blocksum) {
    const std::string listing = Listing();
    for (std::size_t size : ReadSizes()) {
        SCOPED_TRACE(size);
        platform::Host host = Reading(size);
        // The host holds only a pointer, so the listing is declared outside the loop and outlives
        // each run.
        host.fed_in = &listing;
        ProgramRun run = RunProgram(blocksum::RunBlocksum, {}, host);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.out, kListingSum);
    }
}

// Both ways in and out must give the same page: file to file with two parameters, standard input
// to standard output with none.
TEST(ReadsOfAnySize, NotehtmlFromAFileAndFromStandardInput) {
    const std::string notes = Notes();
    for (std::size_t size : ReadSizes()) {
        SCOPED_TRACE(size);
        Scratch s;
        s.Enter();
        WriteFile("notes.txt", notes);
        EXPECT_EQ(RunProgram(notehtml::RunNotehtml, {"notes.txt", "page.html"}, Reading(size)).code, 0);
        EXPECT_EQ(ReadFile("page.html"), NotesPage());
        platform::Host piped = Reading(size);
        piped.fed_in = &notes;
        ProgramRun run = RunProgram(notehtml::RunNotehtml, {}, piped);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.out, NotesPage());
    }
}

TEST(ReadsOfAnySize, Rcstrings) {
    for (std::size_t size : ReadSizes()) {
        SCOPED_TRACE(size);
        Scratch s;
        WriteStringSources(s);
        s.Enter();
        std::filesystem::current_path("work");
        // The one size applies to all the source files of the run.
        ProgramRun run = RunProgram(rcstrings::RunRcstrings, {}, Reading(size));
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.out, "Read 2 id elements.\r\nRead 2 strings.\r\n");
        // A byte for byte comparison, so lengths, offsets and the index are checked along with the
        // texts.
        EXPECT_EQ(ReadFile("rc_strng.drs"), StringResources());
    }
}

}  // namespace
}  // namespace robustness
