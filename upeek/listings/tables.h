// Records of the unit's tables and the lookups that other sections use: entry records
// by their offset in the entry table, and names in the DLL name list and the unit list
// by their offsets there.
#pragma once

#include <cstdint>
#include <string>

#include "upeek/unitfile/header.h"
#include "upeek/unitfile/image.h"

namespace upeek {

struct EntryRecord {
    std::uint16_t w1;
    std::uint8_t entry_flags;
    std::uint8_t b1;
    std::uint16_t code_block;
    std::uint16_t code_offset;
};

constexpr std::uint8_t kEntryDllImport = 1 << 2;
constexpr std::uint8_t kEntryImportByName = 1 << 3;
constexpr std::uint32_t kEntryRecordSize = 8;

// The record at entry_offset from the unit's ofs_entry_pts (fields beyond the image
// read as 0 and mark the image's overrun).
EntryRecord ReadEntryRecord(const ImageView& unit, const UnitHeader& header, std::uint16_t entry_offset);

// The name of the DLL name list record at offset from ofs_dll_list: the
// length-prefixed text 4 bytes into the record.
std::string DllListName(const ImageView& unit, const UnitHeader& header, std::uint16_t offset);
// The name of the unit list record at offset from ofs_unit_list: the length-prefixed
// text 2 bytes into the record.
std::string UnitListName(const ImageView& unit, const UnitHeader& header, std::uint16_t offset);

// A table runs from its start up to its end and is empty when its start is not below
// its end.
inline bool TableEmpty(std::uint16_t start, std::uint16_t end) { return start >= end; }

}  // namespace upeek
