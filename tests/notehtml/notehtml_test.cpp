/*
 * Runs the converter in-process on notes made up by the tests and checks the page it writes, where
 * practical byte for byte against one put together from its expected parts. Convert covers the
 * plain case: it writes the notes and hands over to RunIn, which gathers exit code, printed output
 * and page in a PageRun. Page builds the expectation from title, index and body. Tests of streams
 * and failures set up their own Host, whose fault hook can count, record or fail file operations.
 * A Scratch has to be entered first, because the file names are relative.
 */
#include "notehtml/notehtml.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/scratch.h"

namespace {

using testsupport::CrLf;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::Scratch;
using testsupport::WriteFile;
using Lines = std::vector<std::string>;

struct PageRun {
    int code = 0;
    std::string out;   // standard output
    std::string page;  // the output file
    bool created = false;
};

// Runs notehtml in the current directory on notes.txt (written first when notes is
// given) with page.html as its output.
PageRun RunIn(const std::vector<std::string>& args, platform::Host& host) {
    // Looks for page.html whatever args name as the output, so a run that writes elsewhere comes
    // back with created false and an empty page. A page.html that was there before the run counts
    // as created.
    PageRun run;
    const testsupport::ProgramRun program = testsupport::RunProgram(notehtml::RunNotehtml, args, host);
    run.code = program.code;
    run.out = program.out;
    run.created = FileExists("page.html");
    if (run.created) run.page = ReadFile("page.html");
    return run;
}

// The page is read into the result before the Scratch goes out of scope, so callers need no
// directory of their own. The host has no fed input and no faults.
PageRun Convert(const std::string& notes) {
    Scratch s;
    s.Enter();
    WriteFile("notes.txt", notes);
    platform::Host host;
    return RunIn({"notes.txt", "page.html"}, host);
}

// The head and index of a page with that title and those trimmed headings.
Lines Head(const std::string& title, const Lines& index) {
    // Links count from 1 in the order of index, so {"New features", "Fixes"} expects links to Sec1
    // and Sec2. An empty index leaves an empty list, which is what a block without headings gets.
    Lines lines = {"<BODY BGCOLOR=\"#ffffff\">", "<title>" + title + "</title>", "<h1>" + title + "</h1>", "<ul>"};
    for (std::size_t k = 0; k < index.size(); ++k)
        lines.push_back("<li><a href=\"#Sec" + std::to_string(k + 1) + "\">" + index[k] + "</a>");
    for (const char* l : {"</ul>", "", "<hr>", ""}) lines.push_back(l);
    return lines;
}

// Starts by closing the list of the last section, so expected bodies end without that line. A last
// section that ends in a nested list has one closing line in the body and gets the other from
// here.
const Lines kFooter = {"</ul>", "", "<P>", "<HR>", "Return to the <A HREF=\"../quill.html\">Quill Home Page</A>.",
                       "</P>"};

std::string Page(const std::string& title, const Lines& index, const Lines& body) {
    Lines all = Head(title, index);
    all.insert(all.end(), body.begin(), body.end());
    all.insert(all.end(), kFooter.begin(), kFooter.end());
    return CrLf(all);
}

TEST(NotehtmlPage, BlocksTitlesHeadingsAndLists) {
    struct Case {
        const char* name;
        std::string notes;
        std::string title;
        // The headings trimmed at the end: "New ::" gives "New", while "Bugs: :" loses its last
        // colon and the blank before it but keeps the first colon. Empty if the block has no
        // headings, though the body still holds one section then, headed by the block's first
        // line.
        Lines index;
        // Starts at the anchor of the first section. A nested bullet opens a second list, which
        // the next outer bullet closes with one line, as " * Search" does after "   * Redo"; a
        // heading after a nested bullet, such as "Viewing", needs two.
        Lines body;
    } cases[] = {
        {"only the first of two blocks; text before the first heading is dropped",
         CrLf({"Release notes", "Quill 2.1", "---------", " This release mends the printer driver.",
               " * An early note", "New features", "------------", "", " * Outline view",
               "   continued under the item above", " * Faster start", "Fixes", " * Saving works again",
               "Quill 2.0", "Old features", " * Must not show"}),
         "Quill 2.1",
         {"New features", "Fixes"},
         {"<a name=Sec1><h2>New features</h2>", "", "<ul>", "<li>Outline view", "   continued under the item above",
          "<li>Faster start", "</ul>", "", "<a name=Sec2><h2>Fixes</h2>", "", "<ul>", "<li>Saving works again"}},
        {"\"Quill\" alone and lower-case \"quill \" are headings, not titles",
         CrLf({"Quill", "quill 3.0", "Quill 3.0", "Quill", " * a", "quill 2.0", " * b"}),
         "Quill 3.0",
         {"Quill", "quill 2.0"},
         {"<a name=Sec1><h2>Quill</h2>", "", "<ul>", "<li>a", "</ul>", "", "<a name=Sec2><h2>quill 2.0</h2>", "",
          "<ul>", "<li>b"}},
        {"the Windows title ends the block as well",
         CrLf({"wQuill 1.5", "Changes", " * x", "wQuill 1.4", "Old", " * y"}),
         "wQuill 1.5",
         {"Changes"},
         {"<a name=Sec1><h2>Changes</h2>", "", "<ul>", "<li>x"}},
        {"the index trims blanks and colons, the body shows the heading as it stands",
         CrLf({"Quill 4.0 : ", "New ::", "Bugs: :", "Tabs\t:", "Spaces   "}),
         "Quill 4.0",
         {"New", "Bugs:", "Tabs\t", "Spaces"},
         {"<a name=Sec1><h2>New ::</h2>", "", "<ul>", "</ul>", "", "<a name=Sec2><h2>Bugs: :</h2>", "", "<ul>", "</ul>",
          "", "<a name=Sec3><h2>Tabs\t:</h2>", "", "<ul>", "</ul>", "", "<a name=Sec4><h2>Spaces   </h2>", "",
          "<ul>"}},
        {"dash underlines, dash lines and empty lines are neither headings nor written",
         CrLf({"Quill 5.0", "---------", "", "Printing", "--------", "", " * Margins", "- a dash line", " * Copies"}),
         "Quill 5.0",
         {"Printing"},
         {"<a name=Sec1><h2>Printing</h2>", "", "<ul>", "<li>Margins", "<li>Copies"}},
        {"a tab-indented line is a heading",
         CrLf({"Quill 6.0", "\tImport", " * RTF files"}),
         "Quill 6.0",
         {"\tImport"},
         {"<a name=Sec1><h2>\tImport</h2>", "", "<ul>", "<li>RTF files"}},
        {"nested bullets open one nested list; a section ending in one closes both lists",
         CrLf({"Quill 7.0", "Editing", "   * Undo", "   * Redo", " * Search", "   * Regular expressions", "Viewing",
               " * Zoom", "   * Fit page", "Printing", " * Margins"}),
         "Quill 7.0",
         {"Editing", "Viewing", "Printing"},
         {"<a name=Sec1><h2>Editing</h2>", "", "<ul>", "<ul>", "<li>Undo", "<li>Redo", "</ul>", "<li>Search", "<ul>",
          "<li>Regular expressions", "</ul>", "</ul>", "", "<a name=Sec2><h2>Viewing</h2>", "", "<ul>", "<li>Zoom",
          "<ul>", "<li>Fit page", "</ul>", "</ul>", "", "<a name=Sec3><h2>Printing</h2>", "", "<ul>", "<li>Margins"}},
        {"the last section ending in a nested list closes both lists",
         CrLf({"Quill 7.1", "Viewing", " * Zoom", "   * Fit page"}),
         "Quill 7.1",
         {"Viewing"},
         {"<a name=Sec1><h2>Viewing</h2>", "", "<ul>", "<li>Zoom", "<ul>", "<li>Fit page", "</ul>"}},
        {"no title line: no headings, so the first line opens the only section",
         CrLf({"Changes", " * One", "Fixes", " * Two"}),
         "",
         {},
         {"<a name=Sec1><h2>Changes</h2>", "", "<ul>", "<li>One", "<li>Two"}},
        {"a block without headings stops at the next title like any other",
         CrLf({"Quill 9.1", " * Small fixes", "Quill 9.0", " * Older fix"}),
         "Quill 9.1",
         {},
         {"<a name=Sec1><h2>Quill 9.1</h2>", "", "<ul>", "<li>Small fixes"}},
        {"an empty input opens one section with an empty heading",
         "",
         "",
         {},
         {"<a name=Sec1><h2></h2>", "", "<ul>"}},
        {"a Ctrl-Z ends the text",
         CrLf({"Quill 1.0", "Notes", " * kept"}) + "\x1A * dropped\r\nMore\r\n",
         "Quill 1.0",
         {"Notes"},
         {"<a name=Sec1><h2>Notes</h2>", "", "<ul>", "<li>kept"}},
        {"the title and headings keep their markup and entities",
         CrLf({"Quill <b>10</b> & more", "Fixes &amp; <i>tweaks</i>", " * x"}),
         "Quill <b>10</b> & more",
         {"Fixes &amp; <i>tweaks</i>"},
         {"<a name=Sec1><h2>Fixes &amp; <i>tweaks</i></h2>", "", "<ul>", "<li>x"}},
        {"a last line without a line end still counts",
         "Quill 1.1\r\nNotes\r\n * last",
         "Quill 1.1",
         {"Notes"},
         {"<a name=Sec1><h2>Notes</h2>", "", "<ul>", "<li>last"}},
    };
    for (const auto& c : cases) {
        PageRun run = Convert(c.notes);
        EXPECT_EQ(run.code, 0) << c.name;
        // The page goes to the file, so a successful run prints nothing.
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.page, Page(c.title, c.index, c.body)) << c.name;
    }
}

TEST(NotehtmlPage, NoteLinesAreEscapedAndBulleted) {
    // The lengths are chosen to meet the limit of 255. With x250 the escaped line has 1 + 250 + 8
    // = 259 characters, and the cut leaves exactly one whole entity. With x248 it has 3 + 248 + 8
    // = 259 and is cut to 255; the item's tag is one longer than the bullet it replaces, so the
    // resulting 256 are cut again and the entity loses its semicolon.
    std::string x248(248, 'x'), x250(250, 'x');
    struct Case {
        // "<" and ">" are escaped but "&" is not, so an entity that the notes already contain
        // comes out unchanged. A star after one or three blanks and with a blank behind it makes a
        // bullet; after four blanks, or with no blank behind it, the line stays plain text.
        std::string note;
        Lines written;
    } cases[] = {
        {" * a<b>c", {"<li>a&lt;b&gt;c"}},
        {" * Tom & Jerry &amp; co", {"<li>Tom & Jerry &amp; co"}},
        {"   * x > y", {"<ul>", "<li>x &gt; y", "</ul>"}},
        {"  two spaces <<>>", {"  two spaces &lt;&lt;&gt;&gt;"}},
        {" *no blank after the star", {" *no blank after the star"}},
        {"    * four spaces", {"    * four spaces"}},
        // Escaping grows the line beyond 255 characters: it is cut back.
        {" " + x250 + "<<", {" " + x250 + "&lt;"}},
        // And the bullet's item, one longer than its line, is cut too.
        {" * " + x248 + "<<", {"<li>" + x248 + "&lt"}},
        // An input line longer than 255 characters is read as its first 255.
        {" " + std::string(299, 'y'), {" " + std::string(254, 'y')}},
    };
    for (const auto& c : cases) {
        PageRun run = Convert(CrLf({"Quill 1.0", "Notes", c.note}));
        // The start that all cases share. The lines of the case follow it, and for a nested bullet
        // they include the closing of its own list.
        Lines body = {"<a name=Sec1><h2>Notes</h2>", "", "<ul>"};
        body.insert(body.end(), c.written.begin(), c.written.end());
        EXPECT_EQ(run.page, Page("Quill 1.0", {"Notes"}, body)) << c.note;
    }
}

TEST(NotehtmlPage, HasNoLimitOnHeadingsOrLines) {
    // 70,000 lines, a heading every 350 of them: 200 sections, and line numbers beyond
    // what a 16-bit counter holds; then the next block.
    Lines notes = {"Quill 11.0"};
    for (int k = 1; notes.size() < 70000; ++k) {
        // The notes added after the heading carry the number of their own line, which lets the
        // checks below tell whether section and note still match.
        notes.push_back("Section " + std::to_string(k));
        while (notes.size() % 350 != 0) notes.push_back(" * note " + std::to_string(notes.size() + 1));
    }
    notes.push_back("Quill 10.0");
    notes.push_back(" * older note");
    PageRun run = Convert(CrLf(notes));
    ASSERT_EQ(run.code, 0);
    // Moving at one character on after a match keeps the next search from finding the same link
    // again.
    std::size_t links = 0, at = 0;
    while ((at = run.page.find("<li><a href=\"#Sec", at)) != std::string::npos) ++links, ++at;
    EXPECT_EQ(links, 200u);
    EXPECT_NE(run.page.find("<li><a href=\"#Sec200\">Section 200</a>\r\n</ul>"), std::string::npos);
    // Section 200 is line 69,651 of the input; the block's last note is line 70,000.
    EXPECT_NE(run.page.find("\r\n</ul>\r\n\r\n<a name=Sec200><h2>Section 200</h2>\r\n\r\n<ul>\r\n<li>note 69652\r\n"),
              std::string::npos);
    // The footer follows the last note directly, so the next title ended the section without being
    // written itself.
    EXPECT_NE(run.page.find("<li>note 70000\r\n</ul>\r\n\r\n<P>"), std::string::npos);
    EXPECT_EQ(run.page.find("older"), std::string::npos);
}

TEST(NotehtmlPage, AnIndexTooLargeToKeepIsReadAgainFromTheInput) {
    // 5,000 headings of some 60 characters: more than the first pass keeps in memory.
    // The index is the same whether it was kept or read again, from a file or from
    // standard input; a file is then opened a third time, between the two passes.
    Lines notes = {"Quill 5.0", " A note before the first heading"}, index, body;
    for (int k = 1; k <= 5000; ++k) {
        // The blank and colon at the end are trimmed in the index but kept in the body, so the two
        // expected texts differ. The dashes below the heading and the note before the first
        // heading appear in neither.
        const std::string heading = "Area " + std::to_string(k) + " of the printing and font handling :";
        notes.insert(notes.end(), {heading, std::string(heading.size(), '-'), " * fixed " + std::to_string(k)});
        index.push_back("Area " + std::to_string(k) + " of the printing and font handling");
        // A section's list is closed when the next section opens, so the first has nothing to
        // close and the last is closed by the footer.
        if (k > 1) body.insert(body.end(), {"</ul>", ""});
        const std::string number = std::to_string(k);
        body.insert(body.end(), {"<a name=Sec" + number + "><h2>" + heading + "</h2>", "", "<ul>", "<li>fixed " + number});
    }
    // A second block, so that reading the index again has to stop at the same title as the first
    // pass.
    notes.insert(notes.end(), {"Quill 4.0", "Older", " * older note"});
    const std::string text = CrLf(notes), expected = Page("Quill 5.0", index, body);
    for (bool from_stdin : {false, true}) {
        Scratch s;
        s.Enter();
        WriteFile("notes.txt", text);
        platform::Host host;
        host.fed_in = &text;
        int opens = 0;
        // Returning 0 lets the operation go ahead, so this hook merely counts the openings of the
        // notes.
        host.fault = [&](platform::Op op, const std::string& path) {
            opens += op == platform::Op::Open && path.ends_with("notes.txt");
            return 0;
        };
        PageRun run = RunIn({from_stdin ? "" : "notes.txt", "page.html"}, host);
        ASSERT_EQ(run.code, 0) << from_stdin;
        EXPECT_EQ(run.page, expected) << from_stdin;
        // The three openings are the first pass, the second reading of the index and the second
        // pass. With standard input the file of the same content must stay unopened.
        EXPECT_EQ(opens, from_stdin ? 0 : 3);
    }
    // The third opening fails like the others.
    Scratch s;
    s.Enter();
    WriteFile("notes.txt", text);
    platform::Host host;
    int opens = 0;
    host.fault = [&](platform::Op op, const std::string& path) {
        if (op != platform::Op::Open || !path.ends_with("notes.txt")) return 0;
        // In time the extra opening is the second one, between the two passes, so a count of 2
        // makes just that one fail. The 2 returned is the error code, which comes back as the exit
        // code and in the report.
        return ++opens == 2 ? 2 : 0;
    };
    PageRun run = RunIn({"notes.txt", "page.html"}, host);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "Runtime error 2 at notes.txt.\r\n");
}

TEST(NotehtmlStreams, StandardInputAndStandardOutput) {
    const std::string notes = CrLf({"Quill 2.0", "Fixes", " * One", "Quill 1.0", "Old", " * Two"});
    const std::string expected = Page("Quill 2.0", {"Fixes"}, {"<a name=Sec1><h2>Fixes</h2>", "", "<ul>", "<li>One"});
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool to_file;
    } cases[] = {
        {"input from standard input", {"", "page.html"}, true},
        {"page on standard output", {"notes.txt"}, false},
        {"both", {}, false},
    };
    for (const auto& c : cases) {
        Scratch s;
        s.Enter();
        // The file and standard input get the same notes in each case, so one expected page serves
        // them all.
        WriteFile("notes.txt", notes);
        platform::Host host;
        host.fed_in = &notes;
        PageRun run = RunIn(c.args, host);
        EXPECT_EQ(run.code, 0) << c.name;
        EXPECT_EQ(c.to_file ? run.page : run.out, expected) << c.name;
        EXPECT_EQ(run.created, c.to_file) << c.name;
    }
}

// The order matters because a failed first pass must leave no output file behind. A sequence such
// as Open, Read, Read, Create, Open passes.
TEST(NotehtmlStreams, OutputIsCreatedOnlyAfterTheFirstPass) {
    Scratch s;
    s.Enter();
    WriteFile("notes.txt", CrLf({"Quill 1.0", "Notes", " * a"}));
    platform::Host host;
    std::vector<std::pair<platform::Op, std::string>> ops;
    host.fault = [&](platform::Op op, const std::string& path) {
        ops.emplace_back(op, std::filesystem::path(path).filename().string());
        return 0;
    };
    PageRun run = RunIn({"notes.txt", "page.html"}, host);
    ASSERT_EQ(run.code, 0);
    using platform::Op;
    // The input is opened and read to its end, then the page is created, then the input
    // is opened again.
    std::size_t create = 0;
    while (create < ops.size() && ops[create].first != Op::Create) ++create;
    // Below 2, the notes were not both opened and read before the page was created. If nothing was
    // created, create equals the size and the next assertion fails, which also keeps ops[create +
    // 1] in range.
    ASSERT_GE(create, 2u);
    ASSERT_LT(create + 1, ops.size());
    EXPECT_EQ(ops[0], std::pair(Op::Open, std::string("notes.txt")));
    for (std::size_t k = 1; k < create; ++k) EXPECT_EQ(ops[k], std::pair(Op::Read, std::string("notes.txt"))) << k;
    EXPECT_EQ(ops[create].second, "page.html");
    EXPECT_EQ(ops[create + 1], std::pair(Op::Open, std::string("notes.txt")));
}

// The output cases fail in the file system itself and have failing_pass 0, so the hook injects
// nothing; the input cases fail through the hook.
TEST(NotehtmlFailures, IoErrorsEndWithTheirReport) {
    struct Case {
        const char* name;
        std::string output;                 // the output name
        bool read_only_output;              // page.html exists and is read-only
        platform::Op failing_op;            // fails on notes.txt while it is open for that pass
        int failing_pass;                   // 1 or 2; 0: none
        // Serves twice: the hook returns it as the injected error, and the run must end with it as
        // its exit code.
        int code;
        std::string report;
        // Whether page.html exists afterwards. It does when the second pass fails, because the
        // page is created between the passes, and in the read-only case because the test put it
        // there.
        bool created;
    } cases[] = {
        {"output on a full disk", "/dev/full", false, platform::Op::Open, 0, 101, "Runtime error 101 at /dev/full.\r\n",
         false},
        {"read-only output", "page.html", true, platform::Op::Open, 0, 13, "Runtime error 13 at page.html.\r\n", true},
        {"output in a missing folder", "nowhere/page.html", false, platform::Op::Open, 0, 2,
         "Runtime error 2 at nowhere/page.html.\r\n", false},
        {"input unreadable in the first pass", "page.html", false, platform::Op::Read, 1, 5,
         "Runtime error 5 at notes.txt.\r\n", false},
        {"input gone before the second pass", "page.html", false, platform::Op::Open, 2, 2,
         "Runtime error 2 at notes.txt.\r\n", true},
        {"input unreadable in the second pass", "page.html", false, platform::Op::Read, 2, 5,
         "Runtime error 5 at notes.txt.\r\n", true},
    };
    for (const auto& c : cases) {
        Scratch s;
        s.Enter();
        WriteFile("notes.txt", CrLf({"Quill 1.0", "Notes", " * a"}));
        if (c.read_only_output) {
            WriteFile("page.html", "old page");
            testsupport::MakeReadOnly("page.html");
        }
        platform::Host host;
        int opens = 0;
        host.fault = [&](platform::Op op, const std::string& path) {
            if (!path.ends_with("notes.txt")) return 0;
            // Counted before the comparison, so an Open belongs to the pass it starts: the second
            // one raises opens to 2 and matches failing_pass 2. With a single heading the index is
            // not read again, so openings and passes agree.
            if (op == platform::Op::Open) ++opens;
            return op == c.failing_op && opens == c.failing_pass ? c.code : 0;
        };
        PageRun run = RunIn({"notes.txt", c.output}, host);
        EXPECT_EQ(run.code, c.code) << c.name;
        EXPECT_EQ(run.out, c.report) << c.name;
        EXPECT_EQ(run.created, c.created) << c.name;
        if (c.read_only_output) {
            EXPECT_EQ(run.page, "old page") << c.name;
        }
    }
}

TEST(NotehtmlFailures, MissingInputCreatesNoOutput) {
    Scratch s;
    s.Enter();
    platform::Host host;
    // The notes are opened before the page is created, so a wrong input name leaves no empty page
    // behind.
    PageRun run = RunIn({"missing.txt", "page.html"}, host);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "Runtime error 2 at missing.txt.\r\n");
    EXPECT_FALSE(run.created);
}

TEST(NotehtmlFailures, DirectoryAsInput) {
    Scratch s;
    s.Enter();
    // The name exists but is no file, so the run has to end with a code of its own, different from
    // that of a missing input.
    std::filesystem::create_directory("notes");
    platform::Host host;
    PageRun run = RunIn({"notes", "page.html"}, host);
    EXPECT_EQ(run.code, 21);
    EXPECT_EQ(run.out, "Runtime error 21 at notes.\r\n");
    EXPECT_FALSE(run.created);
}

// Creating the page over the notes would destroy them before the second pass reads them, so the
// program has to refuse.
TEST(NotehtmlFailures, ThePageIsNeverWrittenOverItsOwnNotes) {
    Scratch s;
    s.Enter();
    const std::string notes = "Quill 2.1\r\nFixes\r\n * One\r\n";
    WriteFile("notes.txt", notes);
    // The report names the notes as they are found on disk.
    const std::pair<const char*, const char*> outputs[] = {
        {"notes.txt", "notes.txt"}, {"NOTES.TXT", "notes.txt"}, {"./Notes.txt", "./notes.txt"}};
    // Names that differ from the file on disk in case alone must be recognized too. In the report
    // the directory part stays as given and the file name takes the spelling on disk:
    // "./Notes.txt" is reported as "./notes.txt". The rounds can share one directory because each
    // must leave the notes unchanged.
    for (const auto& [output, found] : outputs) {
        std::string out;
        platform::Host host;
        host.captured_out = &out;
        EXPECT_EQ(notehtml::RunNotehtml({"notes.txt", output}, host), 13) << output;
        EXPECT_EQ(out, "Runtime error 13 at " + std::string(found) + ".\r\n") << output;
        EXPECT_EQ(ReadFile("notes.txt"), notes) << output;
    }
}

}  // namespace
