// Entry records (option E): where each routine's code starts, or which DLL import it is.
#include "upeek/listings/sections.h"
#include "upeek/listings/tables.h"

namespace upeek {

namespace {

// The name of the DLL name list record at offset from ofs_dll_list; the damage marker
// when no record starts there.
std::string_view DllName(const ImageView& area, const UnitHeader& h, const RecordStarts& dlls,
                         std::uint16_t offset) {
    // The offset comes from the unit itself, so it must match a known record start before a name
    // is read there. The sum is taken in 32 bits, so two 16-bit offsets cannot wrap round.
    if (!StartsRecord(dlls, offset)) return kDamaged;
    return Name(area, std::uint32_t{h.ofs_dll_list} + offset + kDllHead);
}

}  // namespace

void ListEntryRecords(Listing& l, const Loader& loader) {
    const UnitHeader& h = loader.header;
    const ImageView area = SymbolArea(loader);
    if (!SectionStart(l, "Entry records", TableEmpty(h.ofs_entry_pts, h.ofs_code_blocks))) return;
    Line(l, "    Proc    Code block:offset");
    RecordStarts dlls;
    // The DLL record starts are collected at the first import and reused for later ones; a unit
    // without imports never walks that list.
    bool dlls_known = false;
    TableCursor c = OpenEntryTable(area, h);
    for (; !AtEnd(c); c.at += kEntryRecordSize) {
        // A partial last record ends the listing here, before any of its fields are read.
        if (!Fits(c, kEntryRecordSize)) {
            Line(l, kDamaged);
            return;
        }
        const EntryRecord e = ReadEntryRecord(area, h, OffsetInTable(c));
        Blanks(l, 4);
        Hex4Blank(l, OffsetInTable(c));
        // This flag decides what the two words mean: for an import, code_block is an offset into
        // the DLL name list, and code_offset is either another such offset or an index number.
        if (e.entry_flags & kEntryDllImport) {
            if (!dlls_known) {
                dlls = NameRecordStarts(area, h.ofs_dll_list, h.ofs_unit_list, kDllHead);
                dlls_known = true;
            }
            Field(l, DllName(area, h, dlls, e.code_block), 12);
            Char(l, ' ');
            if (e.entry_flags & kEntryImportByName) {
                Text(l, "Name ");
                Field(l, DllName(area, h, dlls, e.code_offset), 8);
            } else {
                Text(l, "Index ");
                Decimal(l, e.code_offset, 7);
            }
        } else {
            // Eight blanks and four digits fill the same 12 columns as the DLL name field above.
            Blanks(l, 8);
            Hex4Blank(l, e.code_block);
            Char(l, ':');
            Hex4(l, e.code_offset);
        }
        if (e.w1 != 0) {
            Text(l, "w1 = ");
            Hex4(l, e.w1);
        }
        if (e.b1 != 0) {
            Text(l, "b1 = ");
            Hex2(l, e.b1);
        }
        Line(l);
    }
    EndOfTable(l, c);
}

}  // namespace upeek
