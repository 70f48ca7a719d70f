// Decoding one code block: recursive descent from its entry points through the
// branches that stay inside it, each instruction formatted in Intel syntax with the
// operands that fixups patch written as their targets; the bytes that no path reaches,
// or that decode to nothing valid, are data.
#include <Zydis/Zydis.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <set>

#include "textutil/hex.h"
#include "unitsrc/asm/format.h"
#include "unitsrc/asm/listing.h"
#include "unitsrc/asm/memo.h"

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

// The fixup among the instruction's that patches the bytes at offset, or none.
const AsmFixup* FixupAt(const std::vector<AsmFixup>& all, std::span<const std::uint32_t> on_instruction,
                        std::int32_t offset) {
    for (const std::uint32_t i : on_instruction) {
        const AsmFixup& f = all[i];
        if (!f.coprocessor && f.position == offset) return &f;
    }
    return nullptr;
}

// The text of a fixup on an operand: its target, with the kind where it is not plain
// from the operand (an offset or segment as an immediate, a far pointer).
void PutFixupOperand(std::string& out, const AsmFixup& f, FixupField field) {
    switch (f.kind) {
        case FixupKind::Segment:
            out += "seg ";
            break;
        case FixupKind::Offset:
            if (field == FixupField::Immediate || field == FixupField::Pointer) out += "offset ";
            break;
        case FixupKind::Pointer:
            if (field != FixupField::Pointer) out += "far ";
            break;
        case FixupKind::Relative:
            break;
    }
    out += f.text;
}

// The first n bytes (0 to 8) of eight read as one little-endian word: its low n bytes.
constexpr std::array<std::uint64_t, 9> kLowBytes = {
    0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF};
constexpr std::uint64_t LowBytes(std::size_t n) { return kLowBytes[n]; }

void PutHexByte(std::string& out, std::uint8_t b) {
    char text[4] = {'0', 'x'};
    textutil::PutHex2(text + 2, b);
    out.append(text, 4);
}

}  // namespace

// The instructions decoded so far, by their bytes: decoding depends on nothing else,
// and code repeats its instructions (push bp, mov bp, sp, ...), so each one is decoded
// once. An instruction of up to seven bytes is found by its length and its bytes.
// Longer ones are kept too, unindexed, so that every decoded instruction stays where it
// was decoded.
//
// What an instruction is, its length and its operands, depends on its head alone: the
// bytes before its displacement and immediates (prefixes, opcode, ModRM); those give
// only numbers. An instruction whose head the memo holds is that one with its own
// numbers put in, and Zydis decodes only the heads not seen yet.
struct DecodeMemo {
    static constexpr std::size_t kLongest = 7;
    static constexpr std::size_t kChunk = 256;  // entries allocated at once, never moved
    static constexpr std::uint16_t kNoText = 0xFFFF;       // not made yet
    static constexpr std::uint16_t kNoTemplate = 0xFFFE;   // a branch whose text has no place for its target
    static constexpr char kTargetMark = '\x01';           // where a branch's target goes in its text
    // A field of the instruction that a fixup can patch: where it starts (from the
    // decoded byte 0), its width and which field it is.
    struct Field {
        std::uint8_t at;
        std::uint8_t width;
        FixupField field;
    };
    struct Entry {
        ZydisDecodedInstruction ins;
        std::array<ZydisDecodedOperand, ZYDIS_MAX_OPERAND_COUNT_VISIBLE> ops;
        std::array<Field, 4> fields;
        std::uint8_t field_count = 0;
        std::uint8_t head = 0;      // the bytes before its first number
        std::int8_t relative = -1;  // the operand that is a relative branch target, or -1
        // The text without names of an instruction without fixups, made when first needed,
        // in texts: as it stands (for a relative branch with kTargetMark at target_mark
        // in place of its target), and as the emulator interrupt emulated_number that
        // stands for it.
        std::uint32_t plain_at = 0, emulated_at = 0;
        std::uint16_t plain_size = kNoText, emulated_size = kNoText;
        std::uint8_t emulated_number = 0;
        std::uint16_t target_mark = 0;
        Entry* shape = nullptr;  // the one Zydis decoded with this head (this one, or one before)
        // Its keys in the indexes: its length and bytes, its head's length and bytes.
        std::uint64_t exact_key = 0, head_key = 0;
    };
    // Entries by their first bytes, up to kLongest of them, each slot an entry (none:
    // empty) whose key is the key member's, the table filled at most half: lengths[b]
    // tells how many bytes the keys that start with the byte b hold.
    struct Index {
        std::uint64_t Entry::*key;
        std::vector<Entry*> slots;
        unsigned shift;  // the hash's top bits that pick a slot
        std::size_t count = 0;
        std::array<std::uint8_t, 256> lengths{};
    };
    Index exact{&Entry::exact_key, std::vector<Entry*>(2048), 64 - 11};  // by the whole instruction
    Index heads{&Entry::head_key, std::vector<Entry*>(1024), 64 - 10};   // by the head, an instruction with numbers
    std::size_t count = 0;
    std::vector<std::unique_ptr<Entry[]>> chunks;
    std::string texts;
};

void DecodeMemoDeleter::operator()(DecodeMemo* memo) const { delete memo; }

DecodeMemoPtr NewDecodeMemo() { return DecodeMemoPtr(new DecodeMemo); }


namespace {

using Entry = DecodeMemo::Entry;
using Index = DecodeMemo::Index;

// The steps that run once for every instruction (finding it in the memo, checking where
// it stands, adding its line) are inlined into the descent's loop: a call costs about
// as much as such a step. What runs once for each new instruction stays out of line.
[[gnu::always_inline]] inline Entry*& IndexSlot(Index& index, std::uint64_t key) {
    const std::size_t mask = index.slots.size() - 1;
    std::size_t i = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> index.shift);
    while (index.slots[i] && index.slots[i]->*index.key != key) i = (i + 1) & mask;
    return index.slots[i];
}

// Makes the index's table slots large (a power of two), its entries placed anew.
void IndexResize(Index& index, std::size_t slots) {
    std::vector<Entry*> old(slots);
    old.swap(index.slots);
    index.shift = static_cast<unsigned>(64 - std::countr_zero(slots));
    for (Entry* entry : old)
        if (entry) IndexSlot(index, entry->*index.key) = entry;
}

// The key of the first n bytes (1 to 7): n in the top byte, the bytes below it.
std::uint64_t IndexKey(std::uint64_t packed, std::size_t n) {
    return (static_cast<std::uint64_t>(n) << 56) | (packed & LowBytes(n));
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

// The entry whose key the bytes (length of them there) start with.
[[gnu::always_inline]] inline Entry* IndexFind(Index& index, const std::uint8_t* bytes, std::size_t length, std::uint64_t packed) {
    unsigned seen = index.lengths[bytes[0]];
    if (length < DecodeMemo::kLongest) seen &= (1u << length) - 1;
    for (; seen; seen &= seen - 1) {
        const auto n = static_cast<std::size_t>(std::countr_zero(seen)) + 1;
        if (Entry* e = IndexSlot(index, IndexKey(packed, n))) return e;
    }
    return nullptr;
}

void IndexAdd(Index& index, const std::uint8_t* bytes, std::uint64_t packed, std::size_t n, Entry& e) {
    if (2 * (index.count + 1) > index.slots.size()) IndexResize(index, 2 * index.slots.size());
    ++index.count;
    const std::uint64_t key = IndexKey(packed, n);
    e.*index.key = key;
    IndexSlot(index, key) = &e;
    index.lengths[bytes[0]] = static_cast<std::uint8_t>(index.lengths[bytes[0]] | (1u << (n - 1)));
}

// The entry that the next decoding fills; MemoKeep keeps it.
Entry& MemoNext(DecodeMemo& m) {
    if (m.count == m.chunks.size() * DecodeMemo::kChunk) m.chunks.emplace_back(new Entry[DecodeMemo::kChunk]);
    return m.chunks[m.count / DecodeMemo::kChunk][m.count % DecodeMemo::kChunk];
}

void MemoKeep(DecodeMemo& m, const std::uint8_t* bytes, std::uint64_t packed, Entry& e) {
    ++m.count;
    e.plain_size = e.emulated_size = DecodeMemo::kNoText;
    if (e.ins.length <= DecodeMemo::kLongest) IndexAdd(m.exact, bytes, packed, e.ins.length, e);
}

// The fields that fixups can patch: a 16-bit displacement, a far pointer (whole, or
// either half), and 16-bit immediates (a relative branch target's among them).
void FindFields(Entry& e) {
    const ZydisDecodedInstruction& ins = e.ins;
    e.field_count = 0;
    const auto add = [&](unsigned at, unsigned width, FixupField field) {
        e.fields[e.field_count++] = {static_cast<std::uint8_t>(at), static_cast<std::uint8_t>(width), field};
    };
    if (ins.raw.disp.size == 16) add(ins.raw.disp.offset, 2, FixupField::Displacement);
    bool pointer = false;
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

// The number of size bits at p, sign-extended when it is signed.
std::uint64_t NumberAt(const std::uint8_t* p, unsigned size, bool is_signed) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < size / 8; ++i) value |= std::uint64_t{p[i]} << (8 * i);
    if (is_signed && size < 64) {
        const unsigned shift = 64 - size;
        value = static_cast<std::uint64_t>(static_cast<std::int64_t>(value << shift) >> shift);
    }
    return value;
}

// Puts the numbers of the bytes into an instruction decoded from the same head: the
// displacement and the immediates, where they stand and in the operands that show them
// (memory operands the displacement, encoded immediates the immediates in turn, a far
// pointer both).
void PutNumbers(Entry& e, const std::uint8_t* bytes) {
    ZydisDecodedInstruction& ins = e.ins;
    if (ins.raw.disp.size)
        ins.raw.disp.value = static_cast<ZyanI64>(NumberAt(bytes + ins.raw.disp.offset, ins.raw.disp.size, true));
    for (auto& imm : ins.raw.imm)
        if (imm.size) imm.value.u = NumberAt(bytes + imm.offset, imm.size, imm.is_signed);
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

// Zydis's decoder in 16-bit real mode, and the memo it looks in first.
struct Decoding {
    ZydisDecoder decoder;
    DecodeMemo* memo = nullptr;
};

void InitDecoding(Decoding& dec) { ZydisDecoderInit(&dec.decoder, ZYDIS_MACHINE_MODE_REAL_16, ZYDIS_STACK_WIDTH_16); }

// An instruction the memo does not hold yet: made from one of the same head, or
// decoded.
[[gnu::noinline]] Entry* DecodeNew(Decoding& dec, const std::uint8_t* bytes, std::size_t length, std::uint64_t packed) {
    DecodeMemo& m = *dec.memo;
    Entry& e = MemoNext(m);
    if (const Entry* same = IndexFind(m.heads, bytes, length, packed); same && same->ins.length <= length) {
        std::memcpy(&e.ins, &same->ins, sizeof e.ins);
        std::memcpy(e.ops.data(), same->ops.data(), same->ins.operand_count_visible * sizeof e.ops[0]);
        e.fields = same->fields;
        e.field_count = same->field_count;
        e.head = same->head;
        e.relative = same->relative;
        e.shape = same->shape;
        PutNumbers(e, bytes);
        MemoKeep(m, bytes, packed, e);
        return &e;
    }
    // The operands that the text shows, not the hidden ones (flags, stack).
    ZydisDecoderContext context;
    if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&dec.decoder, &context, bytes, length, &e.ins)) ||
        !ZYAN_SUCCESS(
            ZydisDecoderDecodeOperands(&dec.decoder, &context, &e.ins, e.ops.data(), e.ins.operand_count_visible)))
        return nullptr;
    e.relative = -1;
    e.shape = &e;
    FindFields(e);
    e.head = HeadOf(e.ins);
    MemoKeep(m, bytes, packed, e);
    if (e.head < e.ins.length && e.head >= 1 && e.head <= DecodeMemo::kLongest)
        IndexAdd(m.heads, bytes, packed, e.head, e);
    return &e;
}

// The instruction that starts the bytes (length of them there), from the memo when it
// holds it; none when nothing valid starts there.
[[gnu::always_inline]] inline Entry* DecodeAt(Decoding& dec, const std::uint8_t* bytes, std::size_t length) {
    if (length == 0) return nullptr;
    const std::uint64_t packed = Packed(bytes, length);
    if (Entry* e = IndexFind(dec.memo->exact, bytes, length, packed)) return e;
    return DecodeNew(dec, bytes, length, packed);
}

// A decoded instruction with where its first decoded byte stands in the block (an
// emulated instruction is decoded from a rebuilt buffer whose first byte replaces the
// interrupt's number byte or stands before the block's next byte).
struct Decoded {
    Entry* e = nullptr;
    std::uint16_t length = 0;  // bytes in the block
    std::int32_t base = 0;     // block offset of the decoded byte 0
    LineKind kind = LineKind::Instruction;
    std::uint8_t number = 0;  // the interrupt's number, for an emulated instruction
};

bool IsEscape(const Entry* e) { return e && e->ins.meta.isa_set == ZYDIS_ISA_SET_X87; }

// The instruction that an emulator interrupt at at stands for, if the bytes after it
// make one; its length counts the bytes in the block.
bool DecodeEmulated(Decoding& dec, std::string_view block, std::uint16_t at, Decoded& d) {
    const std::size_t left = block.size() - at;
    const auto number = static_cast<std::uint8_t>(block[at + 1]);
    std::array<std::uint8_t, 16> buffer{};
    d.number = number;
    d.kind = LineKind::Emulated;
    if (number >= kEmuFirstEscape && number <= kEmuLastEscape) {
        // CD 34+n reads as 9B D8+n: the escape byte replaces the interrupt's number.
        const std::size_t n = std::min<std::size_t>(left - 1, 15);
        buffer[0] = static_cast<std::uint8_t>(0xD8 + (number - kEmuFirstEscape));
        for (std::size_t i = 1; i < n; ++i) buffer[i] = static_cast<std::uint8_t>(block[at + 1 + i]);
        d.e = DecodeAt(dec, buffer.data(), n);
        if (!IsEscape(d.e)) return false;
        d.base = at + 1;
        d.length = static_cast<std::uint16_t>(d.e->ins.length + 1);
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
        d.e = DecodeAt(dec, buffer.data(), n);
        if (!IsEscape(d.e)) return false;
        d.base = at + 1;
        d.length = static_cast<std::uint16_t>(d.e->ins.length + 1);
        return true;
    }
    if (number == kEmuWait) {
        buffer[0] = 0x9B;
        d.e = DecodeAt(dec, buffer.data(), 1);
        if (!d.e) return false;
        d.base = at + 1;
        d.length = 2;
        return true;
    }
    return false;
}

// The run state of one block's decoding. The lines found go to the block, their texts
// to its texts and their fixups to its line_fixups, each added at the end.
struct Descent {
    const BlockInput& input;
    AsmBlock& block;
    Decoding& dec;
    std::vector<FixupField> first_fields;  // each fixup's field as the input gave it
    std::vector<std::uint8_t> claimed;  // 1: an instruction starts here, 2: inside one
    std::vector<std::uint8_t> in_table;  // 1: a word of a table of branch targets
    std::vector<std::int32_t> fixup_at;  // the fixup whose bytes start at an offset, or -1
    std::vector<std::size_t> by_position;  // the fixups in the order of their positions
    // By offset: 1 where a fixup (of any kind) starts; eight zeros beyond the end, so that
    // the bytes can be read eight at a time.
    std::vector<std::uint8_t> fixup_marks;
    std::unique_ptr<std::uint32_t[]> line_at;  // the line of the instruction that starts at an offset
    std::vector<std::uint16_t> work;
    // Constants in code, by the position of their fixup: the first place given for each.
    std::vector<BlockInput::CodeRef> refs;
    std::vector<std::uint16_t> tables;            // where tables of branch targets start
    std::set<std::uint16_t> rejected;             // places whose decoding did not look like code
    std::array<std::string, 7> names;             // the texts of the names of an instruction's fields
};

const BlockInput::CodeRef* RefFrom(const Descent& s, std::uint16_t position) {
    const auto ref = std::lower_bound(s.refs.begin(), s.refs.end(), position,
                                      [](const BlockInput::CodeRef& r, std::uint16_t v) { return r.from < v; });
    return ref != s.refs.end() && ref->from == position ? &*ref : nullptr;
}

[[gnu::always_inline]] inline bool Claimed(const Descent& s, std::uint32_t from, std::uint32_t length) {
    if (std::endian::native == std::endian::little && length <= 8 && s.claimed.size() - from >= 8) {
        // The eight bytes from from of both tables at once, those past length masked off.
        std::uint64_t claimed, in_table;
        std::memcpy(&claimed, s.claimed.data() + from, 8);
        std::memcpy(&in_table, s.in_table.data() + from, 8);
        return ((claimed | in_table) & LowBytes(length)) != 0;
    }
    for (std::uint32_t i = from; i < from + length; ++i)
        if (s.claimed[i] | s.in_table[i]) return true;
    return false;
}

// The field of the decoded instruction that the bytes from position take, width
// of them; none when it has no such field.
FixupField FieldAt(const Decoded& d, std::int32_t position, std::uint16_t width) {
    for (std::size_t i = 0; i < d.e->field_count; ++i) {
        const DecodeMemo::Field& fl = d.e->fields[i];
        if (d.base + fl.at == position && fl.width == width) return fl.field;
    }
    return FixupField::None;
}

// The fixups to look at for an instruction at at: those from 3 bytes before it (a far
// pointer's reaches 3 bytes on).
[[gnu::always_inline]] inline std::uint16_t FixupsFrom(std::uint16_t at) {
    return at >= 3 ? static_cast<std::uint16_t>(at - 3) : 0;
}

// Whether a fixup starts in the bytes from from up to to.
[[gnu::always_inline]] inline bool FixupNear(const Descent& s, std::uint32_t from, std::uint32_t to) {
    const std::uint8_t* marks = s.fixup_marks.data();
    if constexpr (std::endian::native == std::endian::little) {
        for (std::uint32_t i = from; i < to; i += 8) {
            std::uint64_t x;
            std::memcpy(&x, marks + i, 8);
            if (to - i < 8) x &= LowBytes(to - i);
            if (x) return true;
        }
        return false;
    }
    for (std::uint32_t i = from; i < to; ++i)
        if (marks[i]) return true;
    return false;
}

// Whether every fixup inside the instruction's bytes patches one of its fields, whole;
// a decoding that a fixup cuts across is no instruction. Adds the fixups found to the
// block's line_fixups (the caller takes them back when the instruction does not fit).
// Fits looks first whether any fixup lies near.
[[gnu::noinline]] bool FixupsFit(Descent& s, const Decoded& d, std::uint16_t at) {
    const std::uint16_t from = FixupsFrom(at);
    auto i = std::lower_bound(s.by_position.begin(), s.by_position.end(), from,
                              [&](std::size_t f, std::uint16_t v) { return s.block.fixups[f].position < v; });
    for (; i != s.by_position.end() && s.block.fixups[*i].position < at + d.length; ++i) {
        const AsmFixup& f = s.block.fixups[*i];
        const std::uint16_t width = FixupWidth(f);
        if (f.position < at) {
            if (f.position + width > at) return false;  // it reaches into the instruction
            continue;
        }
        if (width && FieldAt(d, f.position, width) == FixupField::None) return false;
        s.block.line_fixups.push_back(static_cast<std::uint32_t>(*i));
    }
    return true;
}

const char* CoprocKindText(std::uint16_t kind) {
    static const char* const kKinds[] = {"DS override", "SS override", "CS override", "ES override", "Standard", "FWAIT"};
    return kind >= 1 && kind <= 6 ? kKinds[kind - 1] : "unknown kind";
}

// The names that stand for the numbers of the instruction's operands: the fixups on its
// fields, and the routine that a near branch goes to. Their texts are made in the
// descent's names, which the next instruction's take over.
OperandNames NamesOf(Descent& s, const Decoded& d, std::uint16_t at, std::span<const std::uint32_t> fixups) {
    OperandNames names;
    std::size_t made = 0;
    const auto name = [&](const AsmFixup& f, FixupField field) -> std::string_view {
        std::string& text = s.names[made++];
        text.clear();
        PutFixupOperand(text, f, field);
        return text;
    };
    const ZydisDecodedInstruction& ins = d.e->ins;
    const AsmFixup* imm0 = nullptr;
    if (!fixups.empty()) {
        const std::vector<AsmFixup>& all = s.block.fixups;
        imm0 = FixupAt(all, fixups, d.base + ins.raw.imm[0].offset);
        const AsmFixup* imm1 = FixupAt(all, fixups, d.base + ins.raw.imm[1].offset);
        if (imm0) names.imm[0] = name(*imm0, FixupField::Immediate);
        if (imm1) names.imm[1] = name(*imm1, FixupField::Immediate);
        if (const AsmFixup* disp = FixupAt(all, fixups, d.base + ins.raw.disp.offset))
            names.disp = name(*disp, FixupField::Displacement);
        if (imm0) names.relative = name(*imm0, FixupField::Relative);
        if (imm0 && imm0->kind == FixupKind::Pointer) {
            names.pointer = imm0->text;
        } else {
            if (imm1) names.pointer_segment = name(*imm1, FixupField::Pointer);
            if (imm0) names.pointer_offset = name(*imm0, FixupField::Pointer);
        }
    }
    if (!imm0 && s.input.branch_name && d.e->relative >= 0) {
        ZyanU64 target = 0;
        if (ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&ins, &d.e->ops[static_cast<std::size_t>(d.e->relative)],
                                                  static_cast<ZyanU64>(d.base), &target)))
            if (std::optional<std::string> routine = s.input.branch_name(at, static_cast<std::uint16_t>(target))) {
                s.names[made] = std::move(*routine);
                names.relative = s.names[made++];
            }
    }
    return names;
}

// The formatter's text as the listing writes it: a far return reads as the mnemonic
// of its own; an emulated instruction is the escape with its FWAIT, so the waiting form
// of the instructions that have one (fninit reads as finit, fnstsw as fstsw), and says
// which interrupt stands for it.
void PutInstructionText(std::string& out, std::string_view text, const Decoded& d) {
    if (text.starts_with("ret far")) {
        out += "retf";
        text.remove_prefix(7);
    } else if (d.kind == LineKind::Emulated && text.starts_with("fn") && !text.starts_with("fnop")) {
        out += 'f';
        text.remove_prefix(2);
    }
    out += text;
    if (d.kind == LineKind::Emulated) {
        out += "  ; emulated int ";
        PutHexByte(out, d.number);
    }
}

void PutFormatted(std::string& out, const Decoded& d, const OperandNames& names) {
    char text[kMaxInstructionText + 1];
    const auto length =
        FormatInstruction(d.e->ins, d.e->ops.data(), static_cast<std::uint64_t>(d.base), names, text);
    PutInstructionText(out, length ? std::string_view(text, *length) : std::string_view("?"), d);
}

// The text of a near branch without fixups: the one made for its head (for its bytes,
// where the branch has numbers besides its target), with its target (the routine
// there, or the address) in the place kept for it. False when the branch has no such
// text; it is then formatted whole.
bool PutBranch(Descent& s, const Decoded& d, std::uint16_t at) {
    const bool target_only = d.e->ins.raw.disp.size == 0 && d.e->ins.raw.imm[1].size == 0;
    Entry& e = target_only ? *d.e->shape : *d.e;
    std::string& texts = s.dec.memo->texts;
    if (e.plain_size == DecodeMemo::kNoText) {
        e.plain_size = DecodeMemo::kNoTemplate;
        OperandNames names;
        static constexpr char kMark[] = {DecodeMemo::kTargetMark};
        names.relative = std::string_view(kMark, 1);
        char text[kMaxInstructionText + 1];
        // The address form is four digits, as a stack of 16 bits writes addresses.
        const auto length = e.ins.stack_width == 16 ? FormatInstruction(e.ins, e.ops.data(), static_cast<std::uint64_t>(d.base), names, text)
                                                     : std::nullopt;
        if (!length) return false;
        const auto text_at = static_cast<std::uint32_t>(texts.size());
        PutInstructionText(texts, std::string_view(text, *length), d);
        const std::size_t mark = texts.find(DecodeMemo::kTargetMark, text_at);
        if (mark == std::string::npos) {
            texts.resize(text_at);
            return false;
        }
        e.plain_at = text_at;
        e.plain_size = static_cast<std::uint16_t>(texts.size() - text_at);
        e.target_mark = static_cast<std::uint16_t>(mark - text_at);
    }
    if (e.plain_size == DecodeMemo::kNoTemplate) return false;
    ZyanU64 target = 0;
    if (!ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&d.e->ins, &d.e->ops[static_cast<std::size_t>(d.e->relative)],
                                              static_cast<ZyanU64>(d.base), &target)))
        return false;
    std::optional<std::string> name;
    if (s.input.branch_name) name = s.input.branch_name(at, static_cast<std::uint16_t>(target));
    if (name && name->empty()) return false;
    std::string& out = s.block.texts;
    out.append(texts, e.plain_at, e.target_mark);
    if (name) {
        out += *name;
    } else {
        char address[6] = {'0', 'x'};
        textutil::PutHex4(address + 2, static_cast<std::uint16_t>(target));
        out.append(address, 6);
    }
    out.append(texts, e.plain_at + e.target_mark + 1u, e.plain_size - e.target_mark - 1u);
    return true;
}

// The instruction's text, added to the block's texts. Without fixups it depends on
// the instruction's bytes alone (and a branch's on its target), and is made once.
void PutDecoded(Descent& s, const Decoded& d, std::uint16_t at, std::span<const std::uint32_t> fixups) {
    std::string& out = s.block.texts;
    Entry& e = *d.e;
    if (fixups.empty() && e.relative >= 0 && d.kind == LineKind::Instruction && PutBranch(s, d, at)) return;
    if (fixups.empty() && e.relative < 0) {
        const bool emulated = d.kind == LineKind::Emulated;
        std::uint32_t& text_at = emulated ? e.emulated_at : e.plain_at;
        std::uint16_t& size = emulated ? e.emulated_size : e.plain_size;
        std::string& texts = s.dec.memo->texts;
        if (size == DecodeMemo::kNoText || (emulated && e.emulated_number != d.number)) {
            text_at = static_cast<std::uint32_t>(texts.size());
            PutFormatted(texts, d, OperandNames{});
            size = static_cast<std::uint16_t>(texts.size() - text_at);
            if (emulated) e.emulated_number = d.number;
        }
        out.append(texts, text_at, size);
        return;
    }
    PutFormatted(out, d, NamesOf(s, d, at, fixups));
    for (const std::uint32_t i : fixups) {
        const AsmFixup& f = s.block.fixups[i];
        if (f.coprocessor) {
            out += "  ; coprocessor fixup: ";
            out += CoprocKindText(f.coproc_kind);
        }
    }
}

// The line of the bytes from at, length of them, whose text and fixups are those added
// to the block since text_at and fixups_at.
[[gnu::always_inline]] inline void AddLine(Descent& s, std::uint16_t at, std::uint16_t length, LineKind kind, std::uint32_t text_at,
             std::uint32_t fixups_at) {
    s.block.lines.push_back(AsmLine{kind, at, length, text_at, static_cast<std::uint32_t>(s.block.texts.size() - text_at),
                                    fixups_at, static_cast<std::uint32_t>(s.block.line_fixups.size() - fixups_at)});
}

[[gnu::always_inline]] inline void AddInstruction(Descent& s, std::uint16_t at, std::uint16_t length, LineKind kind, std::uint32_t text_at,
                    std::uint32_t fixups_at) {
    std::uint8_t* claimed = s.claimed.data() + at;
    if (std::endian::native == std::endian::little && length <= 8 && s.claimed.size() - at >= 8) {
        // The eight bytes from at in one piece: 1, then 2 for the rest of the instruction.
        const std::uint64_t taken = LowBytes(length);
        std::uint64_t x;
        std::memcpy(&x, claimed, 8);
        x = (x & ~taken) | (0x0202020202020201ull & taken);
        std::memcpy(claimed, &x, 8);
    } else {
        claimed[0] = 1;
        std::fill_n(claimed + 1, length - 1, std::uint8_t{2});
    }
    s.line_at[at] = static_cast<std::uint32_t>(s.block.lines.size());
    AddLine(s, at, length, kind, text_at, fixups_at);
}

[[gnu::always_inline]] inline bool DecodePlain(Descent& s, std::uint16_t at, Decoded& d) {
    d.kind = LineKind::Instruction;
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.input.bytes.data()) + at;
    d.e = DecodeAt(s.dec, p, s.input.bytes.size() - at);
    if (!d.e) return false;
    d.base = at;
    d.length = d.e->ins.length;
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
[[gnu::always_inline]] inline bool Fits(Descent& s, const Decoded& d, std::uint16_t at) {
    if (at + d.length > s.input.bytes.size() || Claimed(s, at, d.length)) return false;
    return !FixupNear(s, FixupsFrom(at), at + d.length) || FixupsFit(s, d, at);
}

bool IsBranch(ZydisInstructionCategory category) {
    return category == ZYDIS_CATEGORY_COND_BR || category == ZYDIS_CATEGORY_UNCOND_BR ||
           category == ZYDIS_CATEGORY_CALL;
}

// Follows one path from at until it ends (a return, an unconditional jump, bytes
// that decode to nothing, or bytes already decoded).
void FollowPath(Descent& s, std::uint16_t at) {
    const std::size_t end = s.input.bytes.size();
    std::vector<std::uint32_t>& found = s.block.line_fixups;
    while (at < end && !s.claimed[at] && !s.in_table[at]) {
        Decoded d;
        const auto mark = static_cast<std::uint32_t>(found.size());
        bool ok = DecodeInstruction(s, at, d) && Fits(s, d, at);
        if (!ok && d.kind == LineKind::Emulated) {
            // The interrupt's convention does not explain these bytes: a plain int.
            found.resize(mark);
            ok = DecodePlain(s, at, d) && Fits(s, d, at);
        }
        if (!ok) {
            found.resize(mark);
            return;
        }
        const std::span<const std::uint32_t> fixups(found.data() + mark, found.size() - mark);
        const auto text_at = static_cast<std::uint32_t>(s.block.texts.size());
        const ZydisDecodedInstruction& ins = d.e->ins;
        const auto* p = reinterpret_cast<const std::uint8_t*>(s.input.bytes.data()) + at;
        if (d.kind == LineKind::Instruction && ins.mnemonic == ZYDIS_MNEMONIC_INT && ins.length == 2 &&
            p[1] == kEmuShortcut && end - at >= 3 && !Claimed(s, at, 3)) {
            // INT 3Eh and its subcode: an emulator shortcut.
            s.block.texts += "emushortcut ";
            PutHexByte(s.block.texts, p[2]);
            s.block.texts += "  ; emulated int 0x3E";
            AddInstruction(s, at, 3, LineKind::Emulated, text_at, mark);
            at = static_cast<std::uint16_t>(at + 3);
            continue;
        }
        for (const std::uint32_t i : fixups)
            s.block.fixups[i].field = FieldAt(d, s.block.fixups[i].position, FixupWidth(s.block.fixups[i]));
        PutDecoded(s, d, at, fixups);
        AddInstruction(s, at, d.length, d.kind, text_at, mark);
        const ZydisInstructionCategory category = ins.meta.category;
        // An indirect branch through a constant of the block: a table of branch targets.
        if (category == ZYDIS_CATEGORY_CALL || category == ZYDIS_CATEGORY_UNCOND_BR)
            for (const std::uint32_t i : fixups) {
                const BlockInput::CodeRef* ref = RefFrom(s, s.block.fixups[i].position);
                if (s.block.fixups[i].field == FixupField::Displacement && ref) s.tables.push_back(ref->to);
            }
        const bool patched_branch = std::any_of(fixups.begin(), fixups.end(), [&](std::uint32_t i) {
            return s.block.fixups[i].field == FixupField::Relative || s.block.fixups[i].field == FixupField::Pointer;
        });
        if (IsBranch(category) && !patched_branch && d.kind == LineKind::Instruction && d.e->relative >= 0) {
            for (std::size_t i = 0; i < ins.operand_count_visible; ++i) {
                ZyanU64 target = 0;
                const ZydisDecodedOperand& op = d.e->ops[i];
                if (op.type == ZYDIS_OPERAND_TYPE_IMMEDIATE && op.imm.is_relative &&
                    ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&ins, &op, at, &target))) {
                    const auto t = static_cast<std::uint16_t>(target);
                    if (t < end) s.work.push_back(t);
                }
            }
        }
        if (category == ZYDIS_CATEGORY_UNCOND_BR || category == ZYDIS_CATEGORY_RET) return;
        if (ins.mnemonic == ZYDIS_MNEMONIC_IRET || ins.mnemonic == ZYDIS_MNEMONIC_HLT) return;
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
    AsmBlock& b = s.block;
    const std::size_t lines = b.lines.size(), tables = s.tables.size(), texts = b.texts.size(),
                      line_fixups = b.line_fixups.size();
    s.work.push_back(at);
    Descend(s);
    const auto added = b.lines.begin() + static_cast<std::ptrdiff_t>(lines);
    const bool zeros = std::any_of(added, b.lines.end(), [&](const AsmLine& line) {
        return line.length == 2 && s.input.bytes[line.offset] == 0 && s.input.bytes[line.offset + 1] == 0;
    });
    std::ptrdiff_t placed = 0;  // fixups placed, less those that were placed before
    for (std::size_t i = line_fixups; i < b.line_fixups.size(); ++i) {
        const std::uint32_t f = b.line_fixups[i];
        placed += (b.fixups[f].field != FixupField::None) - (s.first_fields[f] != FixupField::None);
    }
    if (!zeros && placed > 0) return true;
    for (auto line = added; line != b.lines.end(); ++line)
        std::fill_n(s.claimed.begin() + line->offset, line->length, std::uint8_t{0});
    for (std::size_t i = line_fixups; i < b.line_fixups.size(); ++i)
        b.fixups[b.line_fixups[i]].field = s.first_fields[b.line_fixups[i]];
    b.lines.resize(lines);
    b.texts.resize(texts);
    b.line_fixups.resize(line_fixups);
    s.tables.resize(tables);
    return false;
}

// Whether the fixup at position is an instruction's immediate: an address taken, not
// a constant read.
bool IsOffsetOperand(const Descent& s, std::uint16_t position) {
    const std::int32_t i = position < s.fixup_at.size() ? s.fixup_at[position] : -1;
    return i >= 0 && s.block.fixups[static_cast<std::size_t>(i)].field == FixupField::Immediate;
}

// The text of data bytes: printable runs quoted, other bytes in hex.
void PutDataText(std::string& text, std::string_view bytes) {
    text += "db ";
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
            PutHexByte(text, b);
        }
    }
    if (quoted) text += '\'';
}

// The block's lines in order: the instructions found, and data lines for the bytes
// that no instruction took (a fixup on data is a dw, or a dd for a far pointer, of its
// target; other bytes go in db lines, cut where a label stands); each label as a
// comment line before the line that holds its place.
// The labels not yet written, in the order of their offsets.
struct Labels {
    std::vector<EntryPoint> sorted;
    std::size_t next = 0;
    std::uint32_t next_at = 0x10000;  // the next one's offset (0x10000: none left)
};

// The comment lines of the labels that stand before the end of the line at offset.
void PutLabels(AsmBlock& b, Labels& l, std::uint16_t offset, std::uint32_t line_end, std::vector<AsmLine>& lines) {
    for (; l.next < l.sorted.size() && l.sorted[l.next].offset < line_end; ++l.next)
        if (!l.sorted[l.next].label.empty()) {
            const auto text_at = static_cast<std::uint32_t>(b.texts.size());
            b.texts += "; ";
            b.texts += l.sorted[l.next].label;
            lines.push_back(
                AsmLine{LineKind::Comment, offset, 0, text_at, static_cast<std::uint32_t>(b.texts.size() - text_at), 0, 0});
        }
    l.next_at = l.next < l.sorted.size() ? l.sorted[l.next].offset : 0x10000;
}

std::vector<AsmLine> OrderedLines(Descent& s, std::vector<EntryPoint> labels) {
    const std::size_t end = s.input.bytes.size();
    AsmBlock& b = s.block;
    std::vector<bool> cut_before(end, false);
    for (const EntryPoint& e : labels)
        if (e.offset < end) cut_before[e.offset] = true;
    Labels l{std::move(labels)};
    std::stable_sort(l.sorted.begin(), l.sorted.end(),
                     [](const EntryPoint& a, const EntryPoint& b) { return a.offset < b.offset; });
    if (!l.sorted.empty()) l.next_at = l.sorted[0].offset;
    // At most a line per instruction and label, and one per byte that no instruction took.
    std::size_t covered = 0;
    for (const AsmLine& line : b.lines) covered += line.length;
    std::vector<AsmLine> lines;
    lines.reserve(b.lines.size() + l.sorted.size() + (end - std::min(covered, end)));
    const auto add = [&](const AsmLine& line) {
        if (l.next_at < static_cast<std::uint32_t>(line.offset + line.length))
            PutLabels(b, l, line.offset, line.offset + line.length, lines);
        lines.push_back(line);
    };
    std::size_t at = 0;
    while (at < end) {
        if (s.claimed[at] == 1) {
            const AsmLine& line = b.lines[s.line_at[at]];
            at += line.length;
            if (l.next_at < at) PutLabels(b, l, line.offset, static_cast<std::uint32_t>(at), lines);
            lines.push_back(line);
            continue;
        }
        const auto text_at = static_cast<std::uint32_t>(b.texts.size());
        const auto fixups_at = static_cast<std::uint32_t>(b.line_fixups.size());
        const std::int32_t fx = s.fixup_at[at];
        if (fx >= 0) {
            AsmFixup& f = b.fixups[static_cast<std::size_t>(fx)];
            const std::uint16_t width = FixupWidth(f);
            if (at + width <= end && std::none_of(s.claimed.begin() + static_cast<std::ptrdiff_t>(at),
                                                  s.claimed.begin() + static_cast<std::ptrdiff_t>(at + width),
                                                  [](std::uint8_t c) { return c != 0; })) {
                f.field = FixupField::None;
                b.texts += width == 4 ? "dd " : "dw ";
                PutFixupOperand(b.texts, f, FixupField::Immediate);
                b.line_fixups.push_back(static_cast<std::uint32_t>(fx));
                add(AsmLine{LineKind::Data, static_cast<std::uint16_t>(at), width, text_at,
                            static_cast<std::uint32_t>(b.texts.size() - text_at), fixups_at, 1});
                at += width;
                continue;
            }
        }
        std::size_t n = 1;
        while (at + n < end && n < kBytesPerDataLine && !s.claimed[at + n] && s.fixup_at[at + n] < 0 &&
               !cut_before[at + n])
            ++n;
        PutDataText(b.texts, s.input.bytes.substr(at, n));
        add(AsmLine{LineKind::Data, static_cast<std::uint16_t>(at), static_cast<std::uint16_t>(n), text_at,
                    static_cast<std::uint32_t>(b.texts.size() - text_at), fixups_at, 0});
        at += n;
    }
    return lines;
}

}  // namespace

void ReserveDecodeMemo(DecodeMemo& memo, std::size_t code_bytes) {
    // Code holds about one instruction not seen before in eight bytes, and one head not
    // seen before in sixteen.
    const auto reserve = [](DecodeMemo::Index& index, std::size_t entries) {
        const std::size_t slots = std::bit_ceil(2 * (index.count + entries));
        if (slots > index.slots.size()) IndexResize(index, slots);
    };
    reserve(memo.exact, code_bytes / 8);
    reserve(memo.heads, code_bytes / 16);
}

bool DecodeThroughMemo(DecodeMemo& memo, const std::uint8_t* bytes, std::size_t length, ZydisDecodedInstruction& ins,
                       ZydisDecodedOperand* ops) {
    Decoding dec;
    InitDecoding(dec);
    dec.memo = &memo;
    const Entry* e = DecodeAt(dec, bytes, length);
    if (!e) return false;
    std::memcpy(&ins, &e->ins, sizeof ins);
    std::memcpy(ops, e->ops.data(), e->ins.operand_count_visible * sizeof *ops);
    return true;
}

void DisassembleBlock(BlockInput input, AsmBlock& block, DecodeMemo* memo) {
    Decoding dec;
    InitDecoding(dec);
    DecodeMemoPtr own;
    if (!memo) own = NewDecodeMemo();
    dec.memo = memo ? memo : own.get();
    block.number = input.number;
    block.size = input.size;
    block.bytes.assign(input.bytes);
    block.fixups = std::move(input.fixups);
    block.lines.clear();
    block.texts.clear();
    block.line_fixups.clear();
    const std::size_t end = input.bytes.size();
    Descent s{input, block, dec, {}, std::vector<std::uint8_t>(end, 0), std::vector<std::uint8_t>(end, 0),
              std::vector<std::int32_t>(end, -1), {}, std::vector<std::uint8_t>(end + 8, 0),
              std::unique_ptr<std::uint32_t[]>(new std::uint32_t[end]), {}, {}, {}, {}, {}};
    s.first_fields.reserve(block.fixups.size());
    for (const AsmFixup& f : block.fixups) s.first_fields.push_back(f.field);
    s.refs = input.code_refs;
    std::stable_sort(s.refs.begin(), s.refs.end(),
                     [](const BlockInput::CodeRef& a, const BlockInput::CodeRef& b) { return a.from < b.from; });
    s.refs.erase(std::unique(s.refs.begin(), s.refs.end(),
                             [](const BlockInput::CodeRef& a, const BlockInput::CodeRef& b) { return a.from == b.from; }),
                 s.refs.end());
    for (std::size_t i = 0; i < block.fixups.size(); ++i)
        if (block.fixups[i].position < end && FixupWidth(block.fixups[i]) && s.fixup_at[block.fixups[i].position] < 0)
            s.fixup_at[block.fixups[i].position] = static_cast<std::int32_t>(i);
    s.by_position.reserve(block.fixups.size());
    for (std::size_t i = 0; i < block.fixups.size(); ++i) s.by_position.push_back(i);
    block.line_fixups.reserve(block.fixups.size() + 16);
    s.work.reserve(input.entries.size() + 64);
    std::stable_sort(s.by_position.begin(), s.by_position.end(),
                     [&](std::size_t a, std::size_t b) { return block.fixups[a].position < block.fixups[b].position; });
    block.lines.reserve(end / 3);
    block.texts.reserve(8 * end + 64);
    for (const AsmFixup& f : block.fixups)
        if (f.position < end) s.fixup_marks[f.position] = 1;
    for (const EntryPoint& e : input.entries) s.work.push_back(e.offset);
    Descend(s);
    // Then from the words of the tables of branch targets that the code met, and from
    // the places that code refers to inside bytes that hold fixups but no instruction
    // yet; each path found can show more of either.
    for (std::size_t done_tables = 0, claimed_before = 0;;) {
        for (; done_tables < s.tables.size(); ++done_tables)
            for (std::uint32_t at = s.tables[done_tables]; at + 2 <= end && !Claimed(s, at, 2); at += 2) {
                const BlockInput::CodeRef* ref = RefFrom(s, static_cast<std::uint16_t>(at));
                if (!ref) break;
                s.in_table[at] = s.in_table[at + 1] = 1;
                s.work.push_back(ref->to);
            }
        Descend(s);
        for (const BlockInput::CodeRef& ref : input.code_refs)
            if (ref.to < end && !Claimed(s, ref.to, 1) && !s.rejected.count(ref.to) && IsOffsetOperand(s, ref.from) &&
                UnplacedFixupFollows(s, ref.to) && !Speculate(s, ref.to))
                s.rejected.insert(ref.to);
        const std::size_t claimed_now = s.block.lines.size();  // a line for each instruction found
        if (claimed_now == claimed_before && done_tables == s.tables.size()) break;
        claimed_before = claimed_now;
    }
    block.lines = OrderedLines(s, input.entries);
}

}  // namespace unitsrc::disasm
