// Decoding through the disassembler's memo on its own, so that its tests can set what
// it gives against a fresh decoding of the same bytes.
#pragma once

#include <Zydis/Zydis.h>

#include <cstddef>
#include <cstdint>

#include "unitsrc/asm/listing.h"

namespace unitsrc::disasm {

// The instruction that starts the bytes (length of them there) as the listing decodes
// it through memo, copied out with its visible operands; false when none starts there.
bool DecodeThroughMemo(DecodeMemo& memo, const std::uint8_t* bytes, std::size_t length, ZydisDecodedInstruction& ins,
                       ZydisDecodedOperand* ops);

}  // namespace unitsrc::disasm
