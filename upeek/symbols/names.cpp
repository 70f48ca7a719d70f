#include "upeek/symbols/names.h"

#include <string>

#include "upeek/listings/tables.h"
#include "upeek/symbols/walk.h"
#include "upeek/unitfile/unittable.h"

namespace upeek {

namespace {

// Work for one run: proportionate to the bytes of the dumped unit's symbol area, and
// far more than any listing of a real unit needs (those take less than one unit of
// work for every ten bytes).
constexpr std::uint64_t kWorkPerByte = 2;
constexpr std::uint64_t kWorkBase = 4096;

}  // namespace

namespace {

// Thrown, once the marker line is written, when the work runs out: it ends the names
// listing.
struct WorkRunOut {};

}  // namespace

void Spend(NameWalk& w, std::uint64_t units) {
    if (w.budget < units) {
        EndOpenLine(w.state.listing);
        Line(w.state.listing, kCutShort);
        throw WorkRunOut{};
    }
    w.budget -= units;
}

void ListNames(DumpState& state, const EntryOrderList& list) {
    // UseUnit adds at most kMaxUnits entries: with the room taken now, no entry of the
    // table moves while a printer holds it.
    state.units.entries.reserve(kMaxUnits);
    NameWalk w{state};
    // The image of a unit inside the library runs on to the library's end; its symbol
    // area does not.
    w.budget = kWorkBase + kWorkPerByte * SymbolArea(state).size;
    try {
        ListNamesIn(w, list);
    } catch (const WorkRunOut&) {
        // The marker line is the names listing's last; the sections after it follow.
    }
}

void ListNamesIn(NameWalk& w, const EntryOrderList& list) {
    w.state.current_section = kSectionNone;
    for (const EntryOrderNode& node : list.nodes) {
        if (node.offset == kSentinelOffset) break;
        WriteSymbol(w, node.offset);
    }
}

void WriteSectionLine(NameWalk& w, std::uint8_t code, std::string_view header, std::string_view name,
                      std::string_view tail) {
    DumpState& s = w.state;
    if (s.current_section != code) {
        Line(s.listing, header);
        s.current_section = code;
        WriteIndent(s.listing, s.indent_level);
    }
    Text(s.listing, "  ");
    Text(s.listing, name);
    Text(s.listing, tail);
}

void WriteSymbol(NameWalk& w, std::uint16_t entry) {
    Spend(w);
    DumpState& s = w.state;
    const ImageView& image = s.dumped;
    const std::uint8_t n = Byte(image, entry + 3u);
    const std::uint32_t info = entry + 4u + n;
    // An entry whose head or name runs past the image is not handed to a printer.
    if (!Contains(image, entry, 4u + n)) {
        Line(s.listing, kPastImage);
        return;
    }
    const std::string name(Name(image, entry + 3u));
    std::uint8_t k = Byte(image, entry + 2u);
    if (k & 0x80) {
        if (s.current_section != kSectionPrivate) {
            // One step to the left of the members; never below the left margin.
            WriteIndent(s.listing, s.indent_level > 0 ? s.indent_level - 1 : 0);
            Line(s.listing, "private");
            s.current_section = kSectionPrivate;
        }
        k &= 0x7F;
    }
    switch (k) {
        case 'P':
            WriteConstEntry(w, name, info);
            break;
        case 'Q':
            WriteTypeEntry(w, name, entry, info);
            break;
        case 'R':
            WriteVarEntry(w, name, info);
            break;
        case 'S':
            WriteRoutineEntry(w, name, info);
            if (s.current_section != kSectionObject && s.current_section != kSectionPrivate)
                s.current_section = kSectionRoutine;
            break;
        case 'T':
        case 'U':
            WriteSpecialEntry(w, k, name, info);
            break;
        case 'V':
            WriteSectionLine(w, k, "system allocator", name, ";\r\n");
            break;
        case 'W':
            WriteSectionLine(w, k, "port array", name, ";\r\n");
            break;
        case 'X':
            WriteSectionLine(w, k, "memory array", name, ";\r\n");
            break;
        case 'Y':
            UseUnit(s, name, &s.dumped, info);
            if (Word(image, info) == 0) SetWord(s.dumped, info, IndexOfUnit(s, name));
            WriteUnitEntry(w, entry, name, info);
            break;
        default:
            Text(s.listing, "Unknown kind ");
            Text(s.listing, DecimalText(k));
            Text(s.listing, "  ");
            Text(s.listing, name);
            Text(s.listing, " with info at ");
            Line(s.listing, HexWord(static_cast<std::uint16_t>(info)));
            s.current_section = k;
            break;
    }
}

void WriteUnitEntry(NameWalk& w, std::uint16_t entry, std::string_view name, std::uint32_t info) {
    DumpState& s = w.state;
    WriteIndent(s.listing, s.indent_level);
    if (entry == s.header.ofs_this_unit) {
        Text(s.listing, "Unit  ");
        Text(s.listing, name);
        Text(s.listing, ";");
        s.current_section = kSectionNone;
    } else if (s.current_section == kSectionUses) {
        Text(s.listing, "  ,");
        Text(s.listing, name);
    } else {
        Text(s.listing, "Uses  ");
        Text(s.listing, name);
        s.current_section = kSectionUses;
    }
    Text(s.listing, "\t{ checksum = ");
    Text(s.listing, HexWord(Word(s.dumped, info + 2)));
    Line(s.listing, "}");
}

void WriteSpecialEntry(NameWalk& w, std::uint8_t kind, std::string_view name, std::uint32_t info) {
    DumpState& s = w.state;
    Text(s.listing, kind == 'T' ? "procedure" : "function");
    Text(s.listing, "  ");
    Text(s.listing, name);
    Text(s.listing, "\t{ Special index ");
    Text(s.listing, HexByte(Byte(s.dumped, info)));
    const std::uint8_t flags = Byte(s.dumped, info + 1);
    if (flags != 0) {
        Text(s.listing, "  Flags ");
        Text(s.listing, HexByte(flags));
    }
    Line(s.listing, " }");
    s.current_section = kind;
}

}  // namespace upeek
