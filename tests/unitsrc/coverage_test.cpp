// Every byte of the code stands in the source: what `unitsrc --with-used -o DIR` writes
// for the members of the real TURBO.TPL, the fdformat units and the sample library
// shows, in its listing lines, each byte of each code block of each unit once and as
// the unit holds it (the initialization code, routines declared inside others, routines
// that no symbol names, data before an entry point included), or a comment says why
// not. The blocks are read from the units' own bytes; the sources as a reader reads
// them (coverage.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/scratch.h"
#include "tests/unitsrc/coverage.h"
#include "tests/unitsrc/members.h"
#include "tests/unitsrc/run_unitsrc.h"
#include "unitbuilder/sample.h"
#include "unitbuilder/sample_tables.h"
#include "unitsrc/pascal/pascal.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunUnitsrc;

// The units of a folder by name: the members of its TURBO.TPL and its unit files.
struct Units {
    std::vector<std::shared_ptr<upeek::Bytes>> keep;
    std::map<std::string, upeek::ImageView> by_name;
};

Units UnitsOf(const std::string& dir) {
    Units u;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        const std::string bytes = testsupport::ReadFile(e.path().string());
        if (name == "TURBO.TPL") {
            for (const judge::LibraryMember& m : judge::LibraryMembers(bytes)) u.by_name.emplace(m.name, m.image);
        } else if (e.path().extension() == ".TPU") {
            u.keep.push_back(std::make_shared<upeek::Bytes>(bytes.begin(), bytes.end()));
            u.by_name.emplace(e.path().stem().string(), upeek::WholeBuffer(u.keep.back()));
        }
    }
    return u;
}

// Rebuilds each unit (with its used units) into a folder of its own in the scratch
// folder, which it enters, and checks every source written there against its unit;
// gives the code bytes and the bytes listed.
coverage::Coverage CheckFolder(testsupport::Scratch& scratch, const std::vector<std::string>& units) {
    scratch.Enter();
    const Units known = UnitsOf(scratch.dir);
    coverage::Coverage all;
    for (const std::string& unit : units) {
        SCOPED_TRACE(unit);
        const std::string out = "out-" + unit;
        fs::create_directories(out);
        const testsupport::UnitsrcRun run = RunUnitsrc({"--with-used", "-o", out, unit});
        EXPECT_EQ(run.code, 0) << run.err;
        int sources = 0;
        for (const fs::directory_entry& e : fs::directory_iterator(out)) {
            const std::string name = e.path().stem().string();
            SCOPED_TRACE(name);
            const auto it = known.by_name.find(name);
            if (it == known.by_name.end()) {
                ADD_FAILURE() << "a source of no unit of the folder";
                continue;
            }
            const coverage::Coverage c =
                coverage::CheckCoverage(testsupport::ReadFile(e.path().string()), coverage::CodeBlocks(it->second));
            for (const std::string& f : c.faults) ADD_FAILURE() << f;
            EXPECT_EQ(c.listed + c.not_shown, c.code);
            all.code += c.code, all.listed += c.listed, all.not_shown += c.not_shown;
            ++sources;
        }
        EXPECT_GE(sources, 1);
    }
    return all;
}

TEST(EveryCodeByte, StandsInTheSourcesOfTheRealLibrary) {
    SKIP_WITHOUT_SHARED_UNITS();
    testsupport::Scratch scratch;
    testsupport::CopySharedUnit("tp6/TURBO.TPL", scratch.dir);
    const coverage::Coverage c = CheckFolder(scratch, {"SYSTEM", "DOS", "CRT", "OVERLAY", "PRINTER"});
    EXPECT_EQ(c.not_shown, 0u);
    EXPECT_GT(c.code, 20000u);  // SYSTEM's code is in its source too
}

TEST(EveryCodeByte, StandsInTheSourcesOfTheFdformatUnits) {
    SKIP_WITHOUT_SHARED_UNITS();
    testsupport::Scratch scratch;
    const std::vector<std::string> units = {"DISKIO", "BASECONV", "DESQVIEW", "AUXDOS"};
    testsupport::CopySharedUnit("fdformat/TURBO.TPL", scratch.dir);
    for (const std::string& u : units) testsupport::CopySharedUnit("fdformat/" + u + ".TPU", scratch.dir);
    const coverage::Coverage c = CheckFolder(scratch, units);
    EXPECT_EQ(c.not_shown, 0u);
}

std::string SampleLibrary() {
    using namespace unitbuilder;
    UnitSpec system = SampleSystem(), demo = SampleDemo();
    AddSampleTables(system, demo);
    return AsString(BuildLibrary({BuildUnit(system), BuildUnit(demo)}));
}

TEST(EveryCodeByte, StandsInTheSourcesOfTheSample) {
    testsupport::Scratch scratch;
    testsupport::WriteFile(scratch.Path("TURBO.TPL"), SampleLibrary());
    const coverage::Coverage c = CheckFolder(scratch, {"DEMO", "SYSTEM"});
    EXPECT_EQ(c.not_shown, 0u);
}

// A unit file cut inside its code area: the bytes that are there stand in the source,
// and a comment names the rest where it would stand.
TEST(EveryCodeByte, ThatTheUnitDoesNotHoldIsNamedWhereItWouldStand) {
    testsupport::Scratch scratch;
    scratch.Enter();
    const std::string library = SampleLibrary();
    testsupport::WriteFile(scratch.Path("TURBO.TPL"), library);
    const std::vector<judge::LibraryMember> members = judge::LibraryMembers(library);
    ASSERT_EQ(members.size(), 2u);
    const upeek::ImageView& demo = members[1].image;
    const upeek::UnitHeader h = upeek::ReadHeader(demo);
    const std::uint32_t code = upeek::AreasOf(h).code;
    for (const std::uint32_t kept : {0u, 1u, 0x20u, std::uint32_t{h.code_size} - 1}) {
        SCOPED_TRACE(kept);
        const std::string cut(upeek::BytesAt(demo, 0, code + kept));
        testsupport::WriteFile(scratch.Path("DEMO.TPU"), cut);
        const testsupport::UnitsrcRun run = RunUnitsrc({"-o", "-", "DEMO.TPU"});
        EXPECT_EQ(run.code, 3) << run.err;  // damaged
        auto bytes = std::make_shared<upeek::Bytes>(cut.begin(), cut.end());
        const coverage::Coverage c = coverage::CheckCoverage(run.out, coverage::CodeBlocks(upeek::WholeBuffer(bytes)));
        for (const std::string& f : c.faults) ADD_FAILURE() << f;
        EXPECT_EQ(c.listed, kept);
        EXPECT_EQ(c.not_shown, h.code_size - kept);
    }
}

// Where the writer places each stretch of code, from a unit's blocks as the listing
// gives them: a lines function that writes one line per byte lets the places be read.
struct Placed {
    std::string text;
    // The text of a body (from its header up to "end;"), or of what follows a marker.
    std::string After(const std::string& marker) const {
        const std::size_t at = text.find(marker);
        if (at == std::string::npos) return "";
        const std::size_t end = text.find("\r\nend", at);
        return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
};

unitsrc::Routine CodeRoutine(const std::string& name, std::uint16_t block, std::uint16_t offset, std::uint16_t symbol) {
    unitsrc::Routine r;
    r.name = name;
    r.has_code = true;
    r.code_block = block, r.code_offset = offset, r.symbol = symbol;
    return r;
}

Placed Place(const std::vector<unitsrc::Routine>& routines, const std::vector<unitsrc::CodeBlock>& blocks) {
    unitsrc::Unit unit;
    unit.name = "PLACED";
    for (const unitsrc::Routine& r : routines) {
        unitsrc::Decl d;
        d.kind = unitsrc::DeclKind::Routine;
        d.name = r.name;
        d.routine = r;
        unit.implementation.push_back(d);
    }
    unitsrc::UnitCode code;
    code.blocks = blocks;
    code.lines = [&](std::uint16_t block, std::uint16_t from, std::uint32_t end, const unitsrc::CodeLines& lines) {
        for (const unitsrc::CodeBlock& b : blocks)
            if (b.number == block)
                for (std::uint32_t at = from; at < end && at < b.present; ++at) {
                    char line[32];
                    std::snprintf(line, sizeof line, "%04X: %02X  x", static_cast<unsigned>(at), static_cast<unsigned>(at & 0xFF));
                    lines.text += lines.indent;
                    lines.text += line;
                    lines.text += lines.eol;
                }
    };
    return Placed{unitsrc::WritePascal(unit, code).text};
}

unitsrc::CodeBlock Block(std::uint16_t number, std::uint16_t size, std::vector<std::uint16_t> entries) {
    unitsrc::CodeBlock b;
    b.number = number, b.size = size, b.present = size;
    b.entries = std::move(entries);
    return b;
}

TEST(EveryCodeByte, StandsWhereItBelongs) {
    // Data before the entry point: with the routine, which alone reaches it.
    {
        const Placed p = Place({CodeRoutine("P", 8, 4, 0x100)}, {Block(8, 10, {4})});
        const std::string body = p.After("procedure P;");
        EXPECT_NE(body.find("; block 0008h, bytes 0000h-0009h: P\r\n  0000: 00  x"), std::string::npos) << p.text;
    }
    // Two routines of a block: each from its entry point up to the next one's.
    {
        const Placed p = Place({CodeRoutine("P", 8, 0, 0x100), CodeRoutine("Q", 8, 6, 0x120)}, {Block(8, 10, {0, 6})});
        EXPECT_NE(p.After("procedure P;").find("bytes 0000h-0005h: P"), std::string::npos) << p.text;
        EXPECT_EQ(p.After("procedure P;").find("0006:"), std::string::npos) << p.text;
        EXPECT_NE(p.After("procedure Q;").find("bytes 0006h-0009h: Q"), std::string::npos) << p.text;
    }
    // A routine declared inside P, in a block of its own (its line-number record names
    // it): in P's body, before P's own code.
    {
        unitsrc::CodeBlock inner = Block(0, 3, {0});
        inner.routine = 0x200, inner.owner = "INNER", inner.enclosing = {0x100};
        const Placed p = Place({CodeRoutine("P", 8, 0, 0x100)}, {inner, Block(8, 2, {0})});
        const std::string body = p.After("procedure P;");
        const std::size_t nested = body.find("; block 0000h, bytes 0000h-0002h: INNER, a routine declared inside P");
        EXPECT_NE(nested, std::string::npos) << p.text;
        EXPECT_LT(nested, body.find("; block 0008h, bytes 0000h-0001h: P")) << p.text;
        EXPECT_EQ(p.text.find("no routine of the unit names it"), std::string::npos) << p.text;
    }
    // Declared inside a routine inside P: in P's body still.
    {
        unitsrc::CodeBlock inner = Block(0, 3, {});
        inner.routine = 0x300, inner.owner = "DEEP", inner.enclosing = {0x200, 0x100};
        const Placed p = Place({CodeRoutine("P", 8, 0, 0x100)}, {inner, Block(8, 2, {0})});
        EXPECT_NE(p.After("procedure P;").find("DEEP, a routine declared inside P"), std::string::npos) << p.text;
    }
    // The initialization code: in the initialization part, the unit's last.
    {
        unitsrc::CodeBlock init = Block(0x10, 4, {0});
        init.initialization = 0;
        const Placed p = Place({CodeRoutine("P", 8, 0, 0x100)}, {Block(8, 2, {0}), init});
        const std::string part = p.After("\r\nbegin\r\n  { initialization code");
        EXPECT_NE(part.find("; block 0010h, bytes 0000h-0003h: the initialization code"), std::string::npos) << p.text;
        EXPECT_TRUE(p.text.ends_with("  *)\r\nend.\r\n")) << p.text;
    }
    // Code that no routine names: a block of its own, and entry points inside a block of
    // routines, in comments at the end of the implementation, each with its heading.
    {
        const Placed p = Place({CodeRoutine("P", 8, 0, 0x100)}, {Block(0, 2, {0}), Block(8, 10, {0, 4})});
        EXPECT_EQ(p.After("procedure P;").find("0004:"), std::string::npos) << p.text;
        const std::string rest = p.After("{ code of block 0000h, no routine of the unit names it }");
        EXPECT_NE(rest.find("; block 0000h, bytes 0000h-0001h: no routine of the unit names this code"), std::string::npos)
            << p.text;
        EXPECT_NE(p.text.find("{ code of block 0008h, no routine of the unit names it }\r\n  (*\r\n"
                              "  ; block 0008h, bytes 0004h-0009h: no routine of the unit names this code"),
                  std::string::npos)
            << p.text;
    }
    // Two routines at one entry point: the code once, and the other body says where.
    {
        const Placed p = Place({CodeRoutine("P", 8, 0, 0x100), CodeRoutine("Q", 8, 0, 0x120)}, {Block(8, 2, {0})});
        EXPECT_NE(p.After("procedure P;").find("0000: 00"), std::string::npos) << p.text;
        EXPECT_NE(p.After("procedure Q;").find("{ its code is listed in the body of P }"), std::string::npos) << p.text;
        EXPECT_EQ(p.After("procedure Q;").find("0000: 00"), std::string::npos) << p.text;
    }
    // Bytes the unit does not hold: named after the lines of the place they belong to.
    {
        unitsrc::CodeBlock b = Block(8, 10, {0});
        b.present = 6;
        const Placed p = Place({CodeRoutine("P", 8, 0, 0x100)}, {b});
        EXPECT_NE(p.After("procedure P;").find("  0005: 05  x\r\n  ; block 0008h, bytes 0006h-0009h not shown: "
                                                "the unit's bytes end before them\r\n"),
                  std::string::npos)
            << p.text;
    }
}

}  // namespace

namespace {

// A heading whose text is too long for a line is broken after its colon, as the
// source's long lines are: it still places the listing lines under it (a fuzzed unit's
// routine name of 200 characters once made the checker lose the block).
TEST(EveryCodeByte, AHeadingBrokenAfterItsColonStillPlacesItsLines) {
    const struct {
        const char* line;
        bool heading, shown;
    } cases[] = {
        {"; block 0028h, bytes 0000h-000Eh: SHAPE.DRAW", true, true},
        {"; block 0028h, bytes 0000h-000Eh:", true, true},
        {"; block 0028h, bytes 0000h-000Eh not shown:", true, false},
        {"; block 0028h, bytes 0000h-000Eh not shown: the unit's bytes end before them", true, false},
        {"; block 0028h, bytes 0000h-000Eh:SHAPE", false, true},
        {"; block 0028h, bytes 0000h-000Eh", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto h = coverage::detail::ReadHeading(c.line);
        ASSERT_EQ(h.has_value(), c.heading);
        if (!h) continue;
        EXPECT_EQ(h->block, 0x28u);
        EXPECT_EQ(h->first, 0u);
        EXPECT_EQ(h->last, 0x0Eu);
        EXPECT_EQ(h->shown, c.shown);
    }
}

}  // namespace
