// rcstrings over fuzzed sources held in memory. The fuzzer's bytes are cut at each
// record separator (1Eh) into ..\both\rc_strng.pas, ..\both\rc_params.pas,
// ..\both\strings.rc and ..\both\params.rc, in that order, and the command line; a file
// for which no part is left does not exist.
//
// A run that succeeds must leave a resource file that reads back whole: its header, its
// string data of exactly the strings counted, index records that cover them in groups
// of at most 16. A run that stops on its input must say why in its last line and leave
// no resource file. When an operation fails, a source gives the I/O error report and
// the resource file gives stream errors and exit code 1. "--help" or "--version" as
// the first word of the command line writes the usage or the version, and nothing is
// read or written.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.h"
#include "rcstrings/rcstrings.h"

namespace {

using fuzzsupport::Require;

constexpr std::string_view kSeparator = "\x1E";
const char* const kSources[] = {"../both/rc_strng.pas", "../both/rc_params.pas", "../both/strings.rc",
                                "../both/params.rc"};
const std::string kResources = "rc_strng.drs";

std::vector<std::string> Words(std::string_view line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while ((at = line.find_first_not_of(" \t", at)) != std::string_view::npos) {
        std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
        words.emplace_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

std::uint32_t Word(std::string_view bytes, std::size_t at) {
    Require(at + 2 <= bytes.size(), "a word inside the file");
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

std::uint32_t Long(std::string_view bytes, std::size_t at) { return Word(bytes, at) | Word(bytes, at + 2) << 16; }

// The number N in the line "Read N strings.".
std::size_t StringsRead(std::string_view out) {
    std::size_t at = out.find("Read ", out.find(" id elements.\r\n"));
    std::size_t end = out.find(" strings.\r\n", at);
    Require(at != std::string_view::npos && end != std::string_view::npos, "the counts are written");
    return std::stoul(std::string(out.substr(at + 5, end - at - 5)));
}

void RequireResourceFile(std::string_view drs, std::size_t strings) {
    Require(drs.size() >= 44 && drs.substr(0, 4) == "FBPR", "the file has its header");
    std::uint32_t data_size = Word(drs, 14);
    std::uint32_t records = Word(drs, 16 + data_size);
    std::uint32_t index = 18 + data_size + 6 * records;
    Require(drs.size() == 44 + data_size + 6 * records, "the file is as long as its parts");
    Require(Long(drs, 4) == drs.size() - 8 && Long(drs, 8) == index && Word(drs, 12) == 52,
            "the header gives the resource's size and the index's place");
    Require(drs.substr(index, 6) == std::string_view("\1\0\x08\0\x08\0", 6) && Long(drs, index + 6) == 12 &&
                Long(drs, index + 10) == index - 12 && drs.substr(index + 14) == std::string_view("\x0AStringList\0", 12),
            "the index holds the string list");
    std::vector<std::uint32_t> starts;  // of each text in the string data
    std::uint32_t at = 0;
    for (; at < data_size; at += 1 + static_cast<unsigned char>(drs[16 + at])) starts.push_back(at);
    Require(at == data_size && starts.size() == strings, "the string data holds the strings counted");
    std::size_t covered = 0;
    for (std::uint32_t r = 0; r < records; ++r) {
        std::uint32_t count = Word(drs, 18 + data_size + 6 * r + 2);
        std::uint32_t offset = Word(drs, 18 + data_size + 6 * r + 4);
        Require(count >= 1 && count <= 16, "a group holds 1 to 16 strings");
        Require(covered < starts.size() && starts[covered] == offset, "a group starts at its first string");
        covered += count;
    }
    Require(covered == strings, "the groups cover every string once");
}

int RunOn(fuzzsupport::MemoryRun& run, const std::vector<std::string>& parts, std::string_view data, int fail_at) {
    run.files.clear();
    for (std::size_t i = 0; i < 4 && i < parts.size(); ++i) run.files[kSources[i]] = parts[i];
    fuzzsupport::Prepare(run, data, fail_at);
    return rcstrings::RunRcstrings(parts.size() > 4 ? Words(parts[4]) : std::vector<std::string>{}, run.host);
}

bool StoppedOnInput(std::string_view out) {
    std::size_t last = out.size() < 2 ? 0 : out.rfind("\r\n", out.size() - 3);
    std::string_view line = out.substr(last == std::string_view::npos ? 0 : last + 2);
    return line.starts_with("Bad line at ") || line.starts_with("Can't find identifier \"") ||
           line == "String data too large.\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view data(reinterpret_cast<const char*>(bytes), size);
    const std::vector<std::string> parts = fuzzsupport::SplitParts(data, kSeparator, 5);

    fuzzsupport::MemoryRun clean;
    int code = RunOn(clean, parts, data, 0);
    int operations = clean.plan.count;  // that the second run may make fail
    const std::vector<std::string> args = parts.size() > 4 ? Words(parts[4]) : std::vector<std::string>{};
    if (!args.empty() && (args[0] == "--help" || args[0] == "--version")) {
        Require(code == 0 && !clean.files.count(kResources), "--help and --version write no resource file");
        Require(clean.out.starts_with(args[0] == "--help" ? "Usage: rcstrings" : "rcstrings "),
                "they write the usage or the version");
        Require(operations == 1, "their one operation is the write of that text");
        return 0;
    }
    if (code == 0) {
        Require(clean.files.count(kResources) == 1, "a run that succeeds writes the resource file");
        RequireResourceFile(clean.files[kResources], StringsRead(clean.out));
    } else if (code == 1) {
        Require(StoppedOnInput(clean.out), "a run that stops on its input says why");
        Require(!clean.files.count(kResources), "and leaves no resource file");
    } else {
        Require(code == platform::kErrNotFound && parts.size() < 4, "only a missing source is an I/O error");
        Require(fuzzsupport::LastReport(clean.out).code == code, "and it is reported");
        --operations;  // the report's own write, after which nothing can fail
    }
    if (operations == 0) return 0;
    const fuzzsupport::Report clean_report = fuzzsupport::LastReport(clean.out);

    fuzzsupport::MemoryRun failing;
    code = RunOn(failing, parts, data, fuzzsupport::PickOperation(data, operations));
    Require(failing.plan.fired, "the operation picked is made");
    fuzzsupport::Report report = fuzzsupport::LastReport(failing.out);
    if (report.code != 0) {
        // A write of what was written before the report of the first run's own error fails
        // on the way to that report.
        bool own_error = report.code == clean_report.code && report.where == clean_report.where;
        Require(code == report.code && (code == failing.plan.code || own_error),
                "a failed source or output gives its report");
        Require(!failing.files.count(kResources),
                "a failed source, or a failed write of the messages, leaves no resource file");
    } else {
        Require(code == 1, "a failed operation on the resource file gives exit code 1");
        Require(failing.out.find("Stream error ") != std::string::npos, "and it is reported as a stream error");
    }
    return 0;
}
