/*
 * Reads the symbol entries, type heads, tables and name records of a unit. Fixed fields go through
 * a Cursor in layout order, while a TableCursor bounds a table by the offsets the header gives.
 * Only the symbol entry and type head readers report whether the record was complete; the other
 * record readers just give 0 for bytes beyond the image.
 */
#include "upeek/unitfile/records.h"

#include <algorithm>

namespace upeek {

SymbolEntry ReadSymbolEntry(const ImageView& image, std::uint32_t entry) {
    Cursor c = CursorAt(image, entry);
    SymbolEntry e;
    e.next = TakeWord(c);
    e.kind_byte = TakeByte(c);
    e.name = TakeName(c);
    // The info record follows the name directly: an entry at 100 with a 5-character name has its
    // info at 109. If the name runs past the image, this offset lies beyond it too.
    e.info = c.at;
    e.complete = !c.failed;
    return e;
}

std::int32_t NameEndingAt(const ImageView& image, std::uint16_t info) {
    // Searches backwards from info for a length byte whose name would end exactly there: for info
    // 109, a 5 at offset 103 matches, as 5 + 103 + 1 = 109. The search begins at info - 2, so an
    // empty name is not found, and stops at info - 256, the reach of a 255-character name. The
    // nearest match wins.
    const int lowest = info > 256 ? info - 256 : 0;
    for (int i = static_cast<int>(info) - 2; i >= lowest; --i)
        if (Byte(image, static_cast<std::uint32_t>(i)) + i + 1 == info) return i;
    return -1;
}

TypeHead ReadTypeHead(const ImageView& image, std::uint32_t d) {
    Cursor c = CursorAt(image, d);
    TypeHead t;
    t.kind = TakeByte(c);
    t.other = TakeByte(c);
    t.size = TakeWord(c);
    t.id = TakeWord(c);
    t.complete = !c.failed;
    return t;
}

TableCursor OpenTable(const ImageView& image, std::uint16_t start, std::uint16_t end) {
    std::uint32_t stop = std::min<std::uint32_t>(end, image.size);
    // An end before the start, or a start beyond the image, gives an empty table, so end - start
    // cannot wrap. The last value below tells whether the image cut the table short.
    if (stop < start) stop = start;
    return TableCursor{&image, start, start, stop, start < end && end > image.size};
}

EntryRecord ReadEntryRecord(const ImageView& unit, const UnitHeader& header, std::uint16_t entry_offset) {
    // Added in 32 bits, so a large entry_offset leads past the image and reads as 0 instead of
    // wrapping to its beginning.
    Cursor c = CursorAt(unit, std::uint32_t{header.ofs_entry_pts} + entry_offset);
    EntryRecord r;
    r.w1 = TakeWord(c);
    r.entry_flags = TakeByte(c);
    r.b1 = TakeByte(c);
    r.code_block = TakeWord(c);
    r.code_offset = TakeWord(c);
    return r;
}

TableCursor OpenEntryTable(const ImageView& symbols, const UnitHeader& h) {
    return OpenTable(symbols, h.ofs_entry_pts, h.ofs_code_blocks);
}

BlockRecord ReadBlockRecord(const ImageView& image, std::uint32_t at) {
    Cursor c = CursorAt(image, at);
    BlockRecord b;
    b.w1 = TakeWord(c);
    b.bytes = TakeWord(c);
    b.relocrecs = TakeWord(c);
    b.owner = TakeWord(c);
    return b;
}

TableCursor OpenBlockTable(const ImageView& symbols, const UnitHeader& h, bool code) {
    // Tables carry no length of their own here: each ends where the next one begins.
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
    // Cleared first because the record kinds share one struct and each reader fills only the
    // fields its kind has.
    NameRecord r{};
    r.w1 = TakeWord(c);
    r.w2 = TakeWord(c);
    r.name = TakeName(c);
    return r;
}

NameRecord ReadUnitListRecord(const ImageView& image, std::uint32_t at) {
    Cursor c = CursorAt(image, at);
    NameRecord r{};
    r.w1 = TakeWord(c);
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

std::uint32_t NameRecordSize(const TableCursor& c, std::uint32_t head) {
    // The length byte must lie inside the table before it is read. 0 can stand for a record that
    // does not fit, because a real one takes at least head + 1 bytes.
    if (!Fits(c, head + 1)) return 0;
    const std::uint32_t size = head + 1 + Byte(*c.image, c.at + head);
    return Fits(c, size) ? size : 0;
}

std::string DllListName(const ImageView& unit, const UnitHeader& header, std::uint16_t offset) {
    return std::string(Name(unit, std::uint32_t{header.ofs_dll_list} + offset + kDllHead));
}

std::string UnitListName(const ImageView& unit, const UnitHeader& header, std::uint16_t offset) {
    return std::string(Name(unit, std::uint32_t{header.ofs_unit_list} + offset + kUnitListHead));
}

RecordStarts NameRecordStarts(const ImageView& image, std::uint16_t start, std::uint16_t end, std::uint32_t head) {
    RecordStarts r;
    TableCursor c = OpenTable(image, start, end);
    // One flag for each byte of the table, so an offset counted from the table's start can be
    // looked up directly.
    r.starts.assign(c.end - c.start, false);
    while (!AtEnd(c)) {
        const std::uint32_t size = NameRecordSize(c, head);
        // Without a size the next start is unknown, and going on would repeat this position
        // forever; the starts already found are kept.
        if (size == 0) break;
        r.starts[c.at - c.start] = true;
        c.at += size;
    }
    return r;
}

LineRecordHead ReadLineRecordHead(const ImageView& image, std::uint32_t at) {
    Cursor c = CursorAt(image, at);
    LineRecordHead r;
    r.routine = TakeWord(c);
    r.src_file = TakeWord(c);
    r.start = TakeWord(c);
    r.first_line = TakeWord(c);
    r.line_count = TakeWord(c);
    return r;
}

}  // namespace upeek
