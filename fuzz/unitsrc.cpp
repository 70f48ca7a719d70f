// unitsrc over one fuzzed unit file, DEMO.TPU, and beside it, when the input holds the
// separator, a fuzzed library TURBO.TPL (the part before it): the source of DEMO with
// the units it uses, written to standard output (its routines' code in their bodies),
// and with the library given too; the listing of DEMO.TPU as a library, and its code
// as assembly. Whatever the bytes, such a run ends with 0, 2 (no unit there) or 3
// (damaged), and a source it writes is complete: it ends with "end.".
// When the run finds nothing damaged, DEMO's source (the first) shows every byte of
// every code block of DEMO.TPU once, as the unit holds it, or says why not.
// The sources are also written into a folder, beside a file of the temporary name that
// is not the run's, once as it is and once with one of its operations failing: every
// file the run leaves there is NAME.PAS of a name of letters, digits and underscores,
// no temporary file of the run is left, and the file that was there stays as it was.
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/support.h"
#include "fuzz/unitsrc_run.h"
#include "tests/unitsrc/coverage.h"
#include "unitsrc/frontend/run.h"

namespace {

constexpr std::string_view kSeparator = "|#|";
constexpr const char* kTheirs = "out/DEMO.PA$";

// Every byte of DEMO.TPU's code blocks stands once in its source, the first of out.
void RequireEveryCodeByte(const std::string& unit, const std::string& out) {
    const std::size_t end = out.find("\r\nend.\r\n");
    if (end == std::string::npos) return;
    auto bytes = std::make_shared<upeek::Bytes>(unit.begin(), unit.end());
    const coverage::Coverage c =
        coverage::CheckCoverage(std::string_view(out).substr(0, end), coverage::CodeBlocks(upeek::WholeBuffer(bytes)));
    fuzzsupport::Require(c.faults.empty(), "a byte of the code that the source does not show once, nor says why not");
}

void RunOnce(const fuzzsupport::Files& files, const std::vector<std::string>& args, std::string_view data) {
    const unitsrcfuzz::Run run = unitsrcfuzz::RunUnitsrc(files, args, data);
    if (args[0] == "-o") unitsrcfuzz::RequireWholeSource(run.out);
    if (args[0] == "-o" && run.code == 0 && args.size() == 4) RequireEveryCodeByte(files.at("DEMO.TPU"), run.out);
}

bool SourceName(const std::string& name) {
    const std::string prefix = "out/", suffix = ".PAS";
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string base = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (base[0] >= '0' && base[0] <= '9') return false;
    for (char c : base)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// Writes the sources into out/; gives the number of file operations of the run.
int RunIntoFolder(const fuzzsupport::Files& files, std::string_view data, int fail_at) {
    fuzzsupport::MemoryRun run;
    run.files = files;
    run.files[kTheirs] = "theirs";
    fuzzsupport::Prepare(run, data, fail_at);
    const int code = unitsrc::RunUnitsrc({"-o", "out", "--with-used", "DEMO.TPU"}, run.host);
    if (!run.plan.fired)
        fuzzsupport::Require(code >= 0 && code <= 3, "a run into a folder that ends with an exit code above 3");
    else if (code > 3)
        fuzzsupport::Require(run.err.find("unitsrc: cannot ") != std::string::npos, "a failure that is not reported");
    fuzzsupport::Require(run.files[kTheirs] == "theirs", "a file of the temporary name that is not the run's changed");
    for (const auto& [name, content] : run.files)
        if (!files.count(name) && name != kTheirs)
            fuzzsupport::Require(SourceName(name), "a file other than out/NAME.PAS left by the run");
    return run.plan.count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view data(reinterpret_cast<const char*>(bytes), size);
    std::vector<std::string> parts = fuzzsupport::SplitParts(data, kSeparator, 2);
    fuzzsupport::Files files{{"DEMO.TPU", parts.back()}};
    if (parts.size() == 2) files["TURBO.TPL"] = parts[0];
    RunOnce(files, {"-o", "-", "--with-used", "DEMO.TPU"}, data);
    if (parts.size() == 2) RunOnce(files, {"-o", "-", "--with-used", "DEMO.TPU", "TURBO.TPL"}, data);
    const int operations = RunIntoFolder(files, data, 0);
    RunIntoFolder(files, data, fuzzsupport::PickOperation(data, operations));
    RunOnce(files, {"-l", "DEMO.TPU"}, data);
    RunOnce(files, {"--asm", "DEMO.TPU"}, data);
    return 0;
}
