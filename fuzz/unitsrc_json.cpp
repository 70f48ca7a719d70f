// unitsrc --json, alone and with --asm, over one fuzzed unit file, DEMO.TPU, with no
// library: every run that finds the unit writes a document, and the document is strict
// JSON (one value, UTF-8, no key twice in an object), whatever the bytes hold. A run ends with 0, or 3 for a
// damaged unit; 2 when the bytes are no unit at all, which may write nothing.
#include <string>
#include <string_view>

#include "fuzz/support.h"
#include "unitsrc/frontend/run.h"
#include "unitsrc/json/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view data(reinterpret_cast<const char*>(bytes), size);
    // The document alone, and with every code block's instructions.
    for (const bool with_asm : {false, true}) {
        fuzzsupport::MemoryRun run;
        run.files["DEMO.TPU"] = std::string(data);
        fuzzsupport::Prepare(run, data, 0);
        std::string messages;
        run.host.captured_err = &messages;
        const std::vector<std::string> args =
            with_asm ? std::vector<std::string>{"--json", "--asm", "DEMO.TPU"} : std::vector<std::string>{"--json", "DEMO.TPU"};
        const int code = unitsrc::RunUnitsrc(args, run.host);
        fuzzsupport::Require(code == 0 || code == 2 || code == 3, "the run ends with 0, 2 or 3");
        // A run that stops at bytes that are no unit (2) may write nothing.
        if (code == 2 && run.out.empty()) continue;
        const std::string error = unitsrc::json::CheckJson(run.out);
        if (!error.empty()) fuzzsupport::Broken(("the document is strict JSON: " + error).c_str());
        if (code != 2)
            fuzzsupport::Require((code == 3) == (run.out.find("\"damaged\":[\"") != std::string::npos),
                                 "exit code 3 goes with a damaged list that is not empty");
    }
    return 0;
}
