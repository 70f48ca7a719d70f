// What the upeek fuzz targets share: a run of upeek over files held in memory, made
// again for some inputs with one of the first run's operations failing, and the checks
// that every run must pass whatever the files hold.
//
// A run of upeek over any files ends with exit code 0, 1 after "Halting." or the
// syntax help, or 3 after the warning of a unit cut short; it writes no more than its
// output budget (what it may write for the bytes it read, at most 64 MiB).
// A failed read ends the run with the I/O error report and the error's code, a failed
// write of standard output likewise with 101; a file that cannot be opened is a file
// that is not there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.h"
#include "upeek/frontend/driver.h"
#include "upeek/frontend/options.h"
#include "upeek/output/listing.h"

namespace upeekfuzz {

using fuzzsupport::Files;
using fuzzsupport::Require;

// What separates the files (and the options) in a fuzzer's input.
constexpr std::string_view kSeparator = "|#|";

const std::string kBanner = "UPEEK version 1.32.  Written by Q.Z. Wendrick.\r\n";

// The option letters of a fuzzed option group: a letter of upeek's stays as it is, any
// other byte stands for one of them, so that every input is a valid command line.
inline std::string OptionLetters(std::string_view bytes) {
    static const std::string kLetters = [] {
        std::string letters = upeek::LettersInFlagOrder();
        letters.push_back('A');
        return letters;
    }();
    std::string letters;
    for (char c : bytes.substr(0, 16)) {
        char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        letters += kLetters.find(upper) != std::string_view::npos
                       ? upper
                       : kLetters[static_cast<unsigned char>(c) % kLetters.size()];
    }
    return letters;
}

// The option group "/" and the letters of OptionLetters.
inline std::string OptionGroup(std::string_view bytes) {
    std::string group = "/";
    group += OptionLetters(bytes);
    return group;
}

struct Outcome {
    int code = 0;
    std::string out;
    std::size_t operations = 0;
};

inline bool EndsWithLine(std::string_view out, std::string_view line) {
    return out.size() >= line.size() + 2 && out.ends_with("\r\n") &&
           out.substr(out.size() - 2 - line.size(), line.size()) == line &&
           (out.size() == line.size() + 2 || out[out.size() - 3 - line.size()] == '\n');
}

// Whether a line of the output warns of a unit cut short. (A unit's own names may hold
// the same words, so a run that ends with 0 is not checked for their absence.)
inline bool HasCutShortWarning(std::string_view out) {
    for (std::size_t at = out.find("\r\nWarning:  "); at != std::string_view::npos; at = out.find("\r\nWarning:  ", at + 2)) {
        const std::string_view line = out.substr(at + 2, out.find("\r\n", at + 2) - (at + 2));
        if (line.find(" is cut short: ") != std::string_view::npos && line.ends_with(" bytes.")) return true;
    }
    return false;
}

// The checks of a run that ran to its end: its exit code and its last line agree, and
// it stayed within its output budget (reads bounds the bytes that it read).
inline void RequireWholeRun(int code, const std::string& out, std::uint64_t reads) {
    Require(out.starts_with(kBanner), "the run begins with the banner");
    std::uint64_t allowed = upeek::kOutputBase + upeek::kOutputPerInputByte * reads;
    if (allowed > upeek::kOutputCap) allowed = upeek::kOutputCap;
    Require(out.size() <= allowed + upeek::kOutputLimit.size() + 4, "the output stays within its budget");
    Require(out.size() <= upeek::kOutputCap, "the output stays below 64 MiB");
    if (code == 1)
        Require(EndsWithLine(out, "Halting.") ||
                    EndsWithLine(out, "The default is just the names in the interface section."),
                "exit code 1 follows Halting. or the syntax help");
    else if (code == 3)
        Require(HasCutShortWarning(out), "exit code 3 follows the warning of a unit cut short");
    else
        Require(code == 0, "a run ends with exit code 0, 1 or 3");
}

// One run over the files; fail_at picks the operation that fails (0: none).
inline Outcome RunOnce(const Files& files, const std::vector<std::string>& params, std::string_view data,
                       int fail_at, std::uint64_t& reads) {
    fuzzsupport::MemoryRun run;
    run.files = files;
    fuzzsupport::Prepare(run, data, fail_at);
    reads = 0;
    run.watch = [&](platform::Op op, const std::string& path) {
        if (op == platform::Op::Read) {
            auto file = run.files.find(path);
            if (file != run.files.end()) reads += file->second.size();
        }
    };
    Outcome o;
    o.code = upeek::RunDump(params, run.host);
    o.out = std::move(run.out);
    o.operations = static_cast<std::size_t>(run.plan.count);
    Require(run.plan.fail_at == 0 || run.plan.fired, "the operation picked is made again");
    if (run.plan.fired && o.code != 0 && o.code != 1 && o.code != 3) {
        Require(o.code == run.plan.code, "a failed operation's error is the exit code");
        // A failed read names its file, a failed write standard output.
        const std::string where = run.plan.code == platform::kErrDiskFull ? "standard output" : run.plan.path;
        // The report follows what was written before the failure, which may have
        // ended inside a line.
        Require(o.out.ends_with("Runtime error " + std::to_string(o.code) + " at " + where + ".\r\n"),
                "the run ends with the I/O error report");
    }
    return o;
}

// Runs upeek over the files as it is, and for one input in four (picked by its bytes)
// a second time with one of its operations failing: upeek's failure paths are few and
// shallow (a file that cannot be opened, a failed read, a failed write), and the runs
// over the units themselves are where the fuzzer's time is best spent.
inline void RunTwice(const Files& files, const std::vector<std::string>& params, std::string_view data) {
    std::uint64_t reads = 0;
    Outcome clean = RunOnce(files, params, data, 0, reads);
    RequireWholeRun(clean.code, clean.out, reads);
    if (fuzzsupport::PickOperation(data, 4) != 1) return;
    int fail_at = fuzzsupport::PickOperation(data, static_cast<int>(clean.operations));
    Outcome failing = RunOnce(files, params, data, fail_at, reads);
    // A failed open is a missing file: the run goes on as for one.
    if (failing.code == 0 || failing.code == 1 || failing.code == 3) RequireWholeRun(failing.code, failing.out, reads);
}

}  // namespace upeekfuzz
