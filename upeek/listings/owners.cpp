// The owners of blocks, as the block lists, the byte dumps and the relocation listing
// name them: a code block belongs to a routine (named through its line-number record,
// and qualified by its object type when it is a method) or to the initialization code;
// a const block may belong to an object type.
#include "upeek/listings/sections.h"
#include "upeek/listings/tables.h"
#include "upeek/symbols/typenames.h"

namespace upeek {

namespace {

constexpr std::uint8_t kRoutineKind = 0x53;  // 'S', without the private mark

// The name of the first type identifier that names the type at type_offset in the
// dumped unit, or "obj" and the offset when it has none.
void WriteTypeName(DumpState& state, std::uint16_t type_offset) {
    Listing& l = state.listing;
    if (std::optional<std::uint16_t> entry = FindTypeName(state, DumpedUnit(state), type_offset)) {
        Text(l, NameOrDamaged(SymbolArea(state), *entry + 3u));
    } else {
        Text(l, "obj");
        Hex4(l, type_offset);
    }
}

}  // namespace

void WriteCodeOwner(DumpState& state, std::uint16_t owner) {
    if (owner == 0xFFFF) return;
    Listing& l = state.listing;
    const UnitHeader& h = state.header;
    const ImageView symbols = SymbolArea(state);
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
    if (!NameFits(symbols, routine + 3u)) {
        Text(l, kDamaged);
        return;
    }
    const std::string_view name = Name(symbols, routine + 3u);
    if (Byte(symbols, routine + 2u) == kRoutineKind) {
        // RoutineInfo: the object type of a method in its word at 4.
        const std::uint32_t info = routine + 4u + name.size();
        if (!Contains(symbols, info + 4, 2)) {
            Text(l, kDamaged);
            return;
        }
        if (std::uint16_t type = Word(symbols, info + 4)) {
            WriteTypeName(state, type);
            Char(l, '.');
        }
    }
    Text(l, name);
}

void WriteConstOwner(DumpState& state, std::uint16_t owner) {
    if (owner != 0) WriteTypeName(state, owner);
}

}  // namespace upeek
