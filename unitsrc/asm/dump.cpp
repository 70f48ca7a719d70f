/*
 * Turns the asmdump parameters into one unit's assembly listing and an exit code. RunAsmDump sets
 * up the output and the loader in one Run; Dump then parses the parameters, loads the unit and
 * writes the listing. The loader's sink writes to that same output, so its warnings share one
 * stream with the listing. The output is flushed after a normal run and after LoadHalted, while an
 * IoError ends in the code that platform::ReportIoError gives.
 */
#include "unitsrc/asm/dump.h"

#include "platform/output.h"
#include "unitsrc/asm/listing.h"
#include "upeek/loader/dumped.h"
#include "upeek/loader/readfile.h"
#include "upeek/loader/units.h"

namespace unitsrc::disasm {

namespace {

constexpr const char* kUsage = "Usage: asmdump [-T DIR] UNIT\n";

struct Run {
    platform::Output out;
    upeek::Loader loader;
};

int Dump(Run& run, const std::vector<std::string>& params) {
    std::string unit;
    for (std::size_t i = 0; i < params.size(); ++i) {
        // A -T in last place has no directory behind it and falls through to the usage text, as
        // does a second unit name.
        if (params[i] == "-T" && i + 1 < params.size()) {
            run.loader.turbo_dir = params[++i];
            if (run.loader.turbo_dir.back() != '/' && run.loader.turbo_dir.back() != '\\') run.loader.turbo_dir += '/';
        } else if (unit.empty() && !params[i].empty() && params[i][0] != '-') {
            unit = params[i];
        } else {
            platform::Write(run.out, kUsage);
            return 1;
        }
    }
    if (unit.empty()) {
        platform::Write(run.out, kUsage);
        return 1;
    }
    // The unit's name without an extension.
    const std::size_t dot = unit.find_last_of('.');
    // A dot starts an extension only when no separator follows it: LIB/CRT.TPU becomes LIB/CRT,
    // while LIB.V1/CRT stays whole.
    if (dot != std::string::npos && unit.find_first_of("/\\", dot) == std::string::npos) unit.resize(dot);
    upeek::Loader& loader = run.loader;
    if (!LoadUnit(loader, unit)) {
        platform::Write(run.out, "asmdump: cannot find unit " + unit + "\n");
        return 2;
    }
    WriteAsmText(run.out, DisassembleUnit(loader, LoaderNamer(loader)));
    return 0;
}

}  // namespace

bool LoadUnit(upeek::Loader& loader, const std::string& unit) {
    if (!upeek::ChooseLibrary(loader, unit)) return false;
    upeek::ReadLibrary(loader);
    if (!upeek::OpenDumpedUnit(loader, unit)) return false;
    upeek::LoadReferencedUnits(loader);
    return true;
}

int RunAsmDump(const std::vector<std::string>& params, platform::Host& host) {
    Run run;
    run.out = platform::StdOutput(host);
    run.loader.host = &host;
    // The loader's warnings go out as comment lines of the listing.
    run.loader.sink.line = [&run](std::string_view line) { platform::Write(run.out, "; " + std::string(line) + "\n"); };
    run.loader.sink.bytes_read = [](std::uint64_t) {};
    int code = 0;
    try {
        code = Dump(run, params);
        platform::Flush(run.out);
    } catch (const upeek::LoadHalted&) {
        // Loading stopped early, but the text written so far, warnings included, still has to be
        // flushed.
        code = 1;
        try {
            platform::Flush(run.out);
        } catch (const platform::IoError& e) {
            return platform::ReportIoError(host, nullptr, e);
        }
    } catch (const platform::IoError& e) {
        return platform::ReportIoError(host, &run.out, e);
    }
    return code;
}

}  // namespace unitsrc::disasm
