// The names that namers share through a cache, over the real units: a unit that a later
// loader meets again is named as a namer of its own would name it, and a unit that
// differs in its bytes, under the same name, checksum and place in the library, is not
// taken for the one the cache holds.
#include <regex>

#include "tests/support/scratch.h"
#include "tests/unitsrc_asm/asm_support.h"
#include "upeek/loader/units.h"

namespace {

using namespace unitsrc::disasm;

bool RealUnitsThere() { return testsupport::FileExists(testsupport::SharedUnitPath("tp6/TURBO.TPL")); }

#define SKIP_WITHOUT_REAL_UNITS() \
    if (!RealUnitsThere()) GTEST_SKIP() << "the real units (../shared/units) are not there"

struct Library {
    testsupport::Scratch dir;
    Library() {
        testsupport::CopySharedUnit("tp6/TURBO.TPL", dir.dir);
        dir.Enter();
    }
};

// A loader with the unit loaded, not yet listed.
std::unique_ptr<asmtest::Listed> Load(const std::string& unit) {
    auto l = std::make_unique<asmtest::Listed>();
    l->loader.host = &l->host;
    l->loader.sink.line = [](std::string_view) {};
    l->loader.sink.bytes_read = [](std::uint64_t) {};
    l->found = LoadUnit(l->loader, unit);
    EXPECT_TRUE(l->found) << unit;
    return l;
}

std::string Listing(asmtest::Listed& l, NameCache* cache) {
    return AsmText(DisassembleUnit(l.loader, LoaderNamer(l.loader, cache)));
}

TEST(NameCache, EachUnitIsNamedAsByANamerOfItsOwn) {
    SKIP_WITHOUT_REAL_UNITS();
    Library library;
    const NameCachePtr cache = NewNameCache();
    // Every one of them names SYSTEM's places; the later ones find SYSTEM in the cache.
    for (const char* unit : {"CRT", "DOS", "OVERLAY", "PRINTER", "CRT"}) {
        auto shared = Load(unit);
        auto own = Load(unit);
        EXPECT_EQ(Listing(*shared, cache.get()), Listing(*own, nullptr)) << unit;
    }
}

TEST(NameCache, AUnitWhoseBytesDifferIsNamedByItsOwnBytes) {
    SKIP_WITHOUT_REAL_UNITS();
    Library library;
    const NameCachePtr cache = NewNameCache();
    auto first = Load("CRT");
    const std::string before = Listing(*first, cache.get());
    // A name of SYSTEM's that CRT's code refers to.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(before, m, std::regex(R"(SYSTEM\.([A-Z]{2,})\b)")));
    const std::string name = m[1];

    // The same unit in a second loader, but for one letter of that name in SYSTEM's own
    // copy of its bytes: same name, checksum, file and place in the library.
    auto second = Load("CRT");
    upeek::LoadedUnit* system = upeek::FindUnit(second->loader, "SYSTEM");
    ASSERT_NE(system, nullptr);
    ASSERT_TRUE(system->loaded);
    const std::uint16_t checksum = system->checksum;
    auto bytes = std::make_shared<upeek::Bytes>(*system->image.storage);
    const std::string_view symbols = upeek::BytesAt(system->image, 0, upeek::ReadHeader(system->image).sym_size);
    const std::size_t at = symbols.find(std::string(1, static_cast<char>(name.size())) + name);
    ASSERT_NE(at, std::string_view::npos) << name;
    const char changed = name[0] == 'Q' ? 'X' : 'Q';
    (*bytes)[system->image.origin + at + 1] = static_cast<std::uint8_t>(changed);
    system->image.storage = bytes;
    upeek::TakeOwnEntry(*system);
    ASSERT_EQ(system->checksum, checksum);

    const std::string renamed = "SYSTEM." + std::string(1, changed) + name.substr(1);
    const std::string after = Listing(*second, cache.get());
    EXPECT_NE(after.find(renamed), std::string::npos) << renamed;
    EXPECT_EQ(after, Listing(*second, nullptr));
}

}  // namespace
