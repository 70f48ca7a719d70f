// unitsrc over one fuzzed unit file, DEMO.TPU, and beside it, when the input holds the
// separator, a fuzzed library TURBO.TPL (the part before it): the source of DEMO with
// the units it uses, written to standard output (its routines' code in their bodies),
// the listing of DEMO.TPU as a library, and its code as assembly. Whatever the bytes,
// a run ends with 0, 2 (no unit there) or 3 (damaged), and a source it writes is
// complete: it ends with "end.".
#include <string>
#include <string_view>

#include "fuzz/support.h"
#include "unitsrc/frontend/run.h"

namespace {

constexpr std::string_view kSeparator = "|#|";

void RunOnce(const fuzzsupport::Files& files, const std::vector<std::string>& args, std::string_view data) {
    fuzzsupport::MemoryRun run;
    run.files = files;
    fuzzsupport::Prepare(run, data, 0);
    std::string err;
    run.host.captured_err = &err;
    const int code = unitsrc::RunUnitsrc(args, run.host);
    fuzzsupport::Require(code == 0 || code == 2 || code == 3, "an exit code other than 0, 2 or 3");
    if (args[0] == "-o" && !run.out.empty())
        fuzzsupport::Require(run.out.size() >= 6 && run.out.compare(run.out.size() - 6, 6, "end.\r\n") == 0,
                             "a source that does not end with end.");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view data(reinterpret_cast<const char*>(bytes), size);
    std::vector<std::string> parts = fuzzsupport::SplitParts(data, kSeparator, 2);
    fuzzsupport::Files files{{"DEMO.TPU", parts.back()}};
    if (parts.size() == 2) files["TURBO.TPL"] = parts[0];
    RunOnce(files, {"-o", "-", "--with-used", "DEMO.TPU"}, data);
    RunOnce(files, {"-l", "DEMO.TPU"}, data);
    RunOnce(files, {"--asm", "DEMO.TPU"}, data);
    return 0;
}
