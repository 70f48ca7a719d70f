/*
 * Reads the records of a unit's symbol tables and relocation areas, and opens those tables as
 * bounded ranges. The fixed parts are taken field by field through a Cursor, with the version
 * deciding which extra words are read. A table has no length of its own: it ends where the header
 * says that the next one starts, and OpenTable cuts that range to the image. Lists of named
 * records have no fixed step, so NameRecordSize works out each step from the length byte of the
 * name.
 */
#include "upeek/unitfile/records.h"

#include <algorithm>
#include <initializer_list>

namespace upeek {

namespace {

// Each kind with its byte in TPU9 and in TPUQ (0: none).
constexpr struct {
    EntryKind kind;
    std::uint8_t tpu9, tpuq;
} kKindBytes[] = {
    {EntryKind::Const, 0x50, 0x4F},           {EntryKind::Type, 0x51, 0x50},
    {EntryKind::Var, 0x52, 0x51},             {EntryKind::Routine, 0x53, 0x52},
    {EntryKind::Unit, 0x59, 0x53},            {EntryKind::Label, 0, 0x55},
    {EntryKind::StdProcedure, 0x54, 0x56},    {EntryKind::StdFunction, 0x55, 0x57},
    {EntryKind::SystemAllocator, 0x56, 0x58}, {EntryKind::PortArray, 0x57, 0x59},
    {EntryKind::MemoryArray, 0x58, 0x5A},     {EntryKind::OpenString, 0, 0x5B},
};

// A record of words only, read into its fields in the order given.
template <typename Record>
Record ReadWords(const ImageView& image, std::uint32_t at, std::initializer_list<std::uint16_t Record::*> fields) {
    Cursor c = CursorAt(image, at);
    Record r{};
    // The order of the list given by the caller is the order in the image; the order of
    // declaration in Record plays no part.
    for (std::uint16_t Record::*field : fields) r.*field = TakeWord(c);
    return r;
}

}  // namespace

EntryKind EntryKindOf(FormatVersion version, std::uint8_t kind) {
    // 0 marks a missing kind in the table, so without this test a TPU9 byte of 0 would come out as
    // Label.
    if (kind == 0) return EntryKind::Unknown;
    // One byte can stand for different kinds: 52h is Var in TPU9 and Routine in TPUQ.
    for (const auto& k : kKindBytes)
        if ((version == FormatVersion::Tpuq ? k.tpuq : k.tpu9) == kind) return k.kind;
    return EntryKind::Unknown;
}

std::uint8_t KindByteOf(FormatVersion version, EntryKind kind) {
    for (const auto& k : kKindBytes)
        if (k.kind == kind) return version == FormatVersion::Tpuq ? k.tpuq : k.tpu9;
    return 0;
}

SymbolEntry ReadSymbolEntry(const ImageView& image, std::uint32_t entry, FormatVersion version) {
    Cursor c = CursorAt(image, entry);
    SymbolEntry e;
    e.next = TakeWord(c);
    e.kind_byte = TakeByte(c);
    e.kind = EntryKindOf(version, KindOf(e));
    e.name = TakeName(c);
    // The info record starts right after the name: an entry at 0100h with a name of 5 characters
    // has its info at 0109h, after 2 bytes of link, the kind byte, the length byte and the name.
    e.info = c.at;
    e.complete = !c.failed;
    return e;
}

// Goes back from an info record to the length byte of the name before it, trying the nearest place
// first, so the shortest fitting name wins. For info 0109h and a name of 5 characters, the byte 5
// at 0103h fits: 0103h + 5 + 1. An empty name is not found, and info below 2 gives -1.
std::int32_t NameEndingAt(const ImageView& image, std::uint16_t info) {
    // A length byte holds at most 255, so the name and its length byte take no more than 256
    // bytes.
    const int lowest = info > 256 ? info - 256 : 0;
    for (int i = static_cast<int>(info) - 2; i >= lowest; --i)
        if (Byte(image, static_cast<std::uint32_t>(i)) + i + 1 == info) return i;
    return -1;
}

UnitInfo ReadUnitInfo(const ImageView& image, std::uint32_t info, FormatVersion version) {
    Cursor c = CursorAt(image, info);
    // The braces leave the fields that TPU9 does not have at 0 and false.
    UnitInfo u{};
    u.index = TakeWord(c);
    u.checksum = TakeWord(c);
    if (version == FormatVersion::Tpuq) {
        u.next = TakeWord(c);
        u.previous = TakeWord(c);
        u.interface_use = TakeByte(c) != 0;
    }
    u.complete = !c.failed;
    return u;
}

TypeHead ReadTypeHead(const ImageView& image, std::uint32_t d, FormatVersion version) {
    Cursor c = CursorAt(image, d);
    TypeHead t;
    t.kind = TakeByte(c);
    t.other = TakeByte(c);
    t.size = TakeWord(c);
    // The extra word stands before id, which is therefore at d + 4 in TPU9 and at d + 6 in TPUQ.
    t.name = version == FormatVersion::Tpuq ? TakeWord(c) : 0;
    t.id = TakeWord(c);
    t.complete = !c.failed;
    return t;
}

TableCursor OpenTable(const ImageView& image, std::uint16_t start, std::uint16_t end) {
    std::uint32_t stop = std::min<std::uint32_t>(end, image.size);
    // A table whose end lies before its start becomes empty; NameRecordStarts relies on this when
    // it subtracts the two.
    if (stop < start) stop = start;
    // The cursor keeps the address of image, so the view has to outlive it. The last value tells a
    // table cut by the image from one that is merely empty or reversed.
    return TableCursor{&image, start, start, stop, start < end && end > image.size};
}

EntryRecord ReadEntryRecord(const ImageView& unit, const UnitHeader& header, std::uint16_t entry_offset) {
    // entry_offset counts from the start of the entry table; the sum is made in 32 bits so that it
    // cannot wrap back into the image.
    Cursor c = CursorAt(unit, std::uint32_t{header.ofs_entry_pts} + entry_offset);
    EntryRecord r;
    r.w1 = TakeWord(c);
    r.entry_flags = TakeByte(c);
    r.b1 = TakeByte(c);
    r.code_block = TakeWord(c);
    r.code_offset = TakeWord(c);
    return r;
}

DllImport ImportOf(FormatVersion version, const EntryRecord& r) {
    const bool tpuq = version == FormatVersion::Tpuq;
    // The by-name bit counts only together with the import bit; alone it gives None.
    if (!(r.entry_flags & (tpuq ? kTpuqEntryDllImport : kEntryDllImport))) return DllImport::None;
    return (r.entry_flags & (tpuq ? kTpuqEntryImportByName : kEntryImportByName)) ? DllImport::ByName
                                                                                  : DllImport::ByIndex;
}

TableCursor OpenEntryTable(const ImageView& symbols, const UnitHeader& h) {
    return OpenTable(symbols, h.ofs_entry_pts, h.ofs_code_blocks);
}

BlockRecord ReadBlockRecord(const ImageView& image, std::uint32_t at) {
    return ReadWords<BlockRecord>(
        image, at, {&BlockRecord::w1, &BlockRecord::bytes, &BlockRecord::relocrecs, &BlockRecord::owner});
}

// The code and const block tables stand next to each other, so ofs_const_blocks ends the one and
// starts the other.
TableCursor OpenBlockTable(const ImageView& symbols, const UnitHeader& h, bool code) {
    return code ? OpenTable(symbols, h.ofs_code_blocks, h.ofs_const_blocks)
                : OpenTable(symbols, h.ofs_const_blocks, h.ofs_var_blocks);
}

RelocRecord ReadRelocRecord(const ImageView& area, std::uint32_t at) {
    Cursor c = CursorAt(area, at);
    RelocRecord r;
    r.unit_ofs = TakeByte(c);
    r.fixup_type = TakeByte(c);
    r.target_block = TakeWord(c);
    r.target_offset = TakeWord(c);
    r.position = TakeWord(c);
    return r;
}

NameRecord ReadDllRecord(const ImageView& image, std::uint32_t at) {
    Cursor c = CursorAt(image, at);
    NameRecord r{};
    r.w1 = TakeWord(c);
    r.w2 = TakeWord(c);
    r.name = TakeName(c);
    return r;
}

NameRecord ReadUnitListRecord(const ImageView& image, std::uint32_t at, FormatVersion version) {
    Cursor c = CursorAt(image, at);
    NameRecord r{};
    r.w1 = TakeWord(c);
    // TPU9 has a single word before the name, and w2 stays 0; reading a second one there would
    // take the length byte for part of it.
    if (version == FormatVersion::Tpuq) r.w2 = TakeWord(c);
    r.name = TakeName(c);
    return r;
}

NameRecord ReadSourceRecord(const ImageView& image, std::uint32_t at) {
    Cursor c = CursorAt(image, at);
    NameRecord r{};
    r.kind = TakeByte(c);
    r.w1 = TakeWord(c);
    r.time = TakeLong(c);
    r.name = TakeName(c);
    return r;
}

// The first test makes sure that the length byte itself is in the table, the second that the whole
// name is. With a head of 4 and a name of 5 characters the size is 10. A real record takes at
// least 1 byte, so 0 is free to mean that none fits.
std::uint32_t NameRecordSize(const TableCursor& c, std::uint32_t head) {
    if (!Fits(c, head + 1)) return 0;
    const std::uint32_t size = head + 1 + Byte(*c.image, c.at + head);
    return Fits(c, size) ? size : 0;
}

std::string DllListName(const ImageView& unit, const UnitHeader& header, std::uint16_t offset) {
    // The text is copied into a string, so it stays valid after the image is gone.
    return std::string(Name(unit, std::uint32_t{header.ofs_dll_list} + offset + kDllHead));
}

std::string UnitListName(const ImageView& unit, const UnitHeader& header, std::uint16_t offset) {
    return std::string(Name(unit, std::uint32_t{header.ofs_unit_list} + offset + UnitListHead(header.version)));
}

TableCursor OpenSourceTable(const ImageView& symbols, const UnitHeader& h) {
    // Depends on ReadHeader having set ofs_line_counts for TPU9 too; left at 0 it would make this
    // table empty.
    return OpenTable(symbols, h.ofs_src_name, h.ofs_line_counts);
}

TableCursor OpenLineRunTable(const ImageView& symbols, const UnitHeader& h) {
    return OpenTable(symbols, h.ofs_line_counts, h.ofs_line_lengths);
}

TableCursor OpenLineTable(const ImageView& symbols, const UnitHeader& h) {
    // The last table of the symbol area, so sym_size ends it.
    return OpenTable(symbols, h.ofs_line_lengths, h.sym_size);
}

RecordStarts NameRecordStarts(const ImageView& image, std::uint16_t start, std::uint16_t end, std::uint32_t head) {
    RecordStarts r;
    TableCursor c = OpenTable(image, start, end);
    // One flag for each byte of the table, counted from its start: records of 10 and 8 bytes set
    // flags 0 and 10. An offset taken from elsewhere can so be checked for pointing at the start
    // of a record.
    r.starts.assign(c.end - c.start, false);
    while (!AtEnd(c)) {
        const std::uint32_t size = NameRecordSize(c, head);
        // A size of 0 would keep the walk in place for ever; the flags from the broken record on
        // stay false.
        if (size == 0) break;
        r.starts[c.at - c.start] = true;
        c.at += size;
    }
    return r;
}

LineRecordHead ReadLineRecordHead(const ImageView& image, std::uint32_t at, FormatVersion version) {
    Cursor c = CursorAt(image, at);
    LineRecordHead r;
    r.routine = TakeWord(c);
    r.src_file = TakeWord(c);
    // TPUQ's extra word moves the three after it by 2 bytes, so the head takes 12 bytes there and
    // 10 in TPU9.
    r.heading = version == FormatVersion::Tpuq ? TakeWord(c) : 0;
    r.start = TakeWord(c);
    r.first_line = TakeWord(c);
    r.line_count = TakeWord(c);
    return r;
}

LineRun ReadLineRun(const ImageView& image, std::uint32_t at) {
    return ReadWords<LineRun>(image, at, {&LineRun::file, &LineRun::skipped, &LineRun::lines});
}

}  // namespace upeek
