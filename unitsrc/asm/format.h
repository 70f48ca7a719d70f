// The Intel-syntax text of one decoded 16-bit instruction, in the style of the listing:
// prefixes (lock, rep, repe, repne, ...), the mnemonic (with " far" for a far branch),
// every memory operand with its size ("word ptr "), its segment where the bytes name
// one and "[base+index*scale+disp]" (a scale of 1 not written, which 16-bit addressing
// always has), a string instruction after a segment prefix with its operands ("lods
// byte ptr cs:[si]", or "cs stos byte ptr es:[di]" where the prefix changes nothing), immediates in hex ("0x" and upper-case digits, at
// least two), relative branch targets as absolute addresses (four digits) and far
// pointers as segment:offset. Where the caller knows a name for a field (a fixup's
// target, a branch target's routine), the name stands for the number.
#pragma once

#include <Zydis/Zydis.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace unitsrc::disasm {

// The texts that stand for an instruction's numbers; none: the number as it stands. A
// name written alone (all but a displacement behind registers and a far pointer's half)
// may not be empty: the instruction then has no text. The texts are the caller's, and
// stay where they are while the instruction is formatted.
struct OperandNames {
    // A plain immediate, by the immediate field it comes from (raw.imm[0] or [1]).
    std::optional<std::string_view> imm[2];
    // The displacement: alone as the whole address, or after "+" behind the registers.
    std::optional<std::string_view> disp;
    // The target of a relative branch.
    std::optional<std::string_view> relative;
    // A far pointer: whole, or its segment and its offset (the other one as a number).
    std::optional<std::string_view> pointer, pointer_segment, pointer_offset;
};

// At most this many characters: a longer text is no text.
constexpr std::size_t kMaxInstructionText = 255;

// Writes the text of the instruction, with its visible operands, at runtime_address
// into out (kMaxInstructionText + 1 bytes, ended by NUL). Gives its length, or none
// when it has no text (too long, or an operand with a width that has no form).
std::optional<std::size_t> FormatInstruction(const ZydisDecodedInstruction& ins, const ZydisDecodedOperand* ops,
                                             std::uint64_t runtime_address, const OperandNames& names, char* out);

}  // namespace unitsrc::disasm
