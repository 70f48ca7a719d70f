#include "blocksum/blocksum.h"

#include <cstdint>
#include <string_view>

#include "platform/output.h"
#include "platform/textfile.h"
#include "textutil/strings.h"

namespace blocksum {

namespace {

// The listing's second line starts with "Dump of file " before the file's name.
constexpr std::size_t kDumpOfFileLength = 13;
constexpr std::string_view kSeparator = ";  \t% ";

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
std::string ReadBlockLine(platform::TextIn& in) {
    std::string line;
    try {
        platform::ReadLine(in, line);
    } catch (const platform::IoError&) {
        line.clear();
    }
    return line;
}

// Adds the Bytes column of each block line of one list to its total.
void AddBlockLines(SumRun& run, Section kind) {
    std::uint32_t& total = kind == Section::Var ? run.var_total : run.const_total;
    for (;;) {
        std::string line = textutil::StripLeading(ReadBlockLine(run.in), ' ');
        std::size_t space = line.find(' ');
        if (space != std::string::npos) line.erase(0, space + 1);  // the block number
        line = textutil::StripLeading(line, ' ');
        space = line.find(' ');
        // A line with no column after Bytes adds nothing.
        if (space != std::string::npos) total += HexValue(std::string_view(line).substr(0, space));
        if (platform::AtEnd(run.in) || line.empty()) return;
    }
}

void ReadListing(SumRun& run) {
    std::string line;
    platform::ReadLine(run.in, line);  // the banner
    platform::ReadLine(run.in, line);
    if (line.size() > kDumpOfFileLength) run.title = line.substr(kDumpOfFileLength);
    while (run.const_total == 0 || run.var_total == 0) {
        if (platform::AtEnd(run.in)) return;
        platform::ReadLine(run.in, line);
        line = textutil::StripTrailing(line, ' ');
        Section kind = line == "Const blocks" ? Section::Const
                       : line == "Var blocks" ? Section::Var
                                              : Section::None;
        if (kind == Section::None) continue;
        platform::ReadLine(run.in, line);  // the column line, or "(none)"
        AddBlockLines(run, kind);
    }
}

}  // namespace

int RunBlocksum(const std::vector<std::string>&, platform::Host& host) {
    platform::Output out = platform::StdOutput(host);
    try {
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
