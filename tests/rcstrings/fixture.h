// A run of rcstrings in a scratch folder that holds the source folder "both" beside the
// working folder "work", which is the current directory while the program runs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/host.h"
#include "tests/support/scratch.h"

namespace rcstrings_test {

struct RcStringsRun {
    RcStringsRun();
    // Writes a source file into the source folder.
    void Source(const std::string& name, const std::string& text);
    // Runs the program from the working folder; its output goes to out and err.
    int Run(const std::vector<std::string>& args = {});
    std::string Drs() const;
    bool HasDrs() const;
    std::string DrsPath() const { return scratch.Path("work/rc_strng.drs"); }

    // Declares a constant s<N> = N for each number, and one text under each, in order.
    int RunNumbered(const std::vector<std::pair<std::uint16_t, std::string>>& texts);

    testsupport::Scratch scratch;
    platform::Host host;
    std::string out, err;  // standard output and standard error of the last run
};

// A resource script around the given lines, ended by "END".
std::string Script(const std::vector<std::string>& lines);

// Bytes written as hexadecimal pairs separated by blanks: "46 42 0A".
std::string Hex(const std::string& pairs);

std::string Word(std::uint16_t value);
std::string Long(std::uint32_t value);
// A text as the string data holds it: its length byte, then its characters.
std::string Counted(const std::string& text);

}  // namespace rcstrings_test
