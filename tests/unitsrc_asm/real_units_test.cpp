// The listing of the real units: its instructions agree with objdump's decoding of the
// same bytes, and every relocation record that upeek lists lands on the operand that
// it patches, named.
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "tests/support/run_upeek.h"
#include "tests/support/scratch.h"
#include "tests/unitsrc_asm/asm_support.h"

namespace {

using namespace unitsrc::disasm;

struct RealUnit {
    const char* folder;
    const char* name;
};
const RealUnit kRealUnits[] = {{"tp6", "OVERLAY"},  {"tp6", "CRT"},          {"tp6", "DOS"},
                               {"tp6", "PRINTER"},  {"tp6", "SYSTEM"},       {"fdformat", "AUXDOS"},
                               {"fdformat", "BASECONV"}, {"fdformat", "DESQVIEW"}, {"fdformat", "DISKIO"}};

bool RealUnitsThere() { return testsupport::FileExists(testsupport::SharedUnitPath("tp6/TURBO.TPL")); }

#define SKIP_WITHOUT_REAL_UNITS() \
    if (!RealUnitsThere()) GTEST_SKIP() << "the real units (../shared/units) are not there"

// The files of a folder of real units, copied into a scratch folder, which is entered.
struct RealFolder {
    testsupport::Scratch dir;
    explicit RealFolder(const char* folder) {
        for (const char* file : {"TURBO.TPL", "AUXDOS.TPU", "BASECONV.TPU", "DESQVIEW.TPU", "DISKIO.TPU"}) {
            const std::string relative = std::string(folder) + "/" + file;
            if (testsupport::FileExists(testsupport::SharedUnitPath(relative))) testsupport::CopySharedUnit(relative, dir.dir);
        }
        dir.Enter();
    }
};

std::unique_ptr<asmtest::Listed> ListReal(const RealUnit& u) {
    auto l = asmtest::ListUnit(".", u.name);
    EXPECT_TRUE(l->found) << u.name;
    return l;
}

// --- Agreement with objdump ----------------------------------------------------------

// The mnemonic of an instruction's text: its first word after any repeat or lock
// prefix, in objdump's spelling where the two spell one instruction differently.
std::string Mnemonic(const std::string& text) {
    static const std::set<std::string> kPrefixes = {"rep", "repe", "repz", "repne", "repnz", "lock"};
    static const std::map<std::string, std::string> kSpellings = {
        // Conditional jumps: the same condition under the other name.
        {"jz", "je"}, {"jnz", "jne"}, {"jnb", "jae"}, {"jnbe", "ja"}, {"jnl", "jge"}, {"jnle", "jg"},
        // String instructions: objdump names the operation and writes the operands.
        {"movsb", "movs"}, {"movsw", "movs"}, {"lodsb", "lods"}, {"lodsw", "lods"}, {"stosb", "stos"},
        {"stosw", "stos"}, {"insb", "ins"}, {"insw", "ins"}, {"outsb", "outs"}, {"outsw", "outs"}, {"cmpsb", "cmps"}, {"cmpsw", "cmps"}, {"scasb", "scas"}, {"scasw", "scas"},
        {"xlat", "xlat"}};
    std::istringstream words(text);
    std::string word;
    while (words >> word && kPrefixes.count(word)) {
    }
    auto s = kSpellings.find(word);
    return s == kSpellings.end() ? word : s->second;
}

struct ObjdumpInsn {
    std::size_t length = 0;
    std::string mnemonic;
};

// objdump's instructions over the bytes of a file, by offset.
std::map<std::size_t, ObjdumpInsn> Objdump(const std::string& path) {
    std::map<std::size_t, ObjdumpInsn> insns;
    const std::string command = "objdump -z -D -b binary -m i8086 -M intel " + path;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return insns;
    char buffer[512];
    static const std::regex kLine(R"(^ *([0-9a-f]+):\t([0-9a-f ]+)\t?(.*)$)");
    std::size_t last = 0;
    while (fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
        std::smatch m;
        if (!std::regex_match(line, m, kLine)) continue;
        const std::size_t at = std::stoul(m[1].str(), nullptr, 16);
        const std::size_t bytes = (m[2].str().find_last_not_of(' ') + 1) / 3 + 1;
        if (m[3].str().empty()) {  // the bytes of a long instruction go on on a line of their own
            insns[last].length += bytes;
            continue;
        }
        insns[at] = ObjdumpInsn{bytes, Mnemonic(m[3].str())};
        last = at;
    }
    pclose(pipe);
    return insns;
}

struct Agreement {
    std::size_t instructions = 0, agreed = 0, fwait_merged = 0, salc_bad = 0, emulated = 0;
    std::vector<std::string> differences;
};

// The runs of a block's plain instructions, each as it stands in the file that objdump
// reads: the runs one after another, each followed by enough one-byte NOPs that
// objdump's decoding meets the next run at its start whatever it made of the last.
constexpr std::size_t kPadding = 16;

void CompareUnit(const asmtest::Listed& l, testsupport::Scratch& dir, Agreement& a) {
    std::string file;
    struct Placed {
        std::size_t at;
        std::string_view text;
        std::uint16_t offset;
        std::uint16_t block;
    };
    std::vector<Placed> placed;
    for (const AsmBlock& b : l.unit.blocks) {
        bool in_run = false;
        for (const AsmLine& line : b.lines) {
            if (line.kind == LineKind::Comment) continue;
            if (line.kind != LineKind::Instruction) {
                if (line.kind == LineKind::Emulated) ++a.emulated;
                if (in_run) file.append(kPadding, '\x90');
                in_run = false;
                continue;
            }
            placed.push_back({file.size(), LineText(b, line), line.offset, b.number});
            file += b.bytes.substr(line.offset, line.length);
            in_run = true;
        }
        if (in_run) file.append(kPadding, '\x90');
    }
    const std::string path = dir.Path(l.unit.name + ".bin");
    testsupport::WriteFile(path, file);
    const std::map<std::size_t, ObjdumpInsn> theirs = Objdump(path);
    ASSERT_FALSE(theirs.empty()) << "objdump gave nothing for " << path;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const Placed& p = placed[i];
        ++a.instructions;
        const std::string ours = Mnemonic(std::string(p.text));
        const auto it = theirs.find(p.at);
        if (it != theirs.end() && it->second.mnemonic == ours) {
            ++a.agreed;
            continue;
        }
        // objdump takes an FWAIT and the FPU instruction after it as one instruction.
        if (ours == "fwait" && it != theirs.end() && it->second.length > 1 && it->second.mnemonic[0] == 'f') {
            ++a.fwait_merged;
            continue;
        }
        if (it == theirs.end() && i > 0 && Mnemonic(std::string(placed[i - 1].text)) == "fwait" &&
            placed[i - 1].at + 1 == p.at) {
            ++a.fwait_merged;
            continue;
        }
        // objdump knows no SALC.
        if (ours == "salc" && it != theirs.end() && it->second.mnemonic == "(bad)") {
            ++a.salc_bad;
            continue;
        }
        char where[64];
        std::snprintf(where, sizeof where, "%s block %04X at %04X: ", l.unit.name.c_str(), p.block, p.offset);
        a.differences.push_back(where + std::string(p.text) + " / objdump: " +
                                (it == theirs.end() ? std::string("no instruction starts here") : it->second.mnemonic));
    }
}

TEST(RealUnits, InstructionsAgreeWithObjdump) {
    SKIP_WITHOUT_REAL_UNITS();
    testsupport::Scratch dir;
    Agreement a;
    for (const RealUnit& u : kRealUnits) {
        RealFolder folder(u.folder);
        auto l = ListReal(u);
        asmtest::ExpectLinesHoldBytes(l->unit);
        CompareUnit(*l, dir, a);
    }
    std::printf("objdump agreement: %zu instructions, %zu the same; known differences: %zu FWAIT merged "
                "into the next instruction, %zu SALC as (bad); %zu emulator calls not compared\n",
                a.instructions, a.agreed, a.fwait_merged, a.salc_bad, a.emulated);
    EXPECT_GT(a.instructions, 8000u);
    std::string first;
    for (std::size_t i = 0; i < a.differences.size() && i < 20; ++i) first += a.differences[i] + "\n";
    EXPECT_TRUE(a.differences.empty()) << a.differences.size() << " differences:\n" << first;
}

// --- Fixups --------------------------------------------------------------------------

// One relocation record as upeek /R lists it.
struct UpeekRecord {
    std::uint16_t block, position;
    std::string kind, area, unit, target;  // target: "BLOCK:OFFSET", "entryNNNN" or the coprocessor kind
};

std::vector<UpeekRecord> UpeekRelocations(const RealUnit& u) {
    testsupport::UpeekRun run = testsupport::RunUpeek({"/NR", u.name});
    std::vector<UpeekRecord> records;
    static const std::regex kRecord(
        R"(^ *([0-9A-F]+):([0-9A-F]{4}) (Relative|Offset|Segment|Pointer) +(Code|CS Const|Var|DS Const) +(\S+) +(?:([0-9A-F]+:[0-9A-F]{4})|(entry[0-9A-F]{4}))$)");
    static const std::regex kCoproc(R"(^ *([0-9A-F]+):([0-9A-F]{4}) Coproc   (.*)$)");
    for (const std::string& line : testsupport::SplitCrLf(run.out)) {
        std::smatch m;
        if (std::regex_match(line, m, kRecord))
            records.push_back({static_cast<std::uint16_t>(std::stoul(m[1], nullptr, 16)),
                               static_cast<std::uint16_t>(std::stoul(m[2], nullptr, 16)), m[3], m[4], m[5],
                               m[6].matched ? m[6].str() : m[7].str()});
        else if (std::regex_match(line, m, kCoproc))
            records.push_back({static_cast<std::uint16_t>(std::stoul(m[1], nullptr, 16)),
                               static_cast<std::uint16_t>(std::stoul(m[2], nullptr, 16)), "Coproc", "", "", m[3]});
    }
    return records;
}

std::string TargetText(const AsmFixup& f) {
    char text[16];
    if (f.target.area == TargetArea::Code && !f.target.code_known)
        std::snprintf(text, sizeof text, "entry%04X", f.target.entry);
    else
        std::snprintf(text, sizeof text, "%X:%04X", f.target.block, f.target.offset);
    return text;
}

const AsmLine* LineOver(const AsmBlock& b, std::uint16_t position) {
    for (const AsmLine& line : b.lines)
        if (line.kind != LineKind::Comment && position >= line.offset && position < line.offset + line.length)
            return &line;
    return nullptr;
}

bool StartsInstruction(const AsmBlock& b, std::uint16_t offset) {
    for (const AsmLine& line : b.lines)
        if (line.offset == offset && (line.kind == LineKind::Instruction || line.kind == LineKind::Emulated))
            return true;
    return false;
}

TEST(RealUnits, EveryRelocationLandsOnItsOperandNamed) {
    SKIP_WITHOUT_REAL_UNITS();
    static const char* const kKinds[] = {"Relative", "Offset", "Segment", "Pointer"};
    static const char* const kAreas[] = {"Code", "CS Const", "Var", "DS Const"};
    // A target that the units name no routine, variable or typed constant for.
    static const std::regex kUnnamed(R"(^\w+\.(code|cconst|var|const)[0-9A-F]{4}:[0-9A-F]{4}$|^\w+\.entry[0-9A-F]{4}$)");
    std::size_t fixups = 0, named = 0, in_tables = 0, tables_decoded = 0;
    for (const RealUnit& u : kRealUnits) {
        RealFolder folder(u.folder);
        auto l = ListReal(u);
        const std::vector<UpeekRecord> records = UpeekRelocations(u);
        std::vector<std::pair<const AsmBlock*, const AsmFixup*>> ours;
        for (const AsmBlock& b : l->unit.blocks)
            for (const AsmFixup& f : b.fixups) ours.push_back({&b, &f});
        ASSERT_EQ(ours.size(), records.size()) << u.name;
        ASSERT_FALSE(records.empty()) << u.name;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const UpeekRecord& r = records[i];
            const AsmBlock& b = *ours[i].first;
            const AsmFixup& f = *ours[i].second;
            const std::string where = std::string(u.name) + " " + std::to_string(b.number) + ":" + std::to_string(r.position);
            ASSERT_EQ(b.number, r.block) << where;
            ASSERT_EQ(f.position, r.position) << where;
            if (r.kind == "Coproc") {
                EXPECT_TRUE(f.coprocessor) << where;
                continue;
            }
            ++fixups;
            EXPECT_EQ(kKinds[static_cast<int>(f.kind)], r.kind) << where;
            EXPECT_EQ(kAreas[static_cast<int>(f.target.area)], r.area) << where;
            EXPECT_EQ(f.target.unit, r.unit) << where;
            EXPECT_EQ(TargetText(f), r.target) << where;
            const AsmLine* line = LineOver(b, f.position);
            ASSERT_NE(line, nullptr) << where;
            const std::string_view text = LineText(b, *line);
            EXPECT_NE(text.find(f.text), std::string::npos) << where << ": " << text << " lacks " << f.text;
            if (!std::regex_match(f.text, kUnnamed)) ++named;
            if (line->kind == LineKind::Data) {
                // Known: the tables of code addresses in SYSTEM's code are data, a word
                // each, naming a place of its own block (where the listing decodes code
                // when it reaches the branch through the table).
                EXPECT_EQ(line->length, 2u) << where;
                EXPECT_EQ(line->offset, f.position) << where;
                EXPECT_EQ(f.target.area, TargetArea::CsConst) << where;
                EXPECT_EQ(f.target.unit, u.name) << where;
                EXPECT_EQ(f.target.block, b.number) << where;
                ++in_tables;
                if (StartsInstruction(b, f.target.offset)) ++tables_decoded;
                continue;
            }
            EXPECT_NE(f.field, FixupField::None) << where << ": " << text;
        }
    }
    std::printf("fixups: %zu, %zu named (%.1f%%); %zu in tables of code addresses, %zu of whose targets decoded\n",
                fixups, named, 100.0 * static_cast<double>(named) / static_cast<double>(fixups), in_tables,
                tables_decoded);
}

}  // namespace
