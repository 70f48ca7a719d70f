#include "upeek/symbols/names.h"

#include <string>

#include "upeek/loader/units.h"
#include "upeek/symbols/walk.h"
#include "upeek/unitfile/records.h"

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
        EndOpenLine(w.listing);
        Line(w.listing, kCutShort);
        throw WorkRunOut{};
    }
    w.budget -= units;
}

void ListNames(Listing& listing, Loader& loader, const EntryOrderList& list, bool show_locals) {
    // UseUnit adds at most kMaxUnits entries: with the room taken now, no entry of the
    // table moves while a printer holds it.
    loader.units.entries.reserve(kMaxUnits);
    NameWalk w{listing, loader};
    w.show_locals = show_locals;
    // The image of a unit inside the library runs on to the library's end; its symbol
    // area does not.
    w.budget = kWorkBase + kWorkPerByte * SymbolArea(loader).size;
    try {
        ListNamesIn(w, list);
    } catch (const WorkRunOut&) {
        // The marker line is the names listing's last; the sections after it follow.
    }
}

void ListNamesIn(NameWalk& w, const EntryOrderList& list) {
    w.current_section = kSectionNone;
    for (const EntryOrderNode& node : list.nodes) {
        if (node.offset == kSentinelOffset) break;
        WriteSymbol(w, node.offset);
    }
    WriteIfCut(w, list);
}

void WriteIfCut(NameWalk& w, const EntryOrderList& list) {
    if (!list.cut) return;
    EndOpenLine(w.listing);
    Line(w.listing, kPastImage);
}

void WriteSectionLine(NameWalk& w, std::uint8_t code, std::string_view header, std::string_view name,
                      std::string_view tail) {
        if (w.current_section != code) {
        Line(w.listing, header);
        w.current_section = code;
        WriteIndent(w.listing, w.indent_level);
    }
    Text(w.listing, "  ");
    Text(w.listing, name);
    Text(w.listing, tail);
}

void WriteSymbol(NameWalk& w, std::uint16_t entry) {
    Spend(w);
        const ImageView& image = w.loader.dumped;
    const SymbolEntry e = ReadSymbolEntry(image, entry);
    const std::uint32_t info = e.info;
    // An entry whose head or name runs past the image is not handed to a printer.
    if (!e.complete) {
        Line(w.listing, kPastImage);
        return;
    }
    const std::string name(e.name);
    const std::uint8_t k = KindOf(e);
    if (IsPrivate(e)) {
        if (w.current_section != kSectionPrivate) {
            // One step to the left of the members; never below the left margin.
            WriteIndent(w.listing, w.indent_level > 0 ? w.indent_level - 1 : 0);
            Line(w.listing, "private");
            w.current_section = kSectionPrivate;
        }
    }
    switch (static_cast<EntryKind>(k)) {
        case EntryKind::Const:
            WriteConstEntry(w, name, info);
            break;
        case EntryKind::Type:
            WriteTypeEntry(w, name, entry, info);
            break;
        case EntryKind::Var:
            WriteVarEntry(w, name, info);
            break;
        case EntryKind::Routine:
            WriteRoutineEntry(w, name, info);
            if (w.current_section != kSectionObject && w.current_section != kSectionPrivate)
                w.current_section = kSectionRoutine;
            break;
        case EntryKind::StdProcedure:
        case EntryKind::StdFunction:
            WriteSpecialEntry(w, k, name, info);
            break;
        case EntryKind::SystemAllocator:
            WriteSectionLine(w, k, "system allocator", name, ";\r\n");
            break;
        case EntryKind::PortArray:
            WriteSectionLine(w, k, "port array", name, ";\r\n");
            break;
        case EntryKind::MemoryArray:
            WriteSectionLine(w, k, "memory array", name, ";\r\n");
            break;
        case EntryKind::Unit:
            UseUnit(w.loader, name, &w.loader.dumped, info);
            if (Word(image, info + kUnitIndexAt) == 0)
                SetIndexWord(w.loader, info + kUnitIndexAt, IndexOfUnit(w.loader, name));
            WriteUnitEntry(w, entry, name, info);
            break;
        default:
            Text(w.listing, "Unknown kind ");
            Text(w.listing, DecimalText(k));
            Text(w.listing, "  ");
            Text(w.listing, name);
            Text(w.listing, " with info at ");
            Hex4(w.listing, static_cast<std::uint16_t>(info));
            Line(w.listing);
            w.current_section = k;
            break;
    }
}

void WriteUnitEntry(NameWalk& w, std::uint16_t entry, std::string_view name, std::uint32_t info) {
        WriteIndent(w.listing, w.indent_level);
    if (entry == w.loader.header.ofs_this_unit) {
        Text(w.listing, "Unit  ");
        Text(w.listing, name);
        Text(w.listing, ";");
        w.current_section = kSectionNone;
    } else if (w.current_section == kSectionUses) {
        Text(w.listing, "  ,");
        Text(w.listing, name);
    } else {
        Text(w.listing, "Uses  ");
        Text(w.listing, name);
        w.current_section = kSectionUses;
    }
    Text(w.listing, "\t{ checksum = ");
    Hex4(w.listing, Word(w.loader.dumped, info + kUnitChecksumAt));
    Line(w.listing, "}");
}

void WriteSpecialEntry(NameWalk& w, std::uint8_t kind, std::string_view name, std::uint32_t info) {
        Text(w.listing, kind == static_cast<std::uint8_t>(EntryKind::StdProcedure) ? "procedure" : "function");
    Text(w.listing, "  ");
    Text(w.listing, name);
    Text(w.listing, "\t{ Special index ");
    Hex2(w.listing, Byte(w.loader.dumped, info));
    const std::uint8_t flags = Byte(w.loader.dumped, info + 1);
    if (flags != 0) {
        Text(w.listing, "  Flags ");
        Hex2(w.listing, flags);
    }
    Line(w.listing, " }");
    w.current_section = kind;
}

}  // namespace upeek
