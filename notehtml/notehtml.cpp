#include "notehtml/notehtml.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/output.h"
#include "platform/textfile.h"
#include "platform/usage.h"
#include "textutil/strings.h"

namespace notehtml {

namespace {

// Bytes of trimmed headings that the first pass keeps for the index. An index that
// needs more is written from a further reading of the input, so that memory stays small
// whatever the size of the notes.
constexpr std::size_t kIndexMemory = 256 << 10;

constexpr std::string_view kUsage =
    "Usage: notehtml [input [output]]\r\n"
    "Turns the first block of a release-notes file into an HTML page with an index of its\r\n"
    "sections. Without an input name the notes are read from standard input; without an\r\n"
    "output name the page goes to standard output.\r\n";

struct NoteRun {
    platform::Host* host = nullptr;
    std::string input_name;
    std::string output_name;
    platform::TextIn in;
    platform::OutFile out_file;
    platform::Output out;
    std::string line;  // the line read, when it does not lie whole in the read buffer
    bool reading_again = false;
    std::string title;
    std::uint64_t headings = 0;       // the sections of the first block
    std::uint64_t first_heading = 0;  // the line number of the first, the input's first line being 1
    std::uint64_t last_line = 0;      // the line at which the first pass stopped
    // The trimmed headings, while they take at most kIndexMemory bytes.
    std::vector<std::string> index;
    std::size_t index_bytes = 0;
    bool index_kept = true;
    // The lines of standard input up to the last line, which the later passes read again.
    std::vector<std::string> kept;
    std::size_t next_kept = 0;
    int list_level = 0;  // 1 inside a section's list, 2 inside a nested list
};

bool IsTitleLine(std::string_view line) { return line.starts_with("Quill ") || line.starts_with("wQuill "); }

bool IsHeadingLine(std::string_view line) { return !line.empty() && line[0] != ' ' && line[0] != '-'; }

// A title or heading without the blanks around it and the colons at its end.
std::string Trimmed(std::string_view line) {
    std::string text = textutil::StripLeading(line, ' ');
    text = textutil::StripTrailing(text, ' ');
    text = textutil::StripTrailing(text, ':');
    return textutil::StripTrailing(text, ' ');
}

void Line(platform::Output& out, std::string_view text) {
    platform::Write(out, text);
    platform::Write(out, "\r\n");
}

void OpenInput(NoteRun& run) {
    platform::Check(platform::OpenText(*run.host, run.input_name, run.in), run.in.file.path);
}

bool FromStdin(const NoteRun& run) { return run.in.from_stdin; }

// Starts a later pass from the input's first line.
void ReadAgainFromStart(NoteRun& run) {
    run.reading_again = true;
    if (FromStdin(run))
        run.next_kept = 0;
    else
        OpenInput(run);
}

// The next line of a pass; at the end of the input, an empty line. It stays valid
// until the next read.
std::string_view NextLine(NoteRun& run) {
    if (!FromStdin(run) || !run.reading_again) {
        std::string_view line;
        platform::ReadLineView(run.in, line, run.line);
        if (FromStdin(run)) run.kept.emplace_back(line);
        return line;
    }
    return run.next_kept < run.kept.size() ? std::string_view(run.kept[run.next_kept++]) : std::string_view();
}

bool AtEndOfInput(NoteRun& run) {
    return FromStdin(run) && run.reading_again ? run.next_kept >= run.kept.size() : platform::AtEnd(run.in);
}

// Walks the first block from the input's first line: its title line, then each heading,
// given with its line number, up to the next block's title line or the end of the
// input. Gives the number of the line at which it stopped.
template <typename OnHeading>
std::uint64_t WalkFirstBlock(NoteRun& run, OnHeading on_heading) {
    bool title_seen = false;
    std::uint64_t line_number = 0;
    do {
        const std::string_view line = NextLine(run);
        ++line_number;
        if (IsTitleLine(line)) {
            if (title_seen) break;  // the next block's title
            if (!run.reading_again) run.title = Trimmed(line);
            title_seen = true;
        } else if (title_seen && IsHeadingLine(line)) {
            on_heading(line, line_number);
        }
    } while (!AtEndOfInput(run));
    return line_number;
}

// First pass: the title and the headings of the first block.
void ReadStructure(NoteRun& run) {
    OpenInput(run);
    run.last_line = WalkFirstBlock(run, [&](std::string_view line, std::uint64_t line_number) {
        if (++run.headings == 1) run.first_heading = line_number;
        if (!run.index_kept) return;
        std::string text = Trimmed(line);
        run.index_bytes += sizeof text + text.size();
        if (run.index_bytes > kIndexMemory) {
            run.index_kept = false;
            std::vector<std::string>().swap(run.index);
            return;
        }
        run.index.push_back(std::move(text));
    });
    platform::CloseText(run.in);
}

void WriteIndexItem(NoteRun& run, std::uint64_t k, std::string_view text) {
    platform::Write(run.out, "<li><a href=\"#Sec");
    platform::Write(run.out, std::to_string(k));
    platform::Write(run.out, "\">");
    platform::Write(run.out, text);
    Line(run.out, "</a>");
}

// The index: one link to each section, from the headings kept, or from the input
// walked again.
void ListIndex(NoteRun& run) {
    if (run.index_kept) {
        for (std::size_t k = 1; k <= run.index.size(); ++k) WriteIndexItem(run, k, run.index[k - 1]);
        return;
    }
    ReadAgainFromStart(run);
    std::uint64_t k = 0;
    WalkFirstBlock(run, [&](std::string_view line, std::uint64_t) { WriteIndexItem(run, ++k, Trimmed(line)); });
    platform::CloseText(run.in);
}

void ListHead(NoteRun& run) {
    platform::Output& out = run.out;
    Line(out, "<BODY BGCOLOR=\"#ffffff\">");
    platform::Write(out, "<title>");
    platform::Write(out, run.title);
    Line(out, "</title>");
    platform::Write(out, "<h1>");
    platform::Write(out, run.title);
    Line(out, "</h1>");
    Line(out, "<ul>");
    ListIndex(run);
    Line(out, "</ul>");
    Line(out, "");
    Line(out, "<hr>");
    Line(out, "");
}

// Whether line number n, from the first heading's on, opens the section after the
// current one. Such a line is the next of the headings that the first pass found, and
// the first pass took every line there that is no title line and looks like a heading.
// Without headings, the input's first line opens the only section.
bool OpensNextSection(const NoteRun& run, std::uint64_t current, std::uint64_t n, std::string_view line) {
    if (run.headings == 0) return current == 0 && n == 1;
    return current < run.headings && IsHeadingLine(line) && !IsTitleLine(line);
}

// Ends the current section's list, and the nested list in it when one is open.
void CloseSectionList(NoteRun& run) {
    if (run.list_level == 2) Line(run.out, "</ul>");
    Line(run.out, "</ul>");
    Line(run.out, "");
}

void WriteSectionStart(NoteRun& run, std::uint64_t section, std::string_view heading) {
    platform::Output& out = run.out;
    if (section > 1) CloseSectionList(run);
    platform::Write(out, "<a name=Sec");
    platform::Write(out, std::to_string(section));
    platform::Write(out, "><h2>");
    platform::Write(out, heading);
    Line(out, "</h2>");
    Line(out, "");
    Line(out, "<ul>");
    run.list_level = 1;
}

// A list item: "<li>" and the rest of the note, the line cut to 255 characters.
void WriteItem(NoteRun& run, std::string_view rest) {
    platform::Write(run.out, "<li>");
    Line(run.out, rest.substr(0, textutil::kMaxText - 4));
}

// A note line: "<" and ">" escaped, bullets turned into list items, a bullet of the
// other depth opening or closing the nested list.
void WriteNote(NoteRun& run, std::string_view line) {
    std::string escaped;
    std::string_view note = line;
    if (std::memchr(line.data(), '<', line.size()) || std::memchr(line.data(), '>', line.size())) {
        escaped = textutil::ReplaceAll(textutil::ReplaceAll(line, "<", "&lt;"), ">", "&gt;");
        note = escaped;
    }
    if (note.starts_with(" * ")) {
        if (run.list_level == 2) {
            run.list_level = 1;
            Line(run.out, "</ul>");
        }
        WriteItem(run, note.substr(3));
    } else if (note.starts_with("   * ")) {
        if (run.list_level == 1) {
            run.list_level = 2;
            Line(run.out, "<ul>");
        }
        WriteItem(run, note.substr(5));
    } else {
        Line(run.out, note);
    }
}

// Second pass: the sections, from the first heading up to the last line.
void ListBody(NoteRun& run) {
    ReadAgainFromStart(run);
    const std::uint64_t first = run.headings == 0 ? 1 : run.first_heading;
    std::uint64_t line_number = 0;
    while (line_number + 1 < first && !AtEndOfInput(run)) {
        NextLine(run);
        ++line_number;
    }
    std::uint64_t section = 0;
    do {
        const std::string_view line = NextLine(run);
        ++line_number;
        if (OpensNextSection(run, section, line_number, line)) {
            ++section;
            WriteSectionStart(run, section, line);
        } else if (!line.empty() && line[0] == ' ') {
            WriteNote(run, line);
        }
    } while (!AtEndOfInput(run) && line_number < run.last_line);
    platform::CloseText(run.in);
}

void ListFooter(NoteRun& run) {
    CloseSectionList(run);
    Line(run.out, "<P>");
    Line(run.out, "<HR>");
    Line(run.out, "Return to the <A HREF=\"../quill.html\">Quill Home Page</A>.");
    Line(run.out, "</P>");
}

void CreateOutput(NoteRun& run) {
    if (run.output_name.empty()) {
        run.out = platform::StdOutput(*run.host);
        return;
    }
    // The page would truncate the notes that its second pass still has to read.
    if (!run.input_name.empty() && platform::SameFile(*run.host, run.input_name, run.output_name))
        throw platform::IoError{platform::kErrDenied, platform::HostPathExisting(run.output_name)};
    platform::Check(platform::Create(*run.host, run.output_name, run.out_file), run.out_file.path);
    run.out = platform::FileOutput(*run.host, run.out_file);
}

void WritePage(NoteRun& run) {
    ReadStructure(run);
    CreateOutput(run);
    ListHead(run);
    ListBody(run);
    ListFooter(run);
    platform::Flush(run.out);
    platform::Check(platform::CloseOut(run.out_file), run.out_file.path);
}

}  // namespace

int RunNotehtml(const std::vector<std::string>& args, platform::Host& host) {
    NoteRun run;
    run.host = &host;
    platform::Output answer = platform::StdOutput(host);
    try {
        if (platform::AnswerHelpOrVersion(answer, args, "notehtml", kUsage)) {
            platform::Flush(answer);
            return 0;
        }
    } catch (const platform::IoError& e) {
        return platform::ReportIoError(host, &answer, e);
    }
    if (args.size() > 0) run.input_name = args[0];
    if (args.size() > 1) run.output_name = args[1];
    int code = 0;
    try {
        WritePage(run);
    } catch (const platform::IoError& e) {
        bool page_on_stdout = run.out.host && !run.out.file;
        code = platform::ReportIoError(host, page_on_stdout ? &run.out : nullptr, e);
    }
    platform::CloseText(run.in);
    platform::CloseOut(run.out_file);
    return code;
}

}  // namespace notehtml
