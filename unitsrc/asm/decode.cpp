// Decoding one code block: recursive descent from its entry points through the
// branches that stay inside it, each instruction formatted in Intel syntax with the
// operands that fixups patch written as their targets; the bytes that no path reaches,
// or that decode to nothing valid, are data.
#include <Zydis/Zydis.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <set>
#include <span>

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

void PutHexByte(std::string& out, std::uint8_t b) {
    char text[4] = {'0', 'x'};
    textutil::PutHex2(text + 2, b);
    out.append(text, 4);
}

std::span<const std::uint8_t> BytesFrom(std::string_view bytes, std::size_t at) {
    return std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()).subspan(at);
}

// A decoded instruction with where its first decoded byte stands in the block (an
// emulated instruction is decoded from a rebuilt buffer whose first byte replaces the
// interrupt's number byte or stands before the block's next byte).
struct Decoded {
    const MemoInstruction* e = nullptr;
    std::uint16_t length = 0;  // bytes in the block
    std::int32_t base = 0;     // block offset of the decoded byte 0
    LineKind kind = LineKind::Instruction;
    std::uint8_t number = 0;  // the interrupt's number, for an emulated instruction
};

bool IsEscape(const MemoInstruction* e) { return e && e->ins.meta.isa_set == ZYDIS_ISA_SET_X87; }

// The instruction that an emulator interrupt at at stands for, if the bytes after it
// make one; its length counts the bytes in the block.
bool DecodeEmulated(DecodeMemo& memo, std::string_view block, std::uint16_t at, Decoded& d) {
    const std::size_t left = block.size() - at;
    if (left < 2) return false;
    const auto number = static_cast<std::uint8_t>(block[at + 1]);
    std::array<std::uint8_t, 16> buffer{};
    d.number = number;
    d.kind = LineKind::Emulated;
    if (number >= kEmuFirstEscape && number <= kEmuLastEscape) {
        // CD 34+n reads as 9B D8+n: the escape byte replaces the interrupt's number.
        const std::size_t n = std::min<std::size_t>(left - 1, 15);
        buffer[0] = static_cast<std::uint8_t>(0xD8 + (number - kEmuFirstEscape));
        for (std::size_t i = 1; i < n; ++i) buffer[i] = static_cast<std::uint8_t>(block[at + 1 + i]);
        d.e = Decode(memo, std::span(buffer).first(n));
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
        d.e = Decode(memo, std::span(buffer).first(n));
        if (!IsEscape(d.e)) return false;
        d.base = at + 1;
        d.length = static_cast<std::uint16_t>(d.e->ins.length + 1);
        return true;
    }
    if (number == kEmuWait) {
        buffer[0] = 0x9B;
        d.e = Decode(memo, std::span(buffer).first(1));
        if (!d.e) return false;
        d.base = at + 1;
        d.length = 2;
        return true;
    }
    return false;
}

// What the descent knows of one byte of the block.
enum class Claim : std::uint8_t { None, Start, Inside };  // of an instruction
struct ByteState {
    Claim claim = Claim::None;
    bool in_table = false;      // a word of a table of branch targets
    bool fixup_starts = false;   // a fixup of any kind starts here
    bool patch_starts = false;   // a fixup that patches bytes (no coprocessor record) starts here
    std::uint32_t line = 0;     // the line of the instruction that starts here (Claim::Start)
};

// The run state of one block's decoding. The lines found go to the block, their texts
// to its texts and their fixups to its line_fixups, each added at the end.
struct Descent {
    Descent(const BlockInput& input, AsmBlock& block, DecodeMemo& memo);

    const BlockInput& input;
    AsmBlock& block;
    DecodeMemo& memo;
    std::vector<ByteState> bytes;          // by offset in the block
    std::vector<FixupField> first_fields;  // each fixup's field as the input gave it
    std::vector<std::size_t> by_position;  // the fixups in the order of their positions
    std::vector<std::uint16_t> work;       // where paths start that are still to follow
    // Constants in code, by the position of their fixup: the first place given for each.
    std::vector<BlockInput::CodeRef> refs;
    std::vector<std::uint16_t> tables;  // where tables of branch targets start
    std::set<std::uint16_t> rejected;   // places whose decoding did not look like code
    std::array<std::string, 7> names;   // the texts of the names of an instruction's fields
    std::string made;                   // a text being made for the memo
};

Descent::Descent(const BlockInput& input, AsmBlock& block, DecodeMemo& memo)
    : input(input), block(block), memo(memo), bytes(input.bytes.size()) {
    const std::vector<AsmFixup>& fixups = block.fixups;
    first_fields.reserve(fixups.size());
    for (const AsmFixup& f : fixups) first_fields.push_back(f.field);
    for (const AsmFixup& f : fixups) {
        if (f.position >= bytes.size()) continue;
        bytes[f.position].fixup_starts = true;
        if (FixupWidth(f)) bytes[f.position].patch_starts = true;
    }
    by_position.reserve(fixups.size());
    for (std::size_t i = 0; i < fixups.size(); ++i) by_position.push_back(i);
    std::stable_sort(by_position.begin(), by_position.end(),
                     [&](std::size_t a, std::size_t b) { return fixups[a].position < fixups[b].position; });
    refs = input.code_refs;
    std::stable_sort(refs.begin(), refs.end(),
                     [](const BlockInput::CodeRef& a, const BlockInput::CodeRef& b) { return a.from < b.from; });
    refs.erase(std::unique(refs.begin(), refs.end(),
                           [](const BlockInput::CodeRef& a, const BlockInput::CodeRef& b) { return a.from == b.from; }),
               refs.end());
    work.reserve(input.entries.size() + 64);
}

const BlockInput::CodeRef* RefFrom(const Descent& s, std::uint16_t position) {
    const auto ref = std::lower_bound(s.refs.begin(), s.refs.end(), position,
                                      [](const BlockInput::CodeRef& r, std::uint16_t v) { return r.from < v; });
    return ref != s.refs.end() && ref->from == position ? &*ref : nullptr;
}

inline bool Free(const ByteState& b) { return b.claim == Claim::None && !b.in_table; }

// Whether any of the length bytes from from is taken, by an instruction or a table of
// branch targets, or lies past the block's end.
inline bool Taken(const Descent& s, std::size_t from, std::size_t length) {
    if (from + length > s.bytes.size()) return true;
    for (std::size_t i = from; i < from + length; ++i)
        if (!Free(s.bytes[i])) return true;
    return false;
}

// The field of the decoded instruction that the bytes from position take, width
// of them; none when it has no such field.
FixupField FieldAt(const Decoded& d, std::int32_t position, std::uint16_t width) {
    for (std::size_t i = 0; i < d.e->field_count; ++i) {
        const PatchField& fl = d.e->fields[i];
        if (d.base + fl.at == position && fl.width == width) return fl.field;
    }
    return FixupField::None;
}

// The fixups to look at for an instruction at at: those from 3 bytes before it (a far
// pointer's reaches 3 bytes on).
std::uint16_t FixupsFrom(std::uint16_t at) { return at >= 3 ? static_cast<std::uint16_t>(at - 3) : 0; }

// Whether a fixup starts in the bytes from from up to to.
inline bool FixupNear(const Descent& s, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < s.bytes.size(); ++i)
        if (s.bytes[i].fixup_starts) return true;
    return false;
}

// The first of the fixups that patch bytes (no coprocessor records) to start at
// position, if one does.
std::optional<std::uint32_t> PatchAt(const Descent& s, std::size_t position) {
    if (position >= s.bytes.size() || !s.bytes[position].patch_starts) return std::nullopt;
    const std::vector<AsmFixup>& fixups = s.block.fixups;
    auto i = std::lower_bound(s.by_position.begin(), s.by_position.end(), position,
                              [&](std::size_t f, std::size_t v) { return fixups[f].position < v; });
    for (; i != s.by_position.end() && fixups[*i].position == position; ++i)
        if (FixupWidth(fixups[*i])) return static_cast<std::uint32_t>(*i);
    return std::nullopt;
}

// Whether every fixup inside the instruction's bytes patches one of its fields, whole;
// a decoding that a fixup cuts across is no instruction. Adds the fixups found to the
// block's line_fixups (the caller takes them back when the instruction does not fit).
bool FixupsFit(Descent& s, const Decoded& d, std::uint16_t at) {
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
    const MemoInstruction& e = target_only ? *d.e->shape : *d.e;
    const TextKey key{e.id, TextForm::Branch};
    std::optional<MemoText> made = FindText(s.memo, key);
    if (!made) {
        // Formatted with a mark for the target, which the kept text leaves out.
        static constexpr char kMark = '\x01';
        OperandNames names;
        names.relative = std::string_view(&kMark, 1);
        char text[kMaxInstructionText + 1];
        // The address form is four digits, as a stack of 16 bits writes addresses.
        if (e.ins.stack_width != 16) return false;
        const auto length = FormatInstruction(e.ins, e.ops.data(), static_cast<std::uint64_t>(d.base), names, text);
        if (!length) return false;
        s.made.clear();
        PutInstructionText(s.made, std::string_view(text, *length), d);
        const std::size_t mark = s.made.find(kMark);
        if (mark == std::string::npos) return false;
        s.made.erase(mark, 1);
        made = AddText(s.memo, key, s.made, mark);
    }
    ZyanU64 target = 0;
    if (!ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&d.e->ins, &d.e->ops[static_cast<std::size_t>(d.e->relative)],
                                              static_cast<ZyanU64>(d.base), &target)))
        return false;
    std::optional<std::string> name;
    if (s.input.branch_name) name = s.input.branch_name(at, static_cast<std::uint16_t>(target));
    if (name && name->empty()) return false;
    std::string& out = s.block.texts;
    out += made->text.substr(0, made->target_at);
    if (name) {
        out += *name;
    } else {
        char address[6] = {'0', 'x'};
        textutil::PutHex4(address + 2, static_cast<std::uint16_t>(target));
        out.append(address, 6);
    }
    out += made->text.substr(made->target_at);
    return true;
}

// The instruction's text, added to the block's texts. Without fixups it depends on
// the instruction's bytes alone (and a branch's on its target), and is made once.
void PutDecoded(Descent& s, const Decoded& d, std::uint16_t at, std::span<const std::uint32_t> fixups) {
    std::string& out = s.block.texts;
    const MemoInstruction& e = *d.e;
    if (fixups.empty() && e.relative >= 0 && d.kind == LineKind::Instruction && PutBranch(s, d, at)) return;
    if (fixups.empty() && e.relative < 0) {
        const TextKey key = d.kind == LineKind::Emulated ? TextKey{e.id, TextForm::Emulated, d.number}
                                                         : TextKey{e.id, TextForm::Plain};
        std::optional<MemoText> made = FindText(s.memo, key);
        if (!made) {
            s.made.clear();
            PutFormatted(s.made, d, OperandNames{});
            made = AddText(s.memo, key, s.made);
        }
        out += made->text;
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

// The line of the instruction at at, length bytes of the block, whose text and
// fixups are those added to the block since text_at and fixups_at; its bytes are
// taken.
inline void AddInstructionLine(Descent& s, std::uint16_t at, std::uint16_t length, LineKind kind, std::uint32_t text_at,
                        std::uint32_t fixups_at) {
    s.bytes[at].claim = Claim::Start;
    s.bytes[at].line = static_cast<std::uint32_t>(s.block.lines.size());
    for (std::size_t i = at + 1u; i < at + length; ++i) s.bytes[i].claim = Claim::Inside;
    s.block.lines.push_back(AsmLine{kind, at, length, text_at,
                                    static_cast<std::uint32_t>(s.block.texts.size() - text_at), fixups_at,
                                    static_cast<std::uint32_t>(s.block.line_fixups.size() - fixups_at)});
}

inline bool DecodePlain(Descent& s, std::uint16_t at, Decoded& d) {
    d.kind = LineKind::Instruction;
    d.e = Decode(s.memo, BytesFrom(s.input.bytes, at));
    if (!d.e) return false;
    d.base = at;
    d.length = d.e->ins.length;
    return true;
}

// Decodes at at: an emulator interrupt that the bytes after it explain, else one
// instruction. False when nothing valid starts there.
inline bool DecodeInstruction(Descent& s, std::uint16_t at, Decoded& d) {
    if (static_cast<std::uint8_t>(s.input.bytes[at]) == 0xCD && DecodeEmulated(s.memo, s.input.bytes, at, d))
        return true;
    return DecodePlain(s, at, d);
}

// Whether a decoded instruction may stand at at: inside the block, over no bytes that
// another one took, and with its fixups on its fields.
inline bool Fits(Descent& s, const Decoded& d, std::uint16_t at) {
    if (Taken(s, at, d.length)) return false;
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
    while (at < end && Free(s.bytes[at])) {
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
        if (d.kind == LineKind::Instruction && ins.mnemonic == ZYDIS_MNEMONIC_INT && ins.length == 2 &&
            end - at >= 3 && static_cast<std::uint8_t>(s.input.bytes[at + 1]) == kEmuShortcut && !Taken(s, at, 3)) {
            // INT 3Eh and its subcode: an emulator shortcut.
            s.block.texts += "emushortcut ";
            PutHexByte(s.block.texts, static_cast<std::uint8_t>(s.input.bytes[at + 2]));
            s.block.texts += "  ; emulated int 0x3E";
            AddInstructionLine(s, at, 3, LineKind::Emulated, text_at, mark);
            at = static_cast<std::uint16_t>(at + 3);
            continue;
        }
        for (const std::uint32_t i : fixups)
            s.block.fixups[i].field = FieldAt(d, s.block.fixups[i].position, FixupWidth(s.block.fixups[i]));
        PutDecoded(s, d, at, fixups);
        AddInstructionLine(s, at, d.length, d.kind, text_at, mark);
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
    for (std::size_t i = at; i < s.bytes.size() && s.bytes[i].claim == Claim::None; ++i)
        if (s.bytes[i].patch_starts) return true;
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
        for (std::size_t i = line->offset; i < line->offset + line->length; ++i) s.bytes[i].claim = Claim::None;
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
    const std::optional<std::uint32_t> i = PatchAt(s, position);
    return i && s.block.fixups[*i].field == FixupField::Immediate;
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
    const auto unclaimed = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            if (s.bytes[i].claim != Claim::None) return false;
        return true;
    };
    std::size_t at = 0;
    while (at < end) {
        if (s.bytes[at].claim == Claim::Start) {
            const AsmLine& line = b.lines[s.bytes[at].line];
            add(line);
            at += line.length;
            continue;
        }
        const auto text_at = static_cast<std::uint32_t>(b.texts.size());
        const auto fixups_at = static_cast<std::uint32_t>(b.line_fixups.size());
        if (const std::optional<std::uint32_t> fx = PatchAt(s, at)) {
            AsmFixup& f = b.fixups[*fx];
            const std::uint16_t width = FixupWidth(f);
            if (at + width <= end && unclaimed(at, at + width)) {
                f.field = FixupField::None;
                b.texts += width == 4 ? "dd " : "dw ";
                PutFixupOperand(b.texts, f, FixupField::Immediate);
                b.line_fixups.push_back(*fx);
                add(AsmLine{LineKind::Data, static_cast<std::uint16_t>(at), width, text_at,
                            static_cast<std::uint32_t>(b.texts.size() - text_at), fixups_at, 1});
                at += width;
                continue;
            }
        }
        std::size_t n = 1;
        while (at + n < end && n < kBytesPerDataLine && s.bytes[at + n].claim == Claim::None &&
               !s.bytes[at + n].patch_starts && !cut_before[at + n])
            ++n;
        PutDataText(b.texts, s.input.bytes.substr(at, n));
        add(AsmLine{LineKind::Data, static_cast<std::uint16_t>(at), static_cast<std::uint16_t>(n), text_at,
                    static_cast<std::uint32_t>(b.texts.size() - text_at), fixups_at, 0});
        at += n;
    }
    return lines;
}

}  // namespace

void DisassembleBlock(BlockInput input, AsmBlock& block, DecodeMemo* memo) {
    DecodeMemoPtr own;
    if (!memo) {
        own = NewDecodeMemo();
        memo = own.get();
    }
    block.number = input.number;
    block.size = input.size;
    block.bytes.assign(input.bytes);
    block.fixups = std::move(input.fixups);
    block.lines.clear();
    block.texts.clear();
    block.line_fixups.clear();
    const std::size_t end = input.bytes.size();
    block.line_fixups.reserve(block.fixups.size() + 16);
    block.lines.reserve(end / 3);
    block.texts.reserve(8 * end + 64);
    Descent s(input, block, *memo);
    for (const EntryPoint& e : input.entries) s.work.push_back(e.offset);
    Descend(s);
    // Then from the words of the tables of branch targets that the code met, and from
    // the places that code refers to inside bytes that hold fixups but no instruction
    // yet; each path found can show more of either.
    for (std::size_t done_tables = 0, claimed_before = 0;;) {
        for (; done_tables < s.tables.size(); ++done_tables)
            for (std::uint32_t at = s.tables[done_tables]; !Taken(s, at, 2); at += 2) {
                const BlockInput::CodeRef* ref = RefFrom(s, static_cast<std::uint16_t>(at));
                if (!ref) break;
                s.bytes[at].in_table = s.bytes[at + 1].in_table = true;
                s.work.push_back(ref->to);
            }
        Descend(s);
        for (const BlockInput::CodeRef& ref : input.code_refs)
            if (!Taken(s, ref.to, 1) && !s.rejected.count(ref.to) && IsOffsetOperand(s, ref.from) &&
                UnplacedFixupFollows(s, ref.to) && !Speculate(s, ref.to))
                s.rejected.insert(ref.to);
        const std::size_t claimed_now = s.block.lines.size();  // a line for each instruction found
        if (claimed_now == claimed_before && done_tables == s.tables.size()) break;
        claimed_before = claimed_now;
    }
    block.lines = OrderedLines(s, input.entries);
}

}  // namespace unitsrc::disasm
