// The 64-byte header that opens every unit, and the layout of a unit's five areas.
#pragma once

#include <cstdint>

#include "upeek/unitfile/image.h"

namespace upeek {

constexpr std::uint32_t kHeaderSize = 64;

// Field names are the labels of the header listing.
struct UnitHeader {
    char file_id[4];
    std::uint16_t i4, i6;
    std::uint16_t ofs_this_unit, ofs_hashtable, ofs_entry_pts, ofs_code_blocks, ofs_const_blocks,
        ofs_var_blocks, ofs_dll_list, ofs_unit_list, ofs_src_name, ofs_line_lengths;
    std::uint16_t sym_size, code_size, const_size, reloc_size, vmt_size, var_size;
    std::uint16_t ofs_full_hash, flags;
};

// Bits of flags.
constexpr std::uint16_t kFlagCoprocessor = 1 << 0;  // $N+
constexpr std::uint16_t kFlagOverlays = 1 << 1;     // $O+, DOS units
constexpr std::uint16_t kFlagWindows = 1 << 2;      // a Windows unit, of TPW.TPL
constexpr std::uint16_t kFlagMoveable = 1 << 4;
constexpr std::uint16_t kFlagPreload = 1 << 6;
constexpr std::uint16_t kFlagDiscardable = 1 << 12;

// The header at the start of a view; fields beyond the bytes that are there read as 0.
UnitHeader ReadHeader(const ImageView& v);
bool HasUnitMark(const ImageView& v);  // the first four bytes are "TPU9"

// value rounded up to a multiple of multiple, in 16 bits (65521..65535 wrap to 0).
std::uint16_t RoundUp(std::uint16_t value, std::uint16_t multiple);

// The bytes a whole unit takes: its five areas, each rounded up to 16, summed in 32 bits.
std::uint32_t UnitExtent(const UnitHeader& h);

// The bytes that the header gives the unit: up to the end of its last area that is not
// empty (the padding after it is not needed), and at least the header itself.
std::uint32_t GivenExtent(const UnitHeader& h);

// Where the code, const, code relocation and const relocation areas begin, counted
// from the unit's first byte.
struct AreaOffsets {
    std::uint32_t code, constants, code_relocs, const_relocs;
};
AreaOffsets AreasOf(const UnitHeader& h);

// The symbol area of a unit: its image up to sym_size. (The image of a unit found in
// the library runs on into the library; its tables never do.)
ImageView SymbolAreaOf(const ImageView& unit, const UnitHeader& header);

}  // namespace upeek
