// The rebuilt sources as the compilers see them (judge.h): for every unit of tp6, of
// fdformat and of the sample set, its `--with-used` sources compile with TPC and with
// fpc -Mtp, and a probe compiled by each prints the unit's own sizes and field offsets.
// Each failure is reported with the unit, the compiler's message and line, or the type
// or field and both numbers. A failure that the source cannot mend would lie in
// kKnownTpcFailures, with its reason: such a failure is printed, not failed, and a
// known failure that no longer fails fails the test until it leaves the list.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/tools.h"
#include "tests/unitsrc/judge.h"
#include "unitsrc/model/model.h"
#include "unitsrc/pascal/pascal.h"

namespace judge {

// Its name in the test's name: "tp6/DOS".
void PrintTo(const Subject& s, std::ostream* os) { *os << s.set << "/" << s.name; }

}  // namespace judge

namespace {

using judge::Compiler;

enum class Check : std::uint8_t { Compile, Layout };

struct KnownFailure {
    const char* unit;
    Compiler compiler;
    Check check;
    const char* reason;
};

// The checks that fail for a reason the source cannot mend, each with that reason: none
// at present. An entry whose check passes fails the test, so that the list is kept true.
const std::vector<KnownFailure> kKnownTpcFailures = {};

const char* CheckName(Check c) { return c == Check::Compile ? "compile" : "layout"; }

const KnownFailure* Known(const std::string& unit, Compiler compiler, Check check) {
    for (const KnownFailure& k : kKnownTpcFailures)
        if (unit == k.unit && k.compiler == compiler && k.check == check) return &k;
    return nullptr;
}

// The failures of one check, against the list of known ones.
void Expect(const std::string& unit, Compiler compiler, Check check, const std::vector<std::string>& failures) {
    const std::string what = unit + ", " + judge::CompilerName(compiler) + ", " + CheckName(check);
    if (const KnownFailure* k = Known(unit, compiler, check)) {
        if (failures.empty()) {
            ADD_FAILURE() << what << " passes now: remove it from kKnownTpcFailures";
            return;
        }
        std::printf("known failure, %s (%s):\n", what.c_str(), k->reason);
        for (const std::string& f : failures) std::printf("  %s\n", f.c_str());
        return;
    }
    for (const std::string& f : failures) ADD_FAILURE() << what << ": " << f;
}

void ExpectVerdict(const judge::Verdict& v, Compiler c) {
    const judge::CompilerVerdict& cv = c == Compiler::Tpc ? v.tpc : v.fpc;
    ASSERT_TRUE(cv.judged);
    std::vector<std::string> compile;
    if (!cv.compiled) compile.push_back(cv.message);
    Expect(v.subject.name, c, Check::Compile, compile);
    if (!cv.compiled) return;  // nothing to measure
    Expect(v.subject.name, c, Check::Layout, judge::Mismatches(v, c));
    std::printf("%s: %zu sizes and offsets probed\n", v.subject.name.c_str(), v.probes.size());
}

class Judged : public testing::TestWithParam<judge::Subject> {};

TEST_P(Judged, ByTpc) {
    const judge::Subject& s = GetParam();
    if (!judge::HaveSet(s.set)) GTEST_SKIP() << "../shared/units/" << s.set << " is not there";
    SKIP_WITHOUT_TPC();
    const judge::Verdict v = judge::Judge(s, true, false);
    ASSERT_TRUE(v.failure.empty()) << v.failure;
    ExpectVerdict(v, Compiler::Tpc);
}

TEST_P(Judged, ByFpc) {
    const judge::Subject& s = GetParam();
    if (!judge::HaveSet(s.set)) GTEST_SKIP() << "../shared/units/" << s.set << " is not there";
    if (s.name == "SYSTEM") GTEST_SKIP() << "Free Pascal brings its own SYSTEM";
    if (!testsupport::HaveCommand("fpc")) GTEST_SKIP() << "fpc missing: `make test` installs it";
    const judge::Verdict v = judge::Judge(s, false, true);
    ASSERT_TRUE(v.failure.empty()) << v.failure;
    ExpectVerdict(v, Compiler::Fpc);
}

INSTANTIATE_TEST_SUITE_P(Units, Judged, testing::ValuesIn(judge::Subjects()),
                         [](const testing::TestParamInfo<judge::Subject>& info) {
                             return info.param.set + "_" + info.param.name;
                         });

// The probe measures what the compiler lays out: a unit whose source TPC compiles is
// judged by numbers, not taken on trust. DOS's REGISTERS, whose byte registers share the
// words' place, is one of the records that TPC's own DOS measures.
TEST(JudgedByTpc, TheProbeMeasuresTheVariantsOfDosRegisters) {
    if (!judge::HaveSet("tp6")) GTEST_SKIP() << "../shared/units/tp6 is not there";
    SKIP_WITHOUT_TPC();
    const judge::Verdict v = judge::Judge({"tp6", "DOS"}, true, false);
    ASSERT_TRUE(v.failure.empty()) << v.failure;
    bool found = false;
    for (std::size_t i = 0; i < v.probes.size(); ++i)
        if (v.probes[i].what == "REGISTERS.BH: offset") {
            found = true;
            EXPECT_EQ(v.probes[i].unit_value, 3);
            ASSERT_LT(i, v.tpc.values.size());
            EXPECT_EQ(v.tpc.values[i], 3) << v.tpc.probe_message;
        }
    EXPECT_TRUE(found);
}

}  // namespace

namespace {

// A routine's listing stands in a comment of its body that TPC reads through: whatever
// the listing holds ("*)" in a db text, braces, "(*"), the source compiles, and the text
// after the listing is code again.
TEST(JudgedByTpc, ARoutinesListingStaysInsideItsComment) {
    SKIP_WITHOUT_TPC();
    unitsrc::Decl d;
    d.name = d.routine.name = "P";
    d.kind = unitsrc::DeclKind::Routine;
    d.routine.has_code = true;
    unitsrc::Unit unit;
    unit.name = "LISTED";
    unit.implementation.push_back(d);
    const std::vector<std::string> listing = {
        "0000: 2A 29                    db '*)'",
        "0002: 7B 2A 29 7D              db '{*)}'",
        "0006: 28 2A                    db '(*'",
        "0008: 2A                       db '*'",
        "0009: 29 20 7D                 db ') }'",
        "000C: C3                       ret  ; *) end.",
    };
    const unitsrc::RoutineCode code = [&](std::uint16_t, std::uint16_t, const unitsrc::CodeLines& lines) {
        for (const std::string& l : listing) {
            lines.text += lines.indent;
            lines.text += l;
            lines.text += lines.eol;
        }
    };
    const std::string source = unitsrc::WritePascal(unit, code).text;
    const std::string program = "program UseIt;\r\nuses LISTED;\r\nbegin\r\n  P;\r\n  WriteLn('called');\r\nend.\r\n";
    // P is of the implementation alone: the program calls it through an interface of its own.
    std::string with_interface = source;
    const std::size_t at = with_interface.find("interface");
    ASSERT_NE(at, std::string::npos) << source;
    with_interface.insert(at + 9, "\r\nprocedure P;");
    const testsupport::TpcProgramRun r =
        testsupport::TpcCompileAndRun({{"LISTED.PAS", with_interface}, {"USEIT.PAS", program}}, {"/M"});
    ASSERT_EQ(r.compile.code, 0) << r.compile.Error() << "\n" << with_interface;
    EXPECT_EQ(r.run.out, "called\n");
}

}  // namespace
