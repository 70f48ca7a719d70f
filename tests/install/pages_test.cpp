// The manual pages in man/: each names every option and exit code of its program and
// the files it reads and writes, as tagged paragraphs of the right section, and man
// renders it without a warning.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/install/command.h"
#include "tests/support/scratch.h"

namespace {

using installtest::Quoted;
using installtest::RunCommand;
using Texts = std::vector<std::string>;

std::string PagePath(const std::string& program) { return std::string(TPKIT_SOURCE_DIR) + "/man/" + program + ".1"; }

// The text that a line of roff shows, for the tag lines of the pages: macro arguments
// (alternating-font macros join theirs without blanks), font changes dropped, the
// escapes for backslash, minus, quotes and unbreakable blanks resolved.
std::string TagText(const std::string& line) {
    std::string text = line;
    if (!line.empty() && line[0] == '.') {
        std::size_t space = line.find(' ');
        std::string macro = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
        std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        const bool joined = macro.size() == 2;  // BI, IB, BR, RB, IR, RI
        Texts args;
        std::string arg;
        bool quoted = false, any = false;
        for (char c : rest) {
            if (c == '"') {
                quoted = !quoted;
                any = true;
            } else if (c == ' ' && !quoted) {
                if (any) args.push_back(arg);
                arg.clear();
                any = false;
            } else {
                arg += c;
                any = true;
            }
        }
        if (any) args.push_back(arg);
        text.clear();
        for (std::size_t i = 0; i < args.size(); ++i) text += (i > 0 && !joined ? " " : "") + args[i];
    }
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            shown += text[i];
            continue;
        }
        char e = text[++i];
        if (e == 'e') shown += '\\';
        else if (e == '-') shown += '-';
        else if (e == ' ') shown += ' ';
        else if (e == '&') {
        } else if (e == 'f' && i + 1 < text.size()) {
            ++i;  // the font letter
        } else if (e == '(' && i + 2 < text.size()) {
            std::string name = text.substr(i + 1, 2);
            i += 2;
            shown += name == "dq" ? "\"" : name == "aq" ? "'" : "?";
        } else {
            shown += '\\';
            shown += e;
        }
    }
    return shown;
}

// The tags of the tagged paragraphs (.TP) of each section (.SH) of a page's source.
std::map<std::string, Texts> SourceTags(const std::string& source) {
    std::map<std::string, Texts> tags;
    std::istringstream lines(source);
    std::string section, line;
    bool tag_next = false;
    while (std::getline(lines, line)) {
        if (line.rfind(".SH ", 0) == 0) {
            section = TagText(line.substr(4));
            if (section.size() >= 2 && section.front() == '"') section = section.substr(1, section.size() - 2);
            tags[section];
            tag_next = false;
        } else if (line == ".TP" || line.rfind(".TP ", 0) == 0) {
            tag_next = true;
        } else if (tag_next) {
            tags[section].push_back(TagText(line));
            tag_next = false;
        }
    }
    return tags;
}

// The sections of a rendered page: a heading starts in the first column; the page's
// first and last lines (the header and the footer) belong to none.
std::map<std::string, Texts> RenderedSections(const std::string& rendered) {
    Texts all;
    std::istringstream lines(rendered);
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    while (!all.empty() && all.back().empty()) all.pop_back();
    std::map<std::string, Texts> sections;
    std::string section;
    for (std::size_t i = 1; i + 1 < all.size(); ++i) {
        const std::string& line = all[i];
        if (!line.empty() && line[0] != ' ') {
            section = line;
            sections[section];
        } else if (!section.empty()) {
            std::size_t text = line.find_first_not_of(' ');
            if (text != std::string::npos) sections[section].push_back(line.substr(text));
        }
    }
    return sections;
}

// The source tag that documents an option: the option itself, or the option followed
// by the lower-case name of its argument (T followed by "directory").
const std::string* TagOfOption(const Texts& tags, const std::string& option) {
    for (const std::string& tag : tags) {
        if (tag == option) return &tag;
        if (tag.rfind(option, 0) == 0 && tag.size() > option.size() &&
            tag.find_first_not_of("abcdefghijklmnopqrstuvwxyz", option.size()) == std::string::npos)
            return &tag;
    }
    return nullptr;
}

// Whether a line of the rendered section begins with the text (as a whole word).
bool RenderedLineBegins(const Texts& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.rfind(text, 0) == 0 && (line.size() == text.size() || line[text.size()] == ' ')) return true;
    return false;
}

TEST(TagText, ShowsWhatTheTagLineRendersAs) {
    struct Case {
        const char* line;
        const char* shown;
    } cases[] = {
        {".B H", "H"},
        {".BI T directory", "Tdirectory"},
        {".IB UNIT .tpu", "UNIT.tpu"},
        {".B ..\\eboth\\erc_strng.pas", "..\\both\\rc_strng.pas"},
        {".I \"two words\"", "two words"},
        {".B one two", "one two"},
        {"standard input", "standard input"},
        {"\\fB/unused\\fP", "/unused"},
        {".B \\-1", "-1"},
    };
    for (const Case& c : cases) EXPECT_EQ(TagText(c.line), c.shown) << c.line;
}

// What each page must document, from what each program takes, returns and touches.
struct PageFacts {
    std::string program;
    Texts options;     // tags of OPTIONS
    Texts exit_codes;  // tags of EXIT STATUS
    Texts files;       // tags of FILES
};

const PageFacts kPages[] = {
    {"upeek",
     {"A", "B", "C", "D", "E", "G", "H", "I", "L", "M", "N", "O", "R", "S", "U", "V", "W", "T", "--help", "--version"},
     {"0", "1", "3", "5", "32", "101"},
     {"UNIT.tpu", "TURBO.TPL", "TPW.TPL"}},
    {"unitsrc",
     {"-o, --output dir", "-f, --force", "-T, --turbo-dir dir", "--with-used", "-l, --list", "-h, --help", "--version"},
     {"0", "1", "2", "3"},
     {"UNIT.TPU", "TURBO.TPL", "TPW.TPL", "NAME.PAS"}},
    {"blocksum", {"--help", "--version"}, {"0", "21", "32", "101"}, {"standard input", "standard output"}},
    {"rcstrings",
     {"/unused", "--help", "--version"},
     {"0", "1", "2", "13", "21", "32", "101"},
     {"..\\both\\rc_strng.pas", "..\\both\\rc_params.pas", "..\\both\\strings.rc", "..\\both\\params.rc",
      "rc_strng.drs"}},
    {"notehtml", {"input", "output", "--help", "--version"}, {"0", "2", "13", "21", "32", "101"}, {"input", "output"}},
    {"rtfmend", {"name", "--help", "--version"}, {"0", "2", "13", "21", "101"}, {"NAME.RTF", "NAME.RT&"}},
};

void PrintTo(const PageFacts& facts, std::ostream* os) { *os << facts.program; }

// The text with each run of blanks made one blank (man justifies its lines).
std::string Collapsed(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' || out.empty() || out.back() != ' ') out += c;
    return out;
}

class ManualPage : public testing::TestWithParam<PageFacts> {
protected:
    void SetUp() override {
        source = testsupport::ReadFile(PagePath(GetParam().program));
        tags = SourceTags(source);
        installtest::CommandResult r = installtest::RenderPage(PagePath(GetParam().program));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        rendered = RenderedSections(r.out);
    }

    // Every expected tag stands as a tagged paragraph of the section, in the source
    // and at the start of a line of the rendered page.
    void ExpectTags(const std::string& section, const Texts& expected, bool option_rule) {
        ASSERT_TRUE(tags.count(section)) << "no section " << section;
        ASSERT_TRUE(rendered.count(section)) << "section " << section << " not rendered";
        for (const std::string& want : expected) {
            const std::string* tag = nullptr;
            for (const std::string& t : tags[section])
                if (t == want) tag = &t;
            if (option_rule && !tag) tag = TagOfOption(tags[section], want);
            if (!tag) {
                ADD_FAILURE() << section << " of " << GetParam().program << ".1 has no item for " << want;
                continue;
            }
            EXPECT_TRUE(RenderedLineBegins(rendered[section], *tag))
                << section << " item " << *tag << " is not rendered as an item";
        }
    }

    std::string source;
    std::map<std::string, Texts> tags;
    std::map<std::string, Texts> rendered;
};

TEST_P(ManualPage, DocumentsEveryOption) { ExpectTags("OPTIONS", GetParam().options, true); }

TEST_P(ManualPage, DocumentsEveryExitCode) { ExpectTags("EXIT STATUS", GetParam().exit_codes, false); }

TEST_P(ManualPage, DocumentsTheFilesItReadsAndWrites) { ExpectTags("FILES", GetParam().files, false); }

TEST_P(ManualPage, HasTheSectionsOfAManualPage) {
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "EXIT STATUS", "EXAMPLES",
                                "DAMAGED INPUT", "SEE ALSO"})
        EXPECT_TRUE(rendered.count(section)) << section;
    ASSERT_FALSE(rendered["NAME"].empty());
    EXPECT_EQ(Collapsed(rendered["NAME"][0]).rfind(GetParam().program + " - ", 0), 0u) << rendered["NAME"][0];
    ASSERT_FALSE(rendered["SYNOPSIS"].empty());
    EXPECT_EQ(rendered["SYNOPSIS"][0].rfind(GetParam().program, 0), 0u) << rendered["SYNOPSIS"][0];
}

TEST_P(ManualPage, RendersWithoutWarnings) {
    installtest::CommandResult man = installtest::RenderPage(PagePath(GetParam().program));
    EXPECT_EQ(man.exit_code, 0);
    EXPECT_EQ(man.err, "");
    installtest::CommandResult groff = RunCommand("groff -man -ww -z " + Quoted(PagePath(GetParam().program)));
    EXPECT_EQ(groff.exit_code, 0);
    EXPECT_EQ(groff.err, "");
}

INSTANTIATE_TEST_SUITE_P(Kit, ManualPage, testing::ValuesIn(kPages),
                         [](const testing::TestParamInfo<PageFacts>& info) { return info.param.program; });

// The letters that the program's own syntax help offers are all in the page.
TEST(UpeekPage, DocumentsEveryLetterOfTheSyntaxHelp) {
    installtest::CommandResult help = RunCommand(Quoted(TPKIT_UPEEK));
    ASSERT_EQ(help.exit_code, 1);
    std::set<std::string> letters;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 4 && line[0] >= 'A' && line[0] <= 'Z' && line.compare(1, 3, " - ") == 0)
            letters.insert(line.substr(0, 1));
    ASSERT_GE(letters.size(), 17u) << help.out;
    Texts page_tags = SourceTags(testsupport::ReadFile(PagePath("upeek")))["OPTIONS"];
    for (const std::string& letter : letters) EXPECT_TRUE(TagOfOption(page_tags, letter)) << letter;
}

}  // namespace
