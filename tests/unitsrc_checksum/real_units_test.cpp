// The parameter name lengths of the real 7.0 units: every unit of ../shared/units/bp7 and
// every member of the three libraries keeps no parameter names, so the checksum that the
// unit holds is met only by the right lengths (or by lengths that the search chose to
// meet it). For each, the search must find lengths whose checksum is the unit's, within
// its budget, and the names made of them must be identifiers a source can declare.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>

#include "tests/unitfile_tpuq/units.h"
#include "tests/unitsrc_checksum/resolve.h"
#include "unitsrc/model/checksum.h"

namespace {

using namespace upeek;
using checksumtest::ResolverFor;
using unitsrc::InterfaceLayout;

bool IsIdentifier(const std::string& s) {
    if (s.empty() || s.size() > 63 || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// The names made of the lengths: of those lengths, identifiers, unique in their routine
// (case does not count), none a name of the interface.
void ExpectUsableNames(const InterfaceLayout& layout, const unitsrc::NameLengths& lengths) {
    const auto names = unitsrc::ParameterNames(layout, lengths);
    ASSERT_EQ(names.size(), layout.routines.size());
    const std::set<std::string> unit_names(layout.identifiers.begin(), layout.identifiers.end());
    for (std::size_t k = 0; k < names.size(); ++k) {
        SCOPED_TRACE(layout.routines[k].name);
        ASSERT_EQ(names[k].size(), layout.routines[k].param_count);
        std::set<std::string> seen;
        for (std::size_t p = 0; p < names[k].size(); ++p) {
            const std::string& n = names[k][p];
            EXPECT_EQ(n.size(), lengths[k][p]) << n;
            EXPECT_TRUE(IsIdentifier(n)) << n;
            std::string upper = n;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_TRUE(seen.insert(upper).second) << n << " twice";
            EXPECT_FALSE(unit_names.count(upper)) << n << " is a name of the unit";
        }
    }
}

TEST(RealTpuqUnits, TheSearchFindsLengthsThatGiveEachUnitsChecksum) {
    SKIP_WITHOUT_TPUQ_UNITS();
    int units = 0, searched = 0;
    std::uint64_t tries = 0, most_tries = 0;
    double seconds = 0;
    for (const tpuqtest::Target& t : tpuqtest::kTargets) {
        const tpuqtest::TargetUnits target = tpuqtest::LoadTarget(t);
        const tpuqwalk::Finder find = target.Finder();
        for (const auto* list : {&target.files, &target.members})
            for (const tpuqwalk::Unit& unit : *list) {
                SCOPED_TRACE(unit.name + t.extension);
                const auto layout = unitsrc::ReadInterfaceLayout(unit.image, unit.header, ResolverFor(unit, find));
                ASSERT_TRUE(layout.has_value());
                EXPECT_EQ(layout->unresolved_pointers, 0);
                for (const auto& r : layout->routines) EXPECT_FALSE(r.names_known) << r.name;
                const auto start = std::chrono::steady_clock::now();
                const unitsrc::LengthSearch s = unitsrc::ParameterNameLengths(*layout);
                seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                ASSERT_TRUE(s.found) << s.note;
                ++units;
                searched += s.free_routines > 0;
                tries += s.tries;
                most_tries = std::max(most_tries, s.tries);
                EXPECT_EQ(unitsrc::InterfaceChecksum(*layout, s.lengths), layout->stored);
                ASSERT_EQ(s.lengths.size(), layout->routines.size());
                for (std::size_t k = 0; k < s.lengths.size(); ++k) {
                    ASSERT_EQ(s.lengths[k].size(), layout->routines[k].param_count);
                    for (std::uint8_t l : s.lengths[k]) {
                        EXPECT_GE(l, 1);
                        EXPECT_LE(l, 8) << layout->routines[k].name;  // plain names were enough
                    }
                }
                ExpectUsableNames(*layout, s.lengths);
            }
    }
    std::printf("%d units, %d searched, %llu tries (at most %llu for one unit), %.3f s\n", units, searched,
                static_cast<unsigned long long>(tries), static_cast<unsigned long long>(most_tries), seconds);
    EXPECT_GT(searched, 50);
}

// One name one letter longer moves every later locals word by one: the checksum then
// differs, so a found length is not one of many that would do as well. For every unit
// whose search chose lengths, lengthening the first chosen name breaks it.
TEST(RealTpuqUnits, ALengthOtherThanTheFoundOneGivesAnotherChecksum) {
    SKIP_WITHOUT_TPUQ_UNITS();
    int checked = 0;
    for (const tpuqtest::Target& t : tpuqtest::kTargets) {
        const tpuqtest::TargetUnits target = tpuqtest::LoadTarget(t);
        for (const tpuqwalk::Unit& unit : target.files) {
            SCOPED_TRACE(unit.name + t.extension);
            const auto layout = unitsrc::ReadInterfaceLayout(unit.image, unit.header, ResolverFor(unit, target.Finder()));
            ASSERT_TRUE(layout.has_value());
            const unitsrc::LengthSearch s = unitsrc::ParameterNameLengths(*layout);
            ASSERT_TRUE(s.found);
            // The last routine with parameters that a routine with a locals word follows.
            std::size_t last = layout->routines.size();
            bool word_after = false;
            for (std::size_t k = layout->routines.size(); k-- > 0;) {
                if (word_after && layout->routines[k].param_count > 0) {
                    last = k;
                    break;
                }
                word_after = word_after || layout->routines[k].has_locals_word;
            }
            if (last == layout->routines.size()) continue;
            unitsrc::NameLengths other = s.lengths;
            ++other[last][0];
            EXPECT_NE(unitsrc::InterfaceChecksum(*layout, other), layout->stored) << layout->routines[last].name;
            ++checked;
        }
    }
    EXPECT_GT(checked, 40);
}

// The search is deterministic, stops at its budget, and says so; a checksum that no
// length can change is not met.
TEST(RealTpuqUnits, TheSearchIsBoundedAndGivesUpCleanly) {
    SKIP_WITHOUT_TPUQ_UNITS();
    const tpuqtest::TargetUnits target = tpuqtest::LoadTarget(tpuqtest::kTargets[0]);
    const tpuqwalk::Unit* windos = target.Find("WINDOS");
    ASSERT_TRUE(windos);
    const auto layout = unitsrc::ReadInterfaceLayout(windos->image, windos->header, ResolverFor(*windos, target.Finder()));
    ASSERT_TRUE(layout.has_value());
    const unitsrc::LengthSearch first = unitsrc::ParameterNameLengths(*layout);
    const unitsrc::LengthSearch again = unitsrc::ParameterNameLengths(*layout);
    ASSERT_TRUE(first.found);
    EXPECT_EQ(first.lengths, again.lengths);
    EXPECT_EQ(first.tries, again.tries);
    EXPECT_GT(first.tries, 1000u);  // one-letter names do not give it

    unitsrc::LengthSearchLimits small;
    small.budget = first.work / 4;
    const unitsrc::LengthSearch cut = unitsrc::ParameterNameLengths(*layout, small);
    EXPECT_FALSE(cut.found);
    EXPECT_TRUE(cut.lengths.empty());
    EXPECT_EQ(cut.note, "none found within the budget");
    EXPECT_LT(cut.work, small.budget + layout->bytes.size());

    // WinTypes declares no routine: no length counts, and another checksum is not met.
    const tpuqtest::TargetUnits win = tpuqtest::LoadTarget(tpuqtest::kTargets[2]);
    const tpuqwalk::Unit* types = win.Find("WINTYPES");
    ASSERT_TRUE(types);
    auto other = unitsrc::ReadInterfaceLayout(types->image, types->header, ResolverFor(*types, win.Finder()));
    ASSERT_TRUE(other.has_value());
    EXPECT_TRUE(unitsrc::ParameterNameLengths(*other).found);
    other->stored ^= 1;
    const unitsrc::LengthSearch none = unitsrc::ParameterNameLengths(*other);
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.note, "no parameter whose name's length counts");
}

// What the model asks for: the names of every routine with parameters, by its info
// record, which give the unit's checksum.
TEST(RealTpuqUnits, ChosenNamesAreGivenByRoutine) {
    SKIP_WITHOUT_TPUQ_UNITS();
    const tpuqtest::TargetUnits target = tpuqtest::LoadTarget(tpuqtest::kTargets[1]);
    const tpuqwalk::Unit* objects = target.Find("OBJECTS");
    ASSERT_TRUE(objects);
    const auto resolver = ResolverFor(*objects, target.Finder());
    const unitsrc::ParameterNaming naming = unitsrc::ChooseParameterNames(objects->image, objects->header, resolver);
    ASSERT_TRUE(naming.solved) << naming.note;
    const auto layout = unitsrc::ReadInterfaceLayout(objects->image, objects->header, resolver);
    ASSERT_TRUE(layout.has_value());
    unitsrc::NameLengths lengths;
    std::size_t with_params = 0;
    for (const auto& r : layout->routines) {
        with_params += r.param_count > 0;
        std::vector<std::uint8_t> l;
        if (naming.by_routine.count(r.info))
            for (const std::string& n : naming.by_routine.at(r.info)) l.push_back(static_cast<std::uint8_t>(n.size()));
        EXPECT_EQ(l.size(), r.param_count) << r.name;
        lengths.push_back(l);
    }
    EXPECT_EQ(naming.by_routine.size(), with_params);
    EXPECT_EQ(unitsrc::InterfaceChecksum(*layout, lengths), layout->stored);
}

TEST(RealTpuqUnits, ATp6UnitHasNoTpuqInterface) {
    auto bytes = std::make_shared<Bytes>(Bytes(64, 0));
    const char mark[] = "TPU9";
    std::copy(mark, mark + 4, bytes->begin());
    const ImageView v = WholeBuffer(bytes);
    EXPECT_FALSE(unitsrc::ReadInterfaceLayout(v, ReadHeader(v)).has_value());
    EXPECT_FALSE(unitsrc::InterfaceChecksum(v, ReadHeader(v)).has_value());
}

}  // namespace
