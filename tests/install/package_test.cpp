// The installed kit: the Debian package that cpack built from this build (the CTest
// fixture install.build_package puts it into TPKIT_DEB_DIR) holds the programs and
// their pages, and each program, unpacked into a scratch root, runs from there; and
// `cmake --install` with a prefix puts the same files under that prefix.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

std::string SourcePage(const std::string& program) {
    return ReadFile(std::string(TPKIT_SOURCE_DIR) + "/man/" + program + ".1");
}

// The one package that the fixture built.
std::string PackagePath() {
    std::vector<std::string> debs;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(TPKIT_DEB_DIR, ec))
        if (entry.path().extension() == ".deb") debs.push_back(entry.path().string());
    if (debs.size() != 1) {
        ADD_FAILURE() << "expected one package in " << TPKIT_DEB_DIR << " (built by the test install.build_package), found "
                      << debs.size();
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
        if (line.rfind("./", 0) == 0) line = line.substr(2);
        if (!line.empty() && line.back() != '/') files.insert(line);
    }
    return files;
}

TEST(Package, HoldsEveryBuiltProgramAndItsPage) {
    std::string deb = PackagePath();
    ASSERT_FALSE(deb.empty());
    std::set<std::string> expected;
    for (const std::string& p : installtest::BuiltPrograms()) {
        expected.insert("usr/bin/" + p);
        expected.insert("usr/share/man/man1/" + p + ".1");
    }
    EXPECT_EQ(PackageFiles(deb), expected);
    CommandResult fields = RunCommand("dpkg-deb --field " + Quoted(deb) + " Package Depends");
    ASSERT_EQ(fields.exit_code, 0) << fields.err;
    EXPECT_NE(fields.out.find("Package: tpkit\n"), std::string::npos) << fields.out;
    EXPECT_NE(fields.out.find("libc6"), std::string::npos) << fields.out;
}

// One program unpacked from the package into a root of its own.
class InstalledProgram : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (!installtest::IsBuilt(GetParam())) GTEST_SKIP() << GetParam() << " is not part of this build";
        std::string deb = PackagePath();
        ASSERT_FALSE(deb.empty());
        CommandResult x = RunCommand("dpkg -x " + Quoted(deb) + " " + Quoted(root.dir));
        ASSERT_EQ(x.exit_code, 0) << x.err;
        program = root.Path("usr/bin/" + GetParam());
        page = root.Path("usr/share/man/man1/" + GetParam() + ".1");
    }

    // Runs the installed program with the given arguments (already quoted) in a folder.
    CommandResult Run(const std::string& args, const std::string& dir, const std::string& input = "") {
        return RunCommand(Quoted(program) + (args.empty() ? "" : " " + args), dir, input);
    }

    testsupport::Scratch root;
    testsupport::Scratch work;
    std::string program;
    std::string page;
};

TEST_P(InstalledProgram, HasItsPageWhichManRenders) {
    ASSERT_TRUE(testsupport::FileExists(page));
    EXPECT_EQ(ReadFile(page), SourcePage(GetParam()));
    CommandResult man = installtest::RenderPage(page);
    EXPECT_EQ(man.exit_code, 0);
    EXPECT_EQ(man.err, "");
    EXPECT_NE(man.out.find("NAME\n       " + GetParam() + " "), std::string::npos) << man.out;
}

TEST_P(InstalledProgram, RunsFromTheUnpackedRoot) {
    const std::string& name = GetParam();
    if (name == "upeek") {
        CommandResult sample = RunCommand(Quoted(TPKIT_MKSAMPLE) + " " + Quoted(work.dir));
        ASSERT_EQ(sample.exit_code, 0) << sample.err;
        CommandResult r = Run("/H DEMO", work.dir);
        EXPECT_EQ(r.exit_code, 0) << r.out;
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

        CommandResult full = Run(">/dev/full", work.dir, listing);
        EXPECT_EQ(full.exit_code, 101);
    } else if (name == "rcstrings") {
        fs::create_directories(work.Path("both"));
        fs::create_directories(work.Path("project"));
        WriteFile(work.Path("both/rc_strng.pas"),
                  CrLf({"unit rc_strng;", "interface", "const", "  one = 1;", "implementation", "end."}));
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
        EXPECT_EQ(ReadFile(work.Path("project/rc_strng.drs")), std::string(drs, drs + sizeof drs));

        fs::create_directories(work.Path("elsewhere/project"));
        CommandResult missing = Run("", work.Path("elsewhere/project"));  // no ..\both there
        EXPECT_EQ(missing.exit_code, 2);
        EXPECT_EQ(missing.out.rfind("Runtime error 2 at ", 0), 0u) << missing.out;
    } else if (name == "notehtml") {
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
        EXPECT_FALSE(testsupport::FileExists(work.Path("other.html")));
    } else if (name == "unitsrc") {
        CommandResult sample = RunCommand(Quoted(TPKIT_MKSAMPLE) + " " + Quoted(work.dir));
        ASSERT_EQ(sample.exit_code, 0) << sample.err;
        CommandResult r = Run("-o - DEMO", work.dir);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find("\r\nunit DEMO;\r\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\r\nend.\r\n"), std::string::npos) << r.out;
    } else if (name == "rtfmend") {
        const std::string marker = "!{\\footnote EnableButton(\"Up\");ChangeButtonBinding(\"Up\", \"JumpId(`";
        WriteFile(work.Path("guide.rtf"), CrLf({"{\\rtf1\\ansi", marker + "OLD.HLP',`contents')\"}", "}"}));
        CommandResult r = Run("guide", work.dir);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(r.out, "Fixing file GUIDE.RTF...\r\n");
        EXPECT_EQ(ReadFile(work.Path("guide.rtf")),
                  CrLf({"{\\rtf1\\ansi", marker + "GUIDE.HLP',`contents')\"}", "}"}));
        EXPECT_FALSE(testsupport::FileExists(work.Path("GUIDE.RT&")));

        CommandResult usage = Run("", work.dir);
        EXPECT_EQ(usage.exit_code, 0);
        EXPECT_EQ(usage.out, "Usage: rtfmend <input file>\r\n");
        CommandResult missing = Run("absent", work.dir);
        EXPECT_EQ(missing.exit_code, 2);
    } else {
        FAIL() << "no run for " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Kit, InstalledProgram, testing::Values("upeek", "unitsrc", "blocksum", "rcstrings", "notehtml", "rtfmend"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// `cmake --install` with a prefix: the programs in its bin/, the pages where man looks
// for the programs of that prefix.
TEST(Install, PutsTheKitUnderThePrefix) {
    testsupport::Scratch prefix;
    CommandResult r = RunCommand(Quoted(TPKIT_CMAKE_COMMAND) + " --install " + Quoted(TPKIT_BINARY_DIR) + " --prefix " +
                                 Quoted(prefix.dir));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const std::string& p : installtest::BuiltPrograms()) {
        EXPECT_TRUE(fs::is_regular_file(prefix.Path("bin/" + p))) << p;
        EXPECT_EQ(ReadFile(prefix.Path("share/man/man1/" + p + ".1")), SourcePage(p));
        CommandResult where = RunCommand("MANPATH=" + Quoted(prefix.Path("share/man")) + " man -w " + p);
        EXPECT_EQ(where.out, prefix.Path("share/man/man1/" + p + ".1") + "\n") << where.err;
    }
    if (installtest::IsBuilt("rtfmend")) {
        CommandResult usage = RunCommand(Quoted(prefix.Path("bin/rtfmend")));
        EXPECT_EQ(usage.exit_code, 0);
        EXPECT_EQ(usage.out, "Usage: rtfmend <input file>\r\n");
    }
}

}  // namespace
