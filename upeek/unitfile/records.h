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

// What a symbol entry is. The value of each kind is its kind byte in TPU9, bit 7
// cleared (bit 7 marks a private entry); the kinds TPU9 has no byte for have values
// that are no kind byte of either version. TPUQ gives the kinds other bytes
// (KindByteOf).
enum class EntryKind : std::uint8_t {
    Unknown = 0x00,          // a kind byte that the version does not have
    Label = 0x01,            // TPUQ only: a label of a routine's locals
    OpenString = 0x02,       // TPUQ only: SYSTEM's OpenString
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
// The kind of a kind byte (bit 7 cleared) in a version, and the byte of a kind (0 when
// the version has none).
EntryKind EntryKindOf(FormatVersion version, std::uint8_t kind);
std::uint8_t KindByteOf(FormatVersion version, EntryKind kind);
constexpr std::uint8_t kPrivateMark = 0x80;

// A symbol entry: the link to the next entry of its hash chain, the kind byte, the
// length-prefixed name, then the info record of its kind.
struct SymbolEntry {
    std::uint16_t next;
    std::uint8_t kind_byte;  // with the private mark
    EntryKind kind;          // what the kind byte means in the version it was read by
    std::string_view name;
    std::uint32_t info;  // where its info record starts
    bool complete;       // head and name lie inside the image
};
constexpr std::uint32_t kEntryNameAt = 3;

SymbolEntry ReadSymbolEntry(const ImageView& image, std::uint32_t entry, FormatVersion version = FormatVersion::Tpu9);
inline std::uint8_t KindOf(const SymbolEntry& e) { return e.kind_byte & static_cast<std::uint8_t>(~kPrivateMark); }
inline bool IsKind(const SymbolEntry& e, EntryKind kind) { return e.kind == kind; }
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
// the unit is loaded) and its checksum. TPUQ goes on with the next and the previous
// unit entry of the chain of uses (the own entry, SYSTEM, the interface's uses, the
// implementation's) and whether the unit is used by the interface.
constexpr std::uint32_t kUnitIndexAt = 0;
constexpr std::uint32_t kUnitChecksumAt = 2;
struct UnitInfo {
    std::uint16_t index, checksum;
    std::uint16_t next, previous;  // TPUQ only
    bool interface_use;            // TPUQ only: SYSTEM and the interface's uses
    bool complete;
};
constexpr std::uint32_t UnitInfoSize(FormatVersion version) { return version == FormatVersion::Tpuq ? 9 : 4; }
UnitInfo ReadUnitInfo(const ImageView& image, std::uint32_t info, FormatVersion version);

// The head of a type descriptor: its kind, a byte, its size, in TPUQ the symbol entry
// of the type's first name (0 for an anonymous type), and the identifier of a built-in
// type. The kind's data follow the head (TypeDataAt), laid out alike in both versions
// for most kinds.
struct TypeHead {
    std::uint8_t kind, other;
    std::uint16_t size;
    std::uint16_t name;  // TPUQ only
    std::uint16_t id;
    bool complete;
};
constexpr std::uint32_t kTypeHeadSize = 6;  // TPU9's
constexpr std::uint32_t TypeDataAt(FormatVersion version) { return version == FormatVersion::Tpuq ? 8 : kTypeHeadSize; }
TypeHead ReadTypeHead(const ImageView& image, std::uint32_t d, FormatVersion version = FormatVersion::Tpu9);
// The kinds of type descriptors, the same numbers in both versions.
constexpr std::uint8_t kTypeUntyped = 0, kTypeArray = 1, kTypeRecord = 2, kTypeObject = 3, kTypeFile = 4, kTypeText = 5,
                       kTypeProcedural = 6, kTypeSet = 7, kTypePointer = 8, kTypeString = 9, kTypeReal8087 = 10,
                       kTypeReal6 = 11, kTypeInteger = 12, kTypeBoolean = 13, kTypeChar = 14, kTypeEnum = 15;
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
// Entry flags of a routine imported from a DLL, TPU9 and TPUQ: an import by name has
// both bits.
constexpr std::uint8_t kEntryDllImport = 1 << 2;
constexpr std::uint8_t kEntryImportByName = 1 << 3;
constexpr std::uint8_t kTpuqEntryDllImport = 1 << 1;
constexpr std::uint8_t kTpuqEntryImportByName = 1 << 2;
constexpr std::uint8_t kTpuqEntryExport = 1 << 0;  // a routine of this unit marked export
constexpr std::uint32_t kEntryRecordSize = 8;
// Whether an entry record is a routine's own code or a DLL's, and how it is imported:
// then code_block is the DLL's record in the DLL name list, and code_offset the
// routine's index or its name's record there.
enum class DllImport : std::uint8_t { None, ByIndex, ByName };
DllImport ImportOf(FormatVersion version, const EntryRecord& r);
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
// records hold w1 and w2, unit list records w1 (and w2 in TPUQ), source file records
// kind, w1 and time.
constexpr std::uint32_t kDllHead = 4;
constexpr std::uint32_t kUnitListHead = 2;  // TPU9's
constexpr std::uint32_t UnitListHead(FormatVersion version) {
    return version == FormatVersion::Tpuq ? 4 : kUnitListHead;
}
constexpr std::uint32_t kSourceHead = 7;

struct NameRecord {
    std::uint16_t w1, w2;  // w2: DLL name list, and TPUQ's unit list
    std::uint8_t kind;     // source files only
    std::uint32_t time;    // source files only: a DOS packed date and time
    std::string_view name;
};
NameRecord ReadDllRecord(const ImageView& image, std::uint32_t at);
NameRecord ReadUnitListRecord(const ImageView& image, std::uint32_t at, FormatVersion version = FormatVersion::Tpu9);
NameRecord ReadSourceRecord(const ImageView& image, std::uint32_t at);
// The size of the name record at the cursor with head bytes before its name; 0 when it
// does not fit in the table.
std::uint32_t NameRecordSize(const TableCursor& c, std::uint32_t head);

// The name of the DLL name list record at offset from ofs_dll_list, and of the unit
// list record at offset from ofs_unit_list, laid out as the header's version lays it out.
std::string DllListName(const ImageView& unit, const UnitHeader& header, std::uint16_t offset);
std::string UnitListName(const ImageView& unit, const UnitHeader& header, std::uint16_t offset);

// The tables of source file records (up to the line runs, which TPU9 lacks), of line
// runs and of line-number records.
TableCursor OpenSourceTable(const ImageView& symbols, const UnitHeader& h);
TableCursor OpenLineRunTable(const ImageView& symbols, const UnitHeader& h);
TableCursor OpenLineTable(const ImageView& symbols, const UnitHeader& h);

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
// code), its source file record, in TPUQ the line of the routine's heading counted over
// the whole compilation (the line runs), the code offset of its first line, that line's
// number in its file and the number of lines; then one length per line, a byte, or two
// bytes when the first has bit 7 set.
struct LineRecordHead {
    std::uint16_t routine, src_file;
    std::uint16_t heading;  // TPUQ only
    std::uint16_t start, first_line, line_count;
};
constexpr std::uint32_t kLineHead = 10;  // TPU9's
constexpr std::uint32_t LineHead(FormatVersion version) { return version == FormatVersion::Tpuq ? 12 : kLineHead; }
LineRecordHead ReadLineRecordHead(const ImageView& image, std::uint32_t at,
                                  FormatVersion version = FormatVersion::Tpu9);

// A line run (TPUQ only; the table from ofs_line_counts to ofs_line_lengths): the
// compilation's lines in the order the compiler read them, as runs of one file each: the
// source file record, the file's lines before the run and the run's lines.
struct LineRun {
    std::uint16_t file, skipped, lines;
};
constexpr std::uint32_t kLineRunSize = 6;
LineRun ReadLineRun(const ImageView& image, std::uint32_t at);

}  // namespace upeek
