/*
 * Turns the opening bytes of a unit into a UnitHeader and derives the places of its areas from it.
 * FormatOf picks the version by the mark, and ReadHeader then fills the fields through one table
 * of offsets, so both versions pass through the same loop. Sizes that a version lacks stay 0,
 * which lets UnitExtent and AreasOf add up the areas without asking for the version.
 */
#include "upeek/unitfile/header.h"

namespace upeek {

namespace {

// Each word of the header with its offset in TPU9 and in TPUQ (0: not there).
constexpr struct {
    // The file mark stands at offset 0, so no word of the header does, and 0 is free to mean a
    // missing field.
    std::uint16_t UnitHeader::*field;
    std::uint8_t tpu9, tpuq;
} kHeaderWords[] = {
    {&UnitHeader::i4, 0x04, 0x04},
    {&UnitHeader::i6, 0x06, 0x06},
    {&UnitHeader::ofs_this_unit, 0x08, 0x08},
    {&UnitHeader::ofs_hashtable, 0x0A, 0x0A},
    {&UnitHeader::ofs_entry_pts, 0x0C, 0x0C},
    {&UnitHeader::ofs_code_blocks, 0x0E, 0x0E},
    {&UnitHeader::ofs_const_blocks, 0x10, 0x10},
    {&UnitHeader::ofs_var_blocks, 0x12, 0x12},
    {&UnitHeader::ofs_dll_list, 0x14, 0x14},
    {&UnitHeader::ofs_unit_list, 0x16, 0x16},
    {&UnitHeader::ofs_src_name, 0x18, 0x18},
    {&UnitHeader::ofs_line_counts, 0, 0x1A},
    {&UnitHeader::ofs_line_lengths, 0x1A, 0x1C},
    {&UnitHeader::sym_size, 0x1C, 0x1E},
    {&UnitHeader::ref_size, 0, 0x20},
    {&UnitHeader::code_size, 0x1E, 0x22},
    {&UnitHeader::const_size, 0x20, 0x24},
    {&UnitHeader::reloc_size, 0x22, 0x26},
    {&UnitHeader::vmt_size, 0x24, 0x28},
    {&UnitHeader::var_size, 0x26, 0x2A},
    {&UnitHeader::ofs_full_hash, 0x28, 0x2C},
    {&UnitHeader::flags, 0x2A, 0x2E},
    {&UnitHeader::ofs_last_object, 0, 0x30},
};

constexpr struct {
    FormatVersion version;
    const char* mark;
} kMarks[] = {{FormatVersion::Tpu9, "TPU9"}, {FormatVersion::Tpuq, "TPUQ"}};

}  // namespace

std::optional<FormatVersion> FormatOf(const ImageView& v) {
    if (!Contains(v, 0, 4)) return std::nullopt;
    const std::string_view id = BytesAt(v, 0, 4);
    for (const auto& m : kMarks)
        if (id == m.mark) return m.version;
    return std::nullopt;
}

UnitHeader ReadHeader(const ImageView& v, FormatVersion version) {
    // The empty braces zero the fields that the loop skips: in TPU9 ref_size stays 0, and the code
    // area directly follows the symbol area.
    UnitHeader h{};
    h.version = version;
    for (std::uint32_t i = 0; i < 4; ++i) h.file_id[i] = static_cast<char>(Byte(v, i));
    for (const auto& w : kHeaderWords) {
        const std::uint8_t at = version == FormatVersion::Tpuq ? w.tpuq : w.tpu9;
        if (at != 0) h.*w.field = Word(v, at);
    }
    // Has to come after the loop, which reads ofs_line_lengths and leaves ofs_line_counts at 0 for
    // TPU9.
    if (version == FormatVersion::Tpu9) h.ofs_line_counts = h.ofs_line_lengths;
    return h;
}

std::optional<UnitHeader> ReadMarkedHeader(const ImageView& v) {
    const std::optional<FormatVersion> version = FormatOf(v);
    if (!version) return std::nullopt;
    return ReadHeader(v, *version);
}

bool HasUnitMark(const ImageView& v) { return HasUnitMark(v, FormatVersion::Tpu9); }

// An empty optional equals no version, so unknown or missing bytes give false.
bool HasUnitMark(const ImageView& v, FormatVersion version) { return FormatOf(v) == version; }

UnitTarget TargetOf(const UnitHeader& h) {
    if (h.version == FormatVersion::Tpuq) {
        // Windows is asked first: a unit with both bits set counts as Windows.
        if (h.flags & kTpuqFlagWindows) return UnitTarget::Windows;
        return (h.flags & kTpuqFlagProtected) ? UnitTarget::Protected : UnitTarget::Dos;
    }
    return (h.flags & kFlagWindows) ? UnitTarget::Windows : UnitTarget::Dos;
}

std::uint16_t RoundUp(std::uint16_t value, std::uint16_t multiple) {
    // multiple must not be 0. The sum is cut to 16 bits before the division: with 16, 0123h
    // becomes 0132h and then 0130h, while 65521 becomes 0.
    std::uint16_t sum = static_cast<std::uint16_t>(value + multiple - 1);
    return static_cast<std::uint16_t>((sum / multiple) * multiple);
}

std::uint32_t UnitExtent(const UnitHeader& h) {
    return std::uint32_t{RoundUp(h.sym_size, 16)} + RoundUp(h.ref_size, 16) + RoundUp(h.code_size, 16) +
           RoundUp(h.const_size, 16) + RoundUp(h.reloc_size, 16) + RoundUp(h.vmt_size, 16);
}

// Each start adds the rounded size of the area before it: sym_size 0123h, ref_size 0 and code_size
// 5 put references and code both at 0130h and constants at 0140h.
AreaOffsets AreasOf(const UnitHeader& h) {
    AreaOffsets a;
    a.references = RoundUp(h.sym_size, 16);
    a.code = a.references + RoundUp(h.ref_size, 16);
    a.constants = a.code + RoundUp(h.code_size, 16);
    a.code_relocs = a.constants + RoundUp(h.const_size, 16);
    a.const_relocs = a.code_relocs + RoundUp(h.reloc_size, 16);
    return a;
}

std::uint32_t GivenExtent(const UnitHeader& h) {
    const AreaOffsets a = AreasOf(h);
    const struct {
        std::uint32_t start;
        std::uint16_t size;
    } areas[] = {{0, h.sym_size},
                 {a.references, h.ref_size},
                 {a.code, h.code_size},
                 {a.constants, h.const_size},
                 {a.code_relocs, h.reloc_size},
                 {a.const_relocs, h.vmt_size}};
    // The last size counts unrounded: sym_size 0123h and code_size 5 alone end at 0135h, where
    // UnitExtent gives 0140h. Empty areas are passed over, as their rounded starts would bring the
    // padding back in.
    std::uint32_t end = HeaderSize(h.version);
    for (const auto& area : areas)
        if (area.size != 0 && area.start + area.size > end) end = area.start + area.size;
    return end;
}

ImageView SymbolAreaOf(const ImageView& unit, const UnitHeader& header) { return SubView(unit, 0, header.sym_size); }

}  // namespace upeek
