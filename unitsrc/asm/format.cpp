// The Intel-syntax text of a decoded instruction, written into one fixed buffer: the
// names of mnemonics and registers come from Zydis's tables, the rest is written here.
#include "unitsrc/asm/format.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "textutil/hex.h"

namespace unitsrc::disasm {

namespace {

// The text so far; an append that would pass kMaxInstructionText spoils it.
struct TextOut {
    char* data;
    std::size_t size = 0;
    bool ok = true;

    // The first append that does not fit clears ok, and later ones then write nothing, so callers
    // may go on appending and test ok once at the end. With size at 250, five more characters fit
    // and six do not.
    void Put(const char* text, std::size_t n) {
        if (!ok || size + n > kMaxInstructionText) {
            ok = false;
            return;
        }
        std::memcpy(data + size, text, n);
        size += n;
    }
    void Put(std::string_view text) { Put(text.data(), text.size()); }
    void Put(const ZydisShortString& text) { Put(text.data, text.size); }
    void Put(char c) { Put(&c, 1); }

    // "0x" and the hex digits of value, upper case, at least min_digits of them.
    void Hex(std::uint64_t value, unsigned min_digits) {
        // Room for "0x" and 16 digits, so min_digits may not exceed 16; the largest that the
        // callers here pass is 64 / 4.
        char digits[2 + 16];
        // The digit count follows from the highest set bit: for 0x1F4 that is bit 8, and 8 / 4 + 1
        // gives 3 digits. Zero is kept apart because __builtin_clzll is undefined for it; the
        // width below then is at least 1.
        const unsigned count = value ? static_cast<unsigned>((63 - __builtin_clzll(value)) / 4 + 1) : 0;
        const unsigned width = std::max(std::max(count, min_digits), 1u);
        digits[0] = '0';
        digits[1] = 'x';
        // Fills the digits from the right, lowest four bits first, so that short values get
        // leading zeros.
        for (unsigned i = 0; i < width; ++i)
            digits[2 + width - 1 - i] = textutil::kHexDigits[i < 16 ? (value >> (4 * i)) & 0xF : 0];
        Put(digits, 2 + width);
    }

    // A name written alone; an empty one leaves the instruction without text.
    void Name(std::string_view name) {
        if (name.empty()) ok = false;
        Put(name);
    }

    void Fail() { ok = false; }
};

void PutRegister(TextOut& out, ZydisRegister reg) {
    if (const ZydisShortString* name = ZydisRegisterGetStringWrapped(reg)) {
        out.Put(*name);
    } else {
        // A register without a name is written as a word and does not spoil the text, unlike a
        // width or operand type that has no form.
        out.Put("invalid");
    }
}

// The prefixes that the instruction's attributes name, in their order.
void PutPrefixes(TextOut& out, const ZydisDecodedInstruction& ins) {
    const ZydisInstructionAttributes a = ins.attributes;
    constexpr ZydisInstructionAttributes kAny = ZYDIS_ATTRIB_HAS_XACQUIRE | ZYDIS_ATTRIB_HAS_XRELEASE |
                                                ZYDIS_ATTRIB_HAS_LOCK | ZYDIS_ATTRIB_HAS_BND | ZYDIS_ATTRIB_HAS_NOTRACK |
                                                ZYDIS_ATTRIB_HAS_REP | ZYDIS_ATTRIB_HAS_REPE | ZYDIS_ATTRIB_HAS_REPNE;
    if (!(a & kAny)) return;
    // Each prefix brings its own trailing space, so the mnemonic can follow directly.
    if (a & ZYDIS_ATTRIB_HAS_XACQUIRE) out.Put("xacquire ");
    if (a & ZYDIS_ATTRIB_HAS_XRELEASE) out.Put("xrelease ");
    if (a & ZYDIS_ATTRIB_HAS_LOCK) out.Put("lock ");
    if (a & ZYDIS_ATTRIB_HAS_BND) out.Put("bnd ");
    if (a & ZYDIS_ATTRIB_HAS_NOTRACK) out.Put("notrack ");
    // At most one of the three repeat prefixes is written, rep before repe before repne.
    if (a & ZYDIS_ATTRIB_HAS_REP) {
        out.Put("rep ");
    } else if (a & ZYDIS_ATTRIB_HAS_REPE) {
        out.Put("repe ");
    } else if (a & ZYDIS_ATTRIB_HAS_REPNE) {
        out.Put("repne ");
    }
}

void PutMnemonic(TextOut& out, const ZydisDecodedInstruction& ins) {
    const ZydisShortString* name = ZydisMnemonicGetStringWrapped(ins.mnemonic);
    if (!name) {
        out.Put("invalid");
        return;
    }
    out.Put(*name);
    // This is written before FormatInstruction notes where the mnemonic ends, so " far" counts as
    // part of the mnemonic and not as an operand.
    if (ins.meta.branch_type == ZYDIS_BRANCH_TYPE_FAR) out.Put(" far");
}

// Value cut to width bits (8, 16, 32 or 64) in hex, with at least min_digits digits;
// another width has no text.
void PutCut(TextOut& out, std::uint64_t value, unsigned width, unsigned min_digits) {
    if (width != 8 && width != 16 && width != 32 && width != 64) return out.Fail();
    // Width 64 skips the mask, as a shift by 64 would be undefined. At width 16 a sign-extended -2
    // is masked with 0xFFFF and gives 0xFFFE.
    out.Hex(width == 64 ? value : value & ((std::uint64_t{1} << width) - 1), min_digits);
}

// An address as the stack width writes it: 4, 8 or 16 digits.
void PutAddress(TextOut& out, const ZydisDecodedInstruction& ins, std::uint64_t address) {
    // PutCut would accept a width of 8, which is no stack width, so smaller values are turned away
    // here. At width 16 the address 0x10005 is cut to 0x0005.
    if (ins.stack_width < 16) return out.Fail();
    PutCut(out, address, ins.stack_width, ins.stack_width / 4u);
}

void PutAbsolute(TextOut& out, const ZydisDecodedInstruction& ins, const ZydisDecodedOperand& op,
                 std::uint64_t runtime_address) {
    ZyanU64 address = 0;
    // Zydis counts a relative target from the end of the instruction, so runtime_address must be
    // the instruction's start: a two-byte jump at 0x0100 with a distance of 5 goes to 0x0107.
    if (!ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&ins, &op, runtime_address, &address))) return out.Fail();
    PutAddress(out, ins, address);
}

// The size of a memory operand, as every memory operand is written with one.
void PutSize(TextOut& out, const ZydisDecodedOperand& op) {
    // The sizes are in bits. One that is not listed leaves the operand without a size keyword, and
    // the text stays valid.
    switch (op.size) {
        case 8: return out.Put("byte ptr ");
        case 16: return out.Put("word ptr ");
        case 32: return out.Put("dword ptr ");
        case 48: return out.Put("fword ptr ");
        case 64: return out.Put("qword ptr ");
        case 80: return out.Put("tbyte ptr ");
        case 128: return out.Put("xmmword ptr ");
        case 256: return out.Put("ymmword ptr ");
        case 512: return out.Put("zmmword ptr ");
        default: return;
    }
}

// The segment of a memory operand where it is not plain: ES, CS, FS and GS always, SS
// and DS where a prefix names them.
void PutSegment(TextOut& out, const ZydisDecodedInstruction& ins, const ZydisDecodedOperand& op) {
    const ZydisRegister segment = op.mem.segment;
    // SS is the default for addresses based on BP and DS for the other plain ones, so naming them
    // without a prefix would suggest a byte that is not there. The ES destination of a string
    // instruction is shown even without one.
    const bool written = segment == ZYDIS_REGISTER_ES || segment == ZYDIS_REGISTER_CS || segment == ZYDIS_REGISTER_FS ||
                         segment == ZYDIS_REGISTER_GS ||
                         (segment == ZYDIS_REGISTER_SS && (ins.attributes & ZYDIS_ATTRIB_HAS_SEGMENT_SS)) ||
                         (segment == ZYDIS_REGISTER_DS && (ins.attributes & ZYDIS_ATTRIB_HAS_SEGMENT_DS));
    if (!written) return;
    PutRegister(out, segment);
    out.Put(':');
}

void PutMemory(TextOut& out, const ZydisDecodedInstruction& ins, const ZydisDecodedOperand& op,
               std::uint64_t runtime_address, const OperandNames& names) {
    const ZydisDecodedOperandMem& mem = op.mem;
    if (mem.type == ZYDIS_MEMOP_TYPE_MEM || mem.type == ZYDIS_MEMOP_TYPE_VSIB) PutSize(out, op);
    PutSegment(out, ins, op);
    out.Put('[');
    const bool no_registers = mem.base == ZYDIS_REGISTER_NONE && mem.index == ZYDIS_REGISTER_NONE;
    const bool instruction_relative = mem.base == ZYDIS_REGISTER_EIP || mem.base == ZYDIS_REGISTER_RIP;
    const bool absolute = runtime_address != ZYDIS_RUNTIME_ADDRESS_NONE;
    if ((absolute && mem.disp.has_displacement && mem.index == ZYDIS_REGISTER_NONE &&
         (no_registers || instruction_relative)) ||
        no_registers) {
        // The displacement is the whole address.
        if (names.disp) {
            out.Name(*names.disp);
        } else {
            PutAbsolute(out, ins, op, runtime_address);
        }
    } else {
        if (mem.base != ZYDIS_REGISTER_NONE) PutRegister(out, mem.base);
        if (mem.index != ZYDIS_REGISTER_NONE) {
            if (mem.base != ZYDIS_REGISTER_NONE) out.Put('+');
            PutRegister(out, mem.index);
            // 16-bit addressing has no scale: Zydis gives 1 there, as for a SIB byte's
            // factor of one, and neither is written.
            if (mem.scale > 1 && mem.type != ZYDIS_MEMOP_TYPE_MIB) {
                out.Put('*');
                out.Put(static_cast<char>('0' + mem.scale));  // 1, 2, 4 or 8
            }
        }
        if (mem.disp.has_displacement && (mem.disp.value || names.disp)) {
            if (names.disp) {
                out.Put('+');
                out.Put(*names.disp);
            } else if (mem.disp.value < 0) {
                out.Put('-');
                out.Hex(0 - static_cast<std::uint64_t>(mem.disp.value), 2);
            } else {
                out.Put('+');
                out.Hex(static_cast<std::uint64_t>(mem.disp.value), 2);
            }
        }
    }
    out.Put(']');
}

// A plain immediate: its value cut to the instruction's operand width, in hex.
void PutImmediate(TextOut& out, const ZydisDecodedInstruction& ins, const ZydisDecodedOperand& op) {
    // An immediate of -1 under a 16-bit operand width is written 0xFFFF, and 5 is written 0x05.
    PutCut(out, op.imm.value.u, ins.operand_width, 2);
}

void PutPointer(TextOut& out, const ZydisDecodedInstruction& ins, const ZydisDecodedOperand& op,
                const OperandNames& names) {
    // A name for the whole pointer wins over names for its halves.
    if (names.pointer) return out.Name(*names.pointer);
    // With one half named, the other stands as a number of at least four digits, whatever the
    // operand width.
    if (names.pointer_segment || names.pointer_offset) {
        if (names.pointer_segment) {
            out.Put(*names.pointer_segment);
        } else {
            out.Hex(op.ptr.segment, 4);
        }
        out.Put(':');
        if (names.pointer_offset) {
            out.Put(*names.pointer_offset);
        } else {
            out.Hex(op.ptr.offset, 4);
        }
        return;
    }
    out.Hex(op.ptr.segment, 4);
    out.Put(':');
    // The operand width sets the size of the offset: 0x10 is written 0x0010 at 16 bits and
    // 0x00000010 at 32.
    switch (ins.operand_width) {
        case 16:
            return out.Hex(op.ptr.offset, 4);
        case 32:
            return out.Hex(op.ptr.offset, 8);
        default:
            return out.Fail();
    }
}

// The segment that the last segment prefix names, or none. Zydis's attributes name it
// only where it changes an operand.
ZydisRegister PrefixSegment(const ZydisDecodedInstruction& ins) {
    ZydisRegister segment = ZYDIS_REGISTER_NONE;
    for (std::size_t i = 0; i < ins.raw.prefix_count && i < ZYDIS_MAX_INSTRUCTION_LENGTH; ++i) {
        switch (ins.raw.prefixes[i].value) {
            case 0x26: segment = ZYDIS_REGISTER_ES; break;
            case 0x2E: segment = ZYDIS_REGISTER_CS; break;
            case 0x36: segment = ZYDIS_REGISTER_SS; break;
            case 0x3E: segment = ZYDIS_REGISTER_DS; break;
            case 0x64: segment = ZYDIS_REGISTER_FS; break;
            case 0x65: segment = ZYDIS_REGISTER_GS; break;
            default: break;
        }
    }
    return segment;
}

// The operands of a string instruction (or xlat), which it does not show: what it reads
// at the prefix's segment (si, or bx for xlat), what it writes or compares at es:[di],
// the port in dx.
enum class StringOperand : std::uint8_t { None, Source, Table, Destination, Port };

struct StringShape {
    std::string_view name;  // without its width's letter
    StringOperand first = StringOperand::None, second = StringOperand::None;
    bool fixed_segment = false;  // it reads nothing that a prefix moves
};

std::optional<StringShape> StringShapeOf(const ZydisDecodedInstruction& ins) {
    if (ins.operand_count_visible != 0) return std::nullopt;  // movsd and cmpsd of SSE show theirs
    using O = StringOperand;
    switch (ins.mnemonic) {
        case ZYDIS_MNEMONIC_LODSB: case ZYDIS_MNEMONIC_LODSW: case ZYDIS_MNEMONIC_LODSD:
            return StringShape{"lods", O::Source};
        case ZYDIS_MNEMONIC_MOVSB: case ZYDIS_MNEMONIC_MOVSW: case ZYDIS_MNEMONIC_MOVSD:
            return StringShape{"movs", O::Destination, O::Source};
        case ZYDIS_MNEMONIC_CMPSB: case ZYDIS_MNEMONIC_CMPSW: case ZYDIS_MNEMONIC_CMPSD:
            return StringShape{"cmps", O::Source, O::Destination};
        case ZYDIS_MNEMONIC_OUTSB: case ZYDIS_MNEMONIC_OUTSW: case ZYDIS_MNEMONIC_OUTSD:
            return StringShape{"outs", O::Port, O::Source};
        case ZYDIS_MNEMONIC_XLAT: return StringShape{"xlat", O::Table};
        case ZYDIS_MNEMONIC_STOSB: case ZYDIS_MNEMONIC_STOSW: case ZYDIS_MNEMONIC_STOSD:
            return StringShape{"stos", O::Destination, O::None, true};
        case ZYDIS_MNEMONIC_SCASB: case ZYDIS_MNEMONIC_SCASW: case ZYDIS_MNEMONIC_SCASD:
            return StringShape{"scas", O::Destination, O::None, true};
        case ZYDIS_MNEMONIC_INSB: case ZYDIS_MNEMONIC_INSW: case ZYDIS_MNEMONIC_INSD:
            return StringShape{"ins", O::Destination, O::Port, true};
        default: return std::nullopt;
    }
}

// One operand: "byte ptr cs:[si]", the register as wide as the addressing ([esi] after
// 67h), or dx.
void PutStringOperand(TextOut& out, const ZydisDecodedInstruction& ins, StringOperand operand, ZydisRegister segment) {
    if (operand == StringOperand::Port) return out.Put("dx");
    const bool wide = ins.address_width == 32;
    ZydisDecodedOperand op{};
    op.size = static_cast<ZyanU16>(operand == StringOperand::Table ? 8 : ins.operand_width);
    PutSize(out, op);
    PutRegister(out, operand == StringOperand::Destination ? ZYDIS_REGISTER_ES : segment);
    out.Put(":[");
    switch (operand) {
        case StringOperand::Source: PutRegister(out, wide ? ZYDIS_REGISTER_ESI : ZYDIS_REGISTER_SI); break;
        case StringOperand::Table: PutRegister(out, wide ? ZYDIS_REGISTER_EBX : ZYDIS_REGISTER_BX); break;
        default: PutRegister(out, wide ? ZYDIS_REGISTER_EDI : ZYDIS_REGISTER_DI); break;
    }
    out.Put(']');
}

// A string instruction after a segment prefix, which Zydis's text drops although it
// changes what the instruction reads: written with its operands, as TASM and objdump
// write it ("lods byte ptr cs:[si]", "movs byte ptr es:[di], byte ptr cs:[si]"). Where
// the prefix changes nothing (stos, scas, ins only use es:[di]) it stands as a word of
// its own before the instruction ("cs stos byte ptr es:[di]"), so that the text still
// holds its byte. Either form shows the width of the address ([esi] after 67h).
// Gives whether the instruction was one of these.
bool PutStringWithSegment(TextOut& out, const ZydisDecodedInstruction& ins) {
    const ZydisRegister segment = PrefixSegment(ins);
    const std::optional<StringShape> shape = StringShapeOf(ins);
    if (segment == ZYDIS_REGISTER_NONE || !shape) return false;
    PutPrefixes(out, ins);
    if (shape->fixed_segment) {
        PutRegister(out, segment);
        out.Put(' ');
    }
    out.Put(shape->name);
    out.Put(' ');
    PutStringOperand(out, ins, shape->first, segment);
    if (shape->second != StringOperand::None) {
        out.Put(", ");
        PutStringOperand(out, ins, shape->second, segment);
    }
    return true;
}

}  // namespace

std::optional<std::size_t> FormatInstruction(const ZydisDecodedInstruction& ins, const ZydisDecodedOperand* ops,
                                             std::uint64_t runtime_address, const OperandNames& names, char* text) {
    TextOut out{text};
    if (PutStringWithSegment(out, ins)) {
        if (!out.ok) return std::nullopt;
        text[out.size] = '\0';
        return out.size;
    }
    PutPrefixes(out, ins);
    PutMnemonic(out, ins);
    const std::size_t after_mnemonic = out.size;
    int immediates = 0;  // the immediates before the operand
    for (std::size_t i = 0; i < ins.operand_count_visible && out.ok; ++i) {
        const ZydisDecodedOperand& op = ops[i];
        // A mask register as the second operand belongs to the first.
        if (i == 1 && op.type == ZYDIS_OPERAND_TYPE_REGISTER && op.encoding == ZYDIS_OPERAND_ENCODING_MASK) continue;
        out.Put(out.size != after_mnemonic ? std::string_view(", ") : std::string_view(" "));
        switch (op.type) {
            case ZYDIS_OPERAND_TYPE_REGISTER:
                PutRegister(out, op.reg.value);
                break;
            case ZYDIS_OPERAND_TYPE_MEMORY:
                PutMemory(out, ins, op, runtime_address, names);
                break;
            case ZYDIS_OPERAND_TYPE_POINTER:
                PutPointer(out, ins, op, names);
                break;
            case ZYDIS_OPERAND_TYPE_IMMEDIATE:
                if (op.imm.is_relative) {
                    if (names.relative) {
                        out.Name(*names.relative);
                    } else {
                        PutAbsolute(out, ins, op, runtime_address);
                    }
                } else if (immediates < 2 && names.imm[immediates]) {
                    out.Name(*names.imm[immediates]);
                } else {
                    PutImmediate(out, ins, op);
                }
                break;
            default:
                out.Fail();
                break;
        }
        if (op.type == ZYDIS_OPERAND_TYPE_IMMEDIATE) ++immediates;
    }
    if (!out.ok) return std::nullopt;
    text[out.size] = '\0';
    return out.size;
}

}  // namespace unitsrc::disasm
