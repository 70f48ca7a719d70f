#include "notehtml/notehtml.h"

#include <cstdint>
#include <string_view>

#include "platform/output.h"
#include "platform/textfile.h"
#include "textutil/strings.h"

namespace notehtml {

namespace {

struct Heading {
    std::string text;        // trimmed, as the index shows it
    std::uint64_t line = 0;  // its line number in the input, the first line being 1
};

struct NoteRun {
    platform::Host* host = nullptr;
    std::string input_name;
    std::string output_name;
    platform::TextIn in;
    platform::OutFile out_file;
    platform::Output out;
    std::string title;
    std::vector<Heading> headings;
    std::uint64_t last_line = 0;  // the line at which the first pass stopped
    // The lines of standard input up to the last line, which the second pass reads again.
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

void OpenInput(NoteRun& run, const char* where) {
    platform::Check(platform::OpenText(*run.host, run.input_name, run.in, {}, where), where);
}

bool FromStdin(const NoteRun& run) { return run.in.from_stdin; }

// The next line of the second pass; at the end of the input, an empty line.
void ReadAgain(NoteRun& run, std::string& line) {
    if (!FromStdin(run)) {
        platform::ReadLine(run.in, line);
    } else if (run.next_kept < run.kept.size()) {
        line = run.kept[run.next_kept++];
    } else {
        line.clear();
    }
}

bool AtEndAgain(NoteRun& run) {
    return FromStdin(run) ? run.next_kept >= run.kept.size() : platform::AtEnd(run.in);
}

// First pass: the title and the headings of the first block.
void ReadStructure(NoteRun& run) {
    OpenInput(run, "ReadStructure");
    bool title_seen = false;
    std::uint64_t line_number = 0;
    std::string line;
    do {
        platform::ReadLine(run.in, line);
        ++line_number;
        if (FromStdin(run)) run.kept.push_back(line);
        if (IsTitleLine(line)) {
            if (title_seen) break;  // the next block's title
            run.title = Trimmed(line);
            title_seen = true;
        } else if (title_seen && IsHeadingLine(line)) {
            run.headings.push_back(Heading{Trimmed(line), line_number});
        }
    } while (!platform::AtEnd(run.in));
    run.last_line = line_number;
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
    for (std::size_t k = 1; k <= run.headings.size(); ++k) {
        platform::Write(out, "<li><a href=\"#Sec");
        platform::Write(out, std::to_string(k));
        platform::Write(out, "\">");
        platform::Write(out, run.headings[k - 1].text);
        Line(out, "</a>");
    }
    Line(out, "</ul>");
    Line(out, "");
    Line(out, "<hr>");
    Line(out, "");
}

// Whether line number n opens the section after the current one. Without headings, the
// input's first line opens the only section.
bool OpensNextSection(const NoteRun& run, std::size_t current, std::uint64_t n) {
    if (run.headings.empty()) return current == 0 && n == 1;
    return current < run.headings.size() && run.headings[current].line == n;
}

// Ends the current section's list, and the nested list in it when one is open.
void CloseSectionList(NoteRun& run) {
    if (run.list_level == 2) Line(run.out, "</ul>");
    Line(run.out, "</ul>");
    Line(run.out, "");
}

void WriteSectionStart(NoteRun& run, std::size_t section, std::string_view heading) {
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
    if (line.find_first_of("<>") != std::string_view::npos) {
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
    if (!FromStdin(run)) OpenInput(run, "ListBody");
    std::uint64_t first = run.headings.empty() ? 1 : run.headings.front().line;
    std::uint64_t line_number = 0;
    std::string line;
    while (line_number + 1 < first && !AtEndAgain(run)) {
        ReadAgain(run, line);
        ++line_number;
    }
    std::size_t section = 0;
    do {
        ReadAgain(run, line);
        ++line_number;
        if (OpensNextSection(run, section, line_number)) {
            ++section;
            WriteSectionStart(run, section, line);
        } else if (!line.empty() && line[0] == ' ') {
            WriteNote(run, line);
        }
    } while (!AtEndAgain(run) && line_number < run.last_line);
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
    platform::Check(platform::Create(*run.host, run.output_name, run.out_file), "WritePage");
    run.out = platform::FileOutput(*run.host, run.out_file, "WritePage");
}

void WritePage(NoteRun& run) {
    ReadStructure(run);
    CreateOutput(run);
    ListHead(run);
    ListBody(run);
    ListFooter(run);
    platform::Flush(run.out);
    platform::Check(platform::CloseOut(run.out_file), "WritePage");
}

}  // namespace

int RunNotehtml(const std::vector<std::string>& args, platform::Host& host) {
    NoteRun run;
    run.host = &host;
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
