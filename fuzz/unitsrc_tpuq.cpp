// unitsrc over one fuzzed unit file of the 7.0 compilers, DEMO.TPU, and beside it, when
// the input holds the separator, a fuzzed 7.0 library TURBO.TPL (the part before it);
// both start with "TPUQ" whatever the input's first bytes are, so that every input is
// read as that version. The runs: the source of DEMO with the units it uses, to
// standard output (and with the library given too); its code as assembly; the JSON
// document with the instructions; the listing of the library (of DEMO.TPU when there is
// none). Whatever the bytes, each run ends with 0, 2 (no unit there) or 3 (damaged); a
// source it writes ends with "end."; a document it writes is strict JSON, and one that
// holds a unit says it is of the TPUQ format.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.h"
#include "fuzz/unitsrc_run.h"
#include "unitsrc/json/check.h"

namespace {

constexpr std::string_view kSeparator = "|#|";

std::string MarkedTpuq(std::string bytes) {
    bytes.replace(0, std::min<std::size_t>(bytes.size(), 4), "TPUQ");
    return bytes;
}

enum class Output : std::uint8_t { Source, Assembly, Document, Listing };

void RunOnce(const fuzzsupport::Files& files, const std::vector<std::string>& args, Output output,
             std::string_view data) {
    const unitsrcfuzz::Run run = unitsrcfuzz::RunUnitsrc(files, args, data);
    if (output == Output::Source) unitsrcfuzz::RequireWholeSource(run.out);
    if (output == Output::Document && !run.out.empty()) {
        const std::string error = unitsrc::json::CheckJson(run.out);
        if (!error.empty()) fuzzsupport::Broken(("the document is strict JSON: " + error).c_str());
        if (run.out.find("\"units\":[{") != std::string::npos)
            fuzzsupport::Require(run.out.find("\"unit_format\":{\"name\":\"TPUQ\"") != std::string::npos,
                                 "a unit of the document that does not say it is TPUQ");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view data(reinterpret_cast<const char*>(bytes), size);
    const std::vector<std::string> parts = fuzzsupport::SplitParts(data, kSeparator, 2);
    fuzzsupport::Files files{{"DEMO.TPU", MarkedTpuq(parts.back())}};
    const bool library = parts.size() == 2;
    if (library) files["TURBO.TPL"] = MarkedTpuq(parts[0]);
    RunOnce(files, {"-o", "-", "--with-used", "DEMO.TPU"}, Output::Source, data);
    if (library) RunOnce(files, {"-o", "-", "--with-used", "DEMO.TPU", "TURBO.TPL"}, Output::Source, data);
    RunOnce(files, {"--asm", "DEMO.TPU"}, Output::Assembly, data);
    RunOnce(files, {"--json", "--asm", "DEMO.TPU"}, Output::Document, data);
    RunOnce(files, {"-l", library ? "TURBO.TPL" : "DEMO.TPU"}, Output::Listing, data);
    return 0;
}
