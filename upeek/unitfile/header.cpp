#include "upeek/unitfile/header.h"

#include <span>

namespace upeek {

namespace {

using HeaderWord = std::uint16_t UnitHeader::*;

// The header's words from offset 4 on, one after another, in each version's order.
constexpr HeaderWord kTpu9Words[] = {
    &UnitHeader::i4,           &UnitHeader::i6,              &UnitHeader::ofs_this_unit,
    &UnitHeader::ofs_hashtable, &UnitHeader::ofs_entry_pts,   &UnitHeader::ofs_code_blocks,
    &UnitHeader::ofs_const_blocks, &UnitHeader::ofs_var_blocks, &UnitHeader::ofs_dll_list,
    &UnitHeader::ofs_unit_list, &UnitHeader::ofs_src_name,    &UnitHeader::ofs_line_lengths,
    &UnitHeader::sym_size,     &UnitHeader::code_size,       &UnitHeader::const_size,
    &UnitHeader::reloc_size,   &UnitHeader::vmt_size,        &UnitHeader::var_size,
    &UnitHeader::ofs_full_hash, &UnitHeader::flags};
constexpr HeaderWord kTpuqWords[] = {
    &UnitHeader::i4,           &UnitHeader::i6,              &UnitHeader::ofs_this_unit,
    &UnitHeader::ofs_hashtable, &UnitHeader::ofs_entry_pts,   &UnitHeader::ofs_code_blocks,
    &UnitHeader::ofs_const_blocks, &UnitHeader::ofs_var_blocks, &UnitHeader::ofs_dll_list,
    &UnitHeader::ofs_unit_list, &UnitHeader::ofs_src_name,    &UnitHeader::ofs_line_counts,
    &UnitHeader::ofs_line_lengths, &UnitHeader::sym_size,     &UnitHeader::w20,
    &UnitHeader::code_size,    &UnitHeader::const_size,      &UnitHeader::reloc_size,
    &UnitHeader::vmt_size,     &UnitHeader::var_size,        &UnitHeader::ofs_full_hash,
    &UnitHeader::flags,        &UnitHeader::ofs_last_object};

std::span<const HeaderWord> WordsOf(FormatVersion version) {
    if (version == FormatVersion::Tpuq) return kTpuqWords;
    return kTpu9Words;
}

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
    UnitHeader h{};
    h.version = version;
    Cursor c = CursorAt(v, 0);
    for (char& ch : h.file_id) ch = static_cast<char>(TakeByte(c));
    for (const HeaderWord w : WordsOf(version)) h.*w = TakeWord(c);
    if (version == FormatVersion::Tpu9) h.ofs_line_counts = h.ofs_line_lengths;
    return h;
}

std::optional<UnitHeader> ReadMarkedHeader(const ImageView& v) {
    const std::optional<FormatVersion> version = FormatOf(v);
    if (!version) return std::nullopt;
    return ReadHeader(v, *version);
}

bool HasUnitMark(const ImageView& v) { return HasUnitMark(v, FormatVersion::Tpu9); }

bool HasUnitMark(const ImageView& v, FormatVersion version) { return FormatOf(v) == version; }

UnitTarget TargetOf(const UnitHeader& h) {
    if (h.version == FormatVersion::Tpuq) {
        if (h.flags & kTpuqFlagWindows) return UnitTarget::Windows;
        return (h.flags & kTpuqFlagProtected) ? UnitTarget::Protected : UnitTarget::Dos;
    }
    return (h.flags & kFlagWindows) ? UnitTarget::Windows : UnitTarget::Dos;
}

std::uint16_t RoundUp(std::uint16_t value, std::uint16_t multiple) {
    std::uint16_t sum = static_cast<std::uint16_t>(value + multiple - 1);
    return static_cast<std::uint16_t>((sum / multiple) * multiple);
}

std::uint32_t UnitExtent(const UnitHeader& h) {
    return std::uint32_t{RoundUp(h.sym_size, 16)} + RoundUp(h.code_size, 16) + RoundUp(h.const_size, 16) +
           RoundUp(h.reloc_size, 16) + RoundUp(h.vmt_size, 16);
}

AreaOffsets AreasOf(const UnitHeader& h) {
    AreaOffsets a;
    a.code = RoundUp(h.sym_size, 16);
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
    } areas[] = {{0, h.sym_size}, {a.code, h.code_size}, {a.constants, h.const_size}, {a.code_relocs, h.reloc_size},
                 {a.const_relocs, h.vmt_size}};
    std::uint32_t end = HeaderSize(h.version);
    for (const auto& area : areas)
        if (area.size != 0 && area.start + area.size > end) end = area.start + area.size;
    return end;
}

ImageView SymbolAreaOf(const ImageView& unit, const UnitHeader& header) { return SubView(unit, 0, header.sym_size); }

}  // namespace upeek
