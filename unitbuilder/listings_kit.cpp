/*
 * Appends the records of a unit's tables and relocation areas byte by byte, so that tests can
 * build listings input from plain values. Functions on a Blob return it for chaining, except
 * LineNumberRecord, which returns where its record starts.
 */
#include "unitbuilder/listings_kit.h"

namespace unitbuilder {

namespace {

// Low byte first; bits above the sixteenth are dropped.
void Put16(Bytes& b, unsigned value) {
    b.push_back(static_cast<std::uint8_t>(value & 0xFF));
    b.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

// Packs date and time in the DOS layout, with seconds halved. 1990-10-23 06:00:00 gives 0x1557 and
// 0x3000, together 0x15573000. Fields are not masked, so they must be in range, from 1980 on.
std::uint32_t DosTime(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second) {
    std::uint32_t date = ((year - 1980) << 9) | (month << 5) | day;
    std::uint32_t time = (hour << 11) | (minute << 5) | (second / 2);
    return (date << 16) | time;
}

Blob& SourceFileRecord(Blob& table, unsigned kind, const std::string& name, std::uint32_t time, unsigned w1) {
    return table.U8(kind).U16(w1).U32(time).Str(name);
}

unsigned LineNumberRecord(Blob& table, const LineRecord& r) {
    const auto offset = static_cast<unsigned>(table.bytes.size());
    if (r.routine.empty())
        table.U16(0);
    else
        table.At(r.routine);
    table.U16(r.src_file).U16(r.start).U16(r.first_line);
    // A negative line_count means the number of lengths; another value is written as it stands,
    // even if it disagrees with them.
    table.U16(r.line_count >= 0 ? static_cast<unsigned>(r.line_count) : static_cast<unsigned>(r.lengths.size()));
    for (unsigned length : r.lengths) {
        // Lengths from 0x80 take two bytes, high part first with the top bit set: 300 (0x12C)
        // becomes 81 2C.
        if (length >= 0x80)
            table.U8(0x80 + (length >> 8)).U8(length & 0xFF);
        else
            table.U8(length);
    }
    return offset;
}

Blob& BlockRecordOf(Blob& table, unsigned bytes, unsigned relocrecs, unsigned owner, unsigned w1) {
    return table.U16(w1).U16(bytes).U16(relocrecs).U16(owner);
}

Blob& ConstBlockOf(Blob& table, unsigned bytes, unsigned relocrecs, const std::string& type, unsigned w1) {
    return table.U16(w1).U16(bytes).U16(relocrecs).At(type);
}

Blob& DllRecordOf(Blob& list, const std::string& name, unsigned w1, unsigned w2) {
    return list.U16(w1).U16(w2).Str(name);
}

void RelocRecordOf(Bytes& area, unsigned unit_ofs, unsigned fixup_type, unsigned target_block,
                   unsigned target_offset, unsigned position) {
    area.push_back(static_cast<std::uint8_t>(unit_ofs));
    area.push_back(static_cast<std::uint8_t>(fixup_type));
    Put16(area, target_block);
    Put16(area, target_offset);
    Put16(area, position);
}

// Same eight-byte shape as a relocation, marked by 0xFF in both leading bytes, with the kind in
// the target block's place.
void CoprocRecordOf(Bytes& area, unsigned coproc_kind, unsigned r_offset, unsigned position) {
    RelocRecordOf(area, 0xFF, 0xFF, coproc_kind, r_offset, position);
}

}  // namespace unitbuilder
