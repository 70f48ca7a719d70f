/*
 * Keeps the table of units for one run, whose first entry must already hold the dumped unit before
 * references are resolved. Asking for a name either finds its entry or appends one and looks for
 * its symbol area, first in unit files and then in the library image. References in the dumped
 * unit lead to table entries through an index word, which is filled in on first use. A unit that
 * cannot be found still gets an entry, marked as not loaded.
 */
#include "upeek/unitfile/unittable.h"

#include "upeek/frontend/dumpstate.h"
#include "upeek/unitfile/readfile.h"

namespace upeek {

namespace {

// Throws after writing to the listing, so control never comes back to the caller.
[[noreturn]] void Halting(DumpState& state, const std::string& message) {
    Line(state.listing, message);
    Line(state.listing, "Halting.");
    throw Halt{1};
}

// Own data offset and checksum of a unit that was just loaded.
void TakeOwnEntry(LoadedUnit& unit) {
    // Word 8 gives the offset of the unit's own symbol entry, whose data follows a 3-byte head, a
    // length byte and the name. With the entry at 40h and a 6-letter name, the data starts at 40h
    // + 4 + 6 = 4Ah and the checksum is at 4Ch.
    std::uint16_t this_unit = Word(unit.image, 8);
    unit.own_data_offset = static_cast<std::uint16_t>(this_unit + 4 + Byte(unit.image, this_unit + 3u));
    unit.checksum = Word(unit.image, unit.own_data_offset + 2u);
}

void SearchLibrary(DumpState& state, LoadedUnit& unit) {
    if (!state.library_loaded) {
        Line(state.listing, "Warning:  Can't find unit " + unit.name);
        return;
    }
    std::uint32_t position = 0;
    std::uint16_t passed = 0;
    for (;;) {
        // The min keeps the length from wrapping below zero when position has moved past the end
        // of the library; the view is then empty.
        ImageView member = SubView(state.library, position, state.library.size - std::min(position, state.library.size));
        if (!HasUnitMark(member))
            Halting(state, "Error searching " + state.library_name + ".  It is not a TP library!");
        std::uint16_t this_unit = Word(member, 8);
        if (Name(member, this_unit + 3u) == unit.name && !member.overrun) {
            unit.image = member;
            unit.loaded = true;
            unit.from_library = true;
            unit.library_offset = position;
            return;
        }
        std::uint16_t extent = static_cast<std::uint16_t>(UnitExtent(ReadHeader(member)));
        passed = static_cast<std::uint16_t>(passed + extent);
        position += extent;
        // An extent of 0 would leave position where it is and repeat the same member forever.
        if (!(passed < state.library_size && extent != 0)) break;
    }
    Line(state.listing, "Warning:  Can't find unit " + unit.name);
}

void SearchUnit(DumpState& state, LoadedUnit& unit) {
    unit.file_name = unit.name + ".tpu";
    // A short first read is enough to check the mark and get sym_size. The current directory wins
    // over the Turbo directory.
    std::shared_ptr<Bytes> probe = ReadFilePart(state, unit.file_name, 0, 64);
    if (!probe) {
        unit.file_name = state.turbo_dir + unit.name + ".tpu";
        probe = ReadFilePart(state, unit.file_name, 0, 64);
    }
    if (probe) {
        ImageView head = WholeBuffer(probe);
        if (!HasUnitMark(head)) Halting(state, "Error:  file " + unit.file_name + " is not a TP 6.0 .TPU file!");
        // The symbol area begins with the header; a sym_size too small to hold it still
        // gives the whole header.
        std::uint16_t sym_size = ReadHeader(head).sym_size;
        std::shared_ptr<Bytes> image =
            ReadFilePart(state, unit.file_name, 0, sym_size < kHeaderSize ? kHeaderSize : sym_size);
        if (image) {
            unit.image = WholeBuffer(image);
            unit.loaded = true;
        }
        // Once a file has been probed the library is not tried, even if the second read failed and
        // the unit stays unloaded.
        return;
    }
    unit.file_name.clear();
    SearchLibrary(state, unit);
}

}  // namespace

// The pointer refers into the entries vector, so a later UseUnit that appends a unit can
// invalidate it.
LoadedUnit* FindUnit(DumpState& state, const std::string& name) {
    for (LoadedUnit& u : state.units.entries)
        if (u.name == name) return &u;
    return nullptr;
}

std::uint16_t IndexOfUnit(const DumpState& state, const std::string& name) {
    for (std::size_t i = 0; i < state.units.entries.size(); ++i)
        if (state.units.entries[i].name == name) return static_cast<std::uint16_t>(i + 1);
    return 0;
}

void UseUnit(DumpState& state, const std::string& name, const ImageView* ref_image, std::uint32_t ref_offset) {
    if (LoadedUnit* u = FindUnit(state, name)) {
        if (!ref_image || !u->loaded || u->checksum == Word(*ref_image, ref_offset + 2)) return;
        Line(state.listing,
             "Warning:  checksum for unit " + u->name + " is " + HexWord(u->checksum) + " in " + u->file_name);
        // The dumped unit itself keeps its image: the listing goes on over it.
        if (u != &state.units.entries[0]) {
            // The entry itself stays, so the indexes of later units do not shift. Being unloaded,
            // it also passes the test above on later calls, without another warning or search.
            u->loaded = false;
            u->image = ImageView{};
        }
        return;
    }
    if (state.units.entries.size() >= kMaxUnits) {
        Line(state.listing, "Warning:  Can't find unit " + name);
        return;
    }
    // Appended before the search, so a failed search is remembered and not repeated.
    state.units.entries.push_back(LoadedUnit{});
    LoadedUnit& unit = state.units.entries.back();
    unit.name = name;
    SearchUnit(state, unit);
    if (unit.loaded) TakeOwnEntry(unit);
}

std::string NameBeforeOffset(const LoadedUnit& unit, std::uint16_t offset) {
    if (!Present(unit.image)) return {};
    // A length byte holds at most 255, so no position more than 256 below can match.
    const int lowest = offset > 256 ? offset - 256 : 0;
    // Starts at offset - 2, the length byte of a one-letter name. For offset 4Ah and a 6-letter
    // name, the match is at 43h: 6 + 43h + 1 = 4Ah. Offsets 0 and 1 skip the loop.
    for (int i = static_cast<int>(offset) - 2; i >= lowest; --i)
        if (Byte(unit.image, static_cast<std::uint32_t>(i)) + i + 1 == offset)
            return std::string(Name(unit.image, static_cast<std::uint32_t>(i)));
    return {};
}

namespace {

// The index of the unit whose entry's info record starts at offset of the dumped unit,
// made known and written into the entry's index word; 0 when no unit entry stands there.
std::uint16_t ResolveUnitEntry(DumpState& state, std::uint16_t offset) {
    const std::string name = NameBeforeOffset(state.units.entries[0], offset);
    if (name.empty()) return 0;
    // Steps back over the name, its length byte and the kind byte: 4Ah - 6 - 2 = 42h.
    const std::uint32_t kind_at = offset - name.size() - 2u;
    if ((Byte(state.dumped, kind_at) & 0x7F) != 0x59) return 0;
    UseUnit(state, name, &state.dumped, offset);
    const std::uint16_t index = IndexOfUnit(state, name);
    // Later references to this entry read the index directly. If the table was full, 0 is written
    // and the next reference tries again.
    SetWord(state.dumped, offset, index);
    return index;
}

}  // namespace

LoadedUnit* UnitOfReference(DumpState& state, std::uint16_t offset) {
    LoadedUnit& dumped = state.units.entries[0];
    if (offset <= dumped.own_data_offset) return &dumped;
    std::uint16_t index = Word(state.dumped, offset);
    if (index == 0) index = ResolveUnitEntry(state, offset);
    // An index beyond the table yields no unit. A unit that is returned may still be unloaded, so
    // callers have to check.
    if (index == 0 || index > state.units.entries.size()) return nullptr;
    return &state.units.entries[index - 1u];
}

void LoadReferencedUnits(DumpState& state) {
    const ImageView& image = state.dumped;
    std::uint32_t at = state.header.ofs_unit_list;
    const std::uint32_t end = state.header.ofs_src_name;
    while (at < end) {
        std::string name(Name(image, at + 2));
        if (image.overrun) break;
        UseUnit(state, name);
        // Two head bytes, the length byte and the name: 9 bytes for a 6-letter name. The step is
        // at least 3, so the walk ends even on empty names.
        at += 3u + Byte(image, at + 2);
    }
}

}  // namespace upeek
