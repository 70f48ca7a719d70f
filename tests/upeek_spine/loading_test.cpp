#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "tests/support/run_upeek.h"
#include "tests/support/scratch.h"
#include "unitbuilder/unitbuilder.h"
#include "upeek/loader/dumped.h"
#include "upeek/loader/loader.h"
#include "upeek/loader/members.h"
#include "upeek/unitfile/entryorder.h"
#include "upeek/loader/readfile.h"
#include "upeek/loader/units.h"

namespace {

using namespace unitbuilder;
using testsupport::CrLf;
using testsupport::RunUpeek;
using testsupport::Scratch;

const std::string kBanner = "UPEEK version 1.32.  Written by Q.Z. Wendrick.";

// A small unit: its own entry, labelled "unit", heads one hash chain, followed by an entry for
// each used unit in the order given. Those entries record checksum 0x2222 whatever the used unit
// is really built with, so a test that wants the two to agree must build the used unit with
// 0x2222.
UnitSpec Unit(const std::string& name, std::uint16_t checksum = 0x1111, std::vector<std::string> uses = {}) {
    UnitSpec s;
    s.name = name;
    s.checksum = checksum;
    std::vector<std::string> chain = {"unit"};
    for (const auto& u : uses) {
        s.symbols.push_back(EntryItem(UnitEntry("uses." + u, u, 0x2222)));
        chain.push_back("uses." + u);
    }
    s.symbols.push_back(HashItem(HashTable{"hash", 0, {chain}}));
    // The unit's own name goes first in its unit list, ahead of the units it uses.
    UnitListRecord(s.unit_list, name);
    for (const auto& u : uses) UnitListRecord(s.unit_list, u);
    return s;
}

std::string Line(const std::string& out, int n) {
    std::size_t at = 0;
    for (int i = 0; i < n && at != std::string::npos; ++i) {
        at = out.find("\r\n", at);
        if (at != std::string::npos) at += 2;
    }
    if (at == std::string::npos) return "<none>";
    // Without a further CR LF, find gives npos; the count is then still far larger than the text,
    // and substr takes the rest.
    return out.substr(at, out.find("\r\n", at) - at);
}

// TURBO.TPL in a folder of its own, the current one: AAA, then BBB, which uses AAA.
struct TwoMembers {
    Scratch s;
    const UnitSpec b = Unit("BBB", 0x3333, {"AAA"});
    const Bytes file = BuildLibrary({BuildUnit(Unit("AAA")), BuildUnit(b)});
    std::vector<upeek::LibraryMember> members;
    const std::uint16_t uses_aaa = LayoutOf(b).at("uses.AAA.info");  // in BBB
    const std::uint16_t own = LayoutOf(b).at("unit.info");            // BBB's own entry
    platform::Host host;

    TwoMembers() {
        WriteBytes(s.Path("TURBO.TPL"), file);
        s.Enter();
        members = upeek::ListLibraryMembers(upeek::WholeBuffer(std::make_shared<Bytes>(file)));
    }
    // A loader that says nothing, sharing the libraries given.
    void Prepare(upeek::Loader& loader, upeek::SharedLibraries* shared) {
        loader.host = &host;
        loader.sink.line = [](std::string_view) {};
        loader.sink.bytes_read = [](std::uint64_t) {};
        loader.shared = shared;
    }
};

// Loaders that share a library, one after another: each fills in its dumped unit's
// index words in a copy of its own, and the shared bytes stay as the file holds them.
TEST(SharedLibrary, EachLoaderFillsInItsIndexWordsInBytesOfItsOwn) {
    TwoMembers t;
    ASSERT_EQ(t.members.size(), 2u);
    ASSERT_EQ(upeek::Word(upeek::WholeBuffer(std::make_shared<Bytes>(t.file)), t.members[1].offset + t.own), 0);
    upeek::SharedLibraries shared;
    for (int round = 0; round < 2; ++round) {
        upeek::Loader loader;
        t.Prepare(loader, &shared);
        ASSERT_TRUE(upeek::FindLibrary(loader));
        ASSERT_EQ(shared.files.size(), 1u) << "round " << round;  // read by the first loader alone
        EXPECT_EQ(loader.library.storage, shared.files[0].bytes);
        EXPECT_EQ(loader.library_size, t.file.size());
        ASSERT_TRUE(upeek::OpenLibraryMember(loader, "BBB", t.members[1].offset));
        // The member, and the library that it and the units found there are views of,
        // are a copy of the loader's own now.
        EXPECT_EQ(loader.dumped.storage, loader.own_bytes);
        EXPECT_EQ(loader.library.storage, loader.own_bytes);
        EXPECT_NE(loader.own_bytes.get(), shared.files[0].bytes.get());
        // The own entry names entry 1 and the entry for AAA is not filled in yet, in this
        // loader whatever the one before it did.
        EXPECT_EQ(upeek::Word(loader.dumped, t.own), 1) << "round " << round;
        EXPECT_EQ(upeek::Word(loader.dumped, t.uses_aaa), 0) << "round " << round;
        // It is filled in with AAA's index when the reference is followed; AAA is a view
        // of the same bytes.
        const upeek::LoadedUnit* aaa = upeek::UnitOfReference(loader, t.uses_aaa);
        ASSERT_NE(aaa, nullptr);
        EXPECT_EQ(aaa->name, "AAA");
        EXPECT_EQ(aaa->image.storage, loader.own_bytes);
        EXPECT_EQ(upeek::Word(loader.dumped, t.uses_aaa), upeek::IndexOfUnit(loader, "AAA"));
        EXPECT_EQ(*shared.files[0].bytes, t.file) << "round " << round;
    }
}

// A loader that shares its library with none fills in the index words in the bytes it
// read, which every view of the library sees: no copy is made.
TEST(SharedLibrary, ALoaderOfItsOwnFillsInTheBytesItRead) {
    TwoMembers t;
    ASSERT_EQ(t.members.size(), 2u);
    upeek::Loader loader;
    t.Prepare(loader, nullptr);
    ASSERT_TRUE(upeek::FindLibrary(loader));
    const auto read = loader.library.storage;
    ASSERT_TRUE(upeek::OpenLibraryMember(loader, "BBB", t.members[1].offset));
    EXPECT_EQ(loader.own_bytes, read);
    EXPECT_EQ(loader.library.storage, read);
    EXPECT_EQ(upeek::Word(loader.library, t.members[1].offset + t.own), 1);
}

TEST(UnitSearch, FindsTheThirdLibraryMemberPastTheOthers) {
    Scratch s;
    UnitSpec a = Unit("AAA"), b = Unit("BBB"), c = Unit("CCC");
    a.code = Bytes(100, 1);  // extents that are not all alike
    b.const_relocs = Bytes(9, 2);
    // A value that neither other member is given, so the i4 line of the listing tells which member
    // was loaded.
    c.i4 = 0xC3C3;
    WriteBytes(s.Path("TURBO.TPL"), BuildLibrary({BuildUnit(a), BuildUnit(b), BuildUnit(c)}));
    s.Enter();
    // The name is given in lower case and matched as CCC: parameters are put in upper case before
    // the search.
    auto run = RunUpeek({"/HN", "ccc"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Line(run.out, 1), "Dump of file CCC.TPU");
    EXPECT_EQ(Line(run.out, 3), "                 i4:C3C3");
}

TEST(UnitSearch, LibraryNamesAreComparedExactly) {
    Scratch s;
    // The member is stored in mixed case. The parameter becomes CRT, which is not equal to Crt, so
    // the unit counts as missing.
    WriteBytes(s.Path("TURBO.TPL"), BuildLibrary({BuildUnit(Unit("Crt"))}));
    s.Enter();
    auto run = RunUpeek({"/HN", "crt"});
    EXPECT_EQ(run.code, 1);
    // The syntax help follows a failed search, so the comparison stops before it. The empty last
    // string is the blank line between the two.
    EXPECT_EQ(run.out.substr(0, run.out.find("Syntax:")),
              CrLf({kBanner, "Dump of file CRT.TPU", "Warning:  Can't find unit CRT", ""}));
}

TEST(UnitSearch, UnitFileWithoutLibraryWarnsAndLoadsWhatItCan) {
    Scratch s;
    // The file name is in lower case and the parameter in mixed case, yet the file is found: files
    // are matched without regard to case, unlike library members.
    WriteBytes(s.Path("demo.tpu"), BuildUnit(Unit("DEMO", 1, {"SYSTEM", "CRT"})));
    s.Enter();
    auto run = RunUpeek({"/N", "Demo"});
    EXPECT_EQ(run.code, 0);
    // The missing library is reported first, then the used units in the order of the uses list.
    // None of this changes the exit code, since DEMO itself was loaded.
    EXPECT_EQ(run.out, CrLf({kBanner, "Dump of file DEMO.TPU", "Warning:  TURBO.TPL not found.",
                             "Warning:  Can't find unit SYSTEM", "Warning:  Can't find unit CRT"}));
}

TEST(UnitSearch, TurboDirectoryHoldsLibraryAndUnits) {
    Scratch s;
    std::filesystem::create_directory(s.Path("tp"));
    WriteBytes(s.Path("tp/TURBO.TPL"), BuildLibrary({BuildUnit(Unit("SYSTEM"))}));
    WriteBytes(s.Path("tp/CRT.TPU"), BuildUnit(Unit("CRT")));
    WriteBytes(s.Path("DEMO.TPU"), BuildUnit(Unit("DEMO", 1, {"SYSTEM", "CRT"})));
    s.Enter();
    // SYSTEM can come from nowhere but the library in tp, and CRT from the file there, so the
    // absence of warnings shows that both places were searched. Both units carry checksum 0x1111
    // against the recorded 0x2222, and this run prints no warning about it.
    auto run = RunUpeek({"/N", "/Ttp", "DEMO"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, CrLf({kBanner, "Dump of file DEMO.TPU"}));
}

TEST(UnitSearch, SlashAndCaseInAUnitName) {
    Scratch s;
    std::filesystem::create_directory(s.Path("units"));
    WriteBytes(s.Path("units/crt.tpu"), BuildUnit(Unit("CRT")));
    WriteBytes(s.Path("TURBO.TPL"), BuildLibrary({BuildUnit(Unit("SYSTEM"))}));
    s.Enter();
    auto run = RunUpeek({"/HN", "units/crt"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Line(run.out, 1), "Dump of file UNITS/CRT.TPU");
    // Its unit list names CRT: the unit being dumped, known by its name alone.
    EXPECT_EQ(Line(run.out, 2), "            file_id:TPU9");
}

// Where a unit and the library are looked for: the current directory, the dumped unit's
// own folder, then the Turbo directory.
TEST(UnitSearch, TheUnitsFolderAndTheTurboDirectory) {
    struct Case {
        const char* what;
        std::map<std::string, Bytes> files;  // under the scratch folder, which holds "here" and "other"
        std::vector<std::string> params;     // run in "here"
        std::vector<std::string> lines;      // what follows the "Dump of file" line, to the names
    } cases[] = {
        {"unit and library in the Turbo directory only",
         {{"tp/TURBO.TPL", BuildLibrary({BuildUnit(Unit("SYSTEM", 0x2222)), BuildUnit(Unit("CRT", 0x1111, {"SYSTEM"}))})}},
         {"/Ttp", "CRT"},
         {"Unit  CRT;\t{ checksum = 1111}"}},
        {"the library beside the unit, a used unit beside it",
         {{"fd/DEMO.TPU", BuildUnit(Unit("DEMO", 0x1111, {"AUX", "SYSTEM"}))},
          {"fd/AUX.TPU", BuildUnit(Unit("AUX", 0x2222))},
          {"fd/TURBO.TPL", BuildLibrary({BuildUnit(Unit("SYSTEM", 0x2222))})}},
         {"../fd/demo"},
         {"Unit  DEMO;\t{ checksum = 1111}", "Uses  AUX\t{ checksum = 2222}", "  ,SYSTEM\t{ checksum = 2222}"}},
        {"the unit's folder comes before the Turbo directory",
         {{"fd/DEMO.TPU", BuildUnit(Unit("DEMO", 0x1111, {"AUX"}))},
          {"fd/AUX.TPU", BuildUnit(Unit("AUX", 0x2222))},
          {"tp/AUX.TPU", BuildUnit(Unit("AUX", 0x3333))},
          {"fd/TURBO.TPL", BuildLibrary({BuildUnit(Unit("SYSTEM", 0x2222))})}},
         {"/Ttp", "../fd/demo"},
         {"Unit  DEMO;\t{ checksum = 1111}", "Uses  AUX\t{ checksum = 2222}"}},
    };
    // A new scratch folder per case keeps the files of one case from satisfying a search in the
    // next.
    for (const Case& c : cases) {
        Scratch s;
        std::filesystem::create_directory(s.Path("here"));
        for (const auto& [name, bytes] : c.files) {
            std::filesystem::create_directories(std::filesystem::path(s.Path(name)).parent_path());
            WriteBytes(s.Path(name), bytes);
        }
        std::vector<std::string> params = c.params;
        // The folder tp lies beside "here", not in it, so a relative /Ttp would miss it once the
        // run starts there; the path is made complete with the scratch folder's.
        for (std::string& p : params)
            if (p.starts_with("/T")) p = "/T" + s.Path(p.substr(2));
        s.Enter();
        // Must follow Enter, as "here" is relative to the scratch folder. From there "../fd/demo"
        // leads to the unit's folder.
        ASSERT_EQ(chdir("here"), 0);
        auto run = RunUpeek(params);
        EXPECT_EQ(run.code, 0) << c.what << "\n" << run.out;
        std::vector<std::string> got;
        for (std::size_t i = 0; i < c.lines.size(); ++i) got.push_back(Line(run.out, 2 + static_cast<int>(i)));
        EXPECT_EQ(got, c.lines) << c.what << "\n" << run.out;
    }
}

TEST(LibraryChoice, WindowsUnitSwitchesToTpw) {
    Scratch s;
    UnitSpec w = Unit("WIN");
    // With this flag the library asked for is TPW.TPL, as the warning below shows; the same unit
    // without it would ask for TURBO.TPL.
    w.flags = 0x0004;
    WriteBytes(s.Path("WIN.TPU"), BuildUnit(w));
    s.Enter();
    auto run = RunUpeek({"/N", "WIN"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, CrLf({kBanner, "Dump of file WIN.TPU", "Warning:  TPW.TPL not found."}));
}

TEST(LibraryChoice, WindowsLibraryNamesTpwInTheSyntaxHelp) {
    Scratch s;
    UnitSpec w = Unit("WINCRT");
    // Contains the bit 0x0004 that marks the unit in the test above, here on a member of the
    // library rather than on the dumped unit.
    w.flags = 0x0054;
    WriteBytes(s.Path("TPW.TPL"), BuildLibrary({BuildUnit(w)}));
    s.Enter();
    // No warning about a library is expected: TPW.TPL is accepted by its own contents, even though
    // no unit is found to dump.
    auto run = RunUpeek({"MISSING"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out.substr(0, run.out.find("Syntax:")),
              CrLf({kBanner, "Dump of file MISSING.TPU", "Warning:  Can't find unit MISSING", ""}));
    EXPECT_NE(run.out.find("Use /Tpath to set the Turbo directory for TPW.TPL and referenced\r\n"), std::string::npos);
    // And the Windows unit itself is found there.
    auto found = RunUpeek({"/HN", "WINCRT"});
    EXPECT_EQ(found.code, 0);
    EXPECT_EQ(Line(found.out, 23), "     TPW options $C:Moveable Preload Permanent ");
}

// A TPW.TPL whose unit lacks the Windows flag must not be taken as the library, even when it lies
// in the current directory and TURBO.TPL does not.
TEST(LibraryChoice, TpwWithADosUnitKeepsTurbo) {
    Scratch s;
    std::filesystem::create_directory(s.Path("tp"));
    WriteBytes(s.Path("TPW.TPL"), BuildLibrary({BuildUnit(Unit("DOSUNIT"))}));
    WriteBytes(s.Path("tp/TURBO.TPL"), BuildLibrary({BuildUnit(Unit("OTHER"))}));
    s.Enter();
    auto run = RunUpeek({"/HN", "/Ttp", "OTHER"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Line(run.out, 2), "            file_id:TPU9");
    // Without /T there is no TURBO.TPL to find. DOSUNIT does lie in TPW.TPL, so its being reported
    // missing shows that this file was not searched.
    auto missing = RunUpeek({"DOSUNIT"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.out.substr(0, missing.out.find("Syntax:")),
              CrLf({kBanner, "Dump of file DOSUNIT.TPU", "Warning:  TURBO.TPL not found.",
                    "Warning:  Can't find unit DOSUNIT", ""}));
}

TEST(Halting, NotAUnitFileOrNotALibraryEndWithCode1) {
    Scratch s;
    testsupport::WriteFile(s.Path("BAD.TPU"), std::string(64, 'x'));
    s.Enter();
    auto run = RunUpeek({"bad"});
    EXPECT_EQ(run.code, 1);
    // The library is looked for before the unit's contents are judged, hence the warning ahead of
    // the error.
    EXPECT_EQ(run.out, CrLf({kBanner, "Dump of file BAD.TPU", "Warning:  TURBO.TPL not found.",
                             "Error:  file BAD.tpu is not a TP 6.0 .TPU file!", "Halting."}));

    // A valid member followed by 64 bytes that are no unit. The name searched for is not FIRST, so
    // the search has to go on to the second member and fails there.
    Bytes lib = BuildLibrary({BuildUnit(Unit("FIRST")), Bytes(64, 'z')});
    WriteBytes(s.Path("TURBO.TPL"), lib);
    auto lib_run = RunUpeek({"third"});
    EXPECT_EQ(lib_run.code, 1);
    EXPECT_EQ(lib_run.out, CrLf({kBanner, "Dump of file THIRD.TPU", "Error searching TURBO.TPL.  It is not a TP library!",
                                 "Halting."}));
}

// A loader on its own, as any front end holds one: its lines are collected, each
// ended by CR LF as a listing writes them.
struct LoaderFixture {
    std::string lines;
    std::uint64_t bytes_read = 0;
    platform::Host host;
    upeek::Loader loader;
    // The sink functions capture this and the loader points at the fixture's host, so a fixture
    // must stay where it was built: a copy would still report into the original.
    LoaderFixture() {
        loader.host = &host;
        loader.sink.line = [this](std::string_view line) { (lines += line) += "\r\n"; };
        loader.sink.bytes_read = [this](std::uint64_t n) { bytes_read += n; };
    }
    std::string Output() const { return lines; }
};

TEST(ReadFilePart, SizeLimits) {
    Scratch s;
    testsupport::WriteFile(s.Path("f40"), std::string(40, 'a'));
    testsupport::WriteFile(s.Path("f65521"), std::string(65521, 'b'));
    testsupport::WriteFile(s.Path("f65522"), std::string(65522, 'c'));
    LoaderFixture f;
    // The last two arguments are the start and the greatest number of bytes wanted. Asking for 64
    // of a 40-byte file gives 40 and is no failure.
    auto b = upeek::ReadFilePart(f.loader, s.Path("f40"), 0, 64);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->size(), 40u);
    EXPECT_EQ(f.loader.last_file_size, 40u);
    b = upeek::ReadFilePart(f.loader, s.Path("f65521"), 0, 65535);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->size(), 65521u);
    EXPECT_EQ(f.Output(), "");
    EXPECT_EQ(f.bytes_read, 40u + 65521u);  // every byte read is reported to the sink
    // 65521 bytes is the largest file accepted and one more is refused, but the size is recorded
    // before the refusal, as last_file_size shows.
    EXPECT_FALSE(upeek::ReadFilePart(f.loader, s.Path("f65522"), 0, 65535));
    EXPECT_EQ(f.Output(), "File size too large.  File not read.\r\n");
    EXPECT_EQ(f.loader.last_file_size, 65522u);
    // Nothing asked for gives an empty buffer, not a null one; null is kept for a file that was
    // refused or could not be opened.
    b = upeek::ReadFilePart(f.loader, s.Path("f40"), 10, 0);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->empty());
    b = upeek::ReadFilePart(f.loader, s.Path("f40"), 100, 10);  // beyond the end
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->empty());
    // Drops the size message, so that the next check on the output shows a missing file to be
    // reported by the null result alone.
    f.lines.clear();
    EXPECT_FALSE(upeek::ReadFilePart(f.loader, s.Path("missing"), 0, 64));
    EXPECT_EQ(f.Output(), "");
    EXPECT_EQ(f.loader.last_file_size, 40u);  // kept from the last file opened
}

TEST(UseUnit, ChecksumMismatchDropsTheImageOnce) {
    Scratch s;
    WriteBytes(s.Path("TURBO.TPL"), BuildLibrary({BuildUnit(Unit("SYSTEM", 0x9373))}));
    WriteBytes(s.Path("CRT.TPU"), BuildUnit(Unit("CRT", 0xABCD)));
    s.Enter();
    LoaderFixture f;
    // The library is put in place by hand, without FindLibrary: the view, the flag and the size
    // are the fields a search for members goes by here.
    auto lib = upeek::ReadFilePart(f.loader, "TURBO.TPL", 0, 65535);
    f.loader.library = upeek::WholeBuffer(lib);
    f.loader.library_loaded = true;
    f.loader.library_size = static_cast<std::uint32_t>(lib->size());
    upeek::UseUnit(f.loader, "DEMO");  // entry 1, not found
    upeek::UseUnit(f.loader, "SYSTEM");
    upeek::UseUnit(f.loader, "CRT");
    // DEMO was not found but still takes an entry, which is why SYSTEM and CRT sit at positions 1
    // and 2.
    ASSERT_EQ(f.loader.units.entries.size(), 3u);
    EXPECT_TRUE(f.loader.units.entries[1].loaded);
    EXPECT_EQ(f.loader.units.entries[1].checksum, 0x9373);
    EXPECT_EQ(f.loader.units.entries[2].checksum, 0xABCD);
    EXPECT_EQ(f.loader.units.entries[2].file_name, "CRT.tpu");

    // A reference: a unit entry's data, index word then checksum.
    auto ref = std::make_shared<upeek::Bytes>(upeek::Bytes{0, 0, 0x73, 0x93, 0, 0, 0x00, 0x01});
    upeek::ImageView refs = upeek::WholeBuffer(ref);
    upeek::UseUnit(f.loader, "SYSTEM", &refs, 0);  // equal: nothing happens
    // 0x0100 against the loaded 0x9373: one warning, and the image is dropped. The entry stays, so
    // later references find it without an image and keep silent.
    upeek::UseUnit(f.loader, "SYSTEM", &refs, 4);
    upeek::UseUnit(f.loader, "CRT", &refs, 4);
    upeek::UseUnit(f.loader, "SYSTEM", &refs, 4);  // no image any more: no second warning
    upeek::UseUnit(f.loader, "DEMO", &refs, 4);    // not found before: nothing, no search
    // A warning quotes the checksum of the unit that was loaded, not the one in the reference.
    // SYSTEM came from the library and has no file name, so its line ends after "in ".
    EXPECT_EQ(f.Output(), CrLf({"Warning:  Can't find unit DEMO", "Warning:  checksum for unit SYSTEM is 9373 in ",
                                "Warning:  checksum for unit CRT is ABCD in CRT.tpu"}));
    EXPECT_FALSE(f.loader.units.entries[1].loaded);
    EXPECT_FALSE(upeek::Present(f.loader.units.entries[1].image));
    EXPECT_FALSE(f.loader.units.entries[2].loaded);
    EXPECT_EQ(f.loader.units.entries.size(), 3u);
    // Indexes count from 1, so CRT in entries[2] is 3 and 0 means no such unit. Names are compared
    // with regard to case.
    EXPECT_EQ(upeek::IndexOfUnit(f.loader, "CRT"), 3);
    EXPECT_EQ(upeek::IndexOfUnit(f.loader, "crt"), 0);
}

// CRT is the first unit used here and keeps its image after the mismatch of 0x1111 and 0xABCD. In
// the test above it came third, and the same kind of mismatch cost it the image.
TEST(UseUnit, TheDumpedUnitKeepsItsImageAfterAChecksumWarning) {
    Scratch s;
    WriteBytes(s.Path("CRT.TPU"), BuildUnit(Unit("CRT", 0xABCD)));
    s.Enter();
    LoaderFixture f;
    upeek::UseUnit(f.loader, "CRT");
    auto ref = std::make_shared<upeek::Bytes>(upeek::Bytes{0, 0, 0x11, 0x11});
    upeek::ImageView refs = upeek::WholeBuffer(ref);
    upeek::UseUnit(f.loader, "CRT", &refs, 0);
    EXPECT_EQ(f.Output(), "Warning:  checksum for unit CRT is ABCD in CRT.tpu\r\n");
    EXPECT_TRUE(f.loader.units.entries[0].loaded);
}

TEST(UnitOfReference, OffsetsAtOrBelowTheOwnEntryNameTheDumpedUnit) {
    Scratch s;
    WriteBytes(s.Path("DEMO.TPU"), BuildUnit(Unit("DEMO", 1, {"SYSTEM"})));
    s.Enter();
    LoaderFixture f;
    upeek::UseUnit(f.loader, "DEMO");
    // Set by hand: the image in which UnitOfReference looks up the offsets it is given.
    f.loader.dumped = f.loader.units.entries[0].image;
    std::uint16_t own = f.loader.units.entries[0].own_data_offset;
    EXPECT_EQ(own, 64 + 4 + 4);
    // An offset equal to the unit's own data offset, 72, and one below it, 3, both lead to the
    // first entry; the result points into the loader's own list.
    EXPECT_EQ(upeek::UnitOfReference(f.loader, own), &f.loader.units.entries[0]);
    EXPECT_EQ(upeek::UnitOfReference(f.loader, 3), &f.loader.units.entries[0]);
    // The SYSTEM entry's index word is still 0 and there is no entry 2: none.
    EXPECT_EQ(upeek::UnitOfReference(f.loader, 0xFFF0), nullptr);
}

// Works on a copy, so a later put into the test's array does not reach a view made earlier.
upeek::ImageView Image(const Bytes& b) { return upeek::WholeBuffer(std::make_shared<Bytes>(b)); }

// Offset and bucket of each node in list order, as pairs that a test can compare in one go.
std::vector<std::pair<unsigned, unsigned>> Order(const upeek::EntryOrderList& list) {
    std::vector<std::pair<unsigned, unsigned>> v;
    for (const auto& n : list.nodes) v.push_back({n.offset, n.bucket});
    return v;
}

// The word at the table's start gives the last bucket's byte offset, and the heads follow it two
// bytes apart: bucket 5 is at 0x12 + 10 = 0x1C, bucket 9 at 0x12 + 18 = 0x24. A head or link of 0
// ends a chain, and the list closes with the node 0xFFFF, 0.
TEST(BuildEntryOrder, OrdersByOffsetWhateverTheBucket) {
    Bytes img(0x300, 0);
    auto put = [&](unsigned at, unsigned v) { img[at] = v & 0xFF, img[at + 1] = v >> 8; };
    put(0x10, 18);  // W = 18: 10 buckets
    put(0x12 + 2 * 5, 0x200);
    put(0x12 + 2 * 9, 0x100);
    using V = std::vector<std::pair<unsigned, unsigned>>;
    EXPECT_EQ(Order(upeek::BuildEntryOrder(Image(img), 0x10)), (V{{0x100, 9}, {0x200, 5}, {0xFFFF, 0}}));
    // A chain: 0x200 -> 0x180 -> 0x100, which bucket 9 holds too: the one met later
    // (bucket 9's) comes first.
    put(0x200, 0x180);
    put(0x180, 0x100);
    // Bucket 5 is walked first and yields 0x200, 0x180 and 0x100. Bucket 9 then meets 0x100 again
    // and is placed ahead of the equal offset, giving 9 before 5.
    EXPECT_EQ(Order(upeek::BuildEntryOrder(Image(img), 0x10)),
              (V{{0x100, 9}, {0x100, 5}, {0x180, 5}, {0x200, 5}, {0xFFFF, 0}}));
    Bytes empty(0x40, 0);
    put(0, 0);
    EXPECT_EQ(Order(upeek::BuildEntryOrder(Image(empty), 0x20)), (V{{0xFFFF, 0}}));
}

TEST(BuildEntryOrder, LoopingChainEnds) {
    Bytes img(0x300, 0);
    auto put = [&](unsigned at, unsigned v) { img[at] = v & 0xFF, img[at + 1] = v >> 8; };
    // A first word of 0 still means one bucket, whose head is the word at 0x12.
    put(0x10, 0);
    put(0x12, 0x100);
    put(0x100, 0x200);
    put(0x200, 0x100);  // back to the start
    using V = std::vector<std::pair<unsigned, unsigned>>;
    // The walk goes 0x100, 0x200 and would return to 0x100; it stops there, so neither entry is
    // listed twice.
    EXPECT_EQ(Order(upeek::BuildEntryOrder(Image(img), 0x10)), (V{{0x100, 0}, {0x200, 0}, {0xFFFF, 0}}));
    // A table beyond the image: no entries.
    EXPECT_EQ(Order(upeek::BuildEntryOrder(Image(img), 0xFFF0)), (V{{0xFFFF, 0}}));
}

TEST(DamagedUnits, ShortFilesAndCutLibrariesListWithoutReadingOutside) {
    Scratch s;
    s.Enter();
    // Shorter than the header.
    testsupport::WriteFile("SHORT.TPU", "TPU9" + std::string(36, '\0'));
    auto short_run = RunUpeek({"/H", "SHORT"});
    EXPECT_EQ(short_run.code, 3);  // cut short
    EXPECT_NE(short_run.out.find("            file_id:TPU9\r\n"), std::string::npos);
    // Shorter than its sym_size, with offsets beyond the image.
    UnitSpec u = Unit("CUT");
    // The overrides make the header disagree with the image: most point past its end, while
    // ofs_unit_list points at 0x10, near its start, where no unit list was built.
    u.header_overrides["sym_size"] = 0x4000;
    u.header_overrides["ofs_this_unit"] = 0x3000;
    u.header_overrides["ofs_hashtable"] = 0xFF00;
    u.header_overrides["ofs_unit_list"] = 0x10;
    u.header_overrides["ofs_src_name"] = 0xFFFF;
    WriteBytes("CUT.TPU", BuildUnit(u));
    auto cut_run = RunUpeek({"/AL", "CUT"});
    EXPECT_EQ(cut_run.code, 3);
    EXPECT_NE(cut_run.out.find("           sym_size:4000\r\n"), std::string::npos);
    // A library whose last member is cut short.
    Bytes whole = BuildUnit(Unit("LAST"));
    // The 80 bytes kept are enough for LAST to be recognised by name: the run ends with 3 for a
    // cut unit, not with 1 for a missing one.
    Bytes lib = BuildLibrary({BuildUnit(Unit("FIRST")), Bytes(whole.begin(), whole.begin() + 80)});
    WriteBytes("TURBO.TPL", lib);
    auto lib_run = RunUpeek({"/AL", "LAST"});
    EXPECT_EQ(lib_run.code, 3);
    auto missing_run = RunUpeek({"/H", "NOTHERE"});
    EXPECT_EQ(missing_run.code, 1);
}

TEST(IoErrors, FullDiskOnStandardOutputIsError101) {
    Scratch s;
    WriteBytes(s.Path("DEMO.TPU"), BuildUnit(Unit("DEMO")));
    s.Enter();
    // On Linux this device can be opened for writing, but a write to it fails as if the disk were
    // full.
    int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    platform::Host host;
    // RunDump is called directly with a host that writes to the descriptor, since the failure has
    // to come from a real write and not from captured text.
    host.stdout_fd = fd;
    EXPECT_EQ(upeek::RunDump({"/H", "DEMO"}, host), 101);
    close(fd);
}

}  // namespace

namespace {

TEST(BuildEntryOrder, LongLoopsAndSharedChainsStayBounded) {
    Bytes img(0x10000 - 16, 0);
    auto put = [&](unsigned at, unsigned v) { img[at] = v & 0xFF, img[at + 1] = v >> 8; };
    // A chain of 100 entries that loops back to its tenth.
    put(0x10, 0);
    put(0x12, 0x1000);
    // Entries lie 4 bytes apart from 0x1000, and the last one, number 99, links to number 9, at
    // 0x1024.
    for (unsigned i = 0; i < 100; ++i) put(0x1000 + 4 * i, i == 99 ? 0x1000 + 4 * 9 : 0x1000 + 4 * (i + 1));
    auto list = upeek::BuildEntryOrder(upeek::WholeBuffer(std::make_shared<Bytes>(img)), 0x10);
    // The 100 entries once and the closing node: the second pass round the loop adds nothing.
    ASSERT_EQ(list.nodes.size(), 101u);
    for (unsigned i = 0; i < 100; ++i) EXPECT_EQ(list.nodes[i].offset, 0x1000 + 4 * i);
    // 32768 buckets that all lead into one chain of 3000 entries.
    put(0x20, 0xFFFF);
    // These 4096 heads fill 0x22 to 0x2021, below the chain at 0x3000. They overwrite the loop
    // built above, whose list has already been made.
    for (unsigned b = 0; b < 0x1000; ++b) put(0x22 + 2 * b, 0x3000);
    for (unsigned i = 0; i < 3000; ++i) put(0x3000 + 4 * i, i == 2999 ? 0 : 0x3000 + 4 * (i + 1));
    auto shared = upeek::BuildEntryOrder(upeek::WholeBuffer(std::make_shared<Bytes>(img)), 0x20);
    // Listing the chain in full for the 4096 heads alone would give 4096 * 3000 = 12,288,000
    // nodes. The list is held to 65536 entries and the closing node, which is kept even then.
    EXPECT_LE(shared.nodes.size(), 65537u);
    EXPECT_EQ(shared.nodes.back().offset, 0xFFFF);
}

}  // namespace

namespace {

TEST(BuildEntryOrder, EveryChainIsWalkedWhole) {
    // Chains of 32 entries (the longest looked back along), 33 and 40 (marked as they
    // are walked): buckets 0 to 2 lead into the same chain of 40 at different places,
    // and bucket 3 holds a chain of its own. Each is walked to its end, whatever the
    // chains before it passed.
    Bytes img(0x4000, 0);
    auto put = [&](unsigned at, unsigned v) { img[at] = v & 0xFF, img[at + 1] = v >> 8; };
    put(0x10, 6);  // 4 buckets
    for (unsigned i = 0; i < 40; ++i) put(0x1000 + 4 * i, i == 39 ? 0 : 0x1000 + 4 * (i + 1));
    for (unsigned i = 0; i < 32; ++i) put(0x2000 + 4 * i, i == 31 ? 0 : 0x2000 + 4 * (i + 1));
    put(0x12, 0x1000 + 4 * 8);  // 32 entries
    put(0x14, 0x1000 + 4 * 7);  // 33
    put(0x16, 0x1000);          // 40
    put(0x18, 0x2000);          // 32 of its own
    const auto list = upeek::BuildEntryOrder(Image(img), 0x10);
    // Entries that several buckets reach are counted once per bucket, so the sum is 32 + 33 + 40 +
    // 32 and the closing node, 138.
    ASSERT_EQ(list.nodes.size(), 32u + 33u + 40u + 32u + 1u);
    EXPECT_TRUE(std::is_sorted(list.nodes.begin(), list.nodes.end(),
                               [](const auto& a, const auto& b) { return a.offset < b.offset; }));
    std::map<unsigned, std::vector<unsigned>> buckets_of;  // offset: buckets, in list order
    for (const auto& n : list.nodes) buckets_of[n.offset].push_back(n.bucket);
    using B = std::vector<unsigned>;
    for (unsigned i = 0; i < 40; ++i) {
        // Bucket 0 enters the chain at entry 8, bucket 1 at entry 7 and bucket 2 at entry 0, so
        // entry 8 is reached by three buckets and entry 7 by two. Among equal offsets the bucket
        // walked later stands first, hence the falling order.
        const B expected = i >= 8 ? B{2, 1, 0} : i == 7 ? B{2, 1} : B{2};
        EXPECT_EQ(buckets_of[0x1000 + 4 * i], expected) << i;
    }
    for (unsigned i = 0; i < 32; ++i) EXPECT_EQ(buckets_of[0x2000 + 4 * i], B{3}) << i;
}

}  // namespace
