// Writes the units of the scaling benchmark: for each count N given, a unit BN.TPU of
// about N symbol entries that uses SYSTEM, and a TURBO.TPL holding the sample SYSTEM.
//
// Each unit is built to make every lookup of the names listing work hard: many type
// descriptors and type identifiers (aliases among them), many variables whose types are
// named through the unit's own type names and SYSTEM's, absolute variables over earlier
// variables, constants, routines with locals, all in one interface hash table of a few
// buckets, so that its chains run to hundreds of entries. Routines have code blocks,
// line-number and entry records, code bytes and relocations, so that the section
// listings grow with the unit too. The choices are drawn from a fixed seed: every run
// writes the same bytes.
//
//   mkunits FOLDER N...
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "unitbuilder/listings_kit.h"
#include "unitbuilder/sample.h"
#include "unitbuilder/sample_tables.h"
#include "unitbuilder/symbols_kit.h"
#include "unitbuilder/unitbuilder.h"

namespace {

using namespace unitbuilder;
using namespace unitbuilder::system_types;

// A small fixed-seed generator, so that the units are the same on every machine.
struct Draw {
    std::uint32_t state = 12345;
    std::uint32_t Below(std::uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    }
};

// Short names, all different: a letter, then letters, digits and the underscore.
std::string NameOf(unsigned i) {
    static const char kFirst[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static const char kRest[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    std::string name(1, kFirst[i % 26]);
    for (i /= 26; i > 0; i /= 37) name += kRest[(i - 1) % 37];
    return name;
}

constexpr unsigned kBuckets = 16;
constexpr unsigned kCodePerRoutine = 24;

struct Builder {
    UnitSpec spec;
    Draw draw;
    unsigned names = 0;
    unsigned entries = 2;  // the unit's own entry and SYSTEM's
    std::vector<std::string> hashed;
    std::vector<std::string> types;  // labels of this unit's descriptors
    std::vector<std::string> vars;   // labels of variables, targets of absolute ones
    unsigned routines = 0;
    unsigned line_record_routines = 0;

    std::string Fresh() { return NameOf(names++); }

    void Put(const Entry& e, bool interface = true) {
        spec.symbols.push_back(EntryItem(e));
        if (interface) hashed.push_back(e.label);
        ++entries;
    }

    TypeName Own(const std::string& label) { return TypeName{label, "unit.info"}; }
    TypeName Sys(std::uint16_t offset) { return Foreign(offset, "uses.system.info"); }

    TypeName AnyType() {
        static const std::uint16_t kSystem[] = {kInteger, kByte, kWord, kLongint, kChar, kBoolean, kPointer};
        if (types.empty() || draw.Below(4) == 0) return Sys(kSystem[draw.Below(7)]);
        return Own(types[draw.Below(static_cast<std::uint32_t>(types.size()))]);
    }

    void Descriptor(const Blob& b) {
        const std::string label = std::string(1, 't') += std::to_string(types.size());
        spec.symbols.push_back(BlobItem(label, b));
        types.push_back(label);
        const std::string name = Fresh();
        Put(TypeIdent("q." + name, name, Own(label)));
    }

    void Var(unsigned block) {
        const std::string name = Fresh();
        Put(VarEntry(name, name, VarSpec{0, 2u * static_cast<unsigned>(vars.size()), block, AnyType(), "", ""}));
        vars.push_back(name);
    }

    void Absolute() {
        const std::string name = Fresh();
        const std::string& target = vars[draw.Below(static_cast<std::uint32_t>(vars.size()))];
        Put(VarEntry(name, name, VarSpec{0x10, 0, 0, AnyType(), target + ".info", ""}));
    }

    void Routine() {
        const std::string name = Fresh();
        const std::string label = "s." + name;
        // Two locals in a table of their own.
        std::vector<std::string> locals;
        for (int k = 0; k < 2; ++k) {
            const std::string local = Fresh();
            Put(VarEntry(label + "." + local, local, VarSpec{2, 0xFFFEu - 2u * k, 0, AnyType(), "", ""}), false);
            locals.push_back(label + "." + local);
        }
        spec.symbols.push_back(HashItem(HashTable{label + ".locals", 0, {locals}}));
        RoutineSpec r;
        r.entry = 8 * routines;
        r.locals = label + ".locals";
        r.signature.params = {Param{AnyType(), 0x02}};
        if (draw.Below(2)) r.signature.result = AnyType();
        Put(RoutineEntry(label, name, r));

        // Its code: an entry record, a line-number record, a code block, the bytes and
        // a call into SYSTEM and one into the routine before it.
        EntryRecordOf(spec.entry_pts, 0, 0, 8 * routines, 0);
        const unsigned record =
            LineNumberRecord(spec.line_lengths, LineRecord{label, 0, 0, 10 + 7 * routines, {3, 5, 8, 8}});
        BlockRecordOf(spec.code_blocks, kCodePerRoutine, 2 * 8, record);
        for (unsigned b = 0; b < kCodePerRoutine; ++b)
            spec.code.push_back(static_cast<std::uint8_t>(draw.Below(256)));
        const unsigned system = 3 + static_cast<unsigned>(spec.name.size());  // SYSTEM's unit-list record
        RelocRecordOf(spec.code_relocs, system, FixupType(3, 0), 8 * draw.Below(4), 0, 4);
        RelocRecordOf(spec.code_relocs, 0, FixupType(3, 0), 8 * (routines > 0 ? routines - 1 : 0), 0, 12);
        ++routines;
    }

    // About ten entries and 150 bytes: a 64 KB symbol area holds 4000 entries.
    void Group() {
        Descriptor(PointerType(AnyType()));
        // More names of the unit's types, and a name of a SYSTEM type.
        for (int k = 0; k < 2; ++k) {
            const std::string alias = Fresh();
            Put(TypeIdent("q." + alias, alias, Own(types[draw.Below(static_cast<std::uint32_t>(types.size()))])));
        }
        const std::string alias = Fresh();
        Put(TypeIdent("q." + alias, alias, Sys(kWord)));
        const unsigned block = 8u * (static_cast<unsigned>(vars.size()) / 32);
        for (int k = 0; k < 4; ++k) Var(block);
        Absolute();
        const std::string c = Fresh();
        if (draw.Below(4) == 0)
            Put(ConstEntry("c." + c, c, Sys(kLongint), Blob{}.U32(draw.Below(100000))));
        else
            Put(ConstEntry("c." + c, c, Sys(kBoolean), Blob{}.U8(draw.Below(2))));
        if (draw.Below(8) == 0) Routine();
    }
};

UnitSpec BigUnit(const std::string& name, unsigned count) {
    Builder b;
    b.spec.name = name;
    b.spec.checksum = 0x5A5A;
    b.hashed = {"unit", "uses.system"};
    b.spec.symbols.push_back(EntryItem(UnitEntry("uses.system", "SYSTEM", 0x9373)));
    while (b.entries < count) b.Group();
    HashTable h{"hash", 2 * (kBuckets - 1), std::vector<std::vector<std::string>>(kBuckets)};
    for (const std::string& label : b.hashed) h.buckets[b.draw.Below(kBuckets)].push_back(label);
    b.spec.symbols.push_back(HashItem(h));

    UnitListRecord(b.spec.unit_list, name);
    UnitListRecord(b.spec.unit_list, "SYSTEM");
    SourceFileRecord(b.spec.src_names, 4, name + ".PAS", DosTime(1992, 5, 4, 10, 20, 30));
    const unsigned var_blocks = static_cast<unsigned>(b.vars.size()) / 32 + 1;
    for (unsigned k = 0; k < var_blocks; ++k) BlockRecordOf(b.spec.var_blocks, 64, 0, 0);
    BlockRecordOf(b.spec.const_blocks, 4, 0, 0);
    b.spec.constants = {1, 2, 3, 4};
    std::printf("%s: %u symbol entries, %u routines\n", name.c_str(), b.entries, b.routines);
    return b.spec;
}

// The bytes of the symbol area: the header, the unit's own entry, the items and the
// tables.
std::size_t SymbolAreaSize(const UnitSpec& spec) {
    std::size_t size = 64 + 4 + spec.name.size() + UnitEntry("unit", spec.name, spec.checksum).info.bytes.size();
    for (const Item& item : spec.symbols) {
        if (item.kind == Item::kEntry) size += 4 + item.entry.name.size() + item.entry.info.bytes.size();
        if (item.kind == Item::kHash) size += 2 + 2 * (item.hash.w / 2 + 1);
        if (item.kind == Item::kBlob) size += item.blob.bytes.size();
    }
    for (const Blob* table : {&spec.entry_pts, &spec.code_blocks, &spec.const_blocks, &spec.var_blocks, &spec.dll_list,
                              &spec.unit_list, &spec.src_names, &spec.line_lengths})
        size += table->bytes.size();
    return size;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: mkunits FOLDER N...\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::filesystem::create_directories(folder);
    try {
        // SYSTEM with its tables: the routines call its entries.
        UnitSpec system = SampleSystem(), demo = SampleDemo();
        AddSampleTables(system, demo);
        WriteBytes(folder + "/TURBO.TPL", BuildLibrary({BuildUnit(system)}));
        for (int i = 2; i < argc; ++i) {
            const unsigned count = static_cast<unsigned>(std::stoul(argv[i]));
            const std::string name = std::string(1, 'B') += std::to_string(count);
            const UnitSpec spec = BigUnit(name, count);
            // Offsets are 16 bits wide: the symbol area must stay below 64 KB.
            if (SymbolAreaSize(spec) > 0xFFFF) throw std::runtime_error(name + ": symbol area beyond 64 KB");
            const Bytes unit = BuildUnit(spec);
            WriteBytes(folder + "/" + name + ".TPU", unit);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkunits: %s\n", e.what());
        return 1;
    }
    return 0;
}
