// The sources compile: Free Pascal in its Turbo Pascal mode compiles, without an error,
// what `unitsrc --with-used` writes for the members of the real TURBO.TPL (SYSTEM aside,
// which Free Pascal brings itself), for the fdformat units and for the sample library.
// And the interface survives the trip: ppudump of each compiled unit lists the names
// of the unit's own interface table, each of the same kind, and every routine with the
// same number of parameters and the same var-ness.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/json.h"
#include "tests/support/scratch.h"
#include "tests/support/tools.h"
#include "tests/unitsrc/members.h"
#include "tests/unitsrc/run_unitsrc.h"
#include "textutil/strings.h"
#include "unitbuilder/sample.h"
#include "unitbuilder/sample_tables.h"
#include "upeek/unitfile/entryorder.h"
#include "upeek/unitfile/header.h"
#include "upeek/unitfile/info.h"
#include "upeek/unitfile/records.h"

namespace {

using textutil::AsciiUpper;

namespace fs = std::filesystem;
using testsupport::RunUnitsrc;

using testsupport::HaveCommand;
using Shell = testsupport::ShellRun;
using testsupport::Json;

Shell Sh(const std::string& command) { return testsupport::RunShell(command); }

// One interface name as both sides give it: its kind, and for a routine its
// parameters' var-ness, one letter each (v a var parameter, - a value one).
using Interface = std::map<std::string, std::string>;

// The unit's own interface table, read with the unit format's record readers.
Interface UnitInterface(const upeek::ImageView& unit) {
    using namespace upeek;
    Interface names;
    const UnitHeader h = ReadHeader(unit);
    const std::uint16_t self = static_cast<std::uint16_t>(InfoOffset(unit, h.ofs_this_unit));
    for (const EntryOrderNode& node : BuildEntryOrder(unit, h.ofs_hashtable).nodes) {
        if (node.offset == kSentinelOffset) break;
        const SymbolEntry e = ReadSymbolEntry(unit, node.offset);
        const std::string name(e.name);
        if (IsKind(e, EntryKind::Const)) {
            // An enumeration's own constants belong to its type.
            const TypeRefWords t = ReadConstType(unit, e.info);
            if (t.unit_ref == self && Byte(unit, t.type_offset) == 15) continue;
            names[name] = "const";
        } else if (IsKind(e, EntryKind::Type)) {
            names[name] = "type";
        } else if (IsKind(e, EntryKind::Var)) {
            names[name] = "var";
        } else if (IsKind(e, EntryKind::Routine)) {
            const RoutineInfo r = ReadRoutineInfo(unit, e.info);
            std::string params;
            for (const ParamRecord& p : r.signature.params) params += (p.flags & kParamVar) ? 'v' : '-';
            names[name] = "proc(" + params + ")";
        }
    }
    return names;
}

// The interface of a compiled unit as ppudump lists it.
Interface PpuInterface(const std::string& ppudump_json) {
    Interface names;
    const Json doc = testsupport::ReadJson(ppudump_json);
    if (doc.items.empty()) return names;
    const Json* list = doc.items[0].Get("Interface");
    if (!list) return names;
    for (const Json& e : list->items) {
        const Json* type = e.Get("Type");
        const Json* name = e.Get("Name");
        if (!type || !name || name->text.empty() || name->text[0] == '$') continue;
        const std::string kind = type->text;
        std::string ours;
        if (kind == "const") {
            ours = "const";
        } else if (kind == "var") {
            ours = "var";
        } else if (kind == "proc") {
            std::string params;
            if (const Json* ps = e.Get("Params"))
                for (const Json& p : ps->items) {
                    const Json* spez = p.Get("Spez");
                    params += spez && spez->text == "var" ? 'v' : '-';
                }
            ours = "proc(" + params + ")";
        } else {
            ours = "type";  // rec, obj, ptr, array, enum, set, string, file, ord, proctype, type, ...
        }
        names[AsciiUpper(name->text)] = ours;
    }
    return names;
}

struct Rebuilt {
    std::string unit;         // what is given to unitsrc
    std::string folder;       // where it runs
    upeek::ImageView image;   // the unit's bytes, for its interface
};

// Rebuilds each unit with --with-used into a folder of its own, compiles its source
// with fpc -Mtp there, and compares the interface ppudump lists with the unit's.
void CompileAndCompare(const std::vector<Rebuilt>& units) {
    if (!HaveCommand("fpc") || !HaveCommand("ppudump")) GTEST_SKIP() << "fpc or ppudump missing: `make test` installs them";
    for (const Rebuilt& u : units) {
        SCOPED_TRACE(u.unit);
        fs::current_path(u.folder);
        const std::string out = "out-" + u.unit;
        fs::create_directories(out);
        const testsupport::UnitsrcRun run = RunUnitsrc({"--with-used", "-o", out, u.unit});
        ASSERT_EQ(run.code, 0) << run.err;
        ASSERT_FALSE(fs::exists(out + "/SYSTEM.PAS")) << "--with-used leaves SYSTEM to the compiler";
        const std::string name = AsciiUpper(fs::path(u.unit).stem().string());
        const Shell fpc = Sh("cd '" + out + "' && fpc -Mtp -vew '" + name + ".PAS'");
        EXPECT_EQ(fpc.code, 0) << fpc.out;
        EXPECT_EQ(fpc.out.find("Error"), std::string::npos) << fpc.out;
        const Shell dump = Sh("cd '" + out + "' && ppudump -Fj -VSD '" + name + ".ppu'");
        ASSERT_EQ(dump.code, 0) << dump.out;
        const Interface compiled = PpuInterface(dump.out);
        const Interface own = UnitInterface(u.image);
        ASSERT_FALSE(own.empty());
        for (const auto& [n, kind] : own) {
            auto it = compiled.find(n);
            if (it == compiled.end()) {
                ADD_FAILURE() << n << " (" << kind << ") is missing from the compiled unit";
                continue;
            }
            EXPECT_EQ(it->second, kind) << n;
        }
        for (const auto& [n, kind] : compiled) EXPECT_TRUE(own.count(n)) << n << " (" << kind << ") is not the unit's";
    }
}

TEST(Compiles, EveryMemberOfTheRealLibraryButSystem) {
    const std::string lib = testsupport::SharedUnitPath("tp6/TURBO.TPL");
    if (!testsupport::FileExists(lib)) GTEST_SKIP() << "../shared/units is not there";
    testsupport::Scratch scratch;
    scratch.Enter();
    testsupport::CopySharedUnit("tp6/TURBO.TPL", scratch.dir);
    const std::string bytes = testsupport::ReadFile(scratch.Path("TURBO.TPL"));
    std::vector<Rebuilt> units;
    for (const judge::LibraryMember& m : judge::LibraryMembers(bytes))
        if (m.name != "SYSTEM") units.push_back({m.name, scratch.dir, m.image});
    ASSERT_EQ(units.size(), 4u);
    CompileAndCompare(units);
}

TEST(Compiles, TheFourFdformatUnits) {
    if (!testsupport::FileExists(testsupport::SharedUnitPath("fdformat/DISKIO.TPU")))
        GTEST_SKIP() << "../shared/units is not there";
    testsupport::Scratch scratch;
    scratch.Enter();
    std::vector<std::shared_ptr<upeek::Bytes>> keep;
    std::vector<Rebuilt> units;
    testsupport::CopySharedUnit("fdformat/TURBO.TPL", scratch.dir);
    for (const char* name : {"DISKIO", "BASECONV", "DESQVIEW", "AUXDOS"}) {
        testsupport::CopySharedUnit(std::string("fdformat/") + name + ".TPU", scratch.dir);
        const std::string bytes = testsupport::ReadFile(scratch.Path(std::string(name) + ".TPU"));
        keep.push_back(std::make_shared<upeek::Bytes>(bytes.begin(), bytes.end()));
        units.push_back({name, scratch.dir, upeek::WholeBuffer(keep.back())});
    }
    CompileAndCompare(units);
}

TEST(Compiles, TheSampleLibrary) {
    testsupport::Scratch scratch;
    scratch.Enter();
    using namespace unitbuilder;
    UnitSpec system = SampleSystem(), demo = SampleDemo();
    AddSampleTables(system, demo);
    const Bytes lib = BuildLibrary({BuildUnit(system), BuildUnit(demo)});
    WriteBytes("TURBO.TPL", lib);
    const std::vector<judge::LibraryMember> members = judge::LibraryMembers(AsString(lib));
    ASSERT_EQ(members.size(), 2u);
    CompileAndCompare({{"DEMO", scratch.dir, members[1].image}});
}

}  // namespace
