// Writes the seed inputs of upeek's fuzz targets into FOLDER/upeek_unit,
// FOLDER/upeek_library and FOLDER/upeek_names, in the shapes that those targets read
// (see fuzz/upeek_*.cpp): units of the sample set, units of the limits tests, and small
// info records for the names target.
#include <filesystem>
#include <iostream>

#include "unitbuilder/sample.h"
#include "unitbuilder/sample_tables.h"
#include "tests/upeek_robustness/damaged_units.h"

namespace {

using namespace unitbuilder;

const std::string kSeparator = "|#|";

std::string Join(const std::vector<std::string>& parts) {
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? kSeparator : "") + parts[i];
    return joined;
}

void Put(const std::string& folder, const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(folder);
    WriteBytes(folder + "/" + name, Bytes(bytes.begin(), bytes.end()));
}

// Info records of the names target: offsets of DEMO's symbol area, whose pool of
// fuzzed bytes starts at 0100h; DEMO's own unit reference is 0048h, SYSTEM's 0056h.
constexpr unsigned kPool = 0x0100, kOwn = 0x0048, kSystem = 0x0056;
std::string Entry(char kind, const std::string& name, const Blob& info) {
    return std::string(1, kind) + static_cast<char>(name.size()) + name + AsString(info.bytes);
}

void NamesSeeds(const std::string& folder) {
    using namespace system_types;
    // A variable of each of a few pool descriptors, and a routine with a parameter.
    const std::string var_of_record = Entry('R', "V", Blob{}.U8(0).U16(4).U16(8).U16(kPool).U16(kOwn));
    const std::string var_of_word = Entry('R', "W", Blob{}.U8(0).U16(0).U16(8).U16(kWord).U16(kSystem));
    const std::string type_ident = Entry('Q', "T", Blob{}.U16(kPool + 8).U16(kOwn));
    const std::string constant = Entry('P', "C", Blob{}.U16(kString).U16(kSystem).U8(2).Raw("hi"));
    Blob routine;
    routine.U8(0).U8(0).U16(0).U16(0).U16(kPool + 32).U16(0).Zeros(6).U16(0).U16(0).U16(1).U16(kWord).U16(kSystem).U8(2);
    const std::string proc = Entry('S', "P", routine);
    // The pool: a record at 0100h whose field table at 0120h holds nothing, a subrange at
    // 0108h, an empty locals table at 0120h too.
    Blob pool;
    pool.U8(2).U8(0).U16(2).U16(0).U16(kPool + 32);  // record, fields at 0120h
    pool.U8(12).U8(0).U16(2).U16(0).U32(1).U32(10).Zeros(6);  // 0108h: 1..10
    pool.Zeros(kPool + 32 - kPool - pool.bytes.size()).U16(0).U16(0);
    const std::string pool_bytes = AsString(pool.bytes);
    Put(folder, "vars", Join({"\x00", var_of_record, var_of_word, type_ident, pool_bytes}));
    Put(folder, "const", Join({"\x00", constant, pool_bytes}));
    Put(folder, "locals", Join({"\x01", proc, var_of_word, pool_bytes}));
    Put(folder, "empty", Join({"\x00", ""}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: mkupeekseeds FOLDER\n";
        return 2;
    }
    const std::string seeds = argv[1];
    UnitSpec system = SampleSystem(), demo = SampleDemo();
    AddSampleTables(system, demo);
    const std::string system_unit = AsString(BuildUnit(system)), demo_unit = AsString(BuildUnit(demo));
    const std::string library = AsString(BuildLibrary({BuildUnit(system)}));
    const std::string mini_library = AsString(BuildLibrary({BuildUnit(robust_units::MiniSystem())}));
    const std::pair<std::string, UnitSpec> damaged[] = {{"longlines", robust_units::LongLinesUnit()},
                                                        {"widefields", robust_units::WideFieldTableUnit()},
                                                        {"farsubrange", robust_units::FarSubrangeUnit()},
                                                        {"widelocals", robust_units::WideLocalsUnit()}};

    // upeek_unit: options, then SYSTEM.TPU.
    const std::string unit = seeds + "/upeek_unit";
    for (const char* options : {"", "A", "IL", "HSMEDCV", "WUBGRO"}) {
        Put(unit, std::string("system") + options, Join({options, system_unit}));
        Put(unit, std::string("demo") + options, Join({options, demo_unit}));
    }
    for (const auto& [name, spec] : damaged) Put(unit, name, Join({"L", AsString(BuildUnit(spec))}));

    // upeek_library: options, DEMO.TPU, TURBO.TPL, more unit files.
    const std::string lib = seeds + "/upeek_library";
    for (const char* options : {"", "A", "IL"}) Put(lib, std::string("sample") + options, Join({options, demo_unit, library}));
    Put(lib, "inlibrary", Join({"A", "", AsString(BuildLibrary({BuildUnit(system), BuildUnit(demo)}))}));
    Put(lib, "asfile", Join({"AL", demo_unit, "", system_unit}));
    for (const auto& [name, spec] : damaged) Put(lib, name, Join({"L", AsString(BuildUnit(spec)), mini_library}));

    NamesSeeds(seeds + "/upeek_names");

    for (const std::string& bytes : {system_unit, demo_unit, library, mini_library})
        if (bytes.find(kSeparator) != std::string::npos) std::cerr << "warning: a seed unit holds the separator\n";
    return 0;
}
