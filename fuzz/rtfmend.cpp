// rtfmend over a fuzzed help source, HELP.RTF, held in memory. The fixed file must be
// exactly what the rule makes of the input, computed here on the whole input at once:
// every line (ended by CR LF, CR or LF) written with its own line end, a last line
// without one with CR LF, a line that begins with the footnote marker naming HELP.HLP in
// place of what stood before its first apostrophe. When an operation fails, the files must be as the
// failure table says, and no byte of the input or of its fixed text may be lost.
#include <string>
#include <string_view>

#include "fuzz/support.h"
#include "rtfmend/rtfmend.h"

namespace {

using fuzzsupport::Files;
using fuzzsupport::Require;

constexpr std::string_view kMarker = "!{\\footnote EnableButton(\"Up\");ChangeButtonBinding(\"Up\", \"JumpId(`";
const std::string kInput = "HELP.RTF";
const std::string kTemp = "HELP.RT&";
const std::string kProgress = "Fixing file HELP.RTF...\r\n";

std::string FixedLine(std::string_view line) {
    if (!line.starts_with(kMarker)) return std::string(line);
    std::string_view rest = line.substr(kMarker.size());
    std::size_t apostrophe = rest.find('\'');
    rest = apostrophe == std::string_view::npos ? std::string_view() : rest.substr(apostrophe);
    return std::string(kMarker) + "HELP.HLP" + std::string(rest);
}

std::string Fixed(std::string_view text) {
    if (text.empty()) return "\r\n";
    std::string fixed;
    while (!text.empty()) {
        std::size_t end = text.find_first_of("\r\n");
        fixed += FixedLine(text.substr(0, end));
        if (end == std::string_view::npos) {
            fixed += "\r\n";
            break;
        }
        std::size_t end_size = text.substr(end).starts_with("\r\n") ? 2 : 1;
        fixed += text.substr(end, end_size);
        text.remove_prefix(end + end_size);
    }
    return fixed;
}

int RunOn(fuzzsupport::MemoryRun& run, std::string_view data, int fail_at) {
    run.files = {{kInput, std::string(data)}};
    fuzzsupport::Prepare(run, data, fail_at);
    return rtfmend::RunRtfmend({"help"}, run.host);
}

// The files that a failure of that operation leaves.
void RequireLeftAsTheTableSays(const Files& files, const fuzzsupport::FaultPlan& failed, const std::string& original,
                               const std::string& fixed) {
    using platform::Op;
    auto input = files.find(kInput);
    auto temp = files.find(kTemp);
    const bool on_input = failed.path == kInput, on_temp = failed.path == kTemp;
    if (failed.path.empty() || (on_input && failed.op == Op::Open) || (on_temp && failed.op == Op::Create)) {
        Require(files == Files{{kInput, original}}, "a failure before the copy leaves the input alone");
    } else if ((on_input && failed.op == Op::Read) || (on_temp && failed.op == Op::Write)) {
        Require(input != files.end() && input->second == original, "a failed copy leaves the input untouched");
        Require(files.size() == (temp == files.end() ? 1u : 2u), "and at most a partial copy beside it");
    } else if (on_input && failed.op == Op::Erase) {
        Require(files == Files{{kInput, original}, {kTemp, fixed}}, "a failed erase leaves both files");
    } else if (on_temp && failed.op == Op::Rename) {
        Require(files == Files{{kTemp, fixed}}, "a failed rename leaves the fixed text under the temporary name");
    } else {
        Require(false, "the failure is one of the table's");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view data(reinterpret_cast<const char*>(bytes), size);
    const std::string original(data);
    const std::string fixed = Fixed(data);

    fuzzsupport::MemoryRun clean;
    Require(RunOn(clean, data, 0) == 0, "a source is always fixed");
    Require(clean.out == kProgress, "the progress line is all that is written");
    Require(clean.files == Files{{kInput, fixed}}, "the input holds its fixed text, and nothing else remains");

    fuzzsupport::MemoryRun failing;
    int code = RunOn(failing, data, fuzzsupport::PickOperation(data, clean.plan.count));
    Require(failing.plan.fired && code == failing.plan.code, "a failure ends the run with its error");
    fuzzsupport::Report report = fuzzsupport::LastReport(failing.out);
    Require(report.code == code, "the last line reports the error");
    const std::string& place = failing.plan.path.empty() ? std::string("standard output") : failing.plan.path;
    Require(report.where == place, "the report names the file that failed");
    std::string line = "Runtime error " + std::to_string(code) + " at " + report.where + ".\r\n";
    Require(failing.out == line || failing.out == kProgress + line, "the report follows the progress line");
    RequireLeftAsTheTableSays(failing.files, failing.plan, original, fixed);
    return 0;
}
