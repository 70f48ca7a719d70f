/*
 * Builds a SYSTEM library and a DEMO unit in a scratch folder, runs the lister on DEMO in-process
 * and cuts off what precedes the names, so that tests compare only the names listing with the
 * lines that Text joins.
 */
#include "tests/upeek_names/fixture.h"

namespace names_test {

Listed List(const UnitSpec& demo, const std::string& options, const std::vector<UnitSpec>& extra) {
    testsupport::Scratch scratch;
    std::vector<Bytes> members{BuildUnit(MiniSystem())};
    for (const UnitSpec& u : extra) members.push_back(BuildUnit(u));
    WriteBytes(scratch.Path("TURBO.TPL"), BuildLibrary(members));
    WriteBytes(scratch.Path("DEMO.TPU"), BuildUnit(demo));
    scratch.Enter();
    auto run = options.empty() ? testsupport::RunUpeek({"DEMO"}) : testsupport::RunUpeek({options, "DEMO"});
    std::string out = run.out;
    const std::string dump = "Dump of file DEMO.TPU\r\n";
    // When the dump line is absent the whole output is returned, so a failing comparison shows
    // what was printed instead.
    std::size_t at = out.find(dump);
    return Listed{run.code, at == std::string::npos ? out : out.substr(at + dump.size())};
}

std::vector<std::string> Head() {
    return {"Unit  DEMO;\t{ checksum = 4D2A}", "Uses  SYSTEM\t{ checksum = 9373}"};
}

std::string Text(const std::vector<std::string>& lines, bool with_head) {
    std::vector<std::string> all = with_head ? Head() : std::vector<std::string>{};
    all.insert(all.end(), lines.begin(), lines.end());
    return testsupport::CrLf(all);
}

}  // namespace names_test
