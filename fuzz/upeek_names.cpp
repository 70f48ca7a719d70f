// The names listing of upeek over a unit that the unit builder lays out around fuzzed
// info records: DEMO, using a SYSTEM of the built-in types in TURBO.TPL, with the
// fuzzer's entries in its interface table and the fuzzer's bytes at a fixed place of
// its symbol area, where the info records can point their descriptors, field and locals
// tables and enumeration constants.
//
// The input is split at the separator: the first part's first byte chooses the locals
// (bit 0: option L); each part between the first and the last is one entry, a kind byte,
// a name length (0 to 8) and the name, then its info record; the last part is the pool,
// placed at 0100h. DEMO's own unit reference is at 0048h, SYSTEM's at 0056h.
#include <string>
#include <string_view>

#include "fuzz/upeek_run.h"
#include "unitbuilder/symbols_kit.h"
#include "unitbuilder/unitbuilder.h"

namespace {

using namespace unitbuilder;

constexpr std::size_t kMaxParts = 64;
constexpr std::uint16_t kPool = 0x0100;

const std::string& Library() {
    static const std::string library = AsString(BuildLibrary({BuildUnit(MiniSystem())}));
    return library;
}

Blob BytesOf(std::string_view bytes) { return Blob{}.Raw(std::string(bytes)); }

std::string Demo(const std::vector<std::string>& parts) {
    DemoUnit demo;
    PlaceBlobAt(demo.spec, kPool, "pool", BytesOf(parts.size() > 1 ? std::string_view(parts.back()) : ""));
    for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
        std::string_view part = parts[i];
        Entry e;
        e.label = "e" + std::to_string(i);
        e.kind = part.empty() ? 0 : static_cast<std::uint8_t>(part[0]);
        std::size_t length = part.size() > 1 ? static_cast<unsigned char>(part[1]) % 9 : 0;
        e.name = std::string(part.substr(std::min<std::size_t>(2, part.size()), length));
        e.info = BytesOf(part.substr(std::min(part.size(), 2 + e.name.size())));
        demo.Add(e);
    }
    demo.spec.symbols.push_back(HashItem(HashTable{"hash", 0, {demo.interface}}));
    return AsString(BuildUnit(demo.spec));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view data(reinterpret_cast<const char*>(bytes), size);
    std::vector<std::string> parts = fuzzsupport::SplitParts(data, upeekfuzz::kSeparator, kMaxParts);
    const bool locals = !parts[0].empty() && (parts[0][0] & 1);
    upeekfuzz::Files files{{"TURBO.TPL", Library()}, {"DEMO.TPU", Demo(parts)}};
    upeekfuzz::RunTwice(files, locals ? std::vector<std::string>{"/L", "demo"} : std::vector<std::string>{"demo"},
                        data);
    return 0;
}
