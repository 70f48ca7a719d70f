// The disassembler's memo against Zydis: an instruction that the memo gives (decoded
// before, or made from one of the same head with its own numbers put in) is, field for
// field, what a fresh decoding of its bytes gives, and the memo finds no instruction
// where none starts. And the texts it keeps: a unit is listed alike through a memo of
// its own and through one that other units filled before, in either order.
#include <Zydis/Zydis.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "tests/support/scratch.h"
#include "tests/unitsrc_asm/asm_support.h"
#include "unitsrc/asm/memo.h"

namespace {

using unitsrc::disasm::DecodeMemoPtr;

struct Judge {
    ZydisDecoder decoder;
    DecodeMemoPtr memo = unitsrc::disasm::NewDecodeMemo();
    std::size_t tried = 0, decoded = 0;
    std::vector<std::string> differences;

    Judge() { ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_REAL_16, ZYDIS_STACK_WIDTH_16); }

    void Compare(const std::uint8_t* bytes, std::size_t length) {
        ++tried;
        ZydisDecoderContext context;
        ZydisDecodedInstruction fresh, ours;
        std::array<ZydisDecodedOperand, ZYDIS_MAX_OPERAND_COUNT> fresh_ops, our_ops;
        std::memset(&fresh, 0, sizeof fresh);
        std::memset(&ours, 0, sizeof ours);
        std::memset(fresh_ops.data(), 0, sizeof fresh_ops);
        std::memset(our_ops.data(), 0, sizeof our_ops);
        const bool want = ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, &context, bytes, length, &fresh)) &&
                          ZYAN_SUCCESS(ZydisDecoderDecodeOperands(&decoder, &context, &fresh, fresh_ops.data(),
                                                                  fresh.operand_count_visible));
        const unitsrc::disasm::MemoInstruction* kept = unitsrc::disasm::Decode(*memo, std::span(bytes, length));
        const bool got = kept != nullptr;
        if (kept) {
            std::memcpy(&ours, &kept->ins, sizeof ours);
            std::memcpy(our_ops.data(), kept->ops.data(), kept->ins.operand_count_visible * sizeof our_ops[0]);
        }
        std::string what;
        if (want != got) {
            what = want ? "the memo found none" : "the memo found one where none starts";
        } else if (want) {
            ++decoded;
            if (std::memcmp(&fresh, &ours, sizeof fresh) != 0) {
                what = "the instruction differs";
            } else {
                for (std::size_t i = 0; i < fresh.operand_count_visible && what.empty(); ++i)
                    if (std::memcmp(&fresh_ops[i], &our_ops[i], sizeof fresh_ops[i]) != 0)
                        what = "operand " + std::to_string(i) + " differs";
            }
        }
        if (!what.empty() && differences.size() < 20) {
            std::string hex;
            for (std::size_t i = 0; i < length && i < 15; ++i)
                hex += "0123456789ABCDEF"[bytes[i] >> 4], hex += "0123456789ABCDEF"[bytes[i] & 15], hex += ' ';
            differences.push_back(hex + ": " + what);
        }
    }
};

std::string Report(const Judge& j) {
    std::string text;
    for (const std::string& d : j.differences) text += d + "\n";
    return text;
}

TEST(DecodeMemo, GivesEveryOpcodeAndModRmFormWithEveryNumberAsZydisDoes) {
    Judge j;
    // With a prefix, two tails per ModRM in turn: every head meets two sets of numbers.
    asmtest::ForEachOpcodeForm(2, [&](const std::vector<std::uint8_t>& bytes, unsigned) {
        j.Compare(bytes.data(), bytes.size());
    });
    EXPECT_GT(j.decoded, j.tried / 2);
    EXPECT_TRUE(j.differences.empty()) << Report(j);
}

TEST(DecodeMemo, GivesRandomByteStringsAndTheirShortenedFormsAsZydisDoes) {
    Judge j;
    std::mt19937 random(20261218);
    std::uniform_int_distribution<int> byte(0, 255), prefix_count(0, 2), prefix(0, 10), cut(1, 15);
    const std::uint8_t kPrefixBytes[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3};
    std::vector<std::uint8_t> bytes;
    // Few first bytes, so that heads repeat with other numbers; every tenth string cut
    // short, so that a known head meets too few bytes for its numbers.
    std::uniform_int_distribution<int> opcode(0, 15);
    for (int n = 0; n < 400000; ++n) {
        bytes.clear();
        for (int p = prefix_count(random); p > 0; --p) bytes.push_back(kPrefixBytes[prefix(random)]);
        bytes.push_back(static_cast<std::uint8_t>(opcode(random) * 16 + opcode(random)));
        while (bytes.size() < 15) bytes.push_back(static_cast<std::uint8_t>(byte(random)));
        j.Compare(bytes.data(), n % 10 == 0 ? static_cast<std::size_t>(cut(random)) : bytes.size());
    }
    EXPECT_GT(j.decoded, j.tried / 2);
    EXPECT_TRUE(j.differences.empty()) << Report(j);
}

TEST(DecodeMemo, GivesEveryByteOffsetOfTheRealUnitsCodeAsZydisDoes) {
    SKIP_WITHOUT_SHARED_UNITS();
    testsupport::Scratch dir;
    testsupport::CopySharedUnit("tp6/TURBO.TPL", dir.dir);
    dir.Enter();
    Judge j;
    for (const char* name : {"SYSTEM", "CRT", "DOS", "OVERLAY", "PRINTER"}) {
        auto l = asmtest::ListUnit(".", name);
        ASSERT_TRUE(l->found) << name;
        for (const unitsrc::disasm::AsmBlock& b : l->unit.blocks) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(b.bytes.data());
            for (std::size_t at = 0; at < b.bytes.size(); ++at) j.Compare(bytes + at, b.bytes.size() - at);
        }
    }
    EXPECT_GT(j.decoded, 20000u);
    EXPECT_TRUE(j.differences.empty()) << Report(j);
}

// The listing of a unit of the current folder's library, through memo.
std::string ListingThrough(const std::string& name, unitsrc::disasm::DecodeMemo* memo) {
    asmtest::Listed l;
    l.loader.host = &l.host;
    l.loader.sink.line = [](std::string_view) {};
    l.loader.sink.bytes_read = [](std::uint64_t) {};
    EXPECT_TRUE(unitsrc::disasm::LoadUnit(l.loader, name)) << name;
    return unitsrc::disasm::AsmText(
        unitsrc::disasm::DisassembleUnit(l.loader, unitsrc::disasm::LoaderNamer(l.loader), memo));
}

TEST(DecodeMemo, ListsEachRealUnitAsItsOwnMemoDoesAfterOtherUnitsFilledIt) {
    SKIP_WITHOUT_SHARED_UNITS();
    testsupport::Scratch dir;
    testsupport::CopySharedUnit("tp6/TURBO.TPL", dir.dir);
    dir.Enter();
    const std::vector<std::string> names = {"SYSTEM", "CRT", "DOS", "OVERLAY", "PRINTER"};
    std::map<std::string, std::string> own;
    for (const std::string& name : names) own[name] = ListingThrough(name, nullptr);
    // The texts of a plain instruction, an emulated one and a near branch are kept by
    // what each depends on: whichever instructions came first, the same texts follow.
    for (const bool reversed : {false, true}) {
        const DecodeMemoPtr memo = unitsrc::disasm::NewDecodeMemo();
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string& name = names[reversed ? names.size() - 1 - i : i];
            EXPECT_EQ(ListingThrough(name, memo.get()), own[name]) << name << (reversed ? " (last to first)" : "");
        }
    }
    EXPECT_NE(own["SYSTEM"].find("  ; emulated int 0x"), std::string::npos);
}

}  // namespace
