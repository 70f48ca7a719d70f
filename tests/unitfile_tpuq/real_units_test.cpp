// The format layer over the real TPUQ units: the units of ../shared/units/bp7 and the
// members of TURBO.TPL, TPP.TPL and TPW.TPL. Each header reads as TPUQ with the target
// its file or library says and the areas that fill the file; each symbol area walks
// without a problem through the version's readers (tables and chains, every kind of
// entry and descriptor known, member chains, uses chain, entry and line records); a
// unit cut short is walked without reading past the cut, and says it is damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/scratch.h"
#include "tests/unitfile_tpuq/units.h"
#include "tests/unitfile_tpuq/walk.h"

namespace {

using namespace upeek;
using tpuqtest::kTargets;

std::string Problems(const tpuqwalk::Report& r) {
    std::string s;
    for (std::size_t i = 0; i < r.problems.size() && i < 20; ++i) s += "\n  " + r.problems[i];
    return s;
}

TEST(RealTpuqUnits, HeadersGiveTheVersionTargetAndAreasOfEachFile) {
    SKIP_WITHOUT_TPUQ_UNITS();
    int units = 0;
    for (const auto& t : kTargets) {
        const tpuqtest::TargetUnits all = tpuqtest::LoadTarget(t);
        for (std::size_t i = 0; i < all.files.size(); ++i) {
            const tpuqwalk::Unit& u = all.files[i];
            SCOPED_TRACE(all.paths[i]);
            ++units;
            EXPECT_EQ(FormatOf(u.image), FormatVersion::Tpuq);
            EXPECT_TRUE(HasUnitMark(u.image, FormatVersion::Tpuq));
            EXPECT_FALSE(HasUnitMark(u.image));  // not a TP 6.0 unit
            const std::optional<UnitHeader> h = ReadMarkedHeader(u.image);
            ASSERT_TRUE(h.has_value());
            EXPECT_EQ(h->version, FormatVersion::Tpuq);
            EXPECT_EQ(h->ofs_hashtable, kTpuqHeaderSize);
            EXPECT_EQ(UnitExtent(*h), u.image.size);
            EXPECT_LE(GivenExtent(*h), u.image.size);
            EXPECT_EQ(TargetOf(*h), t.target);
            // The file's name is the unit's own.
            EXPECT_EQ(tpuqwalk::Upper(u.name), std::filesystem::path(all.paths[i]).stem().string());
        }
        // The members fill the library exactly, SYSTEM first, each of the library's target.
        SCOPED_TRACE(t.library);
        ASSERT_FALSE(all.members.empty());
        std::uint32_t end = 0;
        for (const tpuqwalk::Unit& m : all.members) {
            EXPECT_EQ(TargetOf(m.header), t.target) << m.name;
            end += UnitExtent(m.header);
        }
        EXPECT_EQ(end, all.library.size);
        EXPECT_EQ(tpuqwalk::Upper(all.members.front().name), "SYSTEM");
    }
    EXPECT_GT(units, 50);
}

TEST(RealTpuqUnits, SymbolAreasWalkWithoutProblems) {
    SKIP_WITHOUT_TPUQ_UNITS();
    tpuqwalk::Stats total;
    int walked = 0;
    for (const auto& t : kTargets) {
        const tpuqtest::TargetUnits all = tpuqtest::LoadTarget(t);
        for (const auto* units : {&all.files, &all.members})
            for (const tpuqwalk::Unit& u : *units) {
                const tpuqwalk::Report r = tpuqwalk::WalkUnit(u, all.Finder());
                ++walked;
                EXPECT_TRUE(r.problems.empty()) << u.name << " (" << t.extension << "):" << Problems(r);
                EXPECT_FALSE(r.out_of_budget) << u.name;
                EXPECT_EQ(r.stats.unresolved_units, 0) << u.name;
                // SYSTEM's own entry is its chain; every other unit uses SYSTEM.
                EXPECT_EQ(r.stats.uses >= 2, tpuqwalk::Upper(u.name) != "SYSTEM") << u.name;
                for (const auto& [kind, n] : r.stats.entries) total.entries[kind] += n;
                for (const auto& [kind, n] : r.stats.descriptors) total.descriptors[kind] += n;
                total.chained_members += r.stats.chained_members;
                total.enum_constants += r.stats.enum_constants;
                total.dll_imports_by_index += r.stats.dll_imports_by_index;
                total.line_runs += r.stats.line_runs;
            }
    }
    EXPECT_EQ(walked, 61 + 5 + 7 + 9);
    // Every kind of entry that the units hold was met (labels are locals, which these
    // units do not keep), and every kind of descriptor but the typed file, which none
    // of them declares.
    for (const EntryKind k : {EntryKind::Const, EntryKind::Type, EntryKind::Var, EntryKind::Routine, EntryKind::Unit,
                              EntryKind::StdProcedure, EntryKind::StdFunction, EntryKind::SystemAllocator,
                              EntryKind::PortArray, EntryKind::MemoryArray, EntryKind::OpenString})
        EXPECT_GT(total.entries[k], 0) << "kind " << static_cast<int>(k);
    for (std::uint8_t k = kTypeUntyped; k <= kTypeEnum; ++k)
        if (k != kTypeFile) {
            EXPECT_GT(total.descriptors[k], 0) << "descriptor kind " << int{k};
        }
    EXPECT_GT(total.chained_members, 0);
    EXPECT_GT(total.enum_constants, 0);
    EXPECT_GT(total.dll_imports_by_index, 0);
    EXPECT_GT(total.line_runs, 0);
}

// A unit cut short inside its symbol area: the walk reads through the bounded readers
// only (a sanitizer build sees every byte it touches) and finds the records that run
// past the cut.
TEST(RealTpuqUnits, AUnitCutShortIsWalkedWithinItsBytes) {
    SKIP_WITHOUT_TPUQ_UNITS();
    const tpuqtest::TargetUnits all = tpuqtest::LoadTarget(kTargets[0]);
    const tpuqwalk::Unit* dos = all.Find("DOS");
    ASSERT_NE(dos, nullptr);
    ASSERT_TRUE(tpuqwalk::WalkUnit(*dos, all.Finder()).problems.empty());
    for (const std::uint32_t cut :
         {0u, 3u, 40u, 95u, 97u, 0x100u, dos->header.ofs_entry_pts - 1u, dos->header.sym_size - 1u}) {
        SCOPED_TRACE(cut);
        const tpuqwalk::Unit cut_unit = tpuqwalk::MakeUnit(SubView(dos->image, 0, cut));
        const tpuqwalk::Report r = tpuqwalk::WalkUnit(cut_unit, all.Finder());
        EXPECT_FALSE(r.problems.empty());
        EXPECT_FALSE(r.out_of_budget);
    }
}

}  // namespace

namespace {

// The same readers serve TP 6.0's units: the mark names TPU9, the header reads in its
// 64-byte layout with no line runs and no reference area, and the source file records,
// which end where TPUQ's line runs begin, fill their table up to the line records.
TEST(RealTpu9Units, TheSharedReadersReadTheTp6Library) {
    SKIP_WITHOUT_SHARED_UNITS();
    const ImageView library = tpuqtest::ReadImage(testsupport::SharedUnitPath("tp6/TURBO.TPL"));
    ASSERT_TRUE(Present(library));
    int members = 0;
    for (std::uint32_t at = 0; at < library.size; ++members) {
        const ImageView unit = SubView(library, at, library.size - at);
        ASSERT_EQ(FormatOf(unit), FormatVersion::Tpu9) << at;
        const std::optional<UnitHeader> h = ReadMarkedHeader(unit);
        ASSERT_TRUE(h.has_value());
        EXPECT_EQ(h->version, FormatVersion::Tpu9);
        EXPECT_TRUE(HasUnitMark(unit));
        EXPECT_GE(h->ofs_hashtable, kHeaderSize);
        EXPECT_EQ(h->ofs_line_counts, h->ofs_line_lengths);
        EXPECT_EQ(h->ref_size, 0);
        EXPECT_EQ(AreasOf(*h).code, RoundUp(h->sym_size, 16));
        const ImageView symbols = SymbolAreaOf(unit, *h);
        EXPECT_TRUE(AtEnd(OpenLineRunTable(symbols, *h)));
        TableCursor sources = OpenSourceTable(symbols, *h);
        EXPECT_EQ(sources.end, h->ofs_line_lengths);
        int files = 0;
        for (std::uint32_t size; !AtEnd(sources) && (size = NameRecordSize(sources, kSourceHead)) != 0; ++files)
            sources.at += size;
        EXPECT_EQ(sources.at, sources.end);
        EXPECT_GT(files, 0);
        // The own entry, read by TPU9's kind bytes, is a unit entry.
        EXPECT_TRUE(IsKind(ReadSymbolEntry(symbols, h->ofs_this_unit), EntryKind::Unit));
        at += UnitExtent(*h);
    }
    EXPECT_GT(members, 1);
}

}  // namespace
