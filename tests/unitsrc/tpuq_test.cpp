// The units of the 7.0 compilers (TPUQ): every unit of ../shared/units/bp7 and every
// member of the three 7.0 libraries but SYSTEM is rebuilt, and the compiler of its
// target takes the rebuilt source (TPC for .TPU, BPC -CP for .TPP, BPC -CW for .TPW),
// beside the other original units. Each failure is reported with the unit and the
// compiler's message and line; what cannot pass yet lies in kKnownTpuqFailures, each
// with its reason, and a known failure that passes fails the test until it leaves the
// list. The rebuilt interfaces of the units whose sources are in bp7 hold every
// declaration of those sources, section by section; the loader finds the used units in
// the library and the unit files of the unit's own target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/scratch.h"
#include "tests/support/tools.h"
#include "tests/unitsrc/run_unitsrc.h"
#include "textutil/strings.h"

namespace {

using textutil::AsciiUpper;

namespace fs = std::filesystem;
using testsupport::RunUnitsrc;

enum class Target : std::uint8_t { Dos, Protected, Windows };

// A unit to rebuild: a unit file of bp7, or a member of a 7.0 library.
struct Subject {
    std::string name;     // the unit's name in capitals, as the list below gives it
    std::string file;     // its unit file, or the library, relative to ../shared
    bool member = false;  // a library member
    Target target = Target::Dos;
};

void PrintTo(const Subject& s, std::ostream* os) { *os << s.file << (s.member ? ":" + s.name : ""); }

Target TargetOfExtension(const std::string& ext) {
    const std::string e = AsciiUpper(ext);
    return e == ".TPP" ? Target::Protected : e == ".TPW" ? Target::Windows : Target::Dos;
}

const char* TargetText(Target t) {
    return t == Target::Protected ? "DOS protected mode" : t == Target::Windows ? "Windows" : "DOS real mode";
}

std::vector<std::string> CompilerOptions(Target t) {
    if (t == Target::Protected) return {"-b", "-CP"};
    if (t == Target::Windows) return {"-b", "-CW"};
    return {};
}

// The members of the three libraries, SYSTEM aside.
struct Library {
    const char* file;
    Target target;
    std::vector<const char*> members;
};
const Library kLibraries[] = {
    {"TURBO.TPL", Target::Dos, {"OVERLAY", "CRT", "DOS", "PRINTER"}},
    {"TPP.TPL", Target::Protected, {"CRT", "DOS", "PRINTER", "STRINGS", "WINDOS", "WINAPI"}},
    {"TPW.TPL", Target::Windows, {"STRINGS", "WINTYPES", "WINPROCS", "WIN31", "WINAPI", "WINDOS", "WINCRT", "WINPRN"}},
};

std::vector<Subject> Subjects() {
    std::vector<Subject> subjects;
    std::error_code error;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(testsupport::SharedUnitPath("bp7"), error)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
        const std::string ext = AsciiUpper(p.extension().string());
        if (ext == ".TPU" || ext == ".TPP" || ext == ".TPW")
            subjects.push_back({AsciiUpper(p.stem().string()), "units/bp7/" + p.filename().string(), false,
                                TargetOfExtension(ext)});
    }
    for (const Library& l : kLibraries)
        for (const char* m : l.members) subjects.push_back({m, std::string("tools/tp7/") + l.file, true, l.target});
    return subjects;
}

std::string SharedPath(const std::string& relative) {
    // ../shared/units and ../shared/tools stand side by side.
    return testsupport::SharedUnitPath("../" + relative);
}

// What the compiler cannot take yet, by unit and target.
struct KnownFailure {
    const char* unit;
    Target target;
    const char* reason;
};

// Empty now: every unit of bp7 and of the libraries compiles. A unit that stops
// compiling for a reason known and accepted goes here with that reason.
const std::vector<KnownFailure> kKnownTpuqFailures = {};

const KnownFailure* Known(const Subject& s) {
    for (const KnownFailure& k : kKnownTpuqFailures)
        if (s.name == k.unit && s.target == k.target) return &k;
    return nullptr;
}

// The source that unitsrc rebuilt for the subject, in folder: NAME.PAS (or another
// extension), whatever the case of its name. Empty when there is none.
std::string RebuiltFile(const std::string& folder, const std::string& name, const std::string& extension = ".PAS") {
    std::error_code error;
    for (const auto& e : fs::directory_iterator(folder, error))
        if (AsciiUpper(e.path().filename().string()) == AsciiUpper(name + extension))
            return e.path().filename().string();
    return "";
}

// A TPUQ unit's checksum: the word at 2 of its own unit entry's info record (header
// word 8 gives the entry; its name's length byte is at 3).
int ChecksumOf(const std::string& unit) {
    auto byte = [&](std::size_t at) { return at < unit.size() ? static_cast<unsigned char>(unit[at]) : 0; };
    const std::size_t own = byte(8) | byte(9) << 8;
    const std::size_t info = own + 4 + byte(own + 3);
    return byte(info + 2) | byte(info + 3) << 8;
}

// Rebuilds the subject into folder, an empty one that becomes the current directory
// (so that no unit file of another test is found there): its unit file alone, or its
// library whole (the member's source is one of those written). The messages, empty on
// success.
std::string Rebuild(const Subject& s, testsupport::Scratch& folder, int& code) {
    folder.Enter();
    const testsupport::UnitsrcRun run = RunUnitsrc({"-T", SharedPath("tools/tp7"), "-o", ".", SharedPath(s.file)});
    code = run.code;
    return run.err;
}

bool HaveBp7() { return testsupport::FileExists(testsupport::SharedUnitPath("bp7/APP.TPU")); }

class Tpuq : public testing::TestWithParam<Subject> {};

// unitsrc rebuilds the unit: exit 0, no message, a header that says its format and
// target; then the compiler of its target takes the source.
TEST_P(Tpuq, RebuiltSourceCompilesWithTheCompilerOfItsTarget) {
    const Subject& s = GetParam();
    if (!HaveBp7()) GTEST_SKIP() << "../shared/units/bp7 is not there";
    testsupport::Scratch folder;
    int code = -1;
    const std::string messages = Rebuild(s, folder, code);
    ASSERT_EQ(code, 0) << messages;
    EXPECT_EQ(messages, "");
    const std::string file = RebuiltFile(folder.dir, s.name);
    ASSERT_NE(file, "") << "no source of " << s.name << " was written";
    const std::string text = testsupport::ReadFile(folder.Path(file));
    EXPECT_NE(text.find(std::string(": TPUQ (7.0), ") + TargetText(s.target)), std::string::npos)
        << text.substr(0, 400);
    SKIP_WITHOUT_TPC();
    // Only the source stays beside it: the compiler takes the other units from bp7.
    std::error_code error;
    for (const auto& e : fs::directory_iterator(folder.dir, error))
        if (e.path().filename() != file) fs::remove(e.path(), error);
    const testsupport::DosRun compiled = testsupport::TpcIn(folder.dir, file, CompilerOptions(s.target));
    ASSERT_NE(compiled.code, 2) << compiled.out;
    const std::string failure = compiled.code == 0 ? "" : compiled.Error().empty() ? compiled.out : compiled.Error();
    if (const KnownFailure* k = Known(s)) {
        if (failure.empty()) {
            ADD_FAILURE() << s.name << " (" << TargetText(s.target) << ") compiles now: remove it from kKnownTpuqFailures";
            return;
        }
        std::printf("known failure, %s (%s): %s\n  %s\n", s.name.c_str(), TargetText(s.target), k->reason,
                    failure.c_str());
        return;
    }
    EXPECT_EQ(failure, "") << s.name << " (" << TargetText(s.target) << "), the compiler's message:\n" << compiled.out;
}

INSTANTIATE_TEST_SUITE_P(Bp7AndLibraries, Tpuq, testing::ValuesIn(Subjects()),
                         [](const testing::TestParamInfo<Subject>& info) {
                             std::string name = info.param.name + "_";
                             name += info.param.member ? fs::path(info.param.file).stem().string()
                                                       : fs::path(info.param.file).extension().string().substr(1);
                             return name;
                         });

// The declarations of an interface, by section: const, type, var, routine, and the
// units of the uses clauses of both parts. Read from a Pascal text by its tokens:
// comments, strings and the text under a directive's false branch left out (the
// defines of the target and those of the text), a name counted where a declaration
// starts (after a section's word or a ";" outside parentheses, records and objects,
// and after a "," in a var section), a routine by the name after "procedure" or
// "function" where a declaration starts.
using Declared = std::map<std::string, std::set<std::string>>;

struct Scanner {
    const std::string& text;
    std::set<std::string> defines;
    std::size_t at = 0;
    std::vector<bool> active{true};  // the state of each open conditional
    std::vector<bool> taken{};       // whether a branch of it was taken
};

bool Active(const Scanner& s) { return std::all_of(s.active.begin(), s.active.end(), [](bool a) { return a; }); }

void Directive(Scanner& s, const std::string& body) {
    std::string word, arg;
    std::size_t i = 0;
    while (i < body.size() && std::isalpha(static_cast<unsigned char>(body[i]))) word += body[i++];
    while (i < body.size() && body[i] == ' ') ++i;
    while (i < body.size() && (std::isalnum(static_cast<unsigned char>(body[i])) || body[i] == '_')) arg += body[i++];
    word = AsciiUpper(word);
    arg = AsciiUpper(arg);
    if (word == "IFDEF" || word == "IFNDEF") {
        const bool on = s.defines.count(arg) == (word == "IFDEF" ? 1u : 0u);
        s.active.push_back(on);
        s.taken.push_back(on);
    } else if (word == "ELSE" && s.active.size() > 1) {
        s.active.back() = !s.taken.back();
    } else if (word == "ENDIF" && s.active.size() > 1) {
        s.active.pop_back();
        s.taken.pop_back();
    } else if (word == "DEFINE" && Active(s)) {
        s.defines.insert(arg);
    }
}

// The next token of the text that is not under a false branch: a word (in capitals),
// or one character; empty at the end.
std::string NextToken(Scanner& s) {
    const std::string& t = s.text;
    while (s.at < t.size()) {
        const char c = t[s.at];
        if (c == '{' || (c == '(' && s.at + 1 < t.size() && t[s.at + 1] == '*')) {
            const bool brace = c == '{';
            const std::size_t end = brace ? t.find('}', s.at) : t.find("*)", s.at + 2);
            const std::size_t stop = end == std::string::npos ? t.size() : end + (brace ? 1 : 2);
            if (brace && s.at + 1 < t.size() && t[s.at + 1] == '$') Directive(s, t.substr(s.at + 2, stop - s.at - 3));
            s.at = stop;
            continue;
        }
        if (c == '\'') {
            const std::size_t end = t.find('\'', s.at + 1);
            s.at = end == std::string::npos ? t.size() : end + 1;
            if (Active(s)) return "'";
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++s.at;
            continue;
        }
        std::string token;
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            while (s.at < t.size() && (std::isalnum(static_cast<unsigned char>(t[s.at])) || t[s.at] == '_'))
                token += t[s.at++];
            token = AsciiUpper(token);
        } else {
            token = std::string(1, c);
            ++s.at;
        }
        if (Active(s)) return token;
    }
    return "";
}

Declared DeclaredIn(const std::string& text, std::set<std::string> defines) {
    static const std::set<std::string> kDirectives = {"FAR",    "NEAR",   "EXTERNAL", "INLINE",  "ASSEMBLER", "INTERRUPT",
                                                       "EXPORT", "FORWARD", "VIRTUAL", "PRIVATE", "PUBLIC"};
    Declared out;
    Scanner s{text, std::move(defines)};
    std::string section, previous;
    bool in_interface = false, implementation = false;
    int parens = 0, nesting = 0;
    bool start = false;  // a declaration may start here
    for (std::string token = NextToken(s); !token.empty(); previous = token, token = NextToken(s)) {
        if (token == "INTERFACE" && !in_interface) {
            in_interface = true;
            start = false;
            continue;
        }
        if (!in_interface) continue;
        if (token == "IMPLEMENTATION") {
            implementation = true;
            section.clear();
            continue;
        }
        if (token == "(") ++parens;
        if (token == ")") --parens;
        if (parens > 0) continue;
        if (token == "RECORD" || token == "OBJECT") ++nesting;
        if (token == "END" && nesting > 0) --nesting;
        if (nesting > 0) continue;
        if (token == "USES") {
            section = implementation ? "implementation uses" : "uses";
            start = true;
            continue;
        }
        if (implementation) {
            // Of the implementation only its uses clause counts.
            if (section == "implementation uses" && (token == ";")) section = "done";
            if (section == "implementation uses" && token != ",") out[section].insert(token);
            if (token == "BEGIN" || token == "PROCEDURE" || token == "FUNCTION" || token == "CONST" || token == "VAR" ||
                token == "TYPE")
                section = "done";
            continue;
        }
        if (token == "CONST" || token == "TYPE" || token == "VAR") {
            section = token == "CONST" ? "const" : token == "TYPE" ? "type" : "var";
            start = true;
            continue;
        }
        if ((token == "PROCEDURE" || token == "FUNCTION" || token == "CONSTRUCTOR" || token == "DESTRUCTOR") &&
            (start || previous == ";")) {
            section = "routine";
            start = true;
            continue;
        }
        if (token == ";") {
            start = true;
            continue;
        }
        if (section == "uses" && token != ",") {
            out[section].insert(token);
            continue;
        }
        const bool word = std::isalpha(static_cast<unsigned char>(token[0])) || token[0] == '_';
        if (word && !kDirectives.count(token) && (start || (previous == "," && section == "var"))) {
            out[section].insert(token);
            start = section == "var";  // "A, B: Integer"
            if (section == "routine") section = "routine done";
            continue;
        }
        if (token != ",") start = false;
    }
    out.erase("routine done");
    out.erase("done");
    return out;
}

// The text with each {$I FILE} replaced by that file of bp7.
std::string WithIncludes(std::string text) {
    for (std::size_t at = 0; (at = text.find("{$I ", at)) != std::string::npos;) {
        const std::size_t end = text.find('}', at);
        if (end == std::string::npos) break;
        std::string name = text.substr(at + 4, end - at - 4);
        name.erase(name.find_last_not_of(' ') + 1);
        const std::string included = testsupport::ReadFile(testsupport::SharedUnitPath("bp7/" + AsciiUpper(name)));
        text.replace(at, end + 1 - at, included);
        at += included.size();
    }
    return text;
}

// The units whose sources are in bp7, with their compiled units and library members.
struct SourceUnit {
    const char* source;  // in bp7
    std::vector<Subject> compiled;
};

std::vector<SourceUnit> SourceUnits() {
    auto file = [](const char* name, Target t) {
        const char* ext = t == Target::Protected ? ".TPP" : t == Target::Windows ? ".TPW" : ".TPU";
        return Subject{name, std::string("units/bp7/") + name + ext, false, t};
    };
    auto member = [](const char* name, const char* library, Target t) {
        return Subject{name, std::string("tools/tp7/") + library, true, t};
    };
    const Target d = Target::Dos, p = Target::Protected, w = Target::Windows;
    return {
        {"APP.PAS", {file("APP", d), file("APP", p)}},
        {"COLORSEL.PAS", {file("COLORSEL", d), file("COLORSEL", p)}},
        {"EDITORS.PAS", {file("EDITORS", d), file("EDITORS", p)}},
        {"MSGBOX.PAS", {file("MSGBOX", d), file("MSGBOX", p)}},
        {"OUTLINE.PAS", {file("OUTLINE", d), file("OUTLINE", p)}},
        {"STDDLG.PAS", {file("STDDLG", d), file("STDDLG", p)}},
        {"STRINGS.PAS", {file("STRINGS", d), member("STRINGS", "TPP.TPL", p), member("STRINGS", "TPW.TPL", w)}},
        {"VALIDATE.PAS", {file("VALIDATE", d), file("VALIDATE", p), file("VALIDATE", w)}},
        {"WINDOS.PAS", {file("WINDOS", d), member("WINDOS", "TPP.TPL", p), member("WINDOS", "TPW.TPL", w)}},
        {"OPRINTER.PAS", {file("OPRINTER", w)}},
        {"OSTDDLGS.PAS", {file("OSTDDLGS", w)}},
        {"OSTDWNDS.PAS", {file("OSTDWNDS", w)}},
        {"WINAPI.PAS", {member("WINAPI", "TPP.TPL", p), member("WINAPI", "TPW.TPL", w)}},
    };
}

std::set<std::string> DefinesOf(Target t) {
    if (t == Target::Windows) return {"VER70", "WINDOWS", "CPU86"};
    if (t == Target::Protected) return {"VER70", "MSDOS", "DPMI", "CPU86"};
    return {"VER70", "MSDOS", "CPU86"};
}

// The rebuilt interface of every unit whose source is in bp7 holds every declaration of
// that source, in the same section, and the uses clauses of both parts name the same
// units (the implementation's from the chain of unit entries: these units keep no
// implementation names).
TEST(TpuqInterfaces, HoldEveryDeclarationOfTheirSources) {
    if (!HaveBp7()) GTEST_SKIP() << "../shared/units/bp7 is not there";
    int compared = 0;
    for (const SourceUnit& su : SourceUnits()) {
        const std::string original =
            WithIncludes(testsupport::ReadFile(testsupport::SharedUnitPath(std::string("bp7/") + su.source)));
        for (const Subject& s : su.compiled) {
            SCOPED_TRACE(testing::PrintToString(s));
            testsupport::Scratch folder;
            int code = -1;
            const std::string messages = Rebuild(s, folder, code);
            ASSERT_EQ(code, 0) << messages;
            const std::string file = RebuiltFile(folder.dir, s.name);
            ASSERT_NE(file, "");
            const Declared want = DeclaredIn(original, DefinesOf(s.target));
            const Declared got = DeclaredIn(testsupport::ReadFile(folder.Path(file)), {"VER70"});
            ASSERT_FALSE(want.empty()) << "no declaration read from " << su.source;
            for (const auto& [section, names] : want) {
                const auto it = got.find(section);
                for (const std::string& n : names) {
                    // The rebuilt source leaves SYSTEM out of its uses, as every unit does.
                    if (n == "SYSTEM") continue;
                    EXPECT_TRUE(it != got.end() && it->second.count(n)) << section << " " << n << " is not rebuilt";
                    ++compared;
                }
            }
            // And no more than the source declares.
            for (const auto& [section, names] : got)
                for (const std::string& n : names) {
                    const auto it = want.find(section);
                    EXPECT_TRUE(it != want.end() && it->second.count(n)) << section << " " << n << " is not in the source";
                }
        }
    }
    std::printf("%d declarations compared\n", compared);
    EXPECT_GT(compared, 1000);
}

// The reader of declarations sees what it is meant to see.
TEST(TpuqInterfaces, TheDeclarationReaderReadsSections) {
    const std::string text =
        "unit U; interface uses A, B;\r\n"
        "const C1 = 1; C2: Integer = (2); {$IFDEF WINDOWS} CW = 3; {$ELSE} CD = 4; {$ENDIF}\r\n"
        "type T = record X, Y: Integer; case Byte of 0: (Z: Word); end; P = procedure(const S: string);\r\n"
        "  O = object F: Integer; procedure M; virtual; private G: Byte; end;\r\n"
        "var V1, V2: Integer; { var NotMe: Byte; } V3: string absolute V1;\r\n"
        "procedure R1(var A; B: Byte); far; function R2: Integer; inline($90);\r\n"
        "implementation uses D; var Hidden: Byte; procedure R1; begin end; end.\r\n";
    const Declared got = DeclaredIn(text, {"MSDOS"});
    const Declared want = {{"uses", {"A", "B"}},
                           {"const", {"C1", "C2", "CD"}},
                           {"type", {"T", "P", "O"}},
                           {"var", {"V1", "V2", "V3"}},
                           {"routine", {"R1", "R2"}},
                           {"implementation uses", {"D"}}};
    EXPECT_EQ(got, want);
}

// A unit of protected mode finds the units it uses as .TPP files beside it and SYSTEM
// and Dos in TPP.TPL; with --with-used they are rebuilt too, each for its target.
TEST(TpuqLoader, FindsUsedUnitsOfItsOwnTarget) {
    if (!HaveBp7()) GTEST_SKIP() << "../shared/units/bp7 is not there";
    testsupport::Scratch folder;
    folder.Enter();
    const testsupport::UnitsrcRun run = RunUnitsrc(
        {"--with-used", "-T", SharedPath("tools/tp7"), "-o", ".", testsupport::SharedUnitPath("bp7/STDDLG.TPP")});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // StdDlg uses Objects, Drivers, Views, Dialogs, Memory, HistList, App, MsgBox and Dos.
    for (const char* used : {"OBJECTS", "DRIVERS", "VIEWS", "DIALOGS", "APP", "MSGBOX", "DOS"}) {
        const std::string file = RebuiltFile(folder.dir, used);
        ASSERT_NE(file, "") << used << " was not rebuilt";
        const std::string text = testsupport::ReadFile(folder.Path(file));
        EXPECT_NE(text.find(": TPUQ (7.0), DOS protected mode"), std::string::npos) << used;
        if (std::string(used) == "DOS") {
            EXPECT_NE(text.find("From " + SharedPath("tools/tp7/TPP.TPL")), std::string::npos);
        }
    }
    EXPECT_EQ(RebuiltFile(folder.dir, "SYSTEM"), "");
}

// A 7.0 unit named without its file is found as NAME.TPP or NAME.TPW too; without its
// library the run says which library and which SYSTEM file it looked for.
TEST(TpuqLoader, FindsAUnitByItsNameAndSaysWhichSystemItMisses) {
    if (!HaveBp7()) GTEST_SKIP() << "../shared/units/bp7 is not there";
    testsupport::Scratch folder;
    folder.Enter();
    for (const char* file : {"GRAPH.TPP", "COMMDLG.TPW"}) testsupport::CopySharedUnit(std::string("bp7/") + file, ".");
    const struct {
        const char* name;
        const char* header;
    } cases[] = {{"graph", ": TPUQ (7.0), DOS protected mode"}, {"CommDlg", ": TPUQ (7.0), Windows"}};
    for (const auto& c : cases) {
        const testsupport::UnitsrcRun run = RunUnitsrc({"-T", SharedPath("tools/tp7"), "-o", "-", c.name});
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.err, "") << c.name;
        EXPECT_NE(run.out.find(c.header), std::string::npos) << c.name << "\n" << run.out.substr(0, 300);
    }
    const testsupport::UnitsrcRun alone = RunUnitsrc({"-o", "-", "GRAPH.TPP"});
    EXPECT_NE(alone.err.find("can't find unit SYSTEM: no TPP.TPL or SYSTEM.TPP here; give the folder of TPP.TPL with -T DIR"),
              std::string::npos)
        << alone.err;
}

// -l lists a 7.0 library past 64 KB: every member, at the offset where the one before
// ends, with its target.
TEST(TpuqLoader, ListsTheMembersOfA7Library) {
    if (!HaveBp7()) GTEST_SKIP() << "../shared/units/bp7 is not there";
    const testsupport::UnitsrcRun run = RunUnitsrc({"-l", SharedPath("tools/tp7/TPW.TPL")});
    ASSERT_EQ(run.code, 0) << run.err;
    const struct {
        const char* name;
        const char* offset;
    } members[] = {{"System", "0"},       {"Strings", "21920"}, {"WinTypes", "24560"}, {"WinProcs", "72800"},
                   {"Win31", "109200"},   {"WinAPI", "137488"}, {"WinDos", "142736"},  {"WinCrt", "149552"},
                   {"WinPrn", "159584"}};
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = run.out.find('\n', at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 2 + std::size(members)) << run.out;
    for (const auto& m : members) {
        const std::size_t line = run.out.find(std::string("\n") + m.name + " ");
        ASSERT_NE(line, std::string::npos) << m.name << "\n" << run.out;
        const std::string text = run.out.substr(line + 1, run.out.find('\n', line + 1) - line - 1);
        EXPECT_NE(text.find(std::string(" ") + m.offset + " "), std::string::npos) << text;
        EXPECT_NE(text.find("Windows"), std::string::npos) << text;
    }
}

// A TPUQ unit cut short is rebuilt as far as its bytes go: a source that says so, exit 3.
TEST(TpuqLoader, ACutUnitIsDamaged) {
    if (!HaveBp7()) GTEST_SKIP() << "../shared/units/bp7 is not there";
    const std::string whole = testsupport::ReadFile(testsupport::SharedUnitPath("bp7/WINDOS.TPU"));
    const std::size_t sym_size = static_cast<unsigned char>(whole[0x1E]) | static_cast<unsigned char>(whole[0x1F]) << 8;
    for (const std::size_t keep : {sym_size / 2, sym_size + 16, whole.size() - 20}) {
        SCOPED_TRACE(keep);
        testsupport::Scratch folder;
        folder.Enter();
        testsupport::WriteFile("WINDOS.TPU", whole.substr(0, keep));
        for (const std::vector<std::string>& mode : {std::vector<std::string>{"-o", "-"}, {"--asm"}, {"--json"}}) {
            std::vector<std::string> args = {"-T", SharedPath("tools/tp7")};
            args.insert(args.end(), mode.begin(), mode.end());
            args.push_back("WINDOS.TPU");
            const testsupport::UnitsrcRun run = RunUnitsrc(args);
            EXPECT_EQ(run.code, 3) << mode[0] << "\n" << run.err;
            EXPECT_NE(run.err.find("WinDos is damaged: the unit is cut short"), std::string::npos) << run.err;
        }
    }
}

}  // namespace

namespace {

// A unit of the forms that 7.0 added, compiled with local symbols (so that its
// parameters keep their names), rebuilt, and the rebuilt source compiled again: the
// compiler gives it the original's checksum, so that every declaration of its
// interface is the original's. (The parameters of procedural types, inline routines and
// DLL imports keep no names in a unit: the sources name them as unitsrc does, argN,
// whose lengths the checksum counts.)
struct FormsCase {
    const char* file;
    std::vector<std::string> options;
    const char* unit;  // the rebuilt unit's file
    std::string source;
    std::vector<std::string> expected;  // lines, or parts of lines, of the rebuilt source
    std::vector<std::string> listing;   // parts of lines of its --asm listing
};

std::vector<FormsCase> FormsCases() {
    FormsCase dos{"FORMS.PAS", {}, "FORMS.TPU", testsupport::CrLf({
        "unit Forms;",
        "interface",
        "type",
        "  TColor = (Red, Green, Blue);",
        "  TShape = record Kind: Byte; case Integer of 0: (X, Y: Integer); 1: (P: Pointer); end;",
        "  TProc = procedure(const arg1: string; var arg2: Integer);",
        "  TBase = object",
        "    Count: Integer;",
        "    constructor Init;",
        "    procedure Show; virtual;",
        "    procedure Handle(var Msg: Word); virtual 100;",
        "  private",
        "    Secret: Word;",
        "    procedure Hide;",
        "  public",
        "    Shown: Boolean;",
        "    function Visible: Boolean;",
        "  end;",
        "const",
        "  Lowest = -2147483647 - 1;",
        "  Letter = 'A';",
        "  Flag = True;",
        "var",
        "  Screen: array[0..3999] of Byte absolute $B800:0;",
        "  Buffer: PChar;",
        "procedure Fill(const V: TShape; var Into: array of Integer; Text: string);",
        "function Sum(const A: array of Longint; B: array of Char): Longint;",
        "procedure Name(var S: OpenString);",
        "procedure Swap(var arg1, arg2: Word); inline($5B/$58/$87/$07/$50/$53);",
        "procedure Pad(C: Char; N: Byte);",
        "implementation",
        "uses Dos;",
        "procedure Tick; interrupt; begin end;",
        "constructor TBase.Init; begin end;",
        "procedure TBase.Show; begin end;",
        "procedure TBase.Handle(var Msg: Word); begin end;",
        "procedure TBase.Hide; begin end;",
        "function TBase.Visible: Boolean; begin Visible := Shown end;",
        "procedure Fill(const V: TShape; var Into: array of Integer; Text: string); begin end;",
        "function Sum(const A: array of Longint; B: array of Char): Longint; begin Sum := High(A) end;",
        "procedure Name(var S: OpenString); begin end;",
        "procedure Pad(C: Char; N: Byte); assembler; asm end;",
        "end.",
    }), {
        ": TPUQ (7.0), DOS real mode",
        "  TProc = procedure(const arg1: String; var arg2: Integer);",
        // The object's sections in their order, each member where the source has it.
        "    Count: Integer;\r\n    constructor Init;\r\n    procedure Show; virtual;\r\n"
        "    procedure Handle(var Msg: Word); virtual{$IFNDEF FPC} 100{$ENDIF};\r\n  private\r\n"
        "    Secret: Word;\r\n    procedure Hide;\r\n  public\r\n    Shown: Boolean;\r\n"
        "    function Visible: Boolean;\r\n  end;",
        "  Lowest = $80000000;",
        "  Letter = 'A';",
        "  Flag = TRUE;",
        "  Screen: array[0..3999] of Byte absolute $B800:$0000;\r\n",
        "  Buffer: PChar;",
        "procedure Fill(const V: TShape; var Into: array of Integer; Text: String);",
        "function Sum(const A: array of Longint; B: array of Char): Longint;",
        "procedure Name(var S: OpenString);",
        "inline($5B/$58/$87/$07/$50/$53);",
        "uses\r\n  Dos;",
        "procedure Tick;{$IFNDEF FPC} interrupt;{$ENDIF}",
        "procedure Pad(C: Char; N: Byte); assembler;",
    }, {
        // Each routine's block, named by its entry record, with the line of its code
        // from the 12-byte line-number records.
        "  TBase.Visible  ", "FORMS.PAS line 38", "; Forms.TBase.Visible, entry ", "  Tick  ", "FORMS.PAS line 33",
        "  TBase.Hide  ",
    }};
    FormsCase windows{"WFORMS.PAS", {"-b", "-CW"}, "WFORMS.TPW", testsupport::CrLf({
        "unit WForms;",
        "interface",
        "function MyBox(arg1: Word; arg2, arg3: PChar; arg4: Word): Integer;",
        "function ByName(arg1: Integer): Integer;",
        "function Own(const S: string): Integer; export;",
        "implementation",
        "function MyBox; external 'USER' index 1;",
        "function ByName; external 'MYLIB' name 'Other';",
        "function Own(const S: string): Integer; begin Own := 0 end;",
        "procedure Local; export; begin end;",
        "end.",
    }), {
        ": TPUQ (7.0), Windows",
        // Names that the unit does not keep have the lengths that give its checksum.
        "function MyBox(Arg1: Word; Ar2: PChar; Ar3: PChar; Ar4: Word): Integer; external 'USER' index 1;",
        "function ByName(Ar1: Integer): Integer; external 'MYLIB' name 'Other';",
        "function Own(const S: String): Integer; export;",
        "procedure Local; export;",
    }, {
        // The Windows prologue of a far routine ($W+): its code starts after the symbol
        // references that BPC writes under $Y+.
        "  Own  ", "WFORMS.PAS line 9", "; WForms.Own, entry ", "0002: 90                       nop",
        "0003: 45                       inc bp",
    }};
    // Typed constants and variables: each section is a block of its own, which the
    // interface checksum counts; values of objects, of another unit's record, and words
    // that relocations fill in.
    FormsCase blocks{"BLOCKS.PAS", {}, "BLOCKS.TPU", testsupport::CrLf({
        "unit Blocks;",
        "interface",
        "uses Dos;",
        "type",
        "  TPoint = object X, Y: Integer; end;",
        "  TPoint3 = object(TPoint) Z: Integer; end;",
        "  TView = object constructor Load; procedure Draw; virtual; end;",
        "  TReg = record Id: Word; Vmt: Word; Load: Pointer; end;",
        "const",
        "  First: Word = 1;",
        "  Second: Word = 2;",
        "const",
        "  Third: Word = 3;",
        "var",
        "  A: Word;",
        "var",
        "  B: Word;",
        "  C: Word;",
        "const",
        "  Origin: TPoint = (X: 1; Y: 2);",
        "  Corner: TPoint3 = (X: 4; Y: 5; Z: 6);",
        "  Stamp: DateTime = (Year: 1992; Month: 10; Day: 1; Hour: 7; Min: 0; Sec: 30);",
        "const",
        "  Reg: TReg = (Id: 7; Vmt: Ofs(TypeOf(TView)^); Load: @TView.Load);",
        "implementation",
        "constructor TView.Load; begin end;",
        "procedure TView.Draw; begin end;",
        "end.",
    }), {
        "const\r\n  First: Word = 1;",
        "  Second: Word = 2;",
        "\r\n\r\nconst\r\n  Third: Word = 3;",
        "var\r\n  A: Word;",
        "\r\n\r\nvar\r\n  B: Word;",
        "  Origin: TPoint = (X: 1; Y: 2);",
        "  Corner: TPoint3 = (X: 4; Y: 5; Z: 6);",
        "  Stamp: Dos.DateTime = (Year: 1992; Month: 10; Day: 1; Hour: 7; Min: 0; Sec: 30);",
        "\r\n\r\nconst\r\n  Reg: TReg = (Id: 7; Vmt: {$IFDEF FPC}0{$ELSE}Ofs(TypeOf(TView)^){$ENDIF};",
        "Load: @TView.Load);",
    }, {}};
    return {dos, windows, blocks};
}

TEST(TpuqForms, EveryFormOf7IsRebuiltAndTheCompilerTakesIt) {
    SKIP_WITHOUT_TPC();
    for (const FormsCase& c : FormsCases()) {
        SCOPED_TRACE(c.file);
        testsupport::Scratch folder;
        testsupport::WriteFile(folder.Path(c.file), c.source);
        const testsupport::DosRun original = testsupport::TpcIn(folder.dir, c.file, c.options);
        ASSERT_EQ(original.code, 0) << original.out;
        testsupport::Scratch rebuilt;
        rebuilt.Enter();
        const testsupport::UnitsrcRun run =
            RunUnitsrc({"-T", SharedPath("tools/tp7"), "-o", ".", folder.Path(c.unit)});
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::string name = fs::path(c.file).stem().string();
        const std::string file = RebuiltFile(rebuilt.dir, name);
        ASSERT_NE(file, "");
        const std::string text = testsupport::ReadFile(rebuilt.Path(file));
        for (const std::string& e : c.expected) EXPECT_NE(text.find(e), std::string::npos) << e << "\n" << text;
        const testsupport::UnitsrcRun listing =
            RunUnitsrc({"--asm", "-T", SharedPath("tools/tp7"), folder.Path(c.unit)});
        ASSERT_EQ(listing.code, 0) << listing.err;
        for (const std::string& e : c.listing) EXPECT_NE(listing.out.find(e), std::string::npos) << e << "\n" << listing.out;
        // The imports have no code of the unit.
        EXPECT_EQ(listing.out.find("MyBox"), std::string::npos) << listing.out;
        // A source of real mode is Free Pascal's too (in a folder of its own, away from
        // the units the compiler writes).
        if (c.options.empty() && testsupport::HaveCommand("fpc")) {
            testsupport::Scratch fpc;
            testsupport::WriteFile(fpc.Path(file), text);
            const testsupport::ShellRun run = testsupport::RunShell("cd '" + fpc.dir + "' && fpc -Mtp -vew '" + file + "'");
            EXPECT_EQ(run.code, 0) << run.out << text;
        }
        const testsupport::DosRun again = testsupport::TpcIn(rebuilt.dir, file, c.options);
        ASSERT_EQ(again.code, 0) << again.Error() << "\n" << text;
        const std::string compiled = RebuiltFile(rebuilt.dir, name, fs::path(c.unit).extension().string());
        ASSERT_NE(compiled, "");
        EXPECT_EQ(ChecksumOf(testsupport::ReadFile(rebuilt.Path(compiled))),
                  ChecksumOf(testsupport::ReadFile(folder.Path(c.unit))))
            << text;
    }
}

}  // namespace
