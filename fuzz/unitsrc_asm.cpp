// The disassembler over one fuzzed unit file, ASMT.TPU, and optionally a fuzzed library
// beside it (the input is the unit's bytes, the separator and the library's): the
// listing of whatever the unit holds covers each block's bytes, in order, line by
// line, and asmdump over the same files ends with one of its exit codes, also when one
// of its file operations fails.
#include <string>
#include <string_view>

#include "fuzz/support.h"
#include "unitsrc/asm/dump.h"
#include "unitsrc/asm/listing.h"
#include "upeek/loader/loader.h"

namespace {

constexpr std::string_view kSeparator = "|#|";

void CheckListing(fuzzsupport::MemoryRun& run) {
    upeek::Loader loader;
    loader.host = &run.host;
    loader.sink.line = [](std::string_view) {};
    loader.sink.bytes_read = [](std::uint64_t) {};
    try {
        if (!unitsrc::disasm::LoadUnit(loader, "asmt")) return;
    } catch (const upeek::LoadHalted&) {
        return;
    }
    const unitsrc::disasm::AsmUnit unit = unitsrc::disasm::DisassembleUnit(loader, unitsrc::disasm::LoaderNamer(loader));
    for (const unitsrc::disasm::AsmBlock& b : unit.blocks) {
        std::size_t at = 0;
        for (const unitsrc::disasm::AsmLine& line : b.lines) {
            if (line.kind == unitsrc::disasm::LineKind::Comment) continue;
            fuzzsupport::Require(line.offset == at && line.length > 0, "the lines follow each other");
            at += line.length;
        }
        fuzzsupport::Require(at == b.bytes.size() && b.bytes.size() <= b.size, "the lines hold the block's bytes");
    }
    (void)unitsrc::disasm::AsmText(unit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view data(reinterpret_cast<const char*>(bytes), size);
    std::vector<std::string> parts = fuzzsupport::SplitParts(data, kSeparator, 2);
    fuzzsupport::Files files{{"ASMT.TPU", parts[0]}};
    if (parts.size() == 2) files["TURBO.TPL"] = parts[1];
    int operations = 0;
    for (int pass = 0; pass < 2; ++pass) {
        fuzzsupport::MemoryRun run;
        run.files = files;
        fuzzsupport::Prepare(run, data, pass == 0 ? 0 : fuzzsupport::PickOperation(data, operations));
        if (pass == 0) CheckListing(run);
        const int code = unitsrc::disasm::RunAsmDump({"asmt"}, run.host);
        if (pass == 0) {
            operations = run.plan.count;
            fuzzsupport::Require(code == 0 || code == 1 || code == 2, "asmdump ends with 0, 1 or 2");
        } else if (!run.plan.fired) {
            fuzzsupport::Require(code == 0 || code == 1 || code == 2, "asmdump ends with 0, 1 or 2");
        }
    }
    return 0;
}
