/*
 * Builds small units in memory whose listing or reading takes far more work than their size
 * suggests. Each builder fills a DemoUnit with a few entries and hands it to SharedChainSpec,
 * which multiplies them by letting many buckets lead into one chain. Tables and descriptors are
 * tied together by label, so an entry may name one that is added later. SharedTablesLibrary also
 * lays out a whole library by hand and therefore depends on exact unit sizes.
 */
#include "tests/upeek_robustness/damaged_units.h"

namespace robust_units {

namespace {

TypeName Own(const std::string& label) { return TypeName{label, "unit.info"}; }

Entry Var(const std::string& name, const TypeName& type) { return VarEntry(name, name, VarSpec{0, 0, 0, type, "", ""}); }

// An empty hash table of 2048 buckets.
Blob WideTable() {
    // The first word is the byte offset of the last bucket, 2 * 2047 = 4094; 4096 zero bytes
    // follow.
    constexpr unsigned kBuckets = 2048;
    return Blob{}.U16(2 * (kBuckets - 1)).Zeros(2 * kBuckets);
}

}  // namespace

UnitSpec SharedChainSpec(const DemoUnit& u, unsigned buckets) {
    UnitSpec s = u.spec;
    // The first bucket holds the unit entries and the chain; every other bucket points
    // at the chain's first entry, as a raw word.
    s.symbols.push_back(HashItem(HashTable{"hash.chain", 0, {u.interface}}));
    Blob table;
    // buckets must be at least 1, or the subtraction wraps around.
    table.Label("hash").U16(2 * (buckets - 1)).At("unit");
    // Index 2 skips the unit entries at the front of the interface, so with more than one bucket u
    // needs at least one added entry, or at() throws.
    for (unsigned b = 1; b < buckets; ++b) table.At(u.interface.at(2));
    s.symbols.push_back(BlobItem("hash.table", table));
    s.interface_hash = "hash";
    return s;
}

UnitSpec LongLinesUnit() {
    DemoUnit u;
    u.Type("range", RangeType(0, 1));
    u.Add(TypeIdent("long", std::string(255, 'T'), Own("range")));
    // 100 variables in 200 buckets make up to 20000 lines, each with the 255-character name.
    for (int i = 0; i < 100; ++i) u.Add(Var("V" + std::to_string(i), Own("range")));
    return SharedChainSpec(u, 200);
}

UnitSpec WideFieldTableUnit() {
    DemoUnit u;
    u.Type("rec", RecordType(2, "wide"));
    for (int i = 0; i < 10; ++i) u.Add(Var("V" + std::to_string(i), Own("rec")));
    u.Type("wide", WideTable());
    return SharedChainSpec(u, 20);
}

UnitSpec FarSubrangeUnit() {
    DemoUnit u;
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) names.push_back("C" + std::to_string(i));
    u.Type("enum", EnumType(0, 399, Own("enum")));
    u.Type("enum.set", SetType(Own("enum")).U16(0));
    for (const Entry& c : EnumConstants("enum", names, Own("enum"))) u.Put(c);
    // Reaching C399 from C0 takes 399 steps, repeated for 10 variables in 20 buckets.
    u.Type("last", EnumType(399, 399, Own("enum")));
    for (int i = 0; i < 10; ++i) u.Add(Var("V" + std::to_string(i), Own("last")));
    return SharedChainSpec(u, 20);
}

UnitSpec WideLocalsUnit() {
    DemoUnit u;
    for (int i = 0; i < 10; ++i) {
        RoutineSpec r;
        // All ten routines share the one table, which is read anew for each listed routine.
        r.locals = "wide";
        u.Add(RoutineEntry("P" + std::to_string(i), "P" + std::to_string(i), r));
    }
    u.Type("wide", WideTable());
    return SharedChainSpec(u, 20);
}

UnitSpec ExtremeRealsUnit() {
    DemoUnit u;
    const TypeName extended = Foreign(system_types::kExtended, "uses.system.info");
    for (int i = 0; i < 10; ++i)
        u.Add(ConstEntry("R" + std::to_string(i), "R" + std::to_string(i), extended,
                         Extended(0xFFFFFFFFFFFFFFFFu, 0x7FFE)));
    return SharedChainSpec(u, 20);
}

SharedTablesSet SharedTablesLibrary() {
    constexpr int kUnits = 250;
    constexpr unsigned kBuckets = 15000;
    std::vector<UnitSpec> specs;
    for (int k = 0; k < kUnits; ++k) {
        UnitSpec m;
        m.name = "U" + std::to_string(k);
        m.checksum = 0x1111;
        // The unit's own entry must head the chain, since the shared buckets point at it.
        std::vector<std::string> chain{"unit"};
        for (const char* label : {"a", "b", "c", "d", "e"}) {
            m.symbols.push_back(EntryItem(TypeIdent(label, label, TypeName{"", ""})));
            chain.push_back(label);
        }
        m.symbols.push_back(HashItem(HashTable{"own", 0, {chain}}));
        specs.push_back(m);
    }
    // This first build only measures the units, to find where the shared table will start.
    std::vector<Bytes> members{BuildUnit(MiniSystem())};
    for (const UnitSpec& m : specs) members.push_back(BuildUnit(m));
    std::size_t end = 0;
    for (const Bytes& b : members) end += b.size();
    // Each unit's table word points at the shared table; every bucket holds 0040h, the
    // unit's own entry, the head of its chain.
    std::size_t at = members[0].size();
    for (std::size_t k = 0; k < specs.size(); ++k) {
        // The offset counts from the unit's own start and must fit 16 bits. Rebuilding with it
        // must not change the unit's size, or the later positions would be wrong.
        specs[k].header_overrides["ofs_hashtable"] = static_cast<std::uint16_t>(end - at);
        members[k + 1] = BuildUnit(specs[k]);
        at += members[k + 1].size();
    }
    Blob table;
    table.U16(2 * (kBuckets - 1));
    for (unsigned b = 0; b < kBuckets; ++b) table.U16(0x40);
    members.push_back(table.bytes);

    DemoUnit u;
    for (int k = 0; k < kUnits; ++k) {
        const std::string n = "U" + std::to_string(k);
        u.Put(UnitEntry("uses." + n, n, 0x1111));
        // The type has no label, just offset 300h in the used unit, so finding a name for it means
        // searching that unit's table.
        u.Add(VarEntry("V" + std::to_string(k), "V" + std::to_string(k),
                       VarSpec{0, 0, 0, TypeName{"", "uses." + n + ".info", 0x300}, "", ""}));
        UnitListRecord(u.spec.unit_list, n);
    }
    return SharedTablesSet{BuildLibrary(members), SharedChainSpec(u, 1)};
}

}  // namespace robust_units
