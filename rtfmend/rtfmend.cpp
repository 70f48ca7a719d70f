#include "rtfmend/rtfmend.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/output.h"
#include "platform/textfile.h"
#include "platform/usage.h"

namespace rtfmend {

namespace {

// The footnote that enables the Up button and binds it to a jump into a help file whose
// name follows the grave accent.
constexpr std::string_view kMarker = "!{\\footnote EnableButton(\"Up\");ChangeButtonBinding(\"Up\", \"JumpId(`";
static_assert(kMarker.size() == 66);

constexpr std::size_t kMaxBaseName = 8;

constexpr std::string_view kUsage = "Usage: rtfmend <input file>\r\n";

// Lines are read in pieces of at most this many characters, so that no line is held
// whole; a piece that starts a line always holds the marker if the line begins with it.
constexpr std::size_t kPiece = 1 << 16;
static_assert(kPiece >= kMarker.size());

struct FixRun {
    platform::Host& host;
    platform::Output out;  // standard output
    FixNames names;
    platform::TextIn in;
    platform::OutFile temp;
};

enum class LineState { Start, SeekingApostrophe, Copying };

// Copies the input to the temporary file line by line. A line that begins with the
// marker keeps it, then gets the new help file's name, then whatever stood from the
// first apostrophe after the marker on; the old name between them goes.
void CopyFixed(FixRun& run) {
    platform::Output fixed = platform::FileOutput(run.host, run.temp);
    const std::string help_file = run.names.base + ".HLP";
    std::string spill;
    std::string_view rest;
    platform::LineEnd end = platform::LineEnd::None;
    bool any = false;
    LineState state = LineState::Start;
    while (platform::ReadLineView(run.in, rest, spill, &end)) {
        any = true;
        if (state == LineState::Start) {
            state = LineState::Copying;
            if (rest.starts_with(kMarker)) {
                platform::Write(fixed, kMarker);
                platform::Write(fixed, help_file);
                rest.remove_prefix(kMarker.size());
                state = LineState::SeekingApostrophe;
            }
        }
        if (state == LineState::SeekingApostrophe) {
            std::size_t apostrophe = rest.find('\'');
            if (apostrophe == std::string_view::npos) {
                rest = {};
            } else {
                rest.remove_prefix(apostrophe);
                state = LineState::Copying;
            }
        }
        platform::Write(fixed, rest);
        if (end != platform::LineEnd::None) {
            platform::Write(fixed, platform::LineEndText(end));
            state = LineState::Start;
        }
    }
    // The last line had no line end; an empty input gives one empty line.
    if (state != LineState::Start || !any) platform::Write(fixed, "\r\n");
    platform::Flush(fixed);
}

void Fix(FixRun& run, const std::string& source_name) {
    run.names = MakeNames(source_name);
    platform::Write(run.out, "Fixing file " + run.names.input + "...\r\n");
    platform::Flush(run.out);

    const platform::TextRules every_byte{kPiece, false, true};
    platform::Check(platform::OpenText(run.host, run.names.input, run.in, every_byte), run.in.file.path);
    platform::Check(platform::Create(run.host, run.names.temp, run.temp), run.temp.path);
    // The copy is never readable by more users than the input, even while it is written;
    // its owner may write it, so that a failure cannot leave a read-only copy behind. An
    // input that its owner may not write is never erased, so the result gets its bits.
    platform::Check(platform::SetPermissions(run.host, run.temp, run.in.file.permissions | 0200u), run.temp.path);
    CopyFixed(run);
    platform::CloseText(run.in);
    platform::Check(platform::CloseOut(run.temp), run.temp.path);

    // The files by the names they have on disk: the result takes the name of the input,
    // or of the file that the input links to.
    const std::string input_path = platform::FileBehindLinks(run.host, run.in.file.path);
    platform::Check(platform::Erase(run.host, input_path), input_path);
    platform::Check(platform::Rename(run.host, run.temp.path, input_path), run.temp.path);
}

}  // namespace

FixNames MakeNames(std::string_view source_name) {
    std::string name(source_name);
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    std::size_t last_separator = name.find_last_of("\\:/");
    std::size_t name_start = last_separator == std::string::npos ? 0 : last_separator + 1;
    std::string directory = name.substr(0, name_start);
    std::string_view rest = std::string_view(name).substr(name_start);
    std::string base(rest.substr(0, std::min(rest.find('.'), kMaxBaseName)));
    return {directory + base + ".RTF", directory + base + ".RT&", base};
}

int RunRtfmend(const std::vector<std::string>& args, platform::Host& host) {
    FixRun run{host, platform::StdOutput(host), {}, {}, {}};
    try {
        if (args.empty())
            platform::Write(run.out, kUsage);
        else if (!platform::AnswerHelpOrVersion(run.out, args, "rtfmend", kUsage))
            Fix(run, args[0]);
        platform::Flush(run.out);
        return 0;
    } catch (const platform::IoError& e) {
        platform::CloseText(run.in);
        platform::CloseOut(run.temp);
        return platform::ReportIoError(host, &run.out, e);
    }
}

}  // namespace rtfmend
