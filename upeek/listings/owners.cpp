// The owners of blocks, as the block lists, the byte dumps and the relocation listing
// name them: a code block belongs to a routine (named through its line-number record,
// and qualified by its object type when it is a method) or to the initialization code;
// a const block may belong to an object type.
#include "upeek/listings/sections.h"
#include "upeek/listings/tables.h"
#include "upeek/loader/typenames.h"

namespace upeek {

namespace {

// The name of the first type identifier that names the type at type_offset in the
// dumped unit, or "obj" and the offset when it has none.
void WriteTypeName(Listing& l, Loader& loader, std::uint16_t type_offset) {
    if (std::optional<std::uint16_t> entry = FindTypeName(DumpedUnit(loader), type_offset)) {
        Text(l, NameOrDamaged(SymbolArea(loader), *entry + kEntryNameAt));
    } else {
        Text(l, "obj");
        Hex4(l, type_offset);
    }
}

}  // namespace

void WriteCodeOwner(Listing& l, Loader& loader, std::uint16_t owner) {
    if (owner == 0xFFFF) return;
    const UnitHeader& h = loader.header;
    const ImageView symbols = SymbolArea(loader);
    // The owner is the offset of a line-number record; its first word names the routine.
    const TableCursor lines = OpenTable(symbols, h.ofs_line_lengths, h.sym_size);
    const std::uint32_t record = std::uint32_t{h.ofs_line_lengths} + owner;
    if (!FitsAt(lines, record, 2)) {
        Text(l, kDamaged);
        return;
    }
    const std::uint16_t routine = Word(symbols, record);
    if (routine == 0) {
        Text(l, "Startup code");
        return;
    }
    if (!NameFits(symbols, routine + kEntryNameAt)) {
        Text(l, kDamaged);
        return;
    }
    const SymbolEntry entry = ReadSymbolEntry(symbols, routine);
    const std::string_view name = entry.name;
    // Only a routine that is not private can be a method here.
    if (entry.kind_byte == static_cast<std::uint8_t>(EntryKind::Routine)) {
        // RoutineInfo: the object type of a method in its word at 4.
        const std::uint32_t info = entry.info;
        if (!Contains(symbols, info + 4, 2)) {
            Text(l, kDamaged);
            return;
        }
        if (std::uint16_t type = Word(symbols, info + 4)) {
            WriteTypeName(l, loader, type);
            Char(l, '.');
        }
    }
    Text(l, name);
}

void WriteConstOwner(Listing& l, Loader& loader, std::uint16_t owner) {
    if (owner != 0) WriteTypeName(l, loader, owner);
}

}  // namespace upeek
