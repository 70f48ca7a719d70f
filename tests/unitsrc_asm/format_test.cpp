// The listing's own Intel-syntax formatter against Zydis's (Intel style, sizes on every
// memory operand, no scale of 1): for every instruction of the real units and of the
// sample library, and for byte strings made up to reach every opcode with its prefixes,
// ModRM forms and immediates, the two texts are the same. Zydis drops a segment prefix
// before an instruction that shows no operands (lodsb after CS reads cs:[si]): those
// are judged by the GNU assembler and objdump instead, which also judge the 16-bit
// addressing forms.
#include <Zydis/Zydis.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/scratch.h"
#include "tests/support/tools.h"
#include "tests/unitsrc_asm/asm_support.h"
#include "unitbuilder/sample.h"
#include "unitbuilder/sample_tables.h"
#include "unitsrc/asm/format.h"

namespace {

using unitsrc::disasm::FormatInstruction;

void UseOurForms(ZydisFormatter& f) {
    ZydisFormatterSetProperty(&f, ZYDIS_FORMATTER_PROP_FORCE_SIZE, ZYAN_TRUE);
    // 16-bit addressing has no scale, and a SIB byte's factor of one need not be written.
    ZydisFormatterSetProperty(&f, ZYDIS_FORMATTER_PROP_FORCE_SCALE_ONE, ZYAN_FALSE);
}

// A segment prefix before an instruction that shows no operands and reads or writes
// memory at si, di or bx (the string instructions and xlat; not the stack's), which
// Zydis's text leaves out. ops holds all of the instruction's operands.
bool SegmentOfHiddenOperand(const ZydisDecodedInstruction& ins, const ZydisDecodedOperand* ops) {
    bool segment = false;  // a segment prefix, whether it changes an operand or not
    for (std::size_t i = 0; i < ins.raw.prefix_count; ++i)
        for (std::uint8_t b : {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65}) segment |= ins.raw.prefixes[i].value == b;
    if (!segment || ins.operand_count_visible != 0) return false;
    for (std::size_t i = 0; i < ins.operand_count; ++i)
        if (ops[i].type == ZYDIS_OPERAND_TYPE_MEMORY)
            switch (ops[i].mem.base) {
                case ZYDIS_REGISTER_SI: case ZYDIS_REGISTER_DI: case ZYDIS_REGISTER_BX:
                case ZYDIS_REGISTER_ESI: case ZYDIS_REGISTER_EDI: case ZYDIS_REGISTER_EBX:
                    return true;
                default:
                    break;
            }
    return false;
}
using unitsrc::disasm::OperandNames;

// Decodes in real mode and formats both ways; counts what it compared and keeps the
// first few that differ.
struct Judge {
    ZydisDecoder decoder;
    ZydisFormatter zydis;
    std::size_t decoded = 0, tried = 0, hidden_segments = 0;
    // Empty means the two formatters agreed; Compare stops adding at 20, so the size is no count
    // of the failures.
    std::vector<std::string> differences;

    Judge() {
        ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_REAL_16, ZYDIS_STACK_WIDTH_16);
        ZydisFormatterInit(&zydis, ZYDIS_FORMATTER_STYLE_INTEL);
        UseOurForms(zydis);
    }

    void Compare(const std::uint8_t* bytes, std::size_t length, std::uint64_t address) {
        ++tried;
        ZydisDecoderContext context;
        ZydisDecodedInstruction ins;
        std::array<ZydisDecodedOperand, ZYDIS_MAX_OPERAND_COUNT> ops;
        if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, &context, bytes, length, &ins)) ||
            !ZYAN_SUCCESS(ZydisDecoderDecodeOperands(&decoder, &context, &ins, ops.data(), ins.operand_count)))
            return;
        ++decoded;
        if (SegmentOfHiddenOperand(ins, ops.data())) {
            ++hidden_segments;
            return;
        }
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

// One difference per line, for the message of a failed expectation.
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
            if (line.kind != unitsrc::disasm::LineKind::Instruction || line.fixup_count != 0) continue;
            ZydisDecoderContext context;
            ZydisDecodedInstruction ins;
            std::array<ZydisDecodedOperand, ZYDIS_MAX_OPERAND_COUNT> ops;
            ASSERT_TRUE(ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&j.decoder, &context, bytes + line.offset,
                                                                   line.length, &ins)) &&
                        ZYAN_SUCCESS(ZydisDecoderDecodeOperands(&j.decoder, &context, &ins, ops.data(),
                                                                ins.operand_count)))
                << unit.name << " block " << b.number << ": " << unitsrc::disasm::LineText(b, line);
            if (SegmentOfHiddenOperand(ins, ops.data())) continue;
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
            EXPECT_EQ(unitsrc::disasm::LineText(b, line), expected) << unit.name << " block " << b.number << " at " << line.offset;
            ++listed;
        }
    }
}

TEST(Formatter, WritesEveryInstructionOfTheRealUnitsAsZydisDoes) {
    SKIP_WITHOUT_SHARED_UNITS();
    struct Folder {
        const char* name;
        // files are what gets copied, units what gets looked up. The two differ because a
        // TURBO.TPL is a library that holds several units.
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
        // A new folder for each set: both bring a TURBO.TPL, and in a shared folder one would
        // stand in for the other.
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
    // The tables ask for 5 + 9 = 14 units, and those not found are passed over above. This floor
    // keeps a run that found only a few from passing.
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
    // The path is relative, so the scratch folder has to be entered first; ListUnit then looks in
    // the same place.
    unitbuilder::WriteBytes("TURBO.TPL",
                            unitbuilder::BuildLibrary({unitbuilder::BuildUnit(system), unitbuilder::BuildUnit(demo)}));
    Judge j;
    std::size_t listed = 0;
    for (const char* name : {"SYSTEM", "DEMO"}) {
        auto l = asmtest::ListUnit(".", name);
        // Unlike the real units, these two were just built here, so a missing one is a failure and
        // not a reason to go on.
        ASSERT_TRUE(l->found) << name;
        CompareUnit(j, l->unit, listed);
    }
    EXPECT_GT(listed, 0u);
    EXPECT_TRUE(j.differences.empty()) << Report(j);
}

using asmtest::kTails;

TEST(Formatter, WritesEveryOpcodeWithItsPrefixesAndModRmFormsAsZydisDoes) {
    Judge j;
    // With a prefix, one tail per ModRM in turn.
    asmtest::ForEachOpcodeForm(1, [&](const std::vector<std::uint8_t>& bytes, unsigned modrm) {
        // Odd ModRM values stand near the top of the segment, so that branch targets run past
        // 0xFFFF. EB 7F at 0xFFF0 ends at 0xFFF2 and aims at 0x10071, which is 0x0071 in 16 bits.
        j.Compare(bytes, modrm & 1 ? 0xFFF0 : 0x0100);
    });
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
                    // 0x9B is an instruction of its own, not a prefix. Left in front, it would be
                    // decoded alone as one byte, and the escape would never be reached.
                    std::vector<std::uint8_t> bytes = prefix;
                    // After FWAIT, the escape that follows it.
                    if (!bytes.empty() && bytes[0] == 0x9B) bytes.clear();
                    bytes.push_back(static_cast<std::uint8_t>(esc));
                    bytes.push_back(static_cast<std::uint8_t>(modrm));
                    bytes.insert(bytes.end(), tail.begin(), tail.end());
                    // The address can stay 0, as no escape has a relative operand.
                    j.Compare(bytes, 0);
                }
    EXPECT_GT(j.decoded, j.tried / 2);
    EXPECT_TRUE(j.differences.empty()) << Report(j);
}

TEST(Formatter, WritesRandomByteStringsAsZydisDoes) {
    Judge j;
    // The fixed seed makes a failure repeatable: with the same standard library, each run draws
    // the same strings.
    std::mt19937 random(20240611);
    // The last range holds the indexes of kPrefixBytes, 0 to 10 for its 11 entries, and has to
    // change along with that table.
    std::uniform_int_distribution<int> byte(0, 255), prefix_count(0, 3), prefix(0, 10);
    const std::uint8_t kPrefixBytes[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3};
    std::vector<std::uint8_t> bytes;
    for (int n = 0; n < 1000000; ++n) {
        bytes.clear();
        // Puts 0 to 3 prefixes in front, repeats and conflicting ones included. The string is then
        // filled up to 15 bytes, the longest an x86 instruction can be, so none is cut short by
        // the end of the buffer.
        for (int p = prefix_count(random); p > 0; --p) bytes.push_back(kPrefixBytes[prefix(random)]);
        while (bytes.size() < 15) bytes.push_back(static_cast<std::uint8_t>(byte(random)));
        // Two drawn bytes make up a 16-bit address, one as the high half and one as the low: 0x12
        // and 0x34 give 0x1234.
        j.Compare(bytes, static_cast<std::uint64_t>(byte(random)) << 8 | static_cast<std::uint64_t>(byte(random)));
    }
    EXPECT_GT(j.decoded, j.tried / 2);
    EXPECT_TRUE(j.differences.empty()) << Report(j);
    std::printf("random: %zu byte strings, %zu decoded and compared\n", j.tried, j.decoded);
}


// --- Names in place of numbers -------------------------------------------------------

// Zydis's formatter with hooks that write the given names where they stand for fields:
// the way the listing once wrote them, to judge where the formatter puts them.
struct NamingZydis {
    ZydisFormatter formatter;
    // Zydis's own functions, stored by Hook. The hooks call them for a field that has no name.
    ZydisFormatterFunc imm = nullptr, disp = nullptr, abs = nullptr, ptr = nullptr;
};

// user_data is the last argument of ZydisFormatterFormatInstruction. The hooks read it unchecked,
// so a call on the hooked formatter must pass an OperandNames there.
const OperandNames& NamesIn(const ZydisFormatterContext* context) {
    return *static_cast<const OperandNames*>(context->user_data);
}

// Adds text to the line being built. A failure, such as a full buffer, is returned through
// ZYAN_CHECK and ends the whole formatting, which is how an overlong name turns into "(no text)".
ZyanStatus Append(ZydisFormatterBuffer* buffer, std::string_view text) {
    ZYAN_CHECK(ZydisFormatterBufferAppend(buffer, ZYDIS_TOKEN_SYMBOL));
    ZyanString* string;
    ZYAN_CHECK(ZydisFormatterBufferGetString(buffer, &string));
    ZyanStringView view;
    // Takes the length explicitly, since a string_view need not end in a zero.
    ZYAN_CHECK(ZyanStringViewInsideBufferEx(&view, text.data(), text.size()));
    return ZyanStringAppend(string, &view);
}

NamingZydis* g_naming = nullptr;  // the hooks' originals, for the one test that sets them

ZyanStatus NameImm(const ZydisFormatter* f, ZydisFormatterBuffer* buffer, ZydisFormatterContext* context) {
    // Names go by the position among the immediates, not among the operands. In "enter 0x0010,
    // 0x01" the second one has index 1; in a move of a number to memory the number has index 0, as
    // the memory operand isn't counted.
    int index = 0;
    for (const ZydisDecodedOperand* op = context->operands; op != context->operand; ++op)
        if (op->type == ZYDIS_OPERAND_TYPE_IMMEDIATE) ++index;
    if (index < 2 && NamesIn(context).imm[index]) return Append(buffer, *NamesIn(context).imm[index]);
    return g_naming->imm(f, buffer, context);
}

ZyanStatus NameDisp(const ZydisFormatter* f, ZydisFormatterBuffer* buffer, ZydisFormatterContext* context) {
    // A displacement printed here follows a register, so the hook has to supply the plus sign, as
    // in "[bx+ASMT.COUNT]". Zydis's own function writes the sign together with the number.
    if (NamesIn(context).disp) return Append(buffer, "+" + std::string(*NamesIn(context).disp));
    return g_naming->disp(f, buffer, context);
}

ZyanStatus NameAbs(const ZydisFormatter* f, ZydisFormatterBuffer* buffer, ZydisFormatterContext* context) {
    const OperandNames& names = NamesIn(context);
    // Zydis prints both a bare memory address and a branch target through this function; the
    // operand's type tells which name applies. Neither follows a register, so no plus sign is
    // added.
    const auto& name = context->operand->type == ZYDIS_OPERAND_TYPE_MEMORY ? names.disp : names.relative;
    if (name) return Append(buffer, *name);
    return g_naming->abs(f, buffer, context);
}

ZyanStatus NamePtr(const ZydisFormatter* f, ZydisFormatterBuffer* buffer, ZydisFormatterContext* context) {
    const OperandNames& names = NamesIn(context);
    // A name for the whole pointer wins over names for its halves. With just one half named, the
    // other is written as a number: the segment "seg DOS" and offset 0x0010 give "seg DOS:0x0010".
    if (names.pointer) return Append(buffer, *names.pointer);
    if (!names.pointer_segment && !names.pointer_offset) return g_naming->ptr(f, buffer, context);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", context->operand->ptr.segment);
    std::string text(names.pointer_segment ? *names.pointer_segment : std::string_view(hex));
    // Reuses hex, so the segment must already have been copied into text by now.
    std::snprintf(hex, sizeof hex, "0x%04X", context->operand->ptr.offset);
    text += ':';
    text += names.pointer_offset ? *names.pointer_offset : std::string_view(hex);
    return Append(buffer, text);
}

void Hook(ZydisFormatter& f, ZydisFormatterFunction type, ZydisFormatterFunc hook, ZydisFormatterFunc& original) {
    const void* function = reinterpret_cast<const void*>(hook);
    // The call swaps: function goes in holding the hook and comes out holding the formatter's
    // previous function, which the next line hands to the caller.
    ZydisFormatterSetHook(&f, type, &function);
    original = reinterpret_cast<ZydisFormatterFunc>(const_cast<void*>(function));
}

TEST(Formatter, WritesNamesWhereZydisWithNamingHooksWritesThem) {
    NamingZydis z;
    g_naming = &z;
    ZydisFormatterInit(&z.formatter, ZYDIS_FORMATTER_STYLE_INTEL);
    UseOurForms(z.formatter);
    Hook(z.formatter, ZYDIS_FORMATTER_FUNC_PRINT_IMM, &NameImm, z.imm);
    Hook(z.formatter, ZYDIS_FORMATTER_FUNC_PRINT_DISP, &NameDisp, z.disp);
    Hook(z.formatter, ZYDIS_FORMATTER_FUNC_PRINT_ADDRESS_ABS, &NameAbs, z.abs);
    Hook(z.formatter, ZYDIS_FORMATTER_FUNC_FORMAT_OPERAND_PTR, &NamePtr, z.ptr);
    struct Case {
        const char* what;
        OperandNames names;
    };
    std::vector<Case> cases(5);
    cases[0].what = "every field named";
    cases[0].names.imm[0] = "offset CRT.KEY", cases[0].names.imm[1] = "seg CRT", cases[0].names.disp = "SYSTEM.INPUT+0x2";
    cases[0].names.relative = "DOS.EXEC", cases[0].names.pointer = "SYSTEM.HALT";
    cases[1].what = "the second immediate and a far pointer's segment";
    cases[1].names.imm[1] = "IMM1", cases[1].names.pointer_segment = "seg DOS";
    cases[2].what = "a far pointer's offset";
    cases[2].names.pointer_offset = "offset DOS.EXEC";
    cases[3].what = "names of nothing";
    cases[3].names.imm[0] = "", cases[3].names.disp = "", cases[3].names.relative = "", cases[3].names.pointer_segment = "";
    cases[4].what = "names too long for a line";
    const std::string long_i(120, 'I'), long_d(130, 'D'), long_r(250, 'R'), long_p(250, 'P');
    cases[4].names.imm[0] = long_i, cases[4].names.disp = long_d;
    cases[4].names.relative = long_r, cases[4].names.pointer_offset = long_p;
    ZydisDecoder decoder;
    ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_REAL_16, ZYDIS_STACK_WIDTH_16);
    std::size_t compared = 0, unwritten = 0;
    std::vector<std::string> differences;
    for (const Case& c : cases)
        for (unsigned op = 0; op < 256; ++op)
            for (unsigned modrm = 0; modrm < 256; ++modrm) {
                std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(op), static_cast<std::uint8_t>(modrm)};
                bytes.insert(bytes.end(), kTails[modrm % kTails.size()].begin(), kTails[modrm % kTails.size()].end());
                ZydisDecoderContext context;
                ZydisDecodedInstruction ins;
                std::array<ZydisDecodedOperand, ZYDIS_MAX_OPERAND_COUNT> ops;
                if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, &context, bytes.data(), bytes.size(), &ins)) ||
                    !ZYAN_SUCCESS(ZydisDecoderDecodeOperands(&decoder, &context, &ins, ops.data(),
                                                             ins.operand_count)) ||
                    SegmentOfHiddenOperand(ins, ops.data()))
                    continue;
                // A named displacement is written where its bytes hold 0 as well.
                std::array<ZydisDecodedOperand, ZYDIS_MAX_OPERAND_COUNT> shown = ops;
                for (std::size_t i = 0; i < ins.operand_count_visible; ++i)
                    if (ZydisDecodedOperand& o = shown[i]; c.names.disp && o.type == ZYDIS_OPERAND_TYPE_MEMORY &&
                                                           o.mem.disp.has_displacement && o.mem.disp.value == 0)
                        o.mem.disp.value = 1;
                char expected[256], ours[unitsrc::disasm::kMaxInstructionText + 1];
                std::string want = "(no text)", got = "(no text)";
                if (ZYAN_SUCCESS(ZydisFormatterFormatInstruction(&z.formatter, &ins, shown.data(),
                                                                 ins.operand_count_visible, expected, sizeof expected,
                                                                 0x100, const_cast<OperandNames*>(&c.names))))
                    want = expected;
                if (const auto n = FormatInstruction(ins, ops.data(), 0x100, c.names, ours)) got.assign(ours, *n);
                ++compared;
                if (got == "(no text)") ++unwritten;
                if (want != got && differences.size() < 20)
                    differences.push_back(std::string(c.what) + ": " + std::to_string(op) + " " + std::to_string(modrm) +
                                          ": zydis \"" + want + "\", ours \"" + got + "\"");
            }
    g_naming = nullptr;
    std::string report;
    for (const std::string& d : differences) report += d + "\n";
    EXPECT_TRUE(differences.empty()) << report;
    EXPECT_GT(unwritten, 0u);  // the long names made some lines too long
    std::printf("named: %zu decodings compared, %zu too long for a line\n", compared, unwritten);
}

// --- What Zydis's text leaves out or writes otherwise ------------------------------

// Our text of one instruction, decoded in real mode at 0.
std::string Ours(const std::vector<std::uint8_t>& bytes) {
    ZydisDecoder decoder;
    ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_REAL_16, ZYDIS_STACK_WIDTH_16);
    ZydisDecoderContext context;
    ZydisDecodedInstruction ins;
    std::array<ZydisDecodedOperand, ZYDIS_MAX_OPERAND_COUNT> ops;
    if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, &context, bytes.data(), bytes.size(), &ins)) ||
        !ZYAN_SUCCESS(ZydisDecoderDecodeOperands(&decoder, &context, &ins, ops.data(), ins.operand_count_visible)))
        return "(not decoded)";
    char text[unitsrc::disasm::kMaxInstructionText + 1];
    const auto n = FormatInstruction(ins, ops.data(), 0, OperandNames{}, text);
    return n ? std::string(text, *n) : "(no text)";
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string hex;
    for (std::uint8_t b : bytes) hex += "0123456789ABCDEF"[b >> 4], hex += "0123456789ABCDEF"[b & 15], hex += ' ';
    return hex;
}

TEST(Formatter, WritesTheSegmentOfAStringInstructionAndNoScaleIn16BitAddressing) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* text;
    };
    const Case kCases[] = {
        // The prefix changes the segment the instruction reads from: written in its operand.
        {{0x2E, 0xAC}, "lods byte ptr cs:[si]"},
        {{0x36, 0xAD}, "lods word ptr ss:[si]"},
        {{0x66, 0x26, 0xAD}, "lods dword ptr es:[si]"},
        {{0x67, 0x2E, 0xAC}, "lods byte ptr cs:[esi]"},
        {{0x3E, 0xAC}, "lods byte ptr ds:[si]"},
        {{0xF3, 0x2E, 0xA4}, "rep movs byte ptr es:[di], byte ptr cs:[si]"},
        {{0x2E, 0xF3, 0xA5}, "rep movs word ptr es:[di], word ptr cs:[si]"},
        {{0xF3, 0x26, 0xA6}, "repe cmps byte ptr es:[si], byte ptr es:[di]"},
        {{0x2E, 0x6E}, "outs dx, byte ptr cs:[si]"},
        {{0x2E, 0xD7}, "xlat byte ptr cs:[bx]"},
        // The prefix changes nothing (es:[di] is fixed) but is there.
        {{0x2E, 0xAA}, "cs stos byte ptr es:[di]"},
        {{0xF3, 0x2E, 0xAB}, "rep cs stos word ptr es:[di]"},
        {{0x67, 0x26, 0xAE}, "es scas byte ptr es:[edi]"},
        {{0x3E, 0x6D}, "ds ins word ptr es:[di], dx"},
        // No prefix: the short forms, as before.
        {{0xAC}, "lodsb"},
        {{0xF3, 0xA4}, "rep movsb"},
        {{0xD7}, "xlat"},
        // A prefix on a memory operand that is shown stays there.
        {{0x2E, 0x8B, 0x07}, "mov ax, word ptr cs:[bx]"},
        // 16-bit addressing: base and index, never a scale.
        {{0x00, 0x00}, "add byte ptr [bx+si], al"},
        {{0x8B, 0x41, 0x05}, "mov ax, word ptr [bx+di+0x05]"},
        {{0x8B, 0x42, 0xFE}, "mov ax, word ptr [bp+si-0x02]"},
        {{0x36, 0x8B, 0x03}, "mov ax, word ptr ss:[bp+di]"},
        // 32-bit addressing: a scale above one is written.
        {{0x67, 0x8B, 0x04, 0x58}, "mov ax, word ptr [eax+ebx*2]"},
        {{0x67, 0x8B, 0x04, 0x18}, "mov ax, word ptr [eax+ebx]"},
    };
    for (const Case& c : kCases) EXPECT_EQ(Ours(c.bytes), c.text) << Hex(c.bytes);
}

// objdump's Intel texts of the instructions in its output, one for each, its spacing made
// ours, the prefix words before the mnemonic in one order and direct addresses without
// a size.
std::vector<std::string> ObjdumpTexts(const std::string& listing) {
    std::vector<std::string> texts;
    for (const std::string& line : testsupport::SplitLines(listing, "\n")) {
        // "   0:\t2e ac                \tlods   al,BYTE PTR cs:[si]"; a line of bytes alone
        // continues the one before.
        const std::size_t tab1 = line.find('\t'), tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos || line.find(':') > tab1) continue;
        std::vector<std::string> words, prefixes;
        std::string word;
        for (char c : line.substr(tab2 + 1) + ' ') {
            if (c == ' ') {
                if (!word.empty()) words.push_back(word);
                word.clear();
            } else {
                word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (c == ',') word += ' ';
            }
        }
        std::size_t first = 0;
        for (; first < words.size(); ++first) {
            static const std::vector<std::string> kPrefixWords = {"cs", "ds", "es", "ss", "fs", "gs", "rep", "repz",
                                                                 "repnz", "lock", "data16", "addr32"};
            if (std::find(kPrefixWords.begin(), kPrefixWords.end(), words[first]) == kPrefixWords.end()) break;
            prefixes.push_back(words[first]);
        }
        std::sort(prefixes.begin(), prefixes.end());
        std::string text;
        for (const std::string& p : prefixes) text += p + " ";
        for (std::size_t i = first; i < words.size(); ++i) text += (i > first && text.back() != ' ' ? " " : "") + words[i];
        // A direct address ("ds:0x3492") is written with its size or without it.
        for (const char* size : {"byte ptr ", "word ptr "})
            for (std::size_t at = text.find(size); at != std::string::npos; at = text.find(size, at + 1))
                if (text.compare(at + 9 + 2, 3, ":0x") == 0) text.erase(at, 9);
        texts.push_back(text);
    }
    return texts;
}

// The GNU assembler takes our texts back, and objdump reads what it made as it reads the
// bytes they came from: each string instruction after each segment prefix, with and
// without rep and with either width of operand and address, and every ModRM form of
// 16-bit addressing, with and without a segment prefix.
TEST(Formatter, WritesTextsThatTheGnuAssemblerTakesBackToTheSameInstructions) {
    if (!testsupport::HaveCommand("as") || !testsupport::HaveCommand("objdump"))
        GTEST_SKIP() << "as or objdump missing: `make test` installs binutils";
    std::vector<std::vector<std::uint8_t>> cases;
    for (std::uint8_t op : {0xA4, 0xA5, 0xA6, 0xA7, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0x6C, 0x6D, 0x6E, 0x6F, 0xD7})
        for (std::uint8_t segment : {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65})
            for (const std::vector<std::uint8_t>& before : {std::vector<std::uint8_t>{}, {0xF3}, {0x66}, {0x67}, {0xF3, 0x66}}) {
                // An operand-size prefix only where it widens the operands, rep only
                // before a string instruction.
                const bool wide = std::find(before.begin(), before.end(), 0x66) != before.end();
                const bool rep = std::find(before.begin(), before.end(), 0xF3) != before.end();
                if ((wide && ((op & 1) == 0 || op == 0xD7)) || (rep && op == 0xD7)) continue;
                std::vector<std::uint8_t> bytes = before;
                bytes.push_back(segment);
                bytes.push_back(op);
                cases.push_back(bytes);
            }
    for (const std::vector<std::uint8_t>& before : {std::vector<std::uint8_t>{}, {0x2E}, {0x26}})
        for (std::uint8_t op : {0x8B, 0x00, 0xC7})
            for (unsigned modrm = 0; modrm < 256; ++modrm) {
                if ((op == 0xC7 && (modrm & 0x38) != 0) || (!before.empty() && modrm >= 0xC0)) continue;
                std::vector<std::uint8_t> bytes = before;
                bytes.insert(bytes.end(), {op, static_cast<std::uint8_t>(modrm), 0x92, 0x34});
                if (op == 0xC7) bytes.insert(bytes.end(), {0x78, 0x56});
                // Only what the ModRM and its fields take.
                ZydisDecoder decoder;
                ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_REAL_16, ZYDIS_STACK_WIDTH_16);
                ZydisDecodedInstruction ins;
                ZydisDecoderContext context;
                ASSERT_TRUE(ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, &context, bytes.data(), bytes.size(), &ins)));
                bytes.resize(ins.length);
                cases.push_back(bytes);
            }
    testsupport::Scratch dir;
    std::string source = ".intel_syntax noprefix\n.code16\n", original;
    std::vector<std::string> ours;
    for (const auto& bytes : cases) {
        ours.push_back(Ours(bytes));
        source += ours.back() + "\n";
        original.append(bytes.begin(), bytes.end());
    }
    testsupport::WriteFile(dir.Path("ours.s"), source);
    testsupport::WriteFile(dir.Path("original.bin"), original);
    const std::string d = testsupport::ShellQuote(dir.dir);
    const testsupport::ShellRun as = testsupport::RunShell("cd " + d + " && as --32 -o ours.o ours.s");
    ASSERT_EQ(as.code, 0) << "the assembler refuses our texts (line 3 is the first instruction):\n" << as.out;
    const testsupport::ShellRun back = testsupport::RunShell("cd " + d + " && objdump -d -M intel,i8086 ours.o");
    const testsupport::ShellRun from = testsupport::RunShell(
        "cd " + d + " && objdump -D -b binary -m i8086 -M intel original.bin");
    ASSERT_EQ(back.code, 0) << back.out;
    ASSERT_EQ(from.code, 0) << from.out;
    const std::vector<std::string> reassembled = ObjdumpTexts(back.out), read = ObjdumpTexts(from.out);
    ASSERT_EQ(read.size(), cases.size()) << from.out;
    ASSERT_EQ(reassembled.size(), cases.size()) << back.out;
    std::size_t differ = 0;
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (reassembled[i] != read[i] && ++differ <= 20)
            ADD_FAILURE() << Hex(cases[i]) << "objdump: \"" << read[i] << "\"; ours: \"" << ours[i]
                          << "\", assembled: \"" << reassembled[i] << "\"";
    EXPECT_EQ(differ, 0u);
}
}  // namespace
