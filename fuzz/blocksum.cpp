// blocksum over a fuzzed listing on standard input. It must write exactly one line, the
// total, the separator and a title of at most 242 characters, and nothing before
// reading has stopped; a failed operation ends it with its report, except a failed
// read of a block line, which ends the list unreported.
#include <string>
#include <string_view>

#include "blocksum/blocksum.h"
#include "fuzz/support.h"

namespace {

using fuzzsupport::Require;

constexpr std::string_view kSeparator = ";  \t% ";
constexpr std::size_t kMaxTitle = 242;

void RequireSumLine(std::string_view out) {
    Require(out.ends_with("\r\n"), "the line ends with CR LF");
    Require(out.find('\r') == out.size() - 2, "one line only");
    std::size_t digits = out.starts_with('-') ? 1 : 0;
    std::size_t number_end = out.find_first_not_of("0123456789", digits);
    Require(number_end > digits && number_end <= digits + 10, "the line starts with a decimal number");
    Require(out.substr(number_end).starts_with(kSeparator), "the separator follows the number");
    std::size_t title = out.size() - 2 - number_end - kSeparator.size();
    Require(title <= kMaxTitle, "the title holds at most 242 characters");
}

void FeedListing(fuzzsupport::MemoryRun& run, std::string_view data, int fail_at) {
    run.in = std::string(data);
    fuzzsupport::Prepare(run, data, fail_at);
    run.watch = [&run](platform::Op op, const std::string&) {
        if (op == platform::Op::Read) Require(run.out.empty(), "nothing is written before reading stops");
    };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view data(reinterpret_cast<const char*>(bytes), size);

    fuzzsupport::MemoryRun clean;
    FeedListing(clean, data, 0);
    Require(blocksum::RunBlocksum({}, clean.host) == 0, "a listing is always totalled");
    RequireSumLine(clean.out);

    fuzzsupport::MemoryRun failing;
    FeedListing(failing, data, fuzzsupport::PickOperation(data, clean.plan.count));
    int code = blocksum::RunBlocksum({}, failing.host);
    Require(failing.plan.fired, "the operation picked is made");
    if (code == 0) {
        // Only a block line's read may fail unreported.
        Require(failing.plan.code == 5, "a failed write is reported");
        RequireSumLine(failing.out);
        return 0;
    }
    const char* stream = code == platform::kErrDiskFull ? "standard output" : "standard input";
    Require(code == failing.plan.code, "the error is the exit code");
    Require(failing.out == "Runtime error " + std::to_string(code) + " at " + stream + ".\r\n",
            "the report of the stream is all that is written");
    return 0;
}
