// The header that opens every unit, the version of the format that its first four bytes
// name, and the layout of a unit's areas.
//
// Two versions of the format share this layer: TP 6.0's "TPU9" and the 7.0 compilers'
// "TPUQ" (real mode, protected mode and Windows). The header carries its version, and
// every reader of a record whose layout differs between them takes it; a reader that
// does not take one reads a record that is laid out alike in both.
#pragma once

#include <cstdint>
#include <optional>

#include "upeek/unitfile/image.h"

namespace upeek {

enum class FormatVersion : std::uint8_t {
    Tpu9,  // TP 6.0
    Tpuq,  // TP and BP 7.0
};

// The version that the first four bytes of v name; none for any other bytes.
std::optional<FormatVersion> FormatOf(const ImageView& v);

constexpr std::uint32_t kHeaderSize = 64;      // TPU9's
constexpr std::uint32_t kTpuqHeaderSize = 96;  // TPUQ's: its interface hash table starts at 60h
constexpr std::uint32_t HeaderSize(FormatVersion version) {
    return version == FormatVersion::Tpuq ? kTpuqHeaderSize : kHeaderSize;
}

// Field names are the labels of the header listing. Both versions hold the same fields
// in the same order up to ofs_src_name; TPUQ inserts ofs_line_counts before
// ofs_line_lengths and ref_size after sym_size, and adds ofs_last_object after flags.
struct UnitHeader {
    FormatVersion version = FormatVersion::Tpu9;
    char file_id[4];
    std::uint16_t i4, i6;
    std::uint16_t ofs_this_unit, ofs_hashtable, ofs_entry_pts, ofs_code_blocks, ofs_const_blocks, ofs_var_blocks,
        ofs_dll_list, ofs_unit_list, ofs_src_name;
    // The table of line runs, up to ofs_line_lengths. TPU9 has none: there it is
    // ofs_line_lengths, so that the table is empty and the source file records end
    // here in both versions.
    std::uint16_t ofs_line_counts;
    std::uint16_t ofs_line_lengths;
    std::uint16_t sym_size;
    // TPUQ only: the symbol reference area ($Y+ of BPC, for any target), which stands
    // between the symbol area and the code area; 0 for none (always from TPC).
    std::uint16_t ref_size;
    std::uint16_t code_size, const_size, reloc_size, vmt_size, var_size;
    std::uint16_t ofs_full_hash, flags;
    std::uint16_t ofs_last_object;  // TPUQ only: the last object type's descriptor, 0 for none
};

// Bits of flags, TPU9.
constexpr std::uint16_t kFlagCoprocessor = 1 << 0;  // $N+
constexpr std::uint16_t kFlagOverlays = 1 << 1;     // $O+, DOS units
constexpr std::uint16_t kFlagWindows = 1 << 2;      // a Windows unit, of TPW.TPL
constexpr std::uint16_t kFlagMoveable = 1 << 4;
constexpr std::uint16_t kFlagPreload = 1 << 6;
constexpr std::uint16_t kFlagDiscardable = 1 << 12;
// Bits of flags that TPUQ adds; there the overlay, moveable, preload and discardable
// bits are TPU9's, and TPU9's Windows bit is not used.
constexpr std::uint16_t kTpuqFlag286 = 1 << 3;        // $G+
constexpr std::uint16_t kTpuqFlagProtected = 1 << 8;  // a protected-mode unit, .TPP or of TPP.TPL
constexpr std::uint16_t kTpuqFlagWindows = 1 << 9;    // a Windows unit, .TPW or of TPW.TPL

// The target that a unit was compiled for, as its flags say.
enum class UnitTarget : std::uint8_t { Dos, Protected, Windows };
UnitTarget TargetOf(const UnitHeader& h);

// The header at the start of a view, laid out as version lays it out; fields beyond
// the bytes that are there read as 0.
UnitHeader ReadHeader(const ImageView& v, FormatVersion version = FormatVersion::Tpu9);
// The header in the layout of the version its first four bytes name; none when they
// name neither.
std::optional<UnitHeader> ReadMarkedHeader(const ImageView& v);
bool HasUnitMark(const ImageView& v);  // the first four bytes are "TPU9"
bool HasUnitMark(const ImageView& v, FormatVersion version);

// value rounded up to a multiple of multiple, in 16 bits (65521..65535 wrap to 0).
std::uint16_t RoundUp(std::uint16_t value, std::uint16_t multiple);

// The bytes a whole unit takes: its areas, each rounded up to 16, summed in 32 bits. They
// are the symbol area, in TPUQ the symbol reference area, the code area, the const
// area, the code relocation area and the const relocation area, in this order.
std::uint32_t UnitExtent(const UnitHeader& h);

// The bytes that the header gives the unit: up to the end of its last area that is not
// empty (the padding after it is not needed), and at least the header itself.
std::uint32_t GivenExtent(const UnitHeader& h);

// Where the symbol reference, code, const, code relocation and const relocation areas
// begin, counted from the unit's first byte.
struct AreaOffsets {
    std::uint32_t references, code, constants, code_relocs, const_relocs;
};
AreaOffsets AreasOf(const UnitHeader& h);

// The symbol area of a unit: its image up to sym_size. (The image of a unit found in
// the library runs on into the library; its tables never do.)
ImageView SymbolAreaOf(const ImageView& unit, const UnitHeader& header);

}  // namespace upeek
