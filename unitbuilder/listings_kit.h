// Builders of the records of a unit's tables and areas, as the section listings read
// them: source file and line-number records, code/const/var block records, DLL name
// list records, relocation records and coprocessor records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "unitbuilder/unitbuilder.h"

namespace unitbuilder {

// A DOS packed date and time: the date in the high word, the time in the low word.
std::uint32_t DosTime(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second);

// Source file record: kind (3 include, 4 main, 5 link, 6 resource), w1, time, name.
Blob& SourceFileRecord(Blob& table, unsigned kind, const std::string& name, std::uint32_t time = 0,
                       unsigned w1 = 0);

// A line-number record. routine is the label of the routine's symbol entry (empty: the
// initialization code, 0); src_file the offset of its source file record from
// ofs_src_name. lengths are the code sizes of the lines covered; a length of 80h or
// more is written in two bytes. line_count is the number of lengths unless given.
struct LineRecord {
    std::string routine;
    unsigned src_file = 0;
    unsigned start = 0;
    unsigned first_line = 1;
    std::vector<unsigned> lengths;
    int line_count = -1;
};
// Gives the record's offset from the table's start (the owner word of its code block).
unsigned LineNumberRecord(Blob& table, const LineRecord& r);

// A block record: w1, bytes, relocrecs, owner.
Blob& BlockRecordOf(Blob& table, unsigned bytes, unsigned relocrecs, unsigned owner, unsigned w1 = 0);
// A const block record owned by the type descriptor with that label.
Blob& ConstBlockOf(Blob& table, unsigned bytes, unsigned relocrecs, const std::string& type, unsigned w1 = 0);

// A DLL name list record: w1, w2, name.
Blob& DllRecordOf(Blob& list, const std::string& name, unsigned w1 = 0, unsigned w2 = 0);

// Relocation records. fixup_type: kind in bits 4-5 (0 relative, 1 offset, 2 segment,
// 3 pointer), target area in bits 6-7 (0 code, 1 CS const, 2 var, 3 DS const).
constexpr unsigned FixupType(unsigned kind, unsigned area) { return (kind << 4) | (area << 6); }
void RelocRecordOf(Bytes& area, unsigned unit_ofs, unsigned fixup_type, unsigned target_block,
                   unsigned target_offset, unsigned position);
void CoprocRecordOf(Bytes& area, unsigned coproc_kind, unsigned r_offset, unsigned position);

}  // namespace unitbuilder
