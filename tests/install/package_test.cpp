// The installed kit: the Debian package that cpack built from this build (the CTest
// fixture install.build_package puts it into TPKIT_DEB_DIR) holds the programs,
// stripped, their pages, compressed as Debian keeps them, and the copyright and
// changelog of the kit; each program, unpacked into a scratch root, runs from there;
// and `cmake --install` with a prefix puts the same files under that prefix.
#include <gtest/gtest.h>

#include <cctype>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/version.h"
#include "tests/install/command.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;
using installtest::CommandResult;
using installtest::Quoted;
using installtest::RunCommand;
using testsupport::CrLf;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The reference for the page tests: installed pages, once decompressed, have to equal this text
// byte for byte.
std::string SourcePage(const std::string& program) {
    return ReadFile(std::string(TPKIT_SOURCE_DIR) + "/man/" + program + ".1");
}

// A page as man finds it installed, uncompressed.
std::string InstalledPage(const std::string& path) {
    // With -c the text goes to standard output and the compressed file stays as it is. The check
    // is an EXPECT because the ASSERT macros work only in functions that return void.
    CommandResult r = RunCommand("gzip -dc " + Quoted(path));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

// Whether a program file still holds its symbol table or debugging information.
bool HasSymbols(const std::string& path) {
    const std::string bytes = ReadFile(path);
    // Section names in an ELF file end in a zero byte. The explicit lengths, 7 + 1 and 11 + 1,
    // keep that byte in the search text; without them the string would stop before it and also
    // match longer names.
    return bytes.find(std::string(".symtab\0", 8)) != std::string::npos ||
           bytes.find(std::string(".debug_info\0", 12)) != std::string::npos;
}

// The one package that the fixture built.
std::string PackagePath() {
    std::vector<std::string> debs;
    std::error_code ec;
    // With an error code passed in, a missing folder gives an empty loop instead of an exception,
    // and the count check below then reports 0 packages.
    for (const auto& entry : fs::directory_iterator(TPKIT_DEB_DIR, ec))
        if (entry.path().extension() == ".deb") debs.push_back(entry.path().string());
    // Two packages are as wrong as none, since the tests could not tell which of them belongs to
    // this build.
    if (debs.size() != 1) {
        ADD_FAILURE() << "expected one package in " << TPKIT_DEB_DIR << " (built by the test install.build_package), found "
                      << debs.size();
        // ADD_FAILURE does not leave the function, so an empty path tells the caller to stop;
        // callers check for it with ASSERT_FALSE before they use the path.
        return "";
    }
    return debs[0];
}

// The files (not folders) of the package, as dpkg-deb lists them, without the "./".
std::set<std::string> PackageFiles(const std::string& deb) {
    CommandResult r = RunCommand("dpkg-deb --fsys-tarfile " + Quoted(deb) + " | tar -t");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::set<std::string> files;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // "./usr/bin/upeek" becomes "usr/bin/upeek", while the entry "./" for the root becomes
        // empty. The test for empty therefore has to come before back(), which is undefined on an
        // empty string.
        if (line.rfind("./", 0) == 0) line = line.substr(2);
        if (!line.empty() && line.back() != '/') files.insert(line);
    }
    return files;
}

TEST(Package, HoldsEveryBuiltProgramAndItsPage) {
    std::string deb = PackagePath();
    ASSERT_FALSE(deb.empty());
    // The sets are compared for equality, so a stray file in the package fails the test just like
    // a missing one. The programs come from the build's own list: a build with fewer of them
    // expects fewer files.
    std::set<std::string> expected = {"usr/share/doc/tpkit/copyright", "usr/share/doc/tpkit/changelog.gz"};
    for (const std::string& p : installtest::BuiltPrograms()) {
        expected.insert("usr/bin/" + p);
        expected.insert("usr/share/man/man1/" + p + ".1.gz");
    }
    EXPECT_EQ(PackageFiles(deb), expected);
    // Asked for several fields, dpkg-deb prints each with its name in front, which the searches
    // below rely on.
    CommandResult fields = RunCommand("dpkg-deb --field " + Quoted(deb) + " Package Version Maintainer Depends");
    ASSERT_EQ(fields.exit_code, 0) << fields.err;
    EXPECT_NE(fields.out.find("Package: tpkit\n"), std::string::npos) << fields.out;
    EXPECT_NE(fields.out.find("Version: " + std::string(platform::kKitVersion) + "\n"), std::string::npos) << fields.out;
    EXPECT_NE(fields.out.find("libc6"), std::string::npos) << fields.out;
    // A name and an address in angle brackets.
    std::size_t maintainer = fields.out.find("Maintainer: ");
    // This has to be an ASSERT: substr below would throw if the field were not found.
    ASSERT_NE(maintainer, std::string::npos) << fields.out;
    std::string line = fields.out.substr(maintainer, fields.out.find('\n', maintainer) - maintainer);
    EXPECT_TRUE(line.ends_with(">") && line.find(" <") != std::string::npos && line.find('@') != std::string::npos)
        << line;
}

// Debian's package checker finds no error in the package, when it is there.
TEST(Package, LintianFindsNoError) {
    // A machine without lintian skips the test rather than failing it.
    if (RunCommand("command -v lintian").exit_code != 0) GTEST_SKIP() << "lintian is not installed";
    std::string deb = PackagePath();
    ASSERT_FALSE(deb.empty());
    CommandResult r = RunCommand("lintian --fail-on error " + Quoted(deb));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("E: "), std::string::npos) << r.out;
}

// One program unpacked from the package into a root of its own.
class InstalledProgram : public testing::TestWithParam<std::string> {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can count on an
    // unpacked root and on both paths being set.
    void SetUp() override {
        std::string deb = PackagePath();
        ASSERT_FALSE(deb.empty());
        // dpkg -x only unpacks the files. It registers nothing with the system, so the test needs
        // no special rights.
        CommandResult x = RunCommand("dpkg -x " + Quoted(deb) + " " + Quoted(root.dir));
        ASSERT_EQ(x.exit_code, 0) << x.err;
        program = root.Path("usr/bin/" + GetParam());
        page = root.Path("usr/share/man/man1/" + GetParam() + ".1.gz");
    }

    // Runs the installed program with the given arguments (already quoted) in a folder.
    CommandResult Run(const std::string& args, const std::string& dir, const std::string& input = "") {
        // The arguments reach the shell as they stand, so they may hold a redirection: with
        // ">/dev/full" the program writes there and not to the file that RunCommand captures.
        return RunCommand(Quoted(program) + (args.empty() ? "" : " " + args), dir, input);
    }

    // The unpacked package and the working folder are kept apart, so whatever appears in work was
    // put there by the test or by the program it ran.
    testsupport::Scratch root;
    testsupport::Scratch work;
    std::string program;
    std::string page;
};

TEST_P(InstalledProgram, IsStripped) { EXPECT_FALSE(HasSymbols(program)); }

TEST_P(InstalledProgram, AnswersHelpAndVersionAndDoesNothingElse) {
    CommandResult version = Run("--version", work.dir);
    EXPECT_EQ(version.exit_code, 0);
    // The DOS-era programs end the line with CR LF; unitsrc, a tool of today, as GNU's
    // tools do ("unitsrc (tpkit) 0.1.0").
    const std::string eol = GetParam() == "unitsrc" ? "\n" : "\r\n";
    const std::string name = GetParam() == "unitsrc" ? "unitsrc (tpkit)" : GetParam();
    // The whole output is compared, so a further line would fail the test as well.
    EXPECT_EQ(version.out, name + " " + std::string(platform::kKitVersion) + eol);
    CommandResult help = Run("--help", work.dir);
    EXPECT_EQ(help.exit_code, 0);
    // The usage names the program (upeek's in capitals, as its syntax help has it).
    std::string upper_out = help.out, upper_name = GetParam();
    // Both strings are raised to capitals, which makes the search ignore case. The cast to
    // unsigned char is needed because toupper is undefined for negative values.
    for (std::string* t : {&upper_out, &upper_name})
        for (char& c : *t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(upper_out.find(upper_name), std::string::npos) << help.out;
    // Neither option may leave a file behind in the folder it ran in.
    EXPECT_TRUE(fs::is_empty(work.dir));
}

TEST_P(InstalledProgram, HasItsPageWhichManRenders) {
    ASSERT_TRUE(testsupport::FileExists(page));
    EXPECT_EQ(InstalledPage(page), SourcePage(GetParam()));
    CommandResult man = installtest::RenderPage(page);
    EXPECT_EQ(man.exit_code, 0);
    // RenderPage runs man with --warnings, and complaints about the page show up on standard
    // error.
    EXPECT_EQ(man.err, "");
    // Seven blanks are the indent of body text under a heading. The blank after the name keeps a
    // longer name that starts the same way from matching.
    EXPECT_NE(man.out.find("NAME\n       " + GetParam() + " "), std::string::npos) << man.out;
}

// There is one branch for each program, chosen by the test parameter, and each prepares its own
// input in work. A parameter without a branch ends in the FAIL at the bottom.
TEST_P(InstalledProgram, RunsFromTheUnpackedRoot) {
    const std::string& name = GetParam();
    if (name == "upeek") {
        // The sample tool writes the unit DEMO into the working folder, where the program then
        // finds it by its bare name.
        CommandResult sample = RunCommand(Quoted(TPKIT_MKSAMPLE) + " " + Quoted(work.dir));
        ASSERT_EQ(sample.exit_code, 0) << sample.err;
        CommandResult r = Run("/H DEMO", work.dir);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        // rfind with position 0 matches only at the start, so these two lines have to open the
        // output.
        EXPECT_EQ(r.out.rfind(CrLf({"UPEEK version 1.32.  Written by Q.Z. Wendrick.", "Dump of file DEMO.TPU"}), 0), 0u)
            << r.out;
        EXPECT_NE(r.out.find("file_id:TPU9\r\n"), std::string::npos) << r.out;

        CommandResult usage = Run("", work.dir);
        EXPECT_EQ(usage.exit_code, 1);
        EXPECT_NE(usage.out.find(CrLf({"Unit name not specified.", "Syntax:", "UPEEK /options unit"})),
                  std::string::npos)
            << usage.out;
    } else if (name == "blocksum") {
        // Const blocks of 3A and 10 bytes, var blocks of 100 (hexadecimal): 330 in all.
        std::string listing = CrLf({"(banner)", "Dump of file DEMO.TPU", "", "Const blocks",
                                    "Blocknum   Bytes  Relocrecs   Owner", "       0      3A       0       0 A",
                                    "       8      10       0       0 B", "", "Var blocks",
                                    "Blocknum   Bytes  Relocrecs   Owner", "       0     100       0       0 C", ""});
        CommandResult r = Run("", work.dir, listing);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "330;  \t% DEMO.TPU\r\n");

        // Writing to /dev/full fails on Linux as if the disk were full, which brings out the exit
        // code for a failed write.
        CommandResult full = Run(">/dev/full", work.dir, listing);
        EXPECT_EQ(full.exit_code, 101);
    } else if (name == "rcstrings") {
        // The program looks for its sources in ../both, seen from the folder it runs in, so the
        // two folders have to be neighbours. The resource file lands in project.
        fs::create_directories(work.Path("both"));
        fs::create_directories(work.Path("project"));
        WriteFile(work.Path("both/rc_strng.pas"),
                  CrLf({"unit rc_strng;", "interface", "const", "  one = 1;", "implementation", "end."}));
        // Together with "one" this makes the 2 id elements. No string uses "spare", so /unused
        // lists it, with $10 shown as decimal 16.
        WriteFile(work.Path("both/rc_params.pas"), CrLf({"const", "  spare = $10;"}));
        WriteFile(work.Path("both/strings.rc"), CrLf({"STRINGTABLE", "BEGIN", "  one, \"Hi\"", "END"}));
        WriteFile(work.Path("both/params.rc"), "");
        CommandResult r = Run("/unused", work.Path("project"));
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(r.out, CrLf({"Read 2 id elements.", "Read 1 strings.", "Unused: spare \t(id number 16)"}));
        // The text "Hi" under the number 1: the whole 53-byte resource file.
        const unsigned char drs[] = {0x46, 0x42, 0x50, 0x52, 0x2D, 0, 0, 0, 0x1B, 0, 0, 0, 0x34, 0, 0x03, 0, 0x02, 0x48,
                                     0x69, 0x01, 0, 0x01, 0, 0x01, 0, 0, 0, 0x01, 0, 0x08, 0, 0x08, 0, 0x0C, 0, 0,
                                     0, 0x0F, 0, 0, 0, 0x0A, 'S', 't', 'r', 'i', 'n', 'g', 'L', 'i', 's', 't', 0};
        // The array holds zero bytes, so the expected string is built from a pointer range; as a C
        // string it would end at the first zero.
        EXPECT_EQ(ReadFile(work.Path("project/rc_strng.drs")), std::string(drs, drs + sizeof drs));

        // Messages that cannot be written end the run before the resource file is touched,
        // and the report goes to standard error.
        CommandResult full = Run(">/dev/full", work.Path("project"));
        EXPECT_EQ(full.exit_code, 101);
        EXPECT_EQ(full.err, "Runtime error 101 at standard output.\r\n");
        EXPECT_EQ(ReadFile(work.Path("project/rc_strng.drs")), std::string(drs, drs + sizeof drs));

        // The neighbour of this project folder would be elsewhere/both, which is never created, so
        // opening the first source gives error 2.
        fs::create_directories(work.Path("elsewhere/project"));
        CommandResult missing = Run("", work.Path("elsewhere/project"));  // no ..\both there
        EXPECT_EQ(missing.exit_code, 2);
        EXPECT_EQ(missing.out, "Runtime error 2 at ../both/rc_strng.pas.\r\n");
    } else if (name == "notehtml") {
        // The input covers the conversions in small: the first line becomes title and heading, a
        // line ending in a colon a section whose index entry drops the colon, deeper indent a
        // nested list, and "<" the entity &lt;.
        WriteFile(work.Path("NOTES.TXT"), CrLf({"Quill 2.1 release notes", "New features:", " * Faster saving.",
                                                "   * Also for files <1 MB.", " * Smaller files."}));
        CommandResult r = Run("NOTES.TXT notes.html", work.dir);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(ReadFile(work.Path("notes.html")),
                  CrLf({"<BODY BGCOLOR=\"#ffffff\">", "<title>Quill 2.1 release notes</title>",
                        "<h1>Quill 2.1 release notes</h1>", "<ul>", "<li><a href=\"#Sec1\">New features</a>",
                        "</ul>", "", "<hr>", "", "<a name=Sec1><h2>New features:</h2>", "", "<ul>",
                        "<li>Faster saving.", "<ul>", "<li>Also for files &lt;1 MB.", "</ul>", "<li>Smaller files.",
                        "</ul>", "", "<P>", "<HR>",
                        "Return to the <A HREF=\"../quill.html\">Quill Home Page</A>.", "</P>"}));

        CommandResult missing = Run("MISSING.TXT other.html", work.dir);
        EXPECT_EQ(missing.exit_code, 2);
        // A missing input must not leave an output file behind.
        EXPECT_FALSE(testsupport::FileExists(work.Path("other.html")));
    } else if (name == "unitsrc") {
        CommandResult sample = RunCommand(Quoted(TPKIT_MKSAMPLE) + " " + Quoted(work.dir));
        ASSERT_EQ(sample.exit_code, 0) << sample.err;
        // The "-" after -o sends the source text to standard output. Searching with a line end on
        // both sides makes sure that the texts found are whole lines.
        CommandResult r = Run("-o - DEMO", work.dir);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find("\r\nunit DEMO;\r\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\r\nend.\r\n"), std::string::npos) << r.out;
    } else if (name == "rtfmend") {
        const std::string marker = "!{\\footnote EnableButton(\"Up\");ChangeButtonBinding(\"Up\", \"JumpId(`";
        // The name OLD.HLP is to be replaced by the file's own name in capitals, GUIDE.HLP, while
        // the text around it stays. The argument "guide" is given without its extension.
        WriteFile(work.Path("guide.rtf"), CrLf({"{\\rtf1\\ansi", marker + "OLD.HLP',`contents')\"}", "}"}));
        CommandResult r = Run("guide", work.dir);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(r.out, "Fixing file GUIDE.RTF...\r\n");
        EXPECT_EQ(ReadFile(work.Path("guide.rtf")),
                  CrLf({"{\\rtf1\\ansi", marker + "GUIDE.HLP',`contents')\"}", "}"}));
        // No GUIDE.RT& may be left once the run has ended.
        EXPECT_FALSE(testsupport::FileExists(work.Path("GUIDE.RT&")));

        CommandResult usage = Run("", work.dir);
        // Without arguments this program ends with 0, unlike upeek, which gives 1 for the same.
        EXPECT_EQ(usage.exit_code, 0);
        EXPECT_EQ(usage.out, "Usage: rtfmend <input file>\r\n");
        CommandResult missing = Run("absent", work.dir);
        EXPECT_EQ(missing.exit_code, 2);
    } else {
        FAIL() << "no run for " << name;
    }
}

// The names are listed by hand, so a new program needs an entry here and a branch in
// RunsFromTheUnpackedRoot. They also serve as test name suffixes, for which GoogleTest takes only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kit, InstalledProgram, testing::Values("upeek", "unitsrc", "blocksum", "rcstrings", "notehtml", "rtfmend"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// `cmake --install` with a prefix: the programs in its bin/, the pages where man looks
// for the programs of that prefix.
TEST(Install, PutsTheKitUnderThePrefix) {
    testsupport::Scratch prefix;
    // The prefix given here replaces the configured one, so the install goes into the scratch
    // folder and leaves the system alone.
    CommandResult r = RunCommand(Quoted(TPKIT_CMAKE_COMMAND) + " --install " + Quoted(TPKIT_BINARY_DIR) + " --prefix " +
                                 Quoted(prefix.dir));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const std::string& p : installtest::BuiltPrograms()) {
        EXPECT_TRUE(fs::is_regular_file(prefix.Path("bin/" + p))) << p;
        EXPECT_FALSE(HasSymbols(prefix.Path("bin/" + p))) << p;
        EXPECT_EQ(InstalledPage(prefix.Path("share/man/man1/" + p + ".1.gz")), SourcePage(p));
        // With MANPATH set, man searches just this tree, and -w prints the path of the page
        // instead of showing it. A page of the same name installed on the machine cannot stand in
        // for it.
        CommandResult where = RunCommand("MANPATH=" + Quoted(prefix.Path("share/man")) + " man -w " + p);
        EXPECT_EQ(where.out, prefix.Path("share/man/man1/" + p + ".1.gz") + "\n") << where.err;
    }
    EXPECT_TRUE(fs::is_regular_file(prefix.Path("share/doc/tpkit/copyright")));
    EXPECT_TRUE(fs::is_regular_file(prefix.Path("share/doc/tpkit/changelog.gz")));
    // Called without arguments, rtfmend needs no input file, which makes it a simple proof that a
    // program starts from the prefix.
    CommandResult usage = RunCommand(Quoted(prefix.Path("bin/rtfmend")));
    EXPECT_EQ(usage.exit_code, 0);
    EXPECT_EQ(usage.out, "Usage: rtfmend <input file>\r\n");
}

}  // namespace
