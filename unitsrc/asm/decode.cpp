// Decoding one code block: recursive descent from its entry points through the
// branches that stay inside it, each instruction formatted in Intel syntax with the
// operands that fixups patch written as their targets; the bytes that no path reaches,
// or that decode to nothing valid, are data.
#include <Zydis/Zydis.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <map>
#include <set>

#include "textutil/hex.h"
#include "unitsrc/asm/format.h"
#include "unitsrc/asm/listing.h"

namespace unitsrc::disasm {

namespace {

constexpr std::size_t kBytesPerDataLine = 8;

// The floating-point emulator's interrupts: INT 34h-3Bh stand for the escape opcodes
// D8h-DFh, INT 3Ch for an escape with a segment override (the top two bits of the next
// byte name the segment), INT 3Dh for FWAIT, INT 3Eh for a shortcut with a subcode.
constexpr std::uint8_t kEmuFirstEscape = 0x34, kEmuLastEscape = 0x3B, kEmuOverride = 0x3C, kEmuWait = 0x3D,
                       kEmuShortcut = 0x3E;
// The segment override prefixes that the top two bits of an INT 3Ch byte give: DS, SS, CS, ES.
constexpr std::array<std::uint8_t, 4> kEmuSegmentPrefix = {0x3E, 0x36, 0x2E, 0x26};

std::uint16_t FixupWidth(const AsmFixup& f) {
    if (f.coprocessor) return 0;
    return f.kind == FixupKind::Pointer ? 4 : 2;
}

// A decoded instruction with where its first decoded byte stands in the block (an
// emulated instruction is decoded from a rebuilt buffer whose first byte replaces the
// interrupt's number byte or stands before the block's next byte).
struct Decoded {
    ZydisDecodedInstruction ins;
    std::array<ZydisDecodedOperand, ZYDIS_MAX_OPERAND_COUNT> ops;
    std::uint16_t length = 0;  // bytes in the block
    std::int32_t base = 0;     // block offset of the decoded byte 0
    LineKind kind = LineKind::Instruction;
    std::string emulated;      // the interrupt's text, for an emulated instruction
};

// The fields of a decoded instruction that a fixup can patch: block offset, width and
// which field it is.
struct Field {
    std::int32_t at;
    std::uint16_t width;
    FixupField field;
};

std::vector<Field> FieldsOf(const Decoded& d) {
    std::vector<Field> fields;
    const ZydisDecodedInstruction& ins = d.ins;
    if (ins.raw.disp.size == 16) fields.push_back({d.base + ins.raw.disp.offset, 2, FixupField::Displacement});
    bool pointer = false, relative = false;
    for (std::size_t i = 0; i < ins.operand_count_visible; ++i) {
        if (d.ops[i].type == ZYDIS_OPERAND_TYPE_POINTER) pointer = true;
        if (d.ops[i].type == ZYDIS_OPERAND_TYPE_IMMEDIATE && d.ops[i].imm.is_relative) relative = true;
    }
    if (pointer) {
        fields.push_back({d.base + ins.raw.imm[0].offset, 4, FixupField::Pointer});
        fields.push_back({d.base + ins.raw.imm[0].offset, 2, FixupField::Pointer});
        fields.push_back({d.base + ins.raw.imm[1].offset, 2, FixupField::Pointer});
        return fields;
    }
    for (int i = 0; i < 2; ++i)
        if (ins.raw.imm[i].size == 16)
            fields.push_back({d.base + ins.raw.imm[i].offset, 2, relative ? FixupField::Relative : FixupField::Immediate});
    return fields;
}

// The fixup among the instruction's that patches the bytes at offset, or none.
const AsmFixup* FixupAt(const std::vector<AsmFixup>& all, const std::vector<std::size_t>& on_instruction,
                        std::int32_t offset) {
    for (std::size_t i : on_instruction) {
        const AsmFixup& f = all[i];
        if (!f.coprocessor && f.position == offset) return &f;
    }
    return nullptr;
}

// The text of a fixup on an operand: its target, with the kind where it is not plain
// from the operand (an offset or segment as an immediate, a far pointer).
std::string FixupOperand(const AsmFixup& f, FixupField field) {
    switch (f.kind) {
        case FixupKind::Segment:
            return "seg " + f.text;
        case FixupKind::Offset:
            return field == FixupField::Immediate || field == FixupField::Pointer ? "offset " + f.text : f.text;
        case FixupKind::Pointer:
            return field == FixupField::Pointer ? f.text : "far " + f.text;
        case FixupKind::Relative:
            break;
    }
    return f.text;
}

}  // namespace

// The instructions decoded so far, by their bytes: decoding depends on nothing else,
// and code repeats its instructions (push bp, mov bp, sp, ...), so each one is decoded
// once. An instruction of up to seven bytes is found by its length and its bytes;
// lengths[b] tells the lengths of those that start with the byte b.
struct DecodeMemo {
    static constexpr std::size_t kLongest = 7;
    static constexpr std::size_t kChunk = 256;  // entries allocated at once, never moved
    struct Entry {
        ZydisDecodedInstruction ins;
        std::array<ZydisDecodedOperand, ZYDIS_MAX_OPERAND_COUNT_VISIBLE> ops;
    };
    struct Slot {
        std::uint64_t key = 0;  // 0: empty (a key holds its length, at least 1)
        Entry* entry = nullptr;
    };
    std::vector<Slot> slots = std::vector<Slot>(1024);
    std::size_t count = 0;
    std::vector<std::unique_ptr<Entry[]>> chunks;
    std::array<std::uint8_t, 256> lengths{};
};

void DecodeMemoDeleter::operator()(DecodeMemo* memo) const { delete memo; }

DecodeMemoPtr NewDecodeMemo() { return DecodeMemoPtr(new DecodeMemo); }

namespace {

DecodeMemo::Slot& MemoSlot(DecodeMemo& m, std::uint64_t key) {
    const std::size_t mask = m.slots.size() - 1;
    std::size_t i = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & mask;
    while (m.slots[i].key != 0 && m.slots[i].key != key) i = (i + 1) & mask;
    return m.slots[i];
}

// The key of the first n bytes: n in the top byte, the bytes below it.
std::uint64_t MemoKey(std::uint64_t packed, std::size_t n) {
    return (static_cast<std::uint64_t>(n) << 56) | (packed & ((std::uint64_t{1} << (8 * n)) - 1));
}

std::uint64_t Packed(const std::uint8_t* bytes, std::size_t length) {
    std::uint64_t packed = 0;
    if constexpr (std::endian::native == std::endian::little) {
        if (length >= 8) {
            std::memcpy(&packed, bytes, 8);
            return packed & 0x00FFFFFFFFFFFFFFull;
        }
    }
    for (std::size_t i = 0; i < length && i < DecodeMemo::kLongest; ++i) packed |= std::uint64_t{bytes[i]} << (8 * i);
    return packed;
}

const DecodeMemo::Entry* MemoFind(DecodeMemo& m, const std::uint8_t* bytes, std::size_t length) {
    if (length == 0) return nullptr;
    unsigned seen = m.lengths[bytes[0]];
    if (!seen) return nullptr;
    const std::uint64_t packed = Packed(bytes, length);
    for (std::size_t n = 1; seen && n <= length; ++n, seen >>= 1) {
        if (!(seen & 1)) continue;
        const DecodeMemo::Slot& slot = MemoSlot(m, MemoKey(packed, n));
        if (slot.key != 0) return slot.entry;
    }
    return nullptr;
}

void MemoAdd(DecodeMemo& m, const std::uint8_t* bytes, const ZydisDecodedInstruction& ins,
             const std::array<ZydisDecodedOperand, ZYDIS_MAX_OPERAND_COUNT>& ops) {
    if (ins.length > DecodeMemo::kLongest) return;
    if (2 * (m.count + 1) > m.slots.size()) {
        std::vector<DecodeMemo::Slot> old(2 * m.slots.size());
        old.swap(m.slots);
        for (const DecodeMemo::Slot& slot : old)
            if (slot.key != 0) MemoSlot(m, slot.key) = slot;
    }
    if (m.count % DecodeMemo::kChunk == 0) m.chunks.emplace_back(new DecodeMemo::Entry[DecodeMemo::kChunk]);
    DecodeMemo::Entry& e = m.chunks.back()[m.count % DecodeMemo::kChunk];
    ++m.count;
    std::memcpy(&e.ins, &ins, sizeof ins);
    std::memcpy(e.ops.data(), ops.data(), ins.operand_count_visible * sizeof ops[0]);
    const std::uint64_t key = MemoKey(Packed(bytes, ins.length), ins.length);
    DecodeMemo::Slot& slot = MemoSlot(m, key);
    slot.key = key;
    slot.entry = &e;
    m.lengths[bytes[0]] = static_cast<std::uint8_t>(m.lengths[bytes[0]] | (1u << (ins.length - 1)));
}

// Zydis's decoder in 16-bit real mode, and the memo it looks in first.
struct Decoding {
    ZydisDecoder decoder;
    DecodeMemo* memo = nullptr;
};

void InitDecoding(Decoding& dec) { ZydisDecoderInit(&dec.decoder, ZYDIS_MACHINE_MODE_REAL_16, ZYDIS_STACK_WIDTH_16); }

bool DecodeAt(Decoding& dec, const std::uint8_t* bytes, std::size_t length, Decoded& d) {
    if (const DecodeMemo::Entry* e = MemoFind(*dec.memo, bytes, length)) {
        std::memcpy(&d.ins, &e->ins, sizeof d.ins);
        std::memcpy(d.ops.data(), e->ops.data(), e->ins.operand_count_visible * sizeof d.ops[0]);
        return true;
    }
    // The operands that the text shows, not the hidden ones (flags, stack).
    ZydisDecoderContext context;
    if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&dec.decoder, &context, bytes, length, &d.ins)) ||
        !ZYAN_SUCCESS(
            ZydisDecoderDecodeOperands(&dec.decoder, &context, &d.ins, d.ops.data(), d.ins.operand_count_visible)))
        return false;
    MemoAdd(*dec.memo, bytes, d.ins, d.ops);
    return true;
}

bool IsEscape(const Decoded& d) { return d.ins.meta.isa_set == ZYDIS_ISA_SET_X87; }

// The instruction that an emulator interrupt at at stands for, if the bytes after it
// make one; its length counts the bytes in the block.
bool DecodeEmulated(Decoding& dec, std::string_view block, std::uint16_t at, Decoded& d) {
    const std::size_t left = block.size() - at;
    const auto number = static_cast<std::uint8_t>(block[at + 1]);
    std::array<std::uint8_t, 16> buffer{};
    char text[16];
    std::snprintf(text, sizeof text, "int 0x%02X", number);
    d.emulated = text;
    d.kind = LineKind::Emulated;
    if (number >= kEmuFirstEscape && number <= kEmuLastEscape) {
        // CD 34+n reads as 9B D8+n: the escape byte replaces the interrupt's number.
        const std::size_t n = std::min<std::size_t>(left - 1, 15);
        buffer[0] = static_cast<std::uint8_t>(0xD8 + (number - kEmuFirstEscape));
        for (std::size_t i = 1; i < n; ++i) buffer[i] = static_cast<std::uint8_t>(block[at + 1 + i]);
        if (!DecodeAt(dec, buffer.data(), n, d) || !IsEscape(d)) return false;
        d.base = at + 1;
        d.length = static_cast<std::uint16_t>(d.ins.length + 1);
        return true;
    }
    if (number == kEmuOverride && left >= 3) {
        // CD 3C ss011xxx: the escape D8h+xxx with the segment that ss names.
        const auto next = static_cast<std::uint8_t>(block[at + 2]);
        if ((next & 0x38) != 0x18) return false;
        const std::size_t n = std::min<std::size_t>(left - 1, 15);
        buffer[0] = kEmuSegmentPrefix[next >> 6];
        buffer[1] = static_cast<std::uint8_t>(0xD8 | (next & 7));
        for (std::size_t i = 2; i < n; ++i) buffer[i] = static_cast<std::uint8_t>(block[at + 1 + i]);
        if (!DecodeAt(dec, buffer.data(), n, d) || !IsEscape(d)) return false;
        d.base = at + 1;
        d.length = static_cast<std::uint16_t>(d.ins.length + 1);
        return true;
    }
    if (number == kEmuWait) {
        buffer[0] = 0x9B;
        if (!DecodeAt(dec, buffer.data(), 1, d)) return false;
        d.base = at + 1;
        d.length = 2;
        return true;
    }
    return false;
}

// The run state of one block's decoding.
struct Descent {
    const BlockInput& input;
    AsmBlock& block;
    Decoding& dec;
    std::vector<std::uint8_t> claimed;  // 1: an instruction starts here, 2: inside one
    std::vector<bool> in_table;          // a word of a table of branch targets
    std::vector<std::int32_t> fixup_at;  // the fixup whose bytes start at an offset, or -1
    std::vector<std::size_t> by_position;  // the fixups in the order of their positions
    std::vector<std::uint32_t> fixups_before;  // by offset: how many fixups lie before it
    std::vector<std::uint32_t> line_at;     // the line of the instruction that starts at an offset
    std::vector<std::uint16_t> work;
    std::map<std::uint16_t, std::uint16_t> refs;  // constants in code: from a fixup's position to its place
    std::vector<std::uint16_t> tables;            // where tables of branch targets start
    std::set<std::uint16_t> rejected;             // places whose decoding did not look like code
};

bool Claimed(const Descent& s, std::uint32_t from, std::uint32_t length) {
    for (std::uint32_t i = from; i < from + length; ++i)
        if (s.claimed[i] || s.in_table[i]) return true;
    return false;
}

// Whether every fixup inside the instruction's bytes patches one of its fields, whole;
// a decoding that a fixup cuts across is no instruction. Gives the fixups found.
bool FixupsFit(const Descent& s, const Decoded& d, std::uint16_t at, std::vector<std::size_t>& found) {
    // The fixups from 3 bytes before the instruction (a far pointer's reaches 3 bytes on).
    const std::uint16_t from = at >= 3 ? static_cast<std::uint16_t>(at - 3) : 0;
    if (s.fixups_before[from] == s.fixups_before[at + d.length]) return true;
    auto i = std::lower_bound(s.by_position.begin(), s.by_position.end(), from,
                              [&](std::size_t f, std::uint16_t v) { return s.block.fixups[f].position < v; });
    std::vector<Field> fields;
    for (; i != s.by_position.end() && s.block.fixups[*i].position < at + d.length; ++i) {
        const AsmFixup& f = s.block.fixups[*i];
        const std::uint16_t width = FixupWidth(f);
        if (f.position < at) {
            if (f.position + width > at) return false;  // it reaches into the instruction
            continue;
        }
        if (width) {
            if (fields.empty()) fields = FieldsOf(d);
            const auto field = std::find_if(fields.begin(), fields.end(), [&](const Field& fl) {
                return fl.at == f.position && fl.width == width;
            });
            if (field == fields.end()) return false;
        }
        found.push_back(*i);
    }
    return true;
}

FixupField FieldOf(const Decoded& d, const AsmFixup& f) {
    for (const Field& fl : FieldsOf(d))
        if (fl.at == f.position && fl.width == FixupWidth(f)) return fl.field;
    return FixupField::None;
}

const char* CoprocKindText(std::uint16_t kind) {
    static const char* const kKinds[] = {"DS override", "SS override", "CS override", "ES override", "Standard", "FWAIT"};
    return kind >= 1 && kind <= 6 ? kKinds[kind - 1] : "unknown kind";
}

// The names that stand for the numbers of the instruction's operands: the fixups on its
// fields, and the routine that a near branch goes to.
OperandNames NamesOf(const Descent& s, const Decoded& d, std::uint16_t at, const std::vector<std::size_t>& fixups) {
    OperandNames names;
    const ZydisDecodedInstruction& ins = d.ins;
    const AsmFixup* imm0 = nullptr;
    if (!fixups.empty()) {
        const std::vector<AsmFixup>& all = s.block.fixups;
        imm0 = FixupAt(all, fixups, d.base + ins.raw.imm[0].offset);
        const AsmFixup* imm1 = FixupAt(all, fixups, d.base + ins.raw.imm[1].offset);
        if (imm0) names.imm[0] = FixupOperand(*imm0, FixupField::Immediate);
        if (imm1) names.imm[1] = FixupOperand(*imm1, FixupField::Immediate);
        if (const AsmFixup* disp = FixupAt(all, fixups, d.base + ins.raw.disp.offset))
            names.disp = FixupOperand(*disp, FixupField::Displacement);
        if (imm0) names.relative = FixupOperand(*imm0, FixupField::Relative);
        if (imm0 && imm0->kind == FixupKind::Pointer) {
            names.pointer = imm0->text;
        } else {
            if (imm1) names.pointer_segment = FixupOperand(*imm1, FixupField::Pointer);
            if (imm0) names.pointer_offset = FixupOperand(*imm0, FixupField::Pointer);
        }
    }
    if (!imm0 && s.input.branch_name) {
        for (std::size_t i = 0; i < ins.operand_count_visible; ++i) {
            const ZydisDecodedOperand& op = d.ops[i];
            if (op.type != ZYDIS_OPERAND_TYPE_IMMEDIATE || !op.imm.is_relative) continue;
            ZyanU64 target = 0;
            if (ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&ins, &op, static_cast<ZyanU64>(d.base), &target)))
                names.relative = s.input.branch_name(at, static_cast<std::uint16_t>(target));
            break;
        }
    }
    return names;
}

std::string FormatDecoded(Descent& s, const Decoded& d, std::uint16_t at, const std::vector<std::size_t>& fixups) {
    char text[kMaxInstructionText + 1];
    const auto length =
        FormatInstruction(d.ins, d.ops.data(), static_cast<std::uint64_t>(d.base), NamesOf(s, d, at, fixups), text);
    std::string out = length ? std::string(text, *length) : std::string("?");
    // A far return reads as the mnemonic of its own.
    if (out.rfind("ret far", 0) == 0) out = "retf" + out.substr(7);
    if (d.kind == LineKind::Emulated) {
        // The interrupt stands for the escape with its FWAIT: the waiting form of the
        // instructions that have one (fninit reads as finit, fnstsw as fstsw).
        if (out.rfind("fn", 0) == 0 && out.rfind("fnop", 0) != 0) out.erase(1, 1);
        out += "  ; emulated " + d.emulated;
    }
    for (std::size_t i : fixups) {
        const AsmFixup& f = s.block.fixups[i];
        if (f.coprocessor) out += std::string("  ; coprocessor fixup: ") + CoprocKindText(f.coproc_kind);
    }
    return out;
}

void AddInstruction(Descent& s, std::uint16_t at, std::uint16_t length, LineKind kind, std::string text,
                    std::vector<std::size_t> fixups) {
    s.claimed[at] = 1;
    for (std::uint32_t i = at + 1u; i < at + length; ++i) s.claimed[i] = 2;
    s.line_at[at] = static_cast<std::uint32_t>(s.block.lines.size());
    s.block.lines.push_back(AsmLine{kind, at, length, std::move(text), std::move(fixups)});
}

bool DecodePlain(Descent& s, std::uint16_t at, Decoded& d) {
    d.kind = LineKind::Instruction;
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.input.bytes.data()) + at;
    if (!DecodeAt(s.dec, p, s.input.bytes.size() - at, d)) return false;
    d.base = at;
    d.length = d.ins.length;
    return true;
}

// Decodes at at: an emulator interrupt that the bytes after it explain, else one
// instruction. False when nothing valid starts there.
bool DecodeInstruction(Descent& s, std::uint16_t at, Decoded& d) {
    const std::string_view bytes = s.input.bytes;
    if (bytes.size() - at >= 2 && static_cast<std::uint8_t>(bytes[at]) == 0xCD && DecodeEmulated(s.dec, bytes, at, d))
        return true;
    return DecodePlain(s, at, d);
}

// Whether a decoded instruction may stand at at: inside the block, over no bytes that
// another one took, and with its fixups on its fields.
bool Fits(const Descent& s, const Decoded& d, std::uint16_t at, std::vector<std::size_t>& fixups) {
    return at + d.length <= s.input.bytes.size() && !Claimed(s, at, d.length) && FixupsFit(s, d, at, fixups);
}

// Follows one path from at until it ends (a return, an unconditional jump, bytes
// that decode to nothing, or bytes already decoded).
void FollowPath(Descent& s, std::uint16_t at) {
    const std::size_t end = s.input.bytes.size();
    while (at < end && !s.claimed[at] && !s.in_table[at]) {
        Decoded d;
        std::vector<std::size_t> fixups;
        bool ok = DecodeInstruction(s, at, d) && Fits(s, d, at, fixups);
        if (!ok && d.kind == LineKind::Emulated) {
            // The interrupt's convention does not explain these bytes: a plain int.
            fixups.clear();
            ok = DecodePlain(s, at, d) && Fits(s, d, at, fixups);
        }
        if (!ok) return;
        const auto* p = reinterpret_cast<const std::uint8_t*>(s.input.bytes.data()) + at;
        if (d.kind == LineKind::Instruction && d.ins.mnemonic == ZYDIS_MNEMONIC_INT && d.ins.length == 2 &&
            p[1] == kEmuShortcut && end - at >= 3 && !Claimed(s, at, 3)) {
            // INT 3Eh and its subcode: an emulator shortcut.
            char text[64];
            std::snprintf(text, sizeof text, "emushortcut 0x%02X  ; emulated int 0x3E", p[2]);
            AddInstruction(s, at, 3, LineKind::Emulated, text, fixups);
            at = static_cast<std::uint16_t>(at + 3);
            continue;
        }
        for (std::size_t i : fixups) s.block.fixups[i].field = FieldOf(d, s.block.fixups[i]);
        AddInstruction(s, at, d.length, d.kind, FormatDecoded(s, d, at, fixups), fixups);
        const ZydisInstructionCategory category = d.ins.meta.category;
        // An indirect branch through a constant of the block: a table of branch targets.
        if (category == ZYDIS_CATEGORY_CALL || category == ZYDIS_CATEGORY_UNCOND_BR)
            for (std::size_t i : fixups) {
                const auto ref = s.refs.find(s.block.fixups[i].position);
                if (s.block.fixups[i].field == FixupField::Displacement && ref != s.refs.end())
                    s.tables.push_back(ref->second);
            }
        const bool patched_branch = std::any_of(fixups.begin(), fixups.end(), [&](std::size_t i) {
            return s.block.fixups[i].field == FixupField::Relative || s.block.fixups[i].field == FixupField::Pointer;
        });
        if ((category == ZYDIS_CATEGORY_COND_BR || category == ZYDIS_CATEGORY_UNCOND_BR ||
             category == ZYDIS_CATEGORY_CALL) && !patched_branch && d.kind == LineKind::Instruction) {
            for (std::size_t i = 0; i < d.ins.operand_count_visible; ++i) {
                ZyanU64 target = 0;
                if (d.ops[i].type == ZYDIS_OPERAND_TYPE_IMMEDIATE && d.ops[i].imm.is_relative &&
                    ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&d.ins, &d.ops[i], at, &target))) {
                    const auto t = static_cast<std::uint16_t>(target);
                    if (t < end) s.work.push_back(t);
                }
            }
        }
        if (category == ZYDIS_CATEGORY_UNCOND_BR || category == ZYDIS_CATEGORY_RET) return;
        if (d.ins.mnemonic == ZYDIS_MNEMONIC_IRET || d.ins.mnemonic == ZYDIS_MNEMONIC_HLT) return;
        at = static_cast<std::uint16_t>(at + d.length);
    }
}

void Descend(Descent& s) {
    while (!s.work.empty()) {
        const std::uint16_t at = s.work.back();
        s.work.pop_back();
        FollowPath(s, at);
    }
}

// Whether a fixup lies in the bytes from at up to the next instruction.
bool UnplacedFixupFollows(const Descent& s, std::uint16_t at) {
    for (std::size_t i = at; i < s.claimed.size() && !s.claimed[i]; ++i)
        if (s.fixup_at[i] >= 0) return true;
    return false;
}

// Decodes from a place whose address the code takes, and keeps what it found only when
// it looks like code: it places fixups that were not placed yet and holds no pair of
// zero bytes as an instruction (add [bx+si], al), which data of zeros decodes to.
// Whether it kept it. The paths followed change only what their own instructions
// claim: the bytes they cover, the fields of the fixups on them (which no instruction
// held before, so they had their first field) and the tables they meet; undoing those
// undoes the try.
bool Speculate(Descent& s, std::uint16_t at) {
    const std::size_t lines = s.block.lines.size(), tables = s.tables.size();
    s.work.push_back(at);
    Descend(s);
    const auto added = s.block.lines.begin() + static_cast<std::ptrdiff_t>(lines);
    const bool zeros = std::any_of(added, s.block.lines.end(), [&](const AsmLine& line) {
        return line.length == 2 && s.input.bytes[line.offset] == 0 && s.input.bytes[line.offset + 1] == 0;
    });
    std::ptrdiff_t placed = 0;  // fixups placed, less those that were placed before
    for (auto line = added; line != s.block.lines.end(); ++line)
        for (std::size_t i : line->fixups)
            placed += (s.block.fixups[i].field != FixupField::None) - (s.input.fixups[i].field != FixupField::None);
    if (!zeros && placed > 0) return true;
    for (auto line = added; line != s.block.lines.end(); ++line) {
        std::fill_n(s.claimed.begin() + line->offset, line->length, std::uint8_t{0});
        for (std::size_t i : line->fixups) s.block.fixups[i].field = s.input.fixups[i].field;
    }
    s.block.lines.resize(lines);
    s.tables.resize(tables);
    return false;
}

// Whether the fixup at position is an instruction's immediate: an address taken, not
// a constant read.
bool IsOffsetOperand(const Descent& s, std::uint16_t position) {
    const std::int32_t i = position < s.fixup_at.size() ? s.fixup_at[position] : -1;
    return i >= 0 && s.block.fixups[static_cast<std::size_t>(i)].field == FixupField::Immediate;
}

std::string HexByteText(std::uint8_t b) {
    char text[4] = {'0', 'x'};
    textutil::PutHex2(text + 2, b);
    return std::string(text, 4);
}

// The text of data bytes: printable runs quoted, other bytes in hex.
std::string DataText(std::string_view bytes) {
    std::string text = "db ";
    bool quoted = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        const bool printable = b >= 0x20 && b < 0x7F && b != '\'';
        if (printable) {
            if (!quoted) {
                if (i) text += ", ";
                text += '\'';
                quoted = true;
            }
            text += static_cast<char>(b);
        } else {
            if (quoted) text += '\'', quoted = false;
            if (i) text += ", ";
            text += HexByteText(b);
        }
    }
    if (quoted) text += '\'';
    return text;
}

// The block's lines in order: the instructions found, and data lines for the bytes
// that no instruction took (a fixup on data is a dw, or a dd for a far pointer, of its
// target; other bytes go in db lines, cut where a label stands); each label as a
// comment line before the line that holds its place.
std::vector<AsmLine> OrderedLines(Descent& s, std::vector<EntryPoint> labels) {
    const std::size_t end = s.input.bytes.size();
    std::vector<bool> cut_before(end, false);
    for (const EntryPoint& e : labels)
        if (e.offset < end) cut_before[e.offset] = true;
    std::stable_sort(labels.begin(), labels.end(), [](const EntryPoint& a, const EntryPoint& b) { return a.offset < b.offset; });
    std::vector<AsmLine> lines;
    lines.reserve(s.block.lines.size() + labels.size());
    std::size_t next_label = 0;
    auto add = [&](AsmLine&& line) {
        for (; next_label < labels.size() && labels[next_label].offset < line.offset + line.length; ++next_label)
            if (!labels[next_label].label.empty())
                lines.push_back(AsmLine{LineKind::Comment, line.offset, 0, "; " + labels[next_label].label, {}});
        lines.push_back(std::move(line));
    };
    std::size_t at = 0;
    while (at < end) {
        if (s.claimed[at] == 1) {
            AsmLine& line = s.block.lines[s.line_at[at]];
            at += line.length;
            add(std::move(line));
            continue;
        }
        const std::int32_t fx = s.fixup_at[at];
        if (fx >= 0) {
            AsmFixup& f = s.block.fixups[static_cast<std::size_t>(fx)];
            const std::uint16_t width = FixupWidth(f);
            if (at + width <= end && std::none_of(s.claimed.begin() + static_cast<std::ptrdiff_t>(at),
                                                  s.claimed.begin() + static_cast<std::ptrdiff_t>(at + width),
                                                  [](std::uint8_t c) { return c != 0; })) {
                f.field = FixupField::None;
                std::string text = (width == 4 ? "dd " : "dw ") + FixupOperand(f, FixupField::Immediate);
                add(AsmLine{LineKind::Data, static_cast<std::uint16_t>(at), width, std::move(text),
                            {static_cast<std::size_t>(fx)}});
                at += width;
                continue;
            }
        }
        std::size_t n = 1;
        while (at + n < end && n < kBytesPerDataLine && !s.claimed[at + n] && s.fixup_at[at + n] < 0 &&
               !cut_before[at + n])
            ++n;
        add(AsmLine{LineKind::Data, static_cast<std::uint16_t>(at), static_cast<std::uint16_t>(n),
                    DataText(s.input.bytes.substr(at, n)), {}});
        at += n;
    }
    return lines;
}

}  // namespace

void DisassembleBlock(const BlockInput& input, AsmBlock& block, DecodeMemo* memo) {
    Decoding dec;
    InitDecoding(dec);
    DecodeMemoPtr own;
    if (!memo) own = NewDecodeMemo();
    dec.memo = memo ? memo : own.get();
    block.number = input.number;
    block.size = input.size;
    block.bytes.assign(input.bytes);
    block.fixups = input.fixups;
    const std::size_t end = input.bytes.size();
    Descent s{input, block, dec, std::vector<std::uint8_t>(end, 0), std::vector<bool>(end, false),
              std::vector<std::int32_t>(end, -1), {}, std::vector<std::uint32_t>(end + 1, 0),
              std::vector<std::uint32_t>(end, 0), {}, {}, {}, {}};
    for (const BlockInput::CodeRef& ref : input.code_refs) s.refs.emplace(ref.from, ref.to);
    for (std::size_t i = 0; i < block.fixups.size(); ++i)
        if (block.fixups[i].position < end && FixupWidth(block.fixups[i]) && s.fixup_at[block.fixups[i].position] < 0)
            s.fixup_at[block.fixups[i].position] = static_cast<std::int32_t>(i);
    for (std::size_t i = 0; i < block.fixups.size(); ++i) s.by_position.push_back(i);
    std::stable_sort(s.by_position.begin(), s.by_position.end(),
                     [&](std::size_t a, std::size_t b) { return block.fixups[a].position < block.fixups[b].position; });
    block.lines.reserve(end / 3);
    for (const AsmFixup& f : block.fixups)
        if (f.position < end) ++s.fixups_before[f.position + 1u];
    for (std::size_t i = 1; i <= end; ++i) s.fixups_before[i] += s.fixups_before[i - 1];
    for (const EntryPoint& e : input.entries) s.work.push_back(e.offset);
    Descend(s);
    // Then from the words of the tables of branch targets that the code met, and from
    // the places that code refers to inside bytes that hold fixups but no instruction
    // yet; each path found can show more of either.
    for (std::size_t done_tables = 0, claimed_before = 0;;) {
        for (; done_tables < s.tables.size(); ++done_tables)
            for (std::uint32_t at = s.tables[done_tables]; at + 2 <= end && !Claimed(s, at, 2); at += 2) {
                const auto ref = s.refs.find(static_cast<std::uint16_t>(at));
                if (ref == s.refs.end()) break;
                s.in_table[at] = s.in_table[at + 1] = true;
                s.work.push_back(ref->second);
            }
        Descend(s);
        for (const BlockInput::CodeRef& ref : input.code_refs)
            if (ref.to < end && !Claimed(s, ref.to, 1) && !s.rejected.count(ref.to) && IsOffsetOperand(s, ref.from) &&
                UnplacedFixupFollows(s, ref.to) && !Speculate(s, ref.to))
                s.rejected.insert(ref.to);
        const std::size_t claimed_now = static_cast<std::size_t>(std::count(s.claimed.begin(), s.claimed.end(), 1));
        if (claimed_now == claimed_before && done_tables == s.tables.size()) break;
        claimed_before = claimed_now;
    }
    block.lines = OrderedLines(s, input.entries);
}

}  // namespace unitsrc::disasm
