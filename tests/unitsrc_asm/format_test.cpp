// The listing's own Intel-syntax formatter against Zydis's (Intel style, sizes on every
// memory operand): for every instruction of the real units and of the sample library,
// and for byte strings made up to reach every opcode with its prefixes, ModRM forms and
// immediates, the two texts are the same.
#include <Zydis/Zydis.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/scratch.h"
#include "tests/unitsrc_asm/asm_support.h"
#include "unitbuilder/sample.h"
#include "unitbuilder/sample_tables.h"
#include "unitsrc/asm/format.h"

namespace {

using unitsrc::disasm::FormatInstruction;
using unitsrc::disasm::OperandNames;

// Decodes in real mode and formats both ways; counts what it compared and keeps the
// first few that differ.
struct Judge {
    ZydisDecoder decoder;
    ZydisFormatter zydis;
    std::size_t decoded = 0, tried = 0;
    std::vector<std::string> differences;

    Judge() {
        ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_REAL_16, ZYDIS_STACK_WIDTH_16);
        ZydisFormatterInit(&zydis, ZYDIS_FORMATTER_STYLE_INTEL);
        ZydisFormatterSetProperty(&zydis, ZYDIS_FORMATTER_PROP_FORCE_SIZE, ZYAN_TRUE);
    }

    void Compare(const std::uint8_t* bytes, std::size_t length, std::uint64_t address) {
        ++tried;
        ZydisDecoderContext context;
        ZydisDecodedInstruction ins;
        std::array<ZydisDecodedOperand, ZYDIS_MAX_OPERAND_COUNT> ops;
        if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, &context, bytes, length, &ins)) ||
            !ZYAN_SUCCESS(ZydisDecoderDecodeOperands(&decoder, &context, &ins, ops.data(), ins.operand_count_visible)))
            return;
        ++decoded;
        char expected[256], ours[unitsrc::disasm::kMaxInstructionText + 1];
        std::string want = "(no text)", got = "(no text)";
        if (ZYAN_SUCCESS(ZydisFormatterFormatInstruction(&zydis, &ins, ops.data(), ins.operand_count_visible, expected,
                                                         sizeof expected, address, nullptr)))
            want = expected;
        if (const auto n = FormatInstruction(ins, ops.data(), address, OperandNames{}, ours)) got.assign(ours, *n);
        if (want != got && differences.size() < 20) {
            std::string hex;
            for (std::size_t i = 0; i < ins.length; ++i) hex += "0123456789ABCDEF"[bytes[i] >> 4], hex += "0123456789ABCDEF"[bytes[i] & 15], hex += ' ';
            differences.push_back(hex + "at " + std::to_string(address) + ": zydis \"" + want + "\", ours \"" + got + "\"");
        }
    }

    void Compare(const std::vector<std::uint8_t>& bytes, std::uint64_t address) {
        Compare(bytes.data(), bytes.size(), address);
    }
};

std::string Report(const Judge& j) {
    std::string text;
    for (const std::string& d : j.differences) text += d + "\n";
    return text;
}

// Every byte offset of every code block of the unit, decoded at its offset. And the
// listing's own text of its plain instructions without fixups, which is Zydis's (a far
// return renamed retf), a near branch aside, whose target may be named.
void CompareUnit(Judge& j, const unitsrc::disasm::AsmUnit& unit, std::size_t& listed) {
    for (const unitsrc::disasm::AsmBlock& b : unit.blocks) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(b.bytes.data());
        for (std::size_t at = 0; at < b.bytes.size(); ++at) j.Compare(bytes + at, b.bytes.size() - at, at);
        for (const unitsrc::disasm::AsmLine& line : b.lines) {
            if (line.kind != unitsrc::disasm::LineKind::Instruction || !line.fixups.empty()) continue;
            ZydisDecoderContext context;
            ZydisDecodedInstruction ins;
            std::array<ZydisDecodedOperand, ZYDIS_MAX_OPERAND_COUNT> ops;
            ASSERT_TRUE(ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&j.decoder, &context, bytes + line.offset,
                                                                   line.length, &ins)) &&
                        ZYAN_SUCCESS(ZydisDecoderDecodeOperands(&j.decoder, &context, &ins, ops.data(),
                                                                ins.operand_count_visible)))
                << unit.name << " block " << b.number << ": " << line.text;
            bool relative = false;
            for (std::size_t i = 0; i < ins.operand_count_visible; ++i)
                relative |= ops[i].type == ZYDIS_OPERAND_TYPE_IMMEDIATE && ops[i].imm.is_relative;
            if (relative) continue;
            char text[256];
            ASSERT_TRUE(ZYAN_SUCCESS(ZydisFormatterFormatInstruction(&j.zydis, &ins, ops.data(),
                                                                     ins.operand_count_visible, text, sizeof text,
                                                                     line.offset, nullptr)));
            std::string expected = text;
            if (expected.rfind("ret far", 0) == 0) expected = "retf" + expected.substr(7);
            EXPECT_EQ(line.text, expected) << unit.name << " block " << b.number << " at " << line.offset;
            ++listed;
        }
    }
}

TEST(Formatter, WritesEveryInstructionOfTheRealUnitsAsZydisDoes) {
    SKIP_WITHOUT_SHARED_UNITS();
    struct Folder {
        const char* name;
        std::vector<const char*> files, units;
    };
    const Folder kFolders[] = {
        {"tp6", {"TURBO.TPL"}, {"SYSTEM", "CRT", "DOS", "OVERLAY", "PRINTER"}},
        {"fdformat",
         {"TURBO.TPL", "AUXDOS.TPU", "BASECONV.TPU", "DESQVIEW.TPU", "DISKIO.TPU"},
         {"SYSTEM", "CRT", "DOS", "OVERLAY", "PRINTER", "AUXDOS", "BASECONV", "DESQVIEW", "DISKIO"}},
    };
    Judge j;
    std::size_t units = 0, listed = 0;
    for (const Folder& f : kFolders) {
        testsupport::Scratch dir;
        for (const char* file : f.files) testsupport::CopySharedUnit(std::string(f.name) + "/" + file, dir.dir);
        dir.Enter();
        for (const char* name : f.units) {
            auto l = asmtest::ListUnit(".", name);
            if (!l->found) continue;
            ++units;
            CompareUnit(j, l->unit, listed);
        }
    }
    EXPECT_GE(units, 9u);
    EXPECT_GT(listed, 8000u);  // SYSTEM alone lists more
    EXPECT_TRUE(j.differences.empty()) << Report(j);
    std::printf("real units: %zu units, %zu listed instructions, %zu decodings compared\n", units, listed, j.decoded);
}

TEST(Formatter, WritesEveryInstructionOfTheSampleLibraryAsZydisDoes) {
    unitbuilder::UnitSpec system = unitbuilder::SampleSystem(), demo = unitbuilder::SampleDemo();
    unitbuilder::AddSampleTables(system, demo);
    testsupport::Scratch dir;
    dir.Enter();
    unitbuilder::WriteBytes("TURBO.TPL",
                            unitbuilder::BuildLibrary({unitbuilder::BuildUnit(system), unitbuilder::BuildUnit(demo)}));
    Judge j;
    std::size_t listed = 0;
    for (const char* name : {"SYSTEM", "DEMO"}) {
        auto l = asmtest::ListUnit(".", name);
        ASSERT_TRUE(l->found) << name;
        CompareUnit(j, l->unit, listed);
    }
    EXPECT_GT(listed, 0u);
    EXPECT_TRUE(j.differences.empty()) << Report(j);
}

// Tails after the opcode and ModRM: zero, all ones, small and sign-changing numbers,
// each long enough for a SIB, a 32-bit displacement and a 32-bit immediate.
const std::vector<std::vector<std::uint8_t>> kTails = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22},
    {0x80, 0x7F, 0x01, 0x80, 0xFE, 0x00, 0x80, 0x00, 0x7F, 0x01},
    {0x24, 0x05, 0x00, 0x81, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00},
};

// The prefixes that 16-bit code meets, alone and in pairs.
const std::vector<std::vector<std::uint8_t>> kPrefixes = {
    {},           {0x26},       {0x2E},       {0x36},       {0x3E},       {0xF0},       {0xF2},
    {0xF3},       {0x64},       {0x65},       {0x66},       {0x67},       {0xF3, 0x2E}, {0x2E, 0xF3},
    {0xF2, 0x26}, {0xF0, 0x36}, {0xF0, 0xF3}, {0xF0, 0xF2}, {0x66, 0x67}, {0x3E, 0x66},
};

TEST(Formatter, WritesEveryOpcodeWithItsPrefixesAndModRmFormsAsZydisDoes) {
    Judge j;
    std::vector<std::uint8_t> bytes;
    for (const auto& prefix : kPrefixes)
        for (const std::vector<std::uint8_t>& escape : std::vector<std::vector<std::uint8_t>>{{}, {0x0F}})
            for (unsigned op = 0; op < 256; ++op)
                for (unsigned modrm = 0; modrm < 256; ++modrm) {
                    // Without a prefix every tail; with one, one tail per ModRM in turn.
                    for (std::size_t t = 0; t < kTails.size(); ++t) {
                        if (!prefix.empty() && t != modrm % kTails.size()) continue;
                        bytes = prefix;
                        bytes.insert(bytes.end(), escape.begin(), escape.end());
                        bytes.push_back(static_cast<std::uint8_t>(op));
                        bytes.push_back(static_cast<std::uint8_t>(modrm));
                        bytes.insert(bytes.end(), kTails[t].begin(), kTails[t].end());
                        j.Compare(bytes, modrm & 1 ? 0xFFF0 : 0x0100);
                    }
                }
    EXPECT_GT(j.decoded, j.tried / 2);
    EXPECT_TRUE(j.differences.empty()) << Report(j);
    std::printf("enumerated: %zu byte strings, %zu decoded and compared\n", j.tried, j.decoded);
}

TEST(Formatter, WritesTheEscapesOfTheCoprocessorWithEveryModRmAsZydisDoes) {
    Judge j;
    for (const std::vector<std::uint8_t>& prefix : {std::vector<std::uint8_t>{}, {0x9B}, {0x26}, {0x2E}, {0x36}, {0x3E}})
        for (unsigned esc = 0xD8; esc <= 0xDF; ++esc)
            for (unsigned modrm = 0; modrm < 256; ++modrm)
                for (const auto& tail : kTails) {
                    std::vector<std::uint8_t> bytes = prefix;
                    // After FWAIT, the escape that follows it.
                    if (!bytes.empty() && bytes[0] == 0x9B) bytes.clear();
                    bytes.push_back(static_cast<std::uint8_t>(esc));
                    bytes.push_back(static_cast<std::uint8_t>(modrm));
                    bytes.insert(bytes.end(), tail.begin(), tail.end());
                    j.Compare(bytes, 0);
                }
    EXPECT_GT(j.decoded, j.tried / 2);
    EXPECT_TRUE(j.differences.empty()) << Report(j);
}

TEST(Formatter, WritesRandomByteStringsAsZydisDoes) {
    Judge j;
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255), prefix_count(0, 3), prefix(0, 10);
    const std::uint8_t kPrefixBytes[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3};
    std::vector<std::uint8_t> bytes;
    for (int n = 0; n < 1000000; ++n) {
        bytes.clear();
        for (int p = prefix_count(random); p > 0; --p) bytes.push_back(kPrefixBytes[prefix(random)]);
        while (bytes.size() < 15) bytes.push_back(static_cast<std::uint8_t>(byte(random)));
        j.Compare(bytes, static_cast<std::uint64_t>(byte(random)) << 8 | static_cast<std::uint64_t>(byte(random)));
    }
    EXPECT_GT(j.decoded, j.tried / 2);
    EXPECT_TRUE(j.differences.empty()) << Report(j);
    std::printf("random: %zu byte strings, %zu decoded and compared\n", j.tried, j.decoded);
}

}  // namespace
