// notehtml over fuzzed release notes, notes.txt, held in memory. The page must open with
// the head and close with the footer, its lists must be balanced, its size must stay
// proportionate to the notes, and standard input must give the same page as the file.
// When an operation fails, the run ends with its report, the notes stay as they were,
// and a failure in the first pass creates no page.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.h"
#include "notehtml/notehtml.h"

namespace {

using fuzzsupport::Require;

const std::string kNotes = "notes.txt";
const std::string kPage = "page.html";
constexpr std::string_view kHeadStart = "<BODY BGCOLOR=\"#ffffff\">\r\n<title>";
constexpr std::string_view kFooter =
    "</ul>\r\n\r\n<P>\r\n<HR>\r\nReturn to the <A HREF=\"../quill.html\">Quill Home Page</A>.\r\n</P>\r\n";

// Lines "<ul>" and "</ul>" come only from the program: notes have their "<" escaped, and
// headings stand inside other tags.
void RequireBalancedLists(std::string_view page) {
    int depth = 0;
    while (!page.empty()) {
        std::size_t end = page.find("\r\n");
        Require(end != std::string_view::npos, "every line of the page ends with CR LF");
        std::string_view line = page.substr(0, end);
        if (line == "<ul>") ++depth;
        if (line == "</ul>") --depth;
        Require(depth >= 0 && depth <= 2, "lists are opened before they are closed, two deep at most");
        page.remove_prefix(end + 2);
    }
    Require(depth == 0, "every list is closed");
}

int RunOn(fuzzsupport::MemoryRun& run, std::string_view data, int fail_at, bool from_stdin) {
    run.files.clear();
    if (from_stdin)
        run.in = std::string(data);
    else
        run.files[kNotes] = std::string(data);
    fuzzsupport::Prepare(run, data, fail_at);
    return notehtml::RunNotehtml({from_stdin ? "" : kNotes, kPage}, run.host);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view data(reinterpret_cast<const char*>(bytes), size);

    fuzzsupport::MemoryRun clean;
    int page_created_at = 0;  // the number of the operation that creates the page
    clean.watch = [&](platform::Op op, const std::string& path) {
        if (op == platform::Op::Create && path == kPage) page_created_at = clean.plan.count + 1;
    };
    Require(RunOn(clean, data, 0, false) == 0, "notes always give a page");
    Require(clean.out.empty(), "nothing goes to standard output");
    Require(clean.files.size() == 2 && clean.files[kNotes] == data, "the notes stay as they were");
    const std::string& page = clean.files[kPage];
    Require(page.starts_with(kHeadStart) && page.ends_with(kFooter), "the page has its head and its footer");
    Require(page.size() <= 1024 + 64 * data.size(), "the page stays proportionate to the notes");
    RequireBalancedLists(page);

    fuzzsupport::MemoryRun piped;
    Require(RunOn(piped, data, 0, true) == 0, "notes on standard input give a page");
    Require(piped.files.size() == 1 && piped.files[kPage] == page, "the same page as from the file");

    fuzzsupport::MemoryRun failing;
    int code = RunOn(failing, data, fuzzsupport::PickOperation(data, clean.plan.count), false);
    Require(failing.plan.fired && code == failing.plan.code, "a failure ends the run with its error");
    fuzzsupport::Report report = fuzzsupport::LastReport(failing.out);
    Require(report.code == code && failing.out.find("\r\n") == failing.out.size() - 2,
            "the report is the one line written");
    Require(failing.files[kNotes] == data, "the notes stay as they were");
    Require(report.where == failing.plan.path, "the report names the file that failed");
    if (failing.plan.fail_at < page_created_at) Require(!failing.files.count(kPage), "no page before the first pass ends");
    return 0;
}
