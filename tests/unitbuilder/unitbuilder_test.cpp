#include "unitbuilder/unitbuilder.h"

#include <gtest/gtest.h>

namespace {

using namespace unitbuilder;

unsigned W(const Bytes& b, std::size_t at) { return b.at(at) | (b.at(at + 1) << 8); }

TEST(UnitBuilder, LaysOutHeaderEntriesHashChainsAndAreas) {
    UnitSpec s;
    s.name = "ABC";
    s.checksum = 0xBEEF;
    Entry v{"v", 'R', "X", {}};
    v.info.At("unit.info", 2).U16(7);
    s.symbols.push_back(EntryItem(v));
    s.symbols.push_back(HashItem(HashTable{"hash", 2, {{"v", "unit"}, {}}}));
    UnitListRecord(s.unit_list, "ABC");
    s.code = Bytes(17, 0x90);
    s.constants = Bytes(3, 1);
    Bytes u = BuildUnit(s);
    auto lay = LayoutOf(s);

    EXPECT_EQ(AsString(Bytes(u.begin(), u.begin() + 4)), "TPU9");
    // The own unit entry comes first, right after the header.
    EXPECT_EQ(W(u, 8), 64u);
    EXPECT_EQ(lay.at("unit"), 64);
    EXPECT_EQ(u[66], 'Y');
    EXPECT_EQ(u[67], 3);
    EXPECT_EQ(W(u, 64 + 4 + 3 + 2), 0xBEEFu);  // index word, then checksum
    // v: chain word to the unit entry, reference filled in.
    std::size_t vpos = lay.at("v");
    EXPECT_EQ(vpos, 64u + 4 + 3 + 4);
    EXPECT_EQ(W(u, vpos), 64u);
    EXPECT_EQ(W(u, vpos + 5), lay.at("unit.info") + 2u);
    // Hash table: W, then bucket 0 holding v, bucket 1 empty.
    std::size_t h = lay.at("hash");
    EXPECT_EQ(W(u, 10), h);
    EXPECT_EQ(W(u, 40), h);  // full table defaults to the interface table
    EXPECT_EQ(W(u, h), 2u);
    EXPECT_EQ(W(u, h + 2), vpos);
    EXPECT_EQ(W(u, h + 4), 0u);
    // Tables follow one another; the unit list holds one record.
    EXPECT_EQ(W(u, 22) + 6u, W(u, 24));
    EXPECT_EQ(W(u, 26), W(u, 28));
    // Areas padded to 16.
    unsigned sym = W(u, 28);
    EXPECT_EQ(W(u, 30), 17u);
    EXPECT_EQ(u.size(), (sym + 15) / 16 * 16 + 32u + 16u);
    EXPECT_EQ(u[(sym + 15) / 16 * 16], 0x90);
}

TEST(UnitBuilder, HeaderOverridesAndUnknownLabels) {
    UnitSpec s;
    s.symbols.push_back(HashItem(HashTable{"hash", 0, {{"unit"}}}));
    s.header_overrides["sym_size"] = 10;
    Bytes u = BuildUnit(s);
    EXPECT_EQ(W(u, 28), 10u);
    Entry bad{"bad", 'R', "B", {}};
    bad.info.At("nowhere");
    s.symbols.push_back(EntryItem(bad));
    EXPECT_THROW(BuildUnit(s), std::invalid_argument);
}

}  // namespace
