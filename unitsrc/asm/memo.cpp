// The disassembler's memo: instructions by their bytes and by their heads, texts by
// their keys.
#include "unitsrc/asm/memo.h"

#include <algorithm>
#include <cstring>

namespace unitsrc::disasm {

namespace {

// The fields that fixups can patch: a 16-bit displacement, a far pointer (whole, or
// either half), and 16-bit immediates (a relative branch target's among them).
void FindFields(MemoInstruction& e) {
    const ZydisDecodedInstruction& ins = e.ins;
    e.field_count = 0;
    const auto add = [&](unsigned at, unsigned width, FixupField field) {
        e.fields[e.field_count++] = {static_cast<std::uint8_t>(at), static_cast<std::uint8_t>(width), field};
    };
    if (ins.raw.disp.size == 16) add(ins.raw.disp.offset, 2, FixupField::Displacement);
    bool pointer = false;
    e.relative = -1;
    for (std::size_t i = 0; i < ins.operand_count_visible; ++i) {
        if (e.ops[i].type == ZYDIS_OPERAND_TYPE_POINTER) pointer = true;
        if (e.ops[i].type == ZYDIS_OPERAND_TYPE_IMMEDIATE && e.ops[i].imm.is_relative && e.relative < 0)
            e.relative = static_cast<std::int8_t>(i);
    }
    if (pointer) {
        add(ins.raw.imm[0].offset, 4, FixupField::Pointer);
        add(ins.raw.imm[0].offset, 2, FixupField::Pointer);
        add(ins.raw.imm[1].offset, 2, FixupField::Pointer);
        return;
    }
    for (int i = 0; i < 2; ++i)
        if (ins.raw.imm[i].size == 16)
            add(ins.raw.imm[i].offset, 2, e.relative >= 0 ? FixupField::Relative : FixupField::Immediate);
}

// The head of a decoded instruction: the bytes before its displacement and immediates.
// Only legacy encodings are taken apart so (in VEX, XOP and 3DNow! forms an immediate
// byte can be a register or the opcode).
std::uint8_t HeadOf(const ZydisDecodedInstruction& ins) {
    if (ins.encoding != ZYDIS_INSTRUCTION_ENCODING_LEGACY) return ins.length;
    unsigned head = ins.length;
    if (ins.raw.disp.size) head = std::min<unsigned>(head, ins.raw.disp.offset);
    for (const auto& imm : ins.raw.imm)
        if (imm.size) head = std::min<unsigned>(head, imm.offset);
    return static_cast<std::uint8_t>(head);
}

// The number of size bits from at, sign-extended when it is signed.
std::uint64_t NumberAt(std::span<const std::uint8_t> bytes, std::size_t at, unsigned size, bool is_signed) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < size / 8; ++i) value |= std::uint64_t{bytes[at + i]} << (8 * i);
    if (is_signed && size < 64) {
        const unsigned shift = 64 - size;
        value = static_cast<std::uint64_t>(static_cast<std::int64_t>(value << shift) >> shift);
    }
    return value;
}

// Puts the numbers of the bytes (at least the instruction's length of them) into an
// instruction decoded from the same head: the displacement and the immediates, where
// they stand and in the operands that show them (memory operands the displacement,
// encoded immediates the immediates in turn, a far pointer both).
void PutNumbers(MemoInstruction& e, std::span<const std::uint8_t> bytes) {
    ZydisDecodedInstruction& ins = e.ins;
    if (ins.raw.disp.size)
        ins.raw.disp.value = static_cast<ZyanI64>(NumberAt(bytes, ins.raw.disp.offset, ins.raw.disp.size, true));
    for (auto& imm : ins.raw.imm)
        if (imm.size) imm.value.u = NumberAt(bytes, imm.offset, imm.size, imm.is_signed);
    std::size_t next_imm = 0;
    for (std::size_t i = 0; i < ins.operand_count_visible; ++i) {
        ZydisDecodedOperand& op = e.ops[i];
        switch (op.type) {
            case ZYDIS_OPERAND_TYPE_MEMORY:
                if (op.mem.disp.has_displacement) op.mem.disp.value = ins.raw.disp.value;
                break;
            case ZYDIS_OPERAND_TYPE_IMMEDIATE:
                if (op.encoding != ZYDIS_OPERAND_ENCODING_NONE && next_imm < 2)
                    op.imm.value.u = ins.raw.imm[next_imm++].value.u;
                break;
            case ZYDIS_OPERAND_TYPE_POINTER:
                op.ptr.offset = static_cast<ZyanU32>(ins.raw.imm[0].value.u);
                op.ptr.segment = static_cast<ZyanU16>(ins.raw.imm[1].value.u);
                break;
            default:
                break;
        }
    }
}

MemoInstruction& InstructionAt(DecodeMemo& memo, std::uint32_t id) {
    return memo.chunks[id / DecodeMemo::kChunk][id % DecodeMemo::kChunk];
}

// The place of the next instruction, which AddInstruction keeps when it is valid.
MemoInstruction& NextInstruction(DecodeMemo& memo) {
    if (memo.count == memo.chunks.size() * DecodeMemo::kChunk)
        memo.chunks.emplace_back(new MemoInstruction[DecodeMemo::kChunk]);
    MemoInstruction& e = InstructionAt(memo, memo.count);
    e.id = memo.count;
    return e;
}

}  // namespace

void PrefixTable::Add(std::span<const std::uint8_t> bytes, std::size_t n, std::uint32_t value) {
    table_.Add(Key(Packed(bytes), n), value);
    lengths_[bytes[0]] = static_cast<std::uint8_t>(lengths_[bytes[0]] | (1u << (n - 1)));
}

DecodeMemo::DecodeMemo() { ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_REAL_16, ZYDIS_STACK_WIDTH_16); }

void DecodeMemoDeleter::operator()(DecodeMemo* memo) const { delete memo; }

DecodeMemoPtr NewDecodeMemo() { return DecodeMemoPtr(new DecodeMemo); }

void ReserveDecodeMemo(DecodeMemo& memo, std::size_t code_bytes) {
    // Code holds about one instruction not seen before in eight bytes, and one head not
    // seen before in sixteen.
    memo.whole.Reserve(memo.whole.size() + code_bytes / 8);
    memo.heads.Reserve(memo.heads.size() + code_bytes / 16);
}

const MemoInstruction* AddInstruction(DecodeMemo& memo, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return nullptr;
    MemoInstruction& e = NextInstruction(memo);
    const std::uint32_t* same = memo.heads.Find(bytes);
    if (same && InstructionAt(memo, *same).ins.length <= bytes.size()) {
        const MemoInstruction& shape = InstructionAt(memo, *same);
        std::memcpy(&e.ins, &shape.ins, sizeof e.ins);
        std::memcpy(e.ops.data(), shape.ops.data(), shape.ins.operand_count_visible * sizeof e.ops[0]);
        e.fields = shape.fields;
        e.field_count = shape.field_count;
        e.head = shape.head;
        e.relative = shape.relative;
        e.shape = shape.shape;
        PutNumbers(e, bytes);
    } else {
        // The operands that the text shows, not the hidden ones (flags, stack).
        ZydisDecoderContext context;
        if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&memo.decoder, &context, bytes.data(), bytes.size(), &e.ins)) ||
            !ZYAN_SUCCESS(ZydisDecoderDecodeOperands(&memo.decoder, &context, &e.ins, e.ops.data(),
                                                     e.ins.operand_count_visible)))
            return nullptr;
        e.shape = &e;
        FindFields(e);
        e.head = HeadOf(e.ins);
        if (e.head >= 1 && e.head < e.ins.length && e.head <= PrefixTable::kLongest) memo.heads.Add(bytes, e.head, e.id);
    }
    ++memo.count;
    if (e.ins.length <= PrefixTable::kLongest) memo.whole.Add(bytes, e.ins.length, e.id);
    return &e;
}

MemoText AddText(DecodeMemo& memo, TextKey key, std::string_view text, std::size_t target_at) {
    const auto at = static_cast<std::uint32_t>(memo.texts.size());
    memo.texts += text;
    memo.text_places.Add(TextKeyBits(key), DecodeMemo::TextPlace{at, static_cast<std::uint32_t>(text.size()),
                                                                static_cast<std::uint32_t>(target_at)});
    return MemoText{std::string_view(memo.texts).substr(at, text.size()), target_at};
}

}  // namespace unitsrc::disasm
