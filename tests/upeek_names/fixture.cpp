#include "tests/upeek_names/fixture.h"

namespace names_test {

UnitSpec MiniSystem() {
    UnitSpec s;
    s.name = "SYSTEM";
    s.checksum = kSystemChecksum;
    std::vector<std::string> chain = AddSystemTypes(s);
    chain.insert(chain.begin(), "unit");
    s.symbols.push_back(HashItem(HashTable{"hash", 0, {chain}}));
    UnitListRecord(s.unit_list, "SYSTEM");
    return s;
}

Demo::Demo() {
    spec.name = "DEMO";
    spec.checksum = kDemoChecksum;
    spec.symbols.push_back(EntryItem(UnitEntry("uses.system", "SYSTEM", kSystemChecksum)));
    UnitListRecord(spec.unit_list, "DEMO");
    UnitListRecord(spec.unit_list, "SYSTEM");
    EntryRecordOf(spec.entry_pts, 0, 0, 0x0008, 0x0010);  // the routines' entry 0
}

Demo& Demo::Add(const Entry& e) {
    spec.symbols.push_back(EntryItem(e));
    hashed.push_back(e.label);
    return *this;
}

Demo& Demo::Put(const Entry& e) {
    spec.symbols.push_back(EntryItem(e));
    return *this;
}

Demo& Demo::Type(const std::string& label, const Blob& b) {
    spec.symbols.push_back(BlobItem(label, b));
    return *this;
}

Demo& Demo::Table(const std::string& label, const std::vector<std::string>& entries) {
    HashTable h{label, 0, {}};
    if (!entries.empty()) h.buckets.push_back(entries);
    spec.symbols.push_back(HashItem(h));
    return *this;
}

UnitSpec Demo::Spec() const {
    UnitSpec s = spec;
    // Two buckets, so that the listing has to bring them into offset order.
    HashTable h{"hash", 2, {{}, {}}};
    for (std::size_t i = 0; i < hashed.size(); ++i) h.buckets[i % 2].push_back(hashed[i]);
    s.symbols.push_back(HashItem(h));
    return s;
}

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
