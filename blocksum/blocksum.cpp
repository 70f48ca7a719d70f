#include "blocksum/blocksum.h"

#include <cstdint>
#include <string_view>

#include "platform/output.h"
#include "platform/textfile.h"
#include "platform/usage.h"
#include "textutil/strings.h"

namespace blocksum {

namespace {

// The listing's second line starts with "Dump of file " before the file's name.
constexpr std::size_t kDumpOfFileLength = 13;
constexpr std::string_view kSeparator = ";  \t% ";
constexpr std::string_view kConstHeading = "Const blocks";
constexpr std::string_view kVarHeading = "Var blocks";

constexpr std::string_view kUsage =
    "Usage: blocksum < listing\r\n"
    "Reads a unit listing of upeek on standard input and writes the total size of the\r\n"
    "unit's const and var blocks and the name of the dumped file.\r\n";

enum class Section { None, Const, Var };

struct SumRun {
    platform::TextIn in;
    std::string title;
    // 32-bit totals; additions wrap.
    std::uint32_t const_total = 0;
    std::uint32_t var_total = 0;
};

// The value of the hexadecimal digits in text, either case; other characters are
// skipped. Wraps at 32 bits.
std::uint32_t HexValue(std::string_view text) {
    std::uint32_t value = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            value = value * 16 + static_cast<std::uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            value = value * 16 + static_cast<std::uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + static_cast<std::uint32_t>(c - 'a' + 10);
    }
    return value;
}

// A block line; one that cannot be read counts as empty, which ends the list.
std::string_view ReadBlockLine(platform::TextIn& in, std::string& spill) {
    std::string_view line;
    try {
        platform::ReadLineView(in, line, spill);
    } catch (const platform::IoError&) {
        line = {};
    }
    return line;
}

// Adds the Bytes column of each block line of one list to its total.
void AddBlockLines(SumRun& run, Section kind) {
    std::uint32_t& total = kind == Section::Var ? run.var_total : run.const_total;
    std::string spill;
    for (;;) {
        std::string line = textutil::StripLeading(ReadBlockLine(run.in, spill), ' ');
        std::size_t space = line.find(' ');
        if (space != std::string::npos) line = textutil::StripLeading(std::string_view(line).substr(space + 1), ' ');
        space = line.find(' ');
        // A line with no column after Bytes adds nothing.
        if (space != std::string::npos) total += HexValue(std::string_view(line).substr(0, space));
        if (line.empty() || platform::AtEnd(run.in)) return;
    }
}

// Most lines of a listing are no heading: only one that starts like one is looked at
// more closely.
inline bool StartsLikeHeading(std::string_view line) {
    if (line.empty() || (line[0] != 'C' && line[0] != 'V')) return false;
    return line.starts_with(kConstHeading) || line.starts_with(kVarHeading);
}

// The kind of list that a line heads, if any.
Section HeadingKind(std::string_view line) {
    const std::string heading = textutil::StripTrailing(line, ' ');
    return heading == kConstHeading ? Section::Const : heading == kVarHeading ? Section::Var : Section::None;
}

void ReadListing(SumRun& run) {
    std::string line;
    platform::ReadLine(run.in, line);  // the banner
    platform::ReadLine(run.in, line);
    if (line.size() > kDumpOfFileLength) run.title = line.substr(kDumpOfFileLength);
    while (run.const_total == 0 || run.var_total == 0) {
        Section kind = Section::None;
        const bool heading = platform::ReadLinesWhile(run.in, line, [&](std::string_view l) {
            if (!StartsLikeHeading(l)) return true;
            kind = HeadingKind(l);
            return kind == Section::None;
        });
        if (!heading) return;
        platform::ReadLine(run.in, line);  // the column line, or "(none)"
        AddBlockLines(run, kind);
    }
}

}  // namespace

int RunBlocksum(const std::vector<std::string>& args, platform::Host& host) {
    platform::Output out = platform::StdOutput(host);
    try {
        if (platform::AnswerHelpOrVersion(out, args, "blocksum", kUsage)) {
            platform::Flush(out);
            return 0;
        }
        SumRun run;
        run.in = platform::StdinText(host);
        ReadListing(run);
        platform::CloseText(run.in);
        auto sum = static_cast<std::int32_t>(run.const_total + run.var_total);
        platform::Write(out, std::to_string(sum));
        platform::Write(out, kSeparator);
        platform::Write(out, run.title);
        platform::Write(out, "\r\n");
        platform::Flush(out);
        return 0;
    } catch (const platform::IoError& e) {
        return platform::ReportIoError(host, &out, e);
    }
}

}  // namespace blocksum
