// tpc_judge [-v] [UNIT...]: the figures of the judge of the rebuilt sources (judge.h) by
// TPC and by Free Pascal, for the units given (their names) or for all of them: one
// line for each unit, then for the shared units (tp6, fdformat) and the sample, how
// many sources compile and how many sizes and field offsets equal the unit's. -v adds
// each compiler's first error and every size or offset that differs.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/tools.h"
#include "tests/unitsrc/judge.h"

namespace {

std::string Ratio(std::size_t part, std::size_t whole) { return std::to_string(part) + "/" + std::to_string(whole); }

void PrintFigures(const char* what, const std::vector<judge::Verdict>& verdicts) {
    for (judge::Compiler c : {judge::Compiler::Tpc, judge::Compiler::Fpc}) {
        const judge::Figures f = judge::Count(verdicts, c);
        std::printf("%s, %s: %zu of %zu sources compile; %zu of %zu type sizes and %zu of %zu field offsets equal the unit's\n",
                    what, judge::CompilerName(c), f.compiled, f.units, f.sizes_equal, f.sizes, f.offsets_equal, f.offsets);
    }
}

std::string Compiled(const judge::CompilerVerdict& c, const std::string& name, bool tpc) {
    if (!c.judged) return "-";
    if (tpc && name == "SYSTEM") return "its own";
    return c.compiled ? "yes" : "no";
}

}  // namespace

int main(int argc, char** argv) {
    bool verbose = false;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-v") {
            verbose = true;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "usage: tpc_judge [-v] [UNIT...]\n");
            return 2;
        } else {
            only.push_back(a);
        }
    }
    const std::string missing = testsupport::TpcMissing();
    const bool tpc = missing.empty(), fpc = testsupport::HaveCommand("fpc");
    if (!tpc) std::fprintf(stderr, "tpc_judge: without TPC: %s\n", missing.c_str());
    if (!fpc) std::fprintf(stderr, "tpc_judge: without fpc: it is not installed\n");
    std::vector<judge::Verdict> shared, sample;
    std::printf("%-18s %-8s %-8s %-12s %-12s %-12s %-12s\n", "unit", "TPC", "fpc", "TPC sizes", "TPC offsets",
                "fpc sizes", "fpc offsets");
    for (const judge::Subject& s : judge::Subjects()) {
        if (!judge::HaveSet(s.set)) continue;
        if (!only.empty() && std::find(only.begin(), only.end(), s.name) == only.end()) continue;
        std::fflush(stdout);
        const judge::Verdict v = judge::Judge(s, tpc, fpc);
        const judge::Figures t = judge::Count({v}, judge::Compiler::Tpc), f = judge::Count({v}, judge::Compiler::Fpc);
        std::printf("%-18s %-8s %-8s %-12s %-12s %-12s %-12s\n", (s.set + "/" + s.name).c_str(),
                    Compiled(v.tpc, s.name, true).c_str(), Compiled(v.fpc, s.name, false).c_str(),
                    Ratio(t.sizes_equal, t.sizes).c_str(), Ratio(t.offsets_equal, t.offsets).c_str(),
                    Ratio(f.sizes_equal, f.sizes).c_str(), Ratio(f.offsets_equal, f.offsets).c_str());
        if (!v.failure.empty()) std::printf("  %s\n", v.failure.c_str());
        if (verbose)
            for (judge::Compiler c : {judge::Compiler::Tpc, judge::Compiler::Fpc}) {
                const judge::CompilerVerdict& cv = c == judge::Compiler::Tpc ? v.tpc : v.fpc;
                if (!cv.message.empty()) std::printf("  %s: %s\n", judge::CompilerName(c), cv.message.c_str());
                for (const std::string& m : judge::Mismatches(v, c)) std::printf("  %s\n", m.c_str());
            }
        (s.set == "sample" ? sample : shared).push_back(v);
    }
    PrintFigures("shared units", shared);
    PrintFigures("sample", sample);
    return 0;
}
