// The disassembler's memo: the instructions decoded so far, by their bytes, and the
// texts made for them, by what each text depends on.
//
// Decoding depends on an instruction's bytes alone, and code repeats its instructions
// (push bp, mov bp, sp, ...), so each one is decoded once. What an instruction is, its
// length and its operands, depends on its head alone: the bytes before its
// displacement and immediates (prefixes, opcode, ModRM, SIB); those give only numbers.
// An instruction whose head the memo holds is made from that one with its own numbers
// put in, and Zydis decodes only the heads not seen yet.
#pragma once

#include <Zydis/Zydis.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "unitsrc/asm/listing.h"

namespace unitsrc::disasm {

// A table from keys of 64 bits to values, by open addressing, at most half full.
template <typename Value>
class KeyTable {
public:
    // slots: a power of two.
    explicit KeyTable(std::size_t slots) : slots_(slots), shift_(ShiftFor(slots)) {}

    const Value* Find(std::uint64_t key) const {
        const Slot& slot = slots_[SlotOf(key)];
        return slot.used ? &slot.value : nullptr;
    }

    // Adds the key, which the table does not hold yet.
    void Add(std::uint64_t key, const Value& value) {
        Reserve(count_ + 1);
        ++count_;
        Slot& slot = slots_[SlotOf(key)];
        slot = Slot{key, value, true};
    }

    // Makes room for entries more keys at once.
    void Reserve(std::size_t entries) {
        std::size_t size = slots_.size();
        while (size < 2 * entries) size *= 2;
        if (size == slots_.size()) return;
        std::vector<Slot> old(size);
        old.swap(slots_);
        shift_ = ShiftFor(size);
        for (const Slot& slot : old)
            if (slot.used) slots_[SlotOf(slot.key)] = slot;
    }

    std::size_t size() const { return count_; }

private:
    struct Slot {
        std::uint64_t key = 0;
        Value value{};
        bool used = false;
    };

    static unsigned ShiftFor(std::size_t slots) { return static_cast<unsigned>(64 - std::countr_zero(slots)); }

    // The slot that holds the key, or the free one where it would go: from the top bits
    // of a multiplicative hash on.
    std::size_t SlotOf(std::uint64_t key) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
        while (slots_[i].used && slots_[i].key != key) i = (i + 1) & mask;
        return i;
    }

    std::vector<Slot> slots_;  // a power of two of them
    unsigned shift_;           // 64 less the bits of a slot's index
    std::size_t count_ = 0;
};

// Values by byte strings of 1 to kLongest bytes, found by bytes that start with one:
// the shortest key that the bytes start with.
class PrefixTable {
public:
    static constexpr std::size_t kLongest = 7;

    explicit PrefixTable(std::size_t slots) : table_(slots) {}

    const std::uint32_t* Find(std::span<const std::uint8_t> bytes) const {
        if (bytes.empty()) return nullptr;
        unsigned lengths = lengths_[bytes[0]];
        if (bytes.size() < kLongest) lengths &= (1u << bytes.size()) - 1;
        const std::uint64_t packed = Packed(bytes);
        for (; lengths; lengths &= lengths - 1) {
            const auto n = static_cast<std::size_t>(std::countr_zero(lengths)) + 1;
            if (const std::uint32_t* value = table_.Find(Key(packed, n))) return value;
        }
        return nullptr;
    }
    // Adds the first n bytes (1 to kLongest, no key that they start with yet) as a key.
    void Add(std::span<const std::uint8_t> bytes, std::size_t n, std::uint32_t value);
    void Reserve(std::size_t entries) { table_.Reserve(entries); }
    std::size_t size() const { return table_.size(); }

private:
    // The first kLongest bytes (fewer when there are fewer), the first lowest: where
    // there are eight, on a little-endian machine, read as one word of which the
    // eighth byte is masked off, which gives what the loop gives.
    static std::uint64_t Packed(std::span<const std::uint8_t> bytes) {
        static_assert(kLongest == 7);
        std::uint64_t packed = 0;
        if (std::endian::native == std::endian::little && bytes.size() >= 8) {
            std::memcpy(&packed, bytes.data(), 8);
            return packed & 0x00FF'FFFF'FFFF'FFFFull;
        }
        const std::span<const std::uint8_t> first = bytes.first(std::min(bytes.size(), kLongest));
        for (std::size_t i = 0; i < first.size(); ++i) packed |= std::uint64_t{first[i]} << (8 * i);
        return packed;
    }
    // The key of the first n bytes (1 to kLongest) of packed ones: n in the top byte,
    // the bytes below it.
    static std::uint64_t Key(std::uint64_t packed, std::size_t n) {
        return (static_cast<std::uint64_t>(n) << 56) | (packed & ((std::uint64_t{1} << (8 * n)) - 1));
    }

    KeyTable<std::uint32_t> table_;  // by the key's length and bytes
    // For each first byte, the lengths of the keys that start with it: bit n-1 for n.
    std::array<std::uint8_t, 256> lengths_{};
};

// A field of an instruction that a fixup can patch: where it starts (from the decoded
// byte 0), its width and which field it is.
struct PatchField {
    std::uint8_t at;
    std::uint8_t width;
    FixupField field;
};

// An instruction as Zydis decodes it, with its visible operands, and what the listing
// asks of it.
struct MemoInstruction {
    ZydisDecodedInstruction ins;
    std::array<ZydisDecodedOperand, ZYDIS_MAX_OPERAND_COUNT_VISIBLE> ops;
    std::array<PatchField, 4> fields;  // the 16-bit displacement, far pointer and immediates
    std::uint8_t field_count = 0;
    std::uint8_t head = 0;      // the bytes before its first number
    std::int8_t relative = -1;  // the operand that is a relative branch target, or -1
    std::uint32_t id = 0;       // its place in the memo: the key of its texts
    const MemoInstruction* shape = nullptr;  // the one Zydis decoded with this head (this one, or one before)
};

// What a text kept in the memo is the text of.
enum class TextForm : std::uint8_t {
    Plain,     // an instruction without fixups, as it stands
    Emulated,  // the instruction that an emulator interrupt (number) stands for
    Branch,    // a near branch without fixups, with a place for its target
};
struct TextKey {
    std::uint32_t instruction;  // its id
    TextForm form;
    std::uint8_t number = 0;  // the emulator interrupt's, for TextForm::Emulated
};
// A kept text; a branch's target goes at target_at.
struct MemoText {
    std::string_view text;
    std::size_t target_at = 0;
};

struct DecodeMemo {
    DecodeMemo();

    static constexpr std::size_t kChunk = 256;  // instructions allocated at once, never moved
    struct TextPlace {
        std::uint32_t at = 0, size = 0, target_at = 0;  // in texts
    };

    ZydisDecoder decoder;  // 16-bit real mode
    PrefixTable whole{2048};  // instructions of up to PrefixTable::kLongest bytes, by their bytes
    PrefixTable heads{1024};  // instructions with numbers, by their heads
    std::vector<std::unique_ptr<MemoInstruction[]>> chunks;  // the instructions, by id
    std::uint32_t count = 0;
    KeyTable<TextPlace> text_places{2048};  // by their TextKeys
    std::string texts;
};

inline const MemoInstruction& InstructionAt(const DecodeMemo& memo, std::uint32_t id) {
    return memo.chunks[id / DecodeMemo::kChunk][id % DecodeMemo::kChunk];
}

// The instruction that the bytes start with, when the memo holds it.
inline const MemoInstruction* FindInstruction(const DecodeMemo& memo, std::span<const std::uint8_t> bytes) {
    const std::uint32_t* id = memo.whole.Find(bytes);
    return id ? &InstructionAt(memo, *id) : nullptr;
}
// Decodes the instruction that the bytes start with (from one of the same head, else
// with Zydis) and keeps it; none when no valid instruction starts there.
const MemoInstruction* AddInstruction(DecodeMemo& memo, std::span<const std::uint8_t> bytes);
// The instruction that the bytes start with, from the memo or added to it.
inline const MemoInstruction* Decode(DecodeMemo& memo, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return nullptr;
    if (const MemoInstruction* found = FindInstruction(memo, bytes)) return found;
    return AddInstruction(memo, bytes);
}

inline std::uint64_t TextKeyBits(TextKey key) {
    return (std::uint64_t{key.instruction} << 16) | (std::uint64_t{static_cast<std::uint8_t>(key.form)} << 8) |
           key.number;
}

inline std::optional<MemoText> FindText(const DecodeMemo& memo, TextKey key) {
    const DecodeMemo::TextPlace* place = memo.text_places.Find(TextKeyBits(key));
    if (!place) return std::nullopt;
    return MemoText{std::string_view(memo.texts).substr(place->at, place->size), place->target_at};
}
// Keeps the text under the key, which the memo does not hold yet.
MemoText AddText(DecodeMemo& memo, TextKey key, std::string_view text, std::size_t target_at = 0);

}  // namespace unitsrc::disasm
