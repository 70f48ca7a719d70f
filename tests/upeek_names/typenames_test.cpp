// The type-name lookup: the first type identifier of a unit's name list, in offset
// order, that names a descriptor of that very unit.
#include <gtest/gtest.h>

#include "unitbuilder/symbols_kit.h"
#include "upeek/loader/typenames.h"

namespace {

using namespace unitbuilder;

struct Loaded {
    upeek::LoadedUnit unit;
    std::map<std::string, std::uint16_t> at;
};

void Load(Loaded& l, const UnitSpec& spec) {
    l.at = LayoutOf(spec);
    l.unit.name = spec.name;
    l.unit.image = upeek::WholeBuffer(std::make_shared<upeek::Bytes>(BuildUnit(spec)));
    l.unit.loaded = true;
    l.unit.own_data_offset = l.at.at("unit.info");
}

// Type identifiers in two buckets: within each bucket the chain runs against the
// offsets, so only a lookup in offset order finds the right first names. first_names
// is the type that FIRST names.
UnitSpec Named(const std::string& first_names = "t1") {
    UnitSpec s;
    s.name = "NAMED";
    s.symbols.push_back(EntryItem(UnitEntry("uses.other", "OTHER", 0x1111)));
    s.symbols.push_back(BlobItem("t1", RangeType(1, 10)));
    s.symbols.push_back(BlobItem("t2", RangeType(2, 20)));
    s.symbols.push_back(BlobItem("t3", RangeType(3, 30)));
    s.symbols.push_back(EntryItem(TypeIdent("hidden", "HIDDEN", {"t2"}, 0xD1)));  // private
    s.symbols.push_back(EntryItem(TypeIdent("first", "FIRST", {first_names})));
    s.symbols.push_back(EntryItem(TypeIdent("second", "SECOND", {"t1"})));
    s.symbols.push_back(EntryItem(TypeIdent("visible", "VISIBLE", {"t2"})));
    s.symbols.push_back(EntryItem(TypeIdent("elsewhere", "ELSEWHERE", {"t3", "uses.other.info"})));
    s.symbols.push_back(EntryItem(VarEntry("var", "V", VarSpec{0, 0, 0, {"t3"}, "", ""})));
    // An entry that only a second table holds names t3 before LATE does.
    s.symbols.push_back(EntryItem(TypeIdent("impl", "IMPL", {"t3"})));
    s.symbols.push_back(EntryItem(TypeIdent("late", "LATE", {"t3"})));
    s.symbols.push_back(HashItem(
        HashTable{"hash", 2, {{"second", "hidden", "unit"}, {"late", "visible", "elsewhere", "var", "first", "uses.other"}}}));
    s.symbols.push_back(HashItem(HashTable{"full", 0, {{"impl"}}}));
    s.full_hash = "full";
    return s;
}

TEST(FindTypeName, FirstTypeIdentifierInOffsetOrderOfThisUnit) {
    Loaded l;
    Load(l, Named());
    struct Case {
        const char* type;
        const char* expected;  // label of the entry, or "" for none
    } cases[] = {
        {"t1", "first"},     // FIRST stands before SECOND, though its bucket is later
        {"t2", "visible"},   // the private HIDDEN does not count
        {"t3", "late"},      // ELSEWHERE names a type of another unit; V is no type identifier
        {"hash", ""},        // nothing names this offset
    };
    for (const Case& c : cases) {
        auto found = upeek::FindTypeName(l.unit, l.at.at(c.type));
        if (*c.expected == 0) {
            EXPECT_FALSE(found.has_value()) << c.type;
        } else {
            ASSERT_TRUE(found.has_value()) << c.type;
            EXPECT_EQ(*found, l.at.at(c.expected)) << c.type;
        }
    }
    // The list was built from the interface table on the first lookup and is kept.
    ASSERT_TRUE(l.unit.entry_order);
    EXPECT_EQ(l.unit.entry_order->nodes.size(), 10u);
}

TEST(FindTypeName, SearchesTheNameListTheUnitAlreadyHas) {
    Loaded l;
    Load(l, Named());
    l.unit.entry_order = std::make_shared<upeek::EntryOrderList>(upeek::BuildEntryOrder(l.unit.image, l.at.at("full")));
    EXPECT_EQ(upeek::FindTypeName(l.unit, l.at.at("t3")), l.at.at("impl"));
    EXPECT_FALSE(upeek::FindTypeName(l.unit, l.at.at("t1")).has_value());
}

TEST(FindTypeName, UnitWithoutImageNamesNothingEvenWithAListBuiltBefore) {
    Loaded l;
    Load(l, Named());
    ASSERT_TRUE(upeek::FindTypeName(l.unit, l.at.at("t1")).has_value());
    l.unit.image = upeek::ImageView{};
    l.unit.loaded = false;
    EXPECT_FALSE(upeek::FindTypeName(l.unit, l.at.at("t1")).has_value());
    upeek::LoadedUnit missing;
    missing.name = "MISSING";
    EXPECT_FALSE(upeek::FindTypeName(missing, 0x40).has_value());
    EXPECT_FALSE(missing.entry_order);
}

TEST(FindTypeName, ManyNamesStayFirstInOffsetOrder) {
    // Every type has two names, spread over many buckets in reverse order.
    UnitSpec s;
    s.name = "MANY";
    HashTable hash{"hash", 2 * 63, std::vector<std::vector<std::string>>(64)};
    hash.buckets[0].push_back("unit");
    const int kTypes = 300;
    for (int i = 0; i < kTypes; ++i) s.symbols.push_back(BlobItem("t" + std::to_string(i), RangeType(i, i + 1)));
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < kTypes; ++i) {
            std::string label = "n" + std::to_string(round) + "." + std::to_string(i);
            s.symbols.push_back(EntryItem(TypeIdent(label, label, {"t" + std::to_string(i)})));
            auto& chain = hash.buckets[63 - (i % 64)];
            chain.insert(chain.begin(), label);
        }
    s.symbols.push_back(HashItem(hash));
    Loaded l;
    Load(l, s);
    for (int i = 0; i < kTypes; ++i)
        EXPECT_EQ(upeek::FindTypeName(l.unit, l.at.at("t" + std::to_string(i))),
                  l.at.at("n0." + std::to_string(i)));
}

// Units of one name, size and own entry that differ in a type name's entry, looked up
// in turn: each is named by its own bytes.
TEST(FindTypeName, UnitsAlikeButForTheirBytesKeepTheirOwnNames) {
    Loaded before, other;
    Load(before, Named());
    Load(other, Named("t2"));  // FIRST names t2, not t1
    ASSERT_EQ(before.unit.image.size, other.unit.image.size);
    ASSERT_EQ(before.unit.own_data_offset, other.unit.own_data_offset);
    EXPECT_EQ(upeek::FindTypeName(before.unit, before.at.at("t1")), before.at.at("first"));
    // In the other unit t1 has SECOND as its only name, and FIRST comes before VISIBLE for t2.
    EXPECT_EQ(upeek::FindTypeName(other.unit, other.at.at("t1")), other.at.at("second"));
    EXPECT_EQ(upeek::FindTypeName(other.unit, other.at.at("t2")), other.at.at("first"));
    EXPECT_EQ(upeek::FindTypeName(before.unit, before.at.at("t2")), before.at.at("visible"));
}

}  // namespace
