// unitsrc --json: every document is strict JSON that the schema takes, it agrees with
// upeek's listings of the same unit field by field, damaged units still give a valid
// document with their damaged list and exit code 3, and text comes out as UTF-8 of
// code page 437.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tests/support/json.h"
#include "tests/support/run_upeek.h"
#include "tests/support/scratch.h"
#include "tests/unitsrc/run_unitsrc.h"
#include "unitbuilder/sample.h"
#include "unitbuilder/sample_tables.h"
#include "unitbuilder/symbols_kit.h"
#include "unitsrc/json/check.h"
#include "unitsrc/json/document.h"
#include "unitsrc/json/escape.h"
#include "unitsrc/json/writer.h"
#include "upeek/unitfile/header.h"

namespace {

using namespace unitbuilder;
using testsupport::RunUnitsrc;

const std::string kPython = "/usr/bin/python3";
const std::string kSchema = std::string(TPKIT_SOURCE_DIR) + "/docs/unit-schema.json";
const std::string kScripts = TPKIT_JSON_TESTS;

bool HaveJsonSchema() { return std::system((kPython + " -c 'import jsonschema' 2>/dev/null").c_str()) == 0; }

#define SKIP_WITHOUT_JSONSCHEMA()                                                                   \
    do {                                                                                            \
        if (!HaveJsonSchema()) GTEST_SKIP() << "python3-jsonschema is missing: `make test` installs it"; \
    } while (false)

// Runs a script of this folder in the current directory; its exit code, and what it
// printed in report.
int Script(const std::string& script, const std::string& args, std::string& report) {
    const int status = std::system((kPython + " " + kScripts + "/" + script + " " + args + " >report.txt 2>&1").c_str());
    report = testsupport::ReadFile("report.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The sample set's SYSTEM and DEMO, with their tables and areas.
struct Sample {
    UnitSpec system = SampleSystem(), demo = SampleDemo();
    Sample() { AddSampleTables(system, demo); }
};

// unitsrc --json over args into name; the document must be strict JSON.
void WriteDocument(const std::string& name, const std::vector<std::string>& args, int expected_code) {
    std::vector<std::string> all = {"--json", "-o", name};
    all.insert(all.end(), args.begin(), args.end());
    const testsupport::UnitsrcRun run = RunUnitsrc(all);
    EXPECT_EQ(run.code, expected_code) << name << "\n" << run.err;
    const std::string document = testsupport::ReadFile(name);
    EXPECT_EQ(unitsrc::json::CheckJson(document), "") << name;
}

void ExpectValid(const std::string& documents) {
    std::string report;
    EXPECT_EQ(Script("validate.py", kSchema + " " + documents, report), 0) << report;
}

struct RealUnits {
    const char* folder;   // of ../shared/units
    const char* library;  // the library beside the units
    std::vector<std::string> units;  // unit files of the folder; none: the library's members
};

const std::vector<RealUnits> kRealUnits = {
    {"tp6", "TURBO.TPL", {}},
    {"fdformat", "TURBO.TPL", {}},
    {"fdformat", "TURBO.TPL", {"AUXDOS.TPU", "BASECONV.TPU", "DESQVIEW.TPU", "DISKIO.TPU"}},
};

TEST(UnitJson, DocumentsOfTheRealUnitsValidate) {
    SKIP_WITHOUT_SHARED_UNITS();
    SKIP_WITHOUT_JSONSCHEMA();
    std::string documents;
    int n = 0;
    for (const RealUnits& c : kRealUnits) {
        testsupport::Scratch scratch;
        scratch.Enter();
        testsupport::CopySharedUnit(std::string(c.folder) + "/" + c.library, scratch.dir);
        std::vector<std::string> given = c.units.empty() ? std::vector<std::string>{c.library} : c.units;
        for (const std::string& u : c.units) testsupport::CopySharedUnit(std::string(c.folder) + "/" + u, scratch.dir);
        for (const std::string& g : given) {
            // Without and with the instructions of the code blocks.
            for (const bool with_asm : {false, true}) {
                const std::string name = "doc" + std::to_string(n++) + ".json";
                WriteDocument(name, with_asm ? std::vector<std::string>{"--asm", g} : std::vector<std::string>{g}, 0);
                ExpectValid(name);
                EXPECT_EQ(testsupport::ReadFile(name).find("\"instructions\":") != std::string::npos, with_asm) << name;
            }
        }
    }
}

TEST(UnitJson, TheSampleLibraryValidatesWithEveryMember) {
    SKIP_WITHOUT_JSONSCHEMA();
    testsupport::Scratch scratch;
    scratch.Enter();
    const Sample s;
    WriteBytes("TURBO.TPL", BuildLibrary({BuildUnit(s.system), BuildUnit(s.demo)}));
    WriteDocument("sample.json", {"TURBO.TPL"}, 0);
    ExpectValid("sample.json");
    WriteDocument("sample-asm.json", {"--asm", "TURBO.TPL"}, 0);
    ExpectValid("sample-asm.json");
    const std::string document = testsupport::ReadFile("sample.json");
    // One object per member, in the library's order.
    const std::size_t system = document.find("{\"name\":\"SYSTEM\""), demo = document.find("{\"name\":\"DEMO\"");
    EXPECT_NE(system, std::string::npos);
    EXPECT_NE(demo, std::string::npos);
    EXPECT_LT(system, demo);
}

// upeek's names listing, its whole table of names and its block and relocation
// listings of a unit, against the document of the same unit.
void ExpectAgreement(const std::string& unit, const std::vector<std::string>& given) {
    const struct {
        const char* options;
        const char* file;
    } listings[] = {{nullptr, "names.lst"}, {"/NI", "full.lst"}, {"/NDCVRO", "tables.lst"}};
    for (const auto& l : listings) {
        std::vector<std::string> params;
        if (l.options) params.push_back(l.options);
        params.push_back(unit);
        const testsupport::UpeekRun run = testsupport::RunUpeek(params);
        EXPECT_EQ(run.code, 0) << unit;
        testsupport::WriteFile(l.file, run.out);
    }
    WriteDocument("unit.json", given, 0);
    std::string report;
    EXPECT_EQ(Script("agree.py", "unit.json names.lst full.lst tables.lst", report), 0) << unit << "\n" << report;
}

TEST(UnitJson, AgreesWithUpeekOnTheRealUnits) {
    SKIP_WITHOUT_SHARED_UNITS();
    SKIP_WITHOUT_JSONSCHEMA();
    const struct {
        const char* folder;
        const char* unit;
        bool file;  // a unit file beside the library, not a member of it
    } cases[] = {{"tp6", "SYSTEM", false},     {"tp6", "DOS", false},          {"tp6", "CRT", false},
                 {"tp6", "OVERLAY", false},    {"tp6", "PRINTER", false},      {"fdformat", "AUXDOS", true},
                 {"fdformat", "BASECONV", true}, {"fdformat", "DESQVIEW", true}, {"fdformat", "DISKIO", true}};
    for (const auto& c : cases) {
        testsupport::Scratch scratch;
        scratch.Enter();
        testsupport::CopySharedUnit(std::string(c.folder) + "/TURBO.TPL", scratch.dir);
        if (c.file) testsupport::CopySharedUnit(std::string(c.folder) + "/" + c.unit + ".TPU", scratch.dir);
        ExpectAgreement(c.unit, {c.unit});
    }
}

TEST(UnitJson, AgreesWithUpeekOnTheSample) {
    SKIP_WITHOUT_JSONSCHEMA();
    for (const char* unit : {"SYSTEM", "DEMO"}) {
        testsupport::Scratch scratch;
        scratch.Enter();
        const Sample s;
        WriteBytes("TURBO.TPL", BuildLibrary({BuildUnit(s.system), BuildUnit(s.demo)}));
        ExpectAgreement(unit, {unit});
    }
}

// The sample DEMO with the word at a label's offset (plus addend) set to value.
Bytes Patched(const UnitSpec& demo, const std::string& label, int addend, std::uint16_t value) {
    Bytes b = BuildUnit(demo);
    const std::size_t at = LayoutOf(demo).at(label) + addend;
    b[at] = static_cast<std::uint8_t>(value);
    b[at + 1] = static_cast<std::uint8_t>(value >> 8);
    return b;
}

Bytes CutShort(const UnitSpec& demo, std::size_t keep) {
    Bytes b = BuildUnit(demo);
    b.resize(keep);
    return b;
}

TEST(UnitJson, DamagedUnitsGiveAValidDocumentWithTheirDamageAndExitCode3) {
    SKIP_WITHOUT_JSONSCHEMA();
    const Sample s;
    const std::size_t whole = BuildUnit(s.demo).size();
    const struct {
        const char* what;
        Bytes unit;
    } cases[] = {
        {"cut inside the symbol area", CutShort(s.demo, 700)},
        {"cut after the symbol area, in its areas", CutShort(s.demo, whole - 40)},
        {"a bucket beyond the unit", Patched(s.demo, "hash", 2, 0xFFF0)},
        {"a type beyond the unit", Patched(s.demo, "ORIGIN.info", 5, 0xFF00)},
    };
    for (const auto& c : cases) {
        testsupport::Scratch scratch;
        scratch.Enter();
        WriteBytes("TURBO.TPL", BuildLibrary({BuildUnit(s.system)}));
        WriteBytes("DEMO.TPU", c.unit);
        WriteDocument("damaged.json", {"DEMO.TPU"}, 3);
        ExpectValid("damaged.json");
        const std::string document = testsupport::ReadFile("damaged.json");
        EXPECT_NE(document.find("\"damaged\":[\""), std::string::npos) << c.what;
    }
}

// The numbers of the code blocks that a document's first unit calls initialization code.
std::vector<std::int64_t> InitializationBlocks(const std::string& document) {
    std::vector<std::int64_t> numbers;
    const testsupport::Json doc = testsupport::ReadJson(document);
    const testsupport::Json* units = doc.Get("units");
    if (!units || units->items.empty()) return {-1};
    if (const testsupport::Json* blocks = units->items[0].Get("code_blocks"))
        for (const testsupport::Json& b : blocks->items)
            if (b.True("initialization")) numbers.push_back(b.Int("number"));
    return numbers;
}

// AUXDOS of fdformat: its assembler routines CTRLBREAK (block 0000h) and IGNOREINT
// (0008h) have line-number records that name no routine, as its initialization code
// has; only the block that entry 0 leads to (0020h) is that code, and with FFFFh
// written into entry 0 the unit has none. DISKIO's entry 0 holds FFFFh itself.
TEST(UnitJson, TheInitializationBlockIsTheOneOfEntry0) {
    SKIP_WITHOUT_SHARED_UNITS();
    const std::string unit = testsupport::ReadFile(testsupport::SharedUnitPath("fdformat/AUXDOS.TPU"));
    const std::uint16_t entries = static_cast<std::uint8_t>(unit[0x0C]) | static_cast<std::uint8_t>(unit[0x0D]) << 8;
    std::string without = unit;
    without[entries + 4u] = without[entries + 5u] = static_cast<char>(0xFF);
    const struct {
        const char* what;
        const std::string& bytes;
        std::vector<std::int64_t> init;
    } cases[] = {{"as it is", unit, {0x20}}, {"entry 0 of FFFFh", without, {}}};
    for (const auto& c : cases) {
        testsupport::Scratch scratch;
        scratch.Enter();
        testsupport::CopySharedUnit("fdformat/TURBO.TPL", scratch.dir);
        testsupport::WriteFile("AUXDOS.TPU", c.bytes);
        WriteDocument("auxdos.json", {"AUXDOS.TPU"}, 0);
        EXPECT_EQ(InitializationBlocks(testsupport::ReadFile("auxdos.json")), c.init) << c.what;
    }
    testsupport::Scratch scratch;
    scratch.Enter();
    for (const char* f : {"fdformat/TURBO.TPL", "fdformat/AUXDOS.TPU", "fdformat/DISKIO.TPU"})
        testsupport::CopySharedUnit(f, scratch.dir);
    WriteDocument("diskio.json", {"DISKIO.TPU"}, 0);
    EXPECT_EQ(InitializationBlocks(testsupport::ReadFile("diskio.json")), std::vector<std::int64_t>{});
}

// The names of the flag bits that a unit's header lists.
std::vector<std::string> FlagNames(const testsupport::Json& header) {
    std::vector<std::string> names;
    if (const testsupport::Json* flags = header.Get("flags"))
        if (const testsupport::Json* list = flags->Get("names"))
            for (const testsupport::Json& n : list->items) names.push_back(n.text);
    return names;
}

// The fields of the header that TPUQ has and TPU9 lacks.
const char* const kTpuqHeaderFields[] = {"ofs_line_counts", "ref_size", "ofs_last_object"};

// What a unit of a document says of its format and target.
struct FormatAndTarget {
    const char* format;
    std::int64_t header_size;
    const char *target, *extension, *library;
    std::int64_t value;
};

// The document's only unit, which says format and target as expected; its header.
const testsupport::Json* ExpectFormatAndTarget(const testsupport::Json& doc, const FormatAndTarget& expected) {
    const testsupport::Json* units = doc.Get("units");
    if (!units || units->items.size() != 1) {
        ADD_FAILURE() << "the document holds no unit, or more than one";
        return nullptr;
    }
    const testsupport::Json& unit = units->items[0];
    const testsupport::Json* format = unit.Get("unit_format");
    const testsupport::Json* target = unit.Get("target");
    if (!format || !target || !unit.Get("header")) {
        ADD_FAILURE() << "unit_format, target or header is missing";
        return nullptr;
    }
    EXPECT_EQ(format->Str("name"), expected.format);
    EXPECT_EQ(format->Int("header_size"), expected.header_size);
    EXPECT_EQ(target->Str("name"), expected.target);
    EXPECT_EQ(target->Int("value", -1), expected.value);
    EXPECT_EQ(target->Str("extension"), expected.extension);
    EXPECT_EQ(target->Str("library"), expected.library);
    EXPECT_EQ(unit.Str("platform"), std::string(expected.target) == "Windows" ? "Windows" : "DOS");
    return unit.Get("header");
}

// A TP 6.0 unit's document is as it was before the 7.0 format came: no unit_format or
// target (their absence says TPU9), its platform DOS or, with the header's Windows bit,
// Windows, and no header field of TPUQ's.
TEST(UnitJson, ATpu9UnitsDocumentKeepsItsFieldsAndNoneOfTpuqs) {
    SKIP_WITHOUT_JSONSCHEMA();
    const struct {
        std::uint16_t flags;
        const char* platform;
    } cases[] = {{0, "DOS"},
                 {upeek::kFlagCoprocessor, "DOS"},
                 {upeek::kFlagWindows, "Windows"},
                 {upeek::kFlagWindows | upeek::kFlagOverlays, "Windows"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        testsupport::Scratch scratch;
        scratch.Enter();
        Sample s;
        s.demo.flags = c.flags;
        WriteBytes("TURBO.TPL", BuildLibrary({BuildUnit(s.system)}));
        WriteBytes("DEMO.TPU", BuildUnit(s.demo));
        WriteDocument("demo.json", {"DEMO.TPU"}, 0);
        ExpectValid("demo.json");
        const testsupport::Json doc = testsupport::ReadJson(testsupport::ReadFile("demo.json"));
        const testsupport::Json* units = doc.Get("units");
        ASSERT_TRUE(units && units->items.size() == 1);
        const testsupport::Json& unit = units->items[0];
        EXPECT_EQ(unit.Get("unit_format"), nullptr);
        EXPECT_EQ(unit.Get("target"), nullptr);
        EXPECT_EQ(unit.Str("platform"), c.platform);
        const testsupport::Json* header = unit.Get("header");
        ASSERT_NE(header, nullptr);
        for (const char* field : kTpuqHeaderFields) EXPECT_EQ(header->Get(field), nullptr) << field;
    }
}

// The header of a real TPUQ unit of each target, with the words of TPUQ's own fields
// set to values of their own (TPUQ puts ofs_line_counts at 1Ah, ref_size at 20h and
// ofs_last_object at 30h), written by the document's writer: it says TPUQ and its
// target, names each of those fields with its value and TPUQ's flag bits by name, and
// the schema takes it.
TEST(UnitJson, ATpuqUnitSaysItsFormatTargetAndTheFieldsOfItsHeader) {
    SKIP_WITHOUT_JSONSCHEMA();
    if (!testsupport::FileExists(testsupport::SharedUnitPath("bp7/VALIDATE.TPU")))
        GTEST_SKIP() << "the 7.0 units are not there: " << testsupport::SharedUnitPath("bp7");
    // VALIDATE.PAS says {$O+}; BPC's protected-mode and Windows units are moveable,
    // discardable and of 286 code.
    const struct {
        const char *file, *target, *extension, *library;
        std::int64_t value;
        std::vector<std::string> flags;
    } cases[] = {
        {"VALIDATE.TPU", "DOS", ".TPU", "TURBO.TPL", 0, {"overlays"}},
        {"VALIDATE.TPP", "protected mode", ".TPP", "TPP.TPL", upeek::kTpuqFlagProtected,
         {"overlays", "286", "moveable", "protected", "discardable"}},
        {"VALIDATE.TPW", "Windows", ".TPW", "TPW.TPL", upeek::kTpuqFlagWindows,
         {"overlays", "286", "moveable", "windows", "discardable"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string bytes = testsupport::ReadFile(testsupport::SharedUnitPath(std::string("bp7/") + c.file));
        ASSERT_GE(bytes.size(), 96u);
        const auto put = [&](std::size_t at, std::uint16_t value) {
            bytes[at] = static_cast<char>(value & 0xFF);
            bytes[at + 1] = static_cast<char>(value >> 8);
        };
        put(0x1A, 0x1A2B);
        put(0x20, 0x2C3D);
        put(0x30, 0x3E4F);
        const std::optional<upeek::UnitHeader> h =
            upeek::ReadMarkedHeader(upeek::WholeBuffer(std::make_shared<const upeek::Bytes>(bytes.begin(), bytes.end())));
        ASSERT_TRUE(h.has_value());
        unitsrc::Unit unit;
        unit.name = "Validate";
        unit.file = c.file;
        unit.header = *h;
        unit.windows = std::string(c.target) == "Windows";
        const unitsrc::UnitTables tables{};
        unitsrc::json::Writer w;
        unitsrc::json::BeginDocument(w);
        unitsrc::json::WriteUnit(w, unit, tables);
        unitsrc::json::EndDocument(w);
        const std::string document(unitsrc::json::Written(w));
        EXPECT_EQ(unitsrc::json::CheckJson(document), "");
        testsupport::Scratch scratch;
        scratch.Enter();
        testsupport::WriteFile("tpuq.json", document);
        ExpectValid("tpuq.json");
        const testsupport::Json doc = testsupport::ReadJson(document);
        EXPECT_EQ(doc.Int("version"), 1);
        const testsupport::Json* header =
            ExpectFormatAndTarget(doc, {"TPUQ", 96, c.target, c.extension, c.library, c.value});
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->Str("file_id"), "TPUQ");
        EXPECT_EQ(header->Int("ofs_line_counts"), 0x1A2B);
        EXPECT_EQ(header->Int("ref_size"), 0x2C3D);
        EXPECT_EQ(header->Int("ofs_last_object"), 0x3E4F);
        // The fields after the inserted ones are read where TPUQ has them: sym_size
        // at 1Eh, flags at 2Eh.
        EXPECT_EQ(header->Int("sym_size"), static_cast<std::uint8_t>(bytes[0x1E]) | static_cast<std::uint8_t>(bytes[0x1F]) << 8);
        EXPECT_EQ(FlagNames(*header), c.flags);
    }
}

// The document of a TPUQ unit as unitsrc writes it, when unitsrc reads TPUQ units.
TEST(UnitJson, DocumentsOfTheTpuqUnitsValidate) {
    SKIP_WITHOUT_JSONSCHEMA();
    if (!testsupport::FileExists(testsupport::SharedUnitPath("bp7/VALIDATE.TPU")))
        GTEST_SKIP() << "the 7.0 units are not there: " << testsupport::SharedUnitPath("bp7");
    const struct {
        const char* file;
        FormatAndTarget expected;
    } cases[] = {
        {"VALIDATE.TPU", {"TPUQ", 96, "DOS", ".TPU", "TURBO.TPL", 0}},
        {"VALIDATE.TPP", {"TPUQ", 96, "protected mode", ".TPP", "TPP.TPL", upeek::kTpuqFlagProtected}},
        {"VALIDATE.TPW", {"TPUQ", 96, "Windows", ".TPW", "TPW.TPL", upeek::kTpuqFlagWindows}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::Scratch scratch;
        scratch.Enter();
        const testsupport::UnitsrcRun run = RunUnitsrc(
            {"--json", "--asm", "-T", std::string(TPKIT_SOURCE_DIR) + "/../shared/tools/tp7", "-o", "tpuq.json",
             testsupport::SharedUnitPath(std::string("bp7/") + c.file)});
        if (run.code == 2 && run.err.find("is no unit file or library") != std::string::npos)
            GTEST_SKIP() << "unitsrc reads no TPUQ unit yet: " << run.err;
        EXPECT_EQ(run.code, 0) << run.err;
        ExpectValid("tpuq.json");
        const testsupport::Json doc = testsupport::ReadJson(testsupport::ReadFile("tpuq.json"));
        const testsupport::Json* header = ExpectFormatAndTarget(doc, c.expected);
        ASSERT_NE(header, nullptr);
        for (const char* field : kTpuqHeaderFields) EXPECT_NE(header->Get(field), nullptr) << field;
    }
}

TEST(UnitJson, TextIsCodePage437WrittenAsUtf8) {
    // The code page's own table: the letters, box drawing and symbols of its upper
    // half, and JSON's escapes for the quote, the backslash and control characters.
    const struct {
        std::string cp437;
        std::string json;
    } cases[] = {
        {"A", "\"A\""},
        {"\x80", "\"\xC3\x87\""},        // LATIN CAPITAL LETTER C WITH CEDILLA
        {"\x9E", "\"\xE2\x82\xA7\""},    // PESETA SIGN
        {"\xB0", "\"\xE2\x96\x91\""},    // LIGHT SHADE
        {"\xE1", "\"\xC3\x9F\""},        // LATIN SMALL LETTER SHARP S
        {"\xFF", "\"\xC2\xA0\""},        // NO-BREAK SPACE
        {"\"\\", "\"\\\"\\\\\""},
        {std::string("\0\r", 2), "\"\\u0000\\u000D\""},
    };
    for (const auto& c : cases) {
        unitsrc::json::Writer w;
        unitsrc::json::Text(w, c.cp437);
        EXPECT_EQ(unitsrc::json::Written(w), c.json);
    }
}

TEST(UnitJson, EveryByteReadsBackAsTheSameCodePage437Byte) {
    SKIP_WITHOUT_JSONSCHEMA();
    testsupport::Scratch scratch;
    scratch.Enter();
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    unitsrc::json::Writer w;
    unitsrc::json::Text(w, all);
    const std::string text(unitsrc::json::Written(w));
    ASSERT_EQ(unitsrc::json::CheckJson(text), "");
    testsupport::WriteFile("all.json", text);
    // Python's own cp437 codec is the judge.
    const std::string check = kPython +
                              " -c 'import json,sys; t=json.load(open(\"all.json\",encoding=\"utf-8\"));"
                              " sys.exit(0 if t.encode(\"cp437\")==bytes(range(256)) else 1)'";
    EXPECT_EQ(std::system(check.c_str()), 0);
}

TEST(UnitJson, EveryByteAtEveryPlaceOfTextsAndBytesOfEveryLength) {
    // Plain text is checked and copied a word at a time, in words that may overlap, and
    // bytes become digits a word at a time: each byte value, at each place of a text
    // or of bytes of each length up to past several words, must come out as its own
    // character with the rest untouched. Python's json, cp437 codec and hex are the
    // judges.
    SKIP_WITHOUT_JSONSCHEMA();
    testsupport::Scratch scratch;
    scratch.Enter();
    constexpr int kLongest = 40;
    const std::string plain = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
    ASSERT_GE(plain.size(), static_cast<std::size_t>(kLongest));
    unitsrc::json::Writer w;
    unitsrc::json::BeginArray(w);
    unitsrc::json::Text(w, "");
    unitsrc::json::Hex(w, "");
    for (int length = 1; length <= kLongest; ++length)
        for (int at = 0; at < length; ++at)
            for (int b = 0; b < 256; ++b) {
                std::string text = plain.substr(0, static_cast<std::size_t>(length));
                text[static_cast<std::size_t>(at)] = static_cast<char>(b);
                unitsrc::json::Text(w, text);
                unitsrc::json::Hex(w, text);
            }
    unitsrc::json::EndArray(w);
    const std::string text(unitsrc::json::Written(w));
    ASSERT_EQ(unitsrc::json::CheckJson(text), "");
    testsupport::WriteFile("runs.json", text);
    testsupport::WriteFile("check.py", R"(import json, sys
t = json.load(open("runs.json", encoding="utf-8"))
plain = b"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ"
want = [b""]
for length in range(1, )" + std::to_string(kLongest) + R"( + 1):
    for at in range(length):
        for b in range(256):
            want.append(plain[:at] + bytes([b]) + plain[at + 1:length])
texts = [s.encode("cp437") for s in t[0::2]]
hexes = t[1::2]
sys.exit(0 if texts == want and hexes == [x.hex().upper() for x in want] else 1)
)");
    EXPECT_EQ(std::system((kPython + " check.py").c_str()), 0);
}

TEST(UnitJson, TheWordAtATimeCheckForEscapesAgreesWithTheDefinitionByteByByte) {
    // Words are read from both ends of a text and overlap; a borrow between the bytes of
    // a word must neither hide a byte that needs escaping nor make one up. Each byte
    // value at each place of texts of every length up to past several words, in texts
    // of plain bytes.
    constexpr std::size_t kLongest = 40;
    const std::string plain = " !#[]~\x7F" "abcdefghijklmnopqrstuvwxyz0123456789";
    ASSERT_GE(plain.size(), kLongest);
    for (std::size_t length = 0; length <= kLongest; ++length) {
        const std::string text = plain.substr(0, length);
        EXPECT_FALSE(unitsrc::json::AnyNeedsEscape(text.data(), text.size())) << length;
        for (std::size_t at = 0; at < length; ++at)
            for (int b = 0; b < 256; ++b) {
                std::string t = text;
                t[at] = static_cast<char>(b);
                ASSERT_EQ(unitsrc::json::AnyNeedsEscape(t.data(), t.size()),
                          unitsrc::json::AnyNeedsEscapeByBytes(t.data(), t.size()))
                    << "byte " << b << " at " << at << " of " << length;
            }
    }
}

// A piece that writes past the room it asked for is stopped: by the check of each write
// in Debug and sanitizer builds, and under AddressSanitizer by the poison on the bytes
// past the room, whatever pointer writes there.
TEST(UnitJsonDeathTest, APieceWrittenPastItsRoomStops) {
#ifdef NDEBUG
    GTEST_SKIP() << "the check of a piece's writes is in Debug and sanitizer builds";
#else
    unitsrc::json::Writer w;
    unitsrc::json::Piece fits(w, 4);
    fits.Put("null");
    fits.Close(true);
    EXPECT_EQ(unitsrc::json::Written(w), "null");
    EXPECT_DEATH(
        {
            unitsrc::json::Piece piece(w, 5);
            piece.Comma();
            piece.Put("null");
            piece.Put(',');
        },
        "a piece stays inside its room");
#endif
}

TEST(UnitJsonDeathTest, AddressSanitizerSeesAWritePastAPiecesRoom) {
#ifndef TPKIT_JSON_ASAN
    GTEST_SKIP() << "the room of a piece is poisoned around it under AddressSanitizer";
#else
    unitsrc::json::Writer w;
    EXPECT_DEATH(
        {
            unitsrc::json::Piece piece(w, 4);
            volatile char* p = piece.Take(4);
            for (int i = 0; i <= 4; ++i) p[i] = "null,"[i];
        },
        "AddressSanitizer: use-after-poison");
#endif
}

TEST(UnitJson, NumbersAreWrittenInFullAtEveryLength) {
    // Each count of digits, its edges, and the sign; std::to_string is the judge.
    const std::int64_t cases[] = {0,      1,      9,       10,      99,       100,       999,        1000,
                                  9999,   10000,  65535,   99999,   100000,   1000000,   123456789,  4294967295,
                                  -1,     -10,    -9999,   -10000,  -65536,   10000000000000000, 9223372036854775807,
                                  -9223372036854775807 - 1};
    unitsrc::json::Writer w;
    std::string expected;
    for (const std::int64_t n : cases) {
        unitsrc::json::Number(w, n);
        expected += (expected.empty() ? "" : ",") + std::to_string(n);
    }
    EXPECT_EQ(unitsrc::json::Written(w), expected);
}

TEST(UnitJson, TheStrictCheckTakesJsonAndNothingElse) {
    const struct {
        const char* text;
        bool good;
    } cases[] = {
        {R"({"a":[1,-0.5e3,true,null,"\u00e9"]})", true},
        {" [] ", true},
        {R"({"a":1,"a":2})", false},  // a key twice
        {"[1,]", false},
        {"[01]", false},
        {"[1.]", false},
        {"\"a\tb\"", false},         // a raw control character
        {"\"\xC0\x80\"", false},     // an overlong form
        {"\"\xED\xA0\x80\"", false}, // a surrogate
        {"[1] [2]", false},
        {"[NaN]", false},
    };
    for (const auto& c : cases) EXPECT_EQ(unitsrc::json::CheckJson(c.text).empty(), c.good) << c.text;
}

}  // namespace
