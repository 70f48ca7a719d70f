#include "upeek/listings/tables.h"

namespace upeek {

EntryRecord ReadEntryRecord(const ImageView& unit, const UnitHeader& header, std::uint16_t entry_offset) {
    std::uint32_t at = std::uint32_t{header.ofs_entry_pts} + entry_offset;
    EntryRecord r;
    r.w1 = Word(unit, at);
    r.entry_flags = Byte(unit, at + 2);
    r.b1 = Byte(unit, at + 3);
    r.code_block = Word(unit, at + 4);
    r.code_offset = Word(unit, at + 6);
    return r;
}

std::string DllListName(const ImageView& unit, const UnitHeader& header, std::uint16_t offset) {
    return std::string(Name(unit, std::uint32_t{header.ofs_dll_list} + offset + 4));
}

std::string UnitListName(const ImageView& unit, const UnitHeader& header, std::uint16_t offset) {
    return std::string(Name(unit, std::uint32_t{header.ofs_unit_list} + offset + 2));
}

}  // namespace upeek
