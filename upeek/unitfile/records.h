// The records of a unit's symbol area, each with its reader: symbol entries and their
// kinds, the heads of type descriptors, and the records of the tables that the header
// points to (entry points, code, const and var blocks, DLL names, unit list, source
// files, line numbers) and of the relocation areas. Field names are the labels that
// the listings give them.
//
// A table runs from its header offset up to the offset of the table after it, records
// packed back to back, with no count and no terminator. A reader reads a record only
// through the bounded reader: fields beyond the image read as 0, and the record's
// complete flag says whether all of it was there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "upeek/unitfile/header.h"
#include "upeek/unitfile/image.h"

namespace upeek {

// The kind byte of a symbol entry, bit 7 cleared (bit 7 marks a private entry).
enum class EntryKind : std::uint8_t {
    Const = 0x50,            // 'P'
    Type = 0x51,             // 'Q'
    Var = 0x52,              // 'R'
    Routine = 0x53,          // 'S'
    StdProcedure = 0x54,     // 'T'
    StdFunction = 0x55,      // 'U'
    SystemAllocator = 0x56,  // 'V'
    PortArray = 0x57,        // 'W'
    MemoryArray = 0x58,      // 'X'
    Unit = 0x59,             // 'Y'
};
constexpr std::uint8_t kPrivateMark = 0x80;

// A symbol entry: the link to the next entry of its hash chain, the kind byte, the
// length-prefixed name, then the info record of its kind.
struct SymbolEntry {
    std::uint16_t next;
    std::uint8_t kind_byte;  // with the private mark
    std::string_view name;
    std::uint32_t info;  // where its info record starts
    bool complete;       // head and name lie inside the image
};
constexpr std::uint32_t kEntryNameAt = 3;

SymbolEntry ReadSymbolEntry(const ImageView& image, std::uint32_t entry);
inline std::uint8_t KindOf(const SymbolEntry& e) { return e.kind_byte & static_cast<std::uint8_t>(~kPrivateMark); }
inline bool IsKind(const SymbolEntry& e, EntryKind kind) { return KindOf(e) == static_cast<std::uint8_t>(kind); }
inline bool IsPrivate(const SymbolEntry& e) { return (e.kind_byte & kPrivateMark) != 0; }
// Where the info record of the entry at entry starts, from its name's length.
inline std::uint32_t InfoOffset(const ImageView& image, std::uint32_t entry) {
    return entry + kEntryNameAt + 1u + Byte(image, entry + kEntryNameAt);
}
// The name of the entry whose info record starts at info: the offset of the nearest
// length-prefixed name below info that ends right there (the entry's kind byte stands
// just before it). Names hold at most 255 characters, so it looks back 256 bytes at
// most. None (-1) when no name ends there.
std::int32_t NameEndingAt(const ImageView& image, std::uint16_t info);

// A unit entry's info record: the unit's index in the table of units (filled in when
// the unit is loaded) and its checksum.
constexpr std::uint32_t kUnitIndexAt = 0;
constexpr std::uint32_t kUnitChecksumAt = 2;

// The head of a type descriptor: its kind, a byte, its size and the identifier of a
// built-in type.
struct TypeHead {
    std::uint8_t kind, other;
    std::uint16_t size, id;
    bool complete;
};
constexpr std::uint32_t kTypeHeadSize = 6;
TypeHead ReadTypeHead(const ImageView& image, std::uint32_t d);

// A table's extent in the image that holds it: at is the next record's offset, end the
// table's end, never beyond the bytes of the image.
struct TableCursor {
    const ImageView* image;
    std::uint32_t start;
    std::uint32_t at;
    std::uint32_t end;
    bool cut = false;  // the table runs on beyond the image: end is where the image ends
};

// A table runs from its start up to its end and is empty when its start is not below
// its end.
inline bool TableEmpty(std::uint16_t start, std::uint16_t end) { return start >= end; }
TableCursor OpenTable(const ImageView& image, std::uint16_t start, std::uint16_t end);
inline bool AtEnd(const TableCursor& c) { return c.at >= c.end; }
// Whether n bytes from the cursor (or from at) still lie inside the table.
inline bool Fits(const TableCursor& c, std::uint32_t n) { return c.at <= c.end && n <= c.end - c.at; }
inline bool FitsAt(const TableCursor& c, std::uint32_t at, std::uint32_t n) {
    return at >= c.start && at <= c.end && n <= c.end - at;
}
inline std::uint16_t OffsetInTable(const TableCursor& c) { return static_cast<std::uint16_t>(c.at - c.start); }

// Entry point records, by their offset from ofs_entry_pts.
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
EntryRecord ReadEntryRecord(const ImageView& unit, const UnitHeader& header, std::uint16_t entry_offset);
TableCursor OpenEntryTable(const ImageView& symbols, const UnitHeader& h);

// Code, const and var block records.
struct BlockRecord {
    std::uint16_t w1, bytes, relocrecs, owner;
};
constexpr std::uint32_t kBlockRecordSize = 8;
BlockRecord ReadBlockRecord(const ImageView& image, std::uint32_t at);
// The code block table (code set) or the const block table of the symbol area.
TableCursor OpenBlockTable(const ImageView& symbols, const UnitHeader& h, bool code);

// Relocation records of the code and const relocation areas. A record whose unit_ofs
// and fixup_type are both FFh marks a coprocessor instruction; target_block then gives
// its kind.
struct RelocRecord {
    std::uint8_t unit_ofs, fixup_type;
    std::uint16_t target_block, target_offset, position;
};
constexpr std::uint32_t kRelocRecordSize = 8;
RelocRecord ReadRelocRecord(const ImageView& area, std::uint32_t at);
inline bool IsCoprocRecord(const RelocRecord& r) { return r.unit_ofs == 0xFF && r.fixup_type == 0xFF; }

// The name tables: records of head bytes and a length-prefixed name. DLL name list
// records hold w1 and w2, unit list records w1, source file records kind, w1 and time.
constexpr std::uint32_t kDllHead = 4;
constexpr std::uint32_t kUnitListHead = 2;
constexpr std::uint32_t kSourceHead = 7;

struct NameRecord {
    std::uint16_t w1, w2;  // w2: DLL name list only
    std::uint8_t kind;     // source files only
    std::uint32_t time;    // source files only: a DOS packed date and time
    std::string_view name;
};
NameRecord ReadDllRecord(const ImageView& image, std::uint32_t at);
NameRecord ReadUnitListRecord(const ImageView& image, std::uint32_t at);
NameRecord ReadSourceRecord(const ImageView& image, std::uint32_t at);
// The size of the name record at the cursor with head bytes before its name; 0 when it
// does not fit in the table.
std::uint32_t NameRecordSize(const TableCursor& c, std::uint32_t head);

// The name of the DLL name list record at offset from ofs_dll_list, and of the unit
// list record at offset from ofs_unit_list.
std::string DllListName(const ImageView& unit, const UnitHeader& header, std::uint16_t offset);
std::string UnitListName(const ImageView& unit, const UnitHeader& header, std::uint16_t offset);

// The offsets (from the table's start) at which the records of a name table begin. The
// walk stops at a record that does not fit in the table.
struct RecordStarts {
    std::vector<bool> starts;  // indexed by offset from the table's start
};
RecordStarts NameRecordStarts(const ImageView& image, std::uint16_t start, std::uint16_t end, std::uint32_t head);
inline bool StartsRecord(const RecordStarts& r, std::uint32_t offset) {
    return offset < r.starts.size() && r.starts[offset];
}

// The head of a line-number record: the routine's entry (0 for the initialization
// code), its source file record, the code offset of its first line, that line's number
// and the number of lines; then one length per line, a byte, or two bytes when the
// first has bit 7 set.
struct LineRecordHead {
    std::uint16_t routine, src_file, start, first_line, line_count;
};
constexpr std::uint32_t kLineHead = 10;
LineRecordHead ReadLineRecordHead(const ImageView& image, std::uint32_t at);

}  // namespace upeek
