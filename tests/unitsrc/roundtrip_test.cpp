// The round trip through the compiler: for each unit A of ../shared/units/bp7 that
// another unit B there uses (of the same target), A is rebuilt from its unit file by
// unitsrc, the rebuilt source is compiled by the compiler of its target (TPC for .TPU,
// BPC -CP for .TPP, BPC -CW for .TPW) in a folder of the other original units of that
// target, and `program T; uses B; begin end.` is compiled there against the original B
// and the rebuilt A. The compiler compares the checksum of A's interface with the one
// that B recorded ("Error 70: Unit version mismatch"), so the program compiles only when
// the rebuilt interface is the original one.
//
// The pairs come from the units themselves: each unit's uses chain, read through the
// format layer. The harness is proven by two controls: the distribution's own source of
// A, compiled as the distribution compiled it, passes; the same source with one
// interface constant changed fails with Error 70.
//
// Used units whose round trip fails for a known reason stand in kKnownRoundTripFailures;
// such a failure is printed, not failed, and a known failure that no longer fails (for
// any of the unit's users) fails the test until it leaves the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/scratch.h"
#include "tests/support/tools.h"
#include "tests/unitsrc/run_unitsrc.h"
#include "textutil/strings.h"
#include "upeek/unitfile/header.h"
#include "upeek/unitfile/image.h"
#include "upeek/unitfile/records.h"

namespace {

using textutil::AsciiUpper;

namespace fs = std::filesystem;
using namespace upeek;

struct Target {
    UnitTarget target;
    const char* name;
    const char* extension;  // of its unit files
    std::vector<std::string> compiler;  // the options of tpc that choose its compiler
};
const Target kTargets[] = {
    {UnitTarget::Dos, "DOS", ".TPU", {}},
    {UnitTarget::Protected, "ProtectedMode", ".TPP", {"-b", "-CP"}},
    {UnitTarget::Windows, "Windows", ".TPW", {"-b", "-CW"}},
};

// Its name in the test's name.
void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }

// True while unitsrc answered "no unit" for a TPUQ unit (exit 2, "... is no unit file or
// library"): then every pair failed at the rebuild, and that failure was known. With it
// true, a unitsrc that reads the units fails the test until it is false. unitsrc reads
// them: every pair must pass but those of kKnownRoundTripFailures, and "no unit" is a
// failure like any other.
constexpr bool kAllPairsFailWhileUnitsrcReadsNoTpuq = false;

enum class Stage : std::uint8_t { Rebuild, CompileUsed, CompileProgram };

const char* StageName(Stage s) {
    switch (s) {
        case Stage::Rebuild: return "rebuild";
        case Stage::CompileUsed: return "compile of the used unit";
        case Stage::CompileProgram: return "compile of the program";
    }
    return "?";
}

// A used unit whose round trip fails, for each of its users, at one stage.
struct KnownFailure {
    UnitTarget target;
    const char* used;  // A
    Stage stage;
    const char* reason;
};
// Empty now: every pair passes. A used unit whose round trip fails for a reason known
// and accepted goes here, with its stage and that reason.
const std::vector<KnownFailure> kKnownRoundTripFailures = {};

std::string Bp7() { return testsupport::SharedUnitPath("bp7"); }
bool HaveBp7() { return fs::is_directory(Bp7()); }

ImageView ReadImage(const std::string& path) {
    const std::string bytes = testsupport::ReadFile(path);
    return WholeBuffer(std::make_shared<const Bytes>(bytes.begin(), bytes.end()));
}

// The names (upper case) of the units that a unit uses, interface and implementation,
// from its uses chain: its own unit entry links to SYSTEM's, SYSTEM's to the next use's,
// and so on up to a link of 0. None when the bytes are no TPUQ unit of the target.
std::vector<std::string> UsesOf(const ImageView& image, UnitTarget target) {
    std::vector<std::string> names;
    const std::optional<UnitHeader> h = ReadMarkedHeader(image);
    if (!h || h->version != FormatVersion::Tpuq || TargetOf(*h) != target) return names;
    const ImageView symbols = SymbolAreaOf(image, *h);
    std::set<std::uint16_t> seen;
    for (std::uint16_t at = h->ofs_this_unit; at != 0 && seen.insert(at).second;) {
        const SymbolEntry e = ReadSymbolEntry(symbols, at, FormatVersion::Tpuq);
        const UnitInfo u = ReadUnitInfo(symbols, e.info, FormatVersion::Tpuq);
        if (!e.complete || !IsKind(e, EntryKind::Unit) || !u.complete) break;
        if (at != h->ofs_this_unit) names.push_back(AsciiUpper(std::string(e.name)));
        at = u.next;
    }
    return names;
}

// The units of bp7 of a target that another unit of bp7 of that target uses, each with
// those users: A -> [B...], by file name (upper case, no extension).
std::map<std::string, std::vector<std::string>> PairsOf(const Target& t) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(Bp7()))
        if (entry.path().extension() == t.extension) files.push_back(entry.path().stem().string());
    std::sort(files.begin(), files.end());
    std::map<std::string, std::vector<std::string>> pairs;
    for (const std::string& user : files)
        for (const std::string& used : UsesOf(ReadImage(Bp7() + "/" + user + t.extension), t.target))
            if (std::binary_search(files.begin(), files.end(), used)) pairs[used].push_back(user);
    return pairs;
}

// A's source as the round trip takes it: the text, or why there is none.
struct Source {
    std::string text;
    std::string failure;   // "" when there is a text
    bool no_unit = false;  // unitsrc answered that the file is no unit
};

// A rebuilt by unitsrc from its original unit file, with the libraries of tp7 on its path.
Source Rebuild(const Target& t, const std::string& used) {
    const testsupport::UnitsrcRun run = testsupport::RunUnitsrc(
        {"-T", testsupport::SharedToolPath("tp7"), "-o", "-", Bp7() + "/" + used + t.extension});
    Source s;
    if (run.code == 0) {
        s.text = run.out;
        return s;
    }
    s.failure = "unitsrc exits " + std::to_string(run.code) + ": " + run.err.substr(0, run.err.find('\n'));
    s.no_unit = run.code == 2 && run.err.find("is no unit file or library") != std::string::npos;
    return s;
}

struct Outcome {
    std::string user;
    bool passed = false;
    Stage stage = Stage::Rebuild;  // where it failed
    std::string message;
    bool no_unit = false;
};

// The compiler's first error with the line it quotes, or the end of what it printed.
std::string CompilerMessage(const testsupport::DosRun& run) {
    const std::string error = run.Error();
    if (!error.empty()) return error;
    return "exit " + std::to_string(run.code) + ": " + run.out.substr(run.out.size() > 300 ? run.out.size() - 300 : 0);
}

// The round trip of A with the given source against each of its users: one outcome each.
std::vector<Outcome> RoundTrip(const Target& t, const std::string& used, const std::vector<std::string>& users,
                               const Source& source) {
    std::vector<Outcome> outcomes;
    for (const std::string& user : users) {
        Outcome o;
        o.user = user;
        outcomes.push_back(o);
    }
    const auto fail_all = [&](Stage stage, const std::string& message, bool no_unit) {
        for (Outcome& o : outcomes) o = Outcome{o.user, false, stage, message, no_unit};
        return outcomes;
    };
    if (!source.failure.empty()) return fail_all(Stage::Rebuild, source.failure, source.no_unit);
    // The other original units of the target, and the files that the distribution's
    // sources include; never A's own unit file, nor any source.
    testsupport::Scratch folder;
    for (const auto& entry : fs::directory_iterator(Bp7())) {
        const std::string ext = AsciiUpper(entry.path().extension().string());
        const bool unit = ext == t.extension && AsciiUpper(entry.path().stem().string()) != used;
        if (unit || ext == ".INC" || ext == ".RES")
            fs::copy_file(entry.path(), folder.Path(entry.path().filename().string()));
    }
    testsupport::WriteFile(folder.Path(used + ".PAS"), source.text);
    // Only the folder is on the unit path ("/U" keeps tpc from adding bp7), and the
    // debug information and local symbols are off, as in the distribution's units.
    std::vector<std::string> options = t.compiler;
    options.insert(options.end(), {"/$D-", "/$L-", "/UD:\\"});
    const std::string unit_file = used + t.extension;
    testsupport::DosRun a = testsupport::TpcIn(folder.dir, used + ".PAS", options);
    // A unit in a cycle of uses through implementations (App, Dialogs, Validate, MsgBox)
    // meets itself among the units that its uses load: the compiler needs a unit file
    // of it. Then the original stands in for one compile, and the unit that this
    // compile writes stands in for a second one, so that the unit the program meets was
    // compiled with no original of A there.
    if (a.code != 0 && a.out.find("Error 15: File not found (" + unit_file + ")") != std::string::npos) {
        fs::copy_file(Bp7() + "/" + unit_file, folder.Path(unit_file));
        a = testsupport::TpcIn(folder.dir, used + ".PAS", options);
        if (a.code == 0) a = testsupport::TpcIn(folder.dir, used + ".PAS", options);
    }
    if (a.code != 0) return fail_all(Stage::CompileUsed, CompilerMessage(a), false);
    if (!testsupport::FileExists(folder.Path(unit_file)))
        return fail_all(Stage::CompileUsed, "the compiler wrote no " + unit_file, false);
    for (Outcome& o : outcomes) {
        testsupport::WriteFile(folder.Path("T.PAS"), "program T; uses " + o.user + "; begin end.\r\n");
        const testsupport::DosRun p = testsupport::TpcIn(folder.dir, "T.PAS", options);
        if (p.code == 0) {
            o.passed = true;
        } else {
            o.stage = Stage::CompileProgram;
            o.message = CompilerMessage(p);
        }
    }
    return outcomes;
}

std::string PairName(const Target& t, const std::string& used, const Outcome& o) {
    return std::string(t.name) + ": " + used + " used by " + o.user;
}

class RoundTripOf : public testing::TestWithParam<Target> {
protected:
    void SetUp() override {
        if (!HaveBp7()) GTEST_SKIP() << Bp7() << " is not there (put the shared folder beside the project)";
    }
};

// The pairs are those the units' uses chains give: the distribution's sources say which
// of them there must be at least (VALIDATE.PAS uses Objects in its interface, MsgBox in
// its implementation, and OWindows in its implementation for Windows).
TEST_P(RoundTripOf, PairsComeFromTheUsesChains) {
    const Target& t = GetParam();
    const auto pairs = PairsOf(t);
    std::printf("%s:", t.name);
    for (const auto& [used, users] : pairs) {
        std::printf(" %s <-", used.c_str());
        for (const std::string& user : users) std::printf(" %s", user.c_str());
        std::printf(";");
    }
    std::printf("\n");
    const auto has = [&](const char* used, const char* user) {
        const auto it = pairs.find(used);
        return it != pairs.end() && std::count(it->second.begin(), it->second.end(), user) == 1;
    };
    EXPECT_TRUE(has("OBJECTS", "VALIDATE"));
    if (t.target == UnitTarget::Windows) {
        EXPECT_TRUE(has("OWINDOWS", "VALIDATE"));
        EXPECT_FALSE(has("MSGBOX", "VALIDATE"));
    } else {
        EXPECT_TRUE(has("MSGBOX", "VALIDATE"));
    }
    // No unit uses itself, and SYSTEM is in a library, never a file of bp7.
    for (const auto& [used, users] : pairs) {
        EXPECT_EQ(std::count(users.begin(), users.end(), used), 0) << used;
        EXPECT_NE(used, "SYSTEM");
    }
}

// The round trip over unitsrc's rebuilds.
TEST_P(RoundTripOf, RebuiltUnitsPassForTheirUsers) {
    const Target& t = GetParam();
    SKIP_WITHOUT_TPC();
    const auto pairs = PairsOf(t);
    ASSERT_FALSE(pairs.empty());
    bool answered_no_unit = false, read = false;
    std::set<const KnownFailure*> seen;
    for (const auto& [used, users] : pairs) {
        const Source source = Rebuild(t, used);
        (source.no_unit ? answered_no_unit : read) = true;
        for (const Outcome& o : RoundTrip(t, used, users, source)) {
            const std::string what = PairName(t, used, o);
            if (kAllPairsFailWhileUnitsrcReadsNoTpuq && o.no_unit) {
                std::printf("known failure, %s: %s: %s\n", what.c_str(), StageName(o.stage), o.message.c_str());
                continue;
            }
            const KnownFailure* known = nullptr;
            for (const KnownFailure& k : kKnownRoundTripFailures)
                if (k.target == t.target && used == k.used) known = &k;
            if (known) seen.insert(known);
            if (known && o.passed) {
                ADD_FAILURE() << what << " passes now: remove " << used << " from kKnownRoundTripFailures";
            } else if (known && o.stage == known->stage) {
                std::printf("known failure, %s (%s): %s: %s\n", what.c_str(), known->reason, StageName(o.stage),
                            o.message.c_str());
            } else if (!o.passed) {
                ADD_FAILURE() << what << ": the " << StageName(o.stage) << " failed: " << o.message;
            } else {
                std::printf("%s: passes\n", what.c_str());
            }
        }
    }
    if (kAllPairsFailWhileUnitsrcReadsNoTpuq && read)
        ADD_FAILURE() << "unitsrc reads the " << t.extension
                      << " units now: set kAllPairsFailWhileUnitsrcReadsNoTpuq to false";
    if (!kAllPairsFailWhileUnitsrcReadsNoTpuq && answered_no_unit)
        ADD_FAILURE() << "unitsrc answers \"no unit\" for a " << t.extension << " unit of bp7";
    for (const KnownFailure& k : kKnownRoundTripFailures)
        if (k.target == t.target && !seen.count(&k))
            ADD_FAILURE() << t.name << ": " << k.used
                          << " is used by no unit of bp7: remove it from kKnownRoundTripFailures";
}

// The distribution's source of A, when bp7 holds it.
Source Distributed(const std::string& used) {
    Source s;
    const std::string path = Bp7() + "/" + used + ".PAS";
    if (testsupport::FileExists(path))
        s.text = testsupport::ReadFile(path);
    else
        s.failure = "no source";
    return s;
}

// The same source with one constant of its interface changed: the first `NAME = NUMBER;`
// between `interface` and `implementation` whose name the source uses nowhere else (so
// that its new value breaks no bound or case label) gets another number; an interface
// that declares no such constant gets one added at its end.
std::string WithInterfaceConstantChanged(const std::string& text) {
    const std::regex interface_line(R"((^|\n)interface[ \t]*\r?\n)", std::regex::icase);
    std::smatch m;
    if (!std::regex_search(text, m, interface_line)) return text;
    const std::size_t begin = static_cast<std::size_t>(m.position(0) + m.length(0));
    const std::string upper = AsciiUpper(text);
    std::size_t end = upper.find("\nIMPLEMENTATION", begin);
    if (end == std::string::npos) end = text.size();
    const std::regex constant(R"((^|\n)[ \t]*([A-Za-z_][A-Za-z0-9_]*)[ \t]*=[ \t]*(\$?[0-9A-Fa-f]+)[ \t]*;)");
    const auto uses = [&](const std::string& name) {
        const std::regex word("\\b" + AsciiUpper(name) + "\\b");
        return std::distance(std::sregex_iterator(upper.begin(), upper.end(), word), std::sregex_iterator());
    };
    for (auto it = std::sregex_iterator(text.begin() + static_cast<std::ptrdiff_t>(begin),
                                        text.begin() + static_cast<std::ptrdiff_t>(end), constant);
         it != std::sregex_iterator(); ++it) {
        if (uses((*it)[2].str()) != 1) continue;
        const std::size_t at = begin + static_cast<std::size_t>(it->position(3));
        return text.substr(0, at) + "$7E57" + text.substr(at + static_cast<std::size_t>(it->length(3)));
    }
    return text.substr(0, end) + "\r\nconst ChangedByTheTest = 1;" + text.substr(end);
}

// The controls, over every pair of bp7 whose used unit has its source there.
TEST_P(RoundTripOf, HarnessPassesTheOriginalSourceAndFailsAChangedInterface) {
    const Target& t = GetParam();
    SKIP_WITHOUT_TPC();
    int controls = 0;
    for (const auto& [used, users] : PairsOf(t)) {
        const Source original = Distributed(used);
        if (!original.failure.empty()) continue;
        ++controls;
        for (const Outcome& o : RoundTrip(t, used, users, original)) {
            EXPECT_TRUE(o.passed) << PairName(t, used, o) << ", the distribution's source: the " << StageName(o.stage)
                                  << " failed: " << o.message;
            if (o.passed) std::printf("%s, the distribution's source: passes\n", PairName(t, used, o).c_str());
        }
        Source changed = original;
        changed.text = WithInterfaceConstantChanged(original.text);
        ASSERT_NE(changed.text, original.text) << used;
        for (const Outcome& o : RoundTrip(t, used, users, changed)) {
            const std::string what = PairName(t, used, o) + ", a constant of the interface changed";
            EXPECT_FALSE(o.passed) << what << ": the program compiles";
            if (o.passed) continue;
            EXPECT_NE(o.message.find("Error 70: Unit version mismatch"), std::string::npos)
                << what << ": the " << StageName(o.stage) << " failed otherwise: " << o.message;
            std::printf("%s: the %s fails: %s\n", what.c_str(), StageName(o.stage), o.message.c_str());
        }
    }
    // bp7 holds the sources of VALIDATE, used by Dialogs (ODialogs for Windows), in
    // every target.
    EXPECT_GT(controls, 0);
}

INSTANTIATE_TEST_SUITE_P(Bp7, RoundTripOf, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
