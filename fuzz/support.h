// What the fuzz targets share: a host whose files live in memory, the way an input picks
// the size of text reads and the one file operation that is made to fail, and the
// check that turns a broken promise of a program into a crash the fuzzer records.
//
// Every target runs its program twice on each input: once as it is, and once with one
// of the operations of that first run failing, so that every failure path is taken
// with fuzzed contents too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace fuzzsupport {

using Files = std::map<std::string, std::string>;

// Prints what was broken and aborts, so that the fuzzer keeps the input.
[[noreturn]] void Broken(const char* what);
inline void Require(bool holds, const char* what) {
    if (!holds) Broken(what);
}

// Counts the file and stream operations of a run and makes the one numbered fail_at
// (from 1) fail: a write with 101 (full disk), any other with 5.
struct FaultPlan {
    int fail_at = 0;  // 0: nothing fails
    int count = 0;    // operations seen so far
    bool fired = false;
    int code = 0;  // the error given, once fired
    platform::Op op = platform::Op::Open;  // the operation that failed, once fired
    std::string path;                      // and its file (empty: a standard stream)
};

// A run of a program in memory: its files, its standard input and output.
struct MemoryRun {
    Files files;
    std::string in;
    std::string out;
    std::string err;  // standard error: the report that standard output refused
    platform::Host host;
    FaultPlan plan;
    // Sees every operation before the plan does (for checks of the order of things).
    std::function<void(platform::Op, const std::string&)> watch;
};

// Sets up run.host: files from run.files, standard input from run.in, output into
// run.out and run.err, the plan's fault hook, and a read size picked by the input.
void Prepare(MemoryRun& run, std::string_view data, int fail_at);

// The operation that the second run makes fail: one of the first run's, picked by the
// input's bytes.
int PickOperation(std::string_view data, int operations);

// The input cut at each separator into at most max_parts parts; the last part keeps
// whatever follows, separators included.
std::vector<std::string> SplitParts(std::string_view data, std::string_view separator, std::size_t max_parts);

// The error code and the place of the I/O error report that ends text, if its last line
// is one ("Runtime error N at L."); code 0 when it is not.
struct Report {
    int code = 0;
    std::string where;
};
Report LastReport(std::string_view text);

}  // namespace fuzzsupport
