/*
 * Runs a program against an in-memory host whose operations pass through one counting hook. A
 * target calls Prepare for a clean run, hands the resulting plan.count to PickOperation, and
 * prepares a second run with the number it returns; LastReport then parses that run's output.
 * Choices depend on the input alone, so a crash can be replayed.
 */
#include "fuzz/support.h"

#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {

namespace {

// Read sizes that put line ends, Ctrl-Z and the ends of lines of 255 characters at
// every place of a read; the last is the programs' own. Reads of a few bytes are kept
// to small inputs, which show every such place as well and run faster.
constexpr std::size_t kReadSizes[] = {1, 2, 3, 7, 64, 1 << 16};
constexpr std::size_t kLargeInput = 1024;

std::uint32_t Hash(std::string_view data) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : data) h = (h ^ c) * 16777619u;
    return h;
}

}  // namespace

void Broken(const char* what) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

void Prepare(MemoryRun& run, std::string_view data, int fail_at) {
    // Only the plan is reset: files, input and earlier output stay as the caller left them.
    run.plan = FaultPlan{};
    run.plan.fail_at = fail_at;
    run.host.memory_files = &run.files;
    run.host.fed_in = &run.in;
    run.host.captured_out = &run.out;
    run.host.captured_err = &run.err;
    std::size_t sizes = std::size(kReadSizes);
    std::size_t pick = data.size() % sizes;
    // Large inputs get 64 or 65536: 1026 bytes give pick 0, then index 4, so 64.
    if (data.size() > kLargeInput) pick = sizes - 2 + pick % 2;
    run.host.read_chunk = kReadSizes[pick];
    // The hook and the host's pointers refer to run itself, so it must stay in place while the
    // program runs.
    run.host.fault = [&run](platform::Op op, const std::string& path) {
        if (run.watch) run.watch(op, path);
        FaultPlan& plan = run.plan;
        // The count is at least 1 here, so fail_at 0 never matches; operations after the failing
        // one succeed again.
        if (++plan.count != plan.fail_at) return 0;
        plan.fired = true;
        plan.op = op;
        plan.path = path;
        plan.code = op == platform::Op::Write ? platform::kErrDiskFull : 5;
        return plan.code;
    };
}

int PickOperation(std::string_view data, int operations) {
    if (operations <= 0) return 0;
    return 1 + static_cast<int>(Hash(data) % static_cast<std::uint32_t>(operations));
}

std::vector<std::string> SplitParts(std::string_view data, std::string_view separator, std::size_t max_parts) {
    std::vector<std::string> parts;
    // Even empty data yields one part, so callers may use parts[0].
    while (parts.size() + 1 < max_parts) {
        std::size_t at = data.find(separator);
        if (at == std::string_view::npos) break;
        parts.emplace_back(data.substr(0, at));
        data.remove_prefix(at + separator.size());
    }
    parts.emplace_back(data);
    return parts;
}

Report LastReport(std::string_view text) {
    constexpr std::string_view kStart = "Runtime error ";
    if (!text.ends_with(".\r\n")) return {};
    // Starting at the final period skips the line end that closes the text.
    std::size_t line_start = text.rfind("\r\n", text.size() - 3);
    line_start = line_start == std::string_view::npos ? 0 : line_start + 2;
    std::string_view line = text.substr(line_start, text.size() - 3 - line_start);
    if (!line.starts_with(kStart)) return {};
    line.remove_prefix(kStart.size());
    std::size_t at = line.find(" at ");
    // At most four digits, so the sum below cannot overflow.
    if (at == std::string_view::npos || at == 0 || at > 4) return {};
    Report report;
    for (char c : line.substr(0, at)) {
        if (c < '0' || c > '9') return {};
        report.code = report.code * 10 + (c - '0');
    }
    report.where = std::string(line.substr(at + 4));
    return report;
}

}  // namespace fuzzsupport
