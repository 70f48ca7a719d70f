/*
 * Keeps the loader's table of units and finds an image for each name. LoadReferencedUnits and
 * UnitOfReference both lead to UseUnit, which adds a missing name and has SearchUnit try the
 * files, then the loaded library. Entry 0 of the table is the dumped unit and is treated apart in
 * messages, file names and checksum failures. References in the dumped image hold 1-based indexes
 * into the table, with 0 for one not yet resolved; SetIndexWord writes them, so entries must keep
 * their positions.
 */
#include "upeek/loader/units.h"

#include <vector>

#include "textutil/hex.h"
#include "upeek/loader/readfile.h"
#include "upeek/unitfile/records.h"

namespace upeek {

namespace {

// Does not return: the exception leaves the search at once, and the unit being searched for stays
// in the table, not loaded.
[[noreturn]] void Halting(Loader& loader, const std::string& message) {
    Note(loader, message);
    Note(loader, "Halting.");
    throw LoadHalted{};
}


// The unit's name as messages show it: the dumped unit as it was named.
std::string ShownName(const Loader& loader, const LoadedUnit& unit) {
    // The dumped unit is told by its address, so unit must be the table's own element and not a
    // copy.
    return &unit == &loader.units.entries[0] ? loader.unit_dir + unit.name : unit.name;
}

void SearchLibrary(Loader& loader, LoadedUnit& unit) {
    if (!loader.library_loaded) {
        Note(loader, "Warning:  Can't find unit " + ShownName(loader, unit));
        return;
    }
    const FormatVersion version = loader.version;
    std::uint32_t position = 0;
    std::uint16_t passed = 0;
    for (;;) {
        // The min keeps the subtraction from wrapping: with position 1200 in a library of 1000
        // bytes the length is 1000 - 1000 = 0.
        ImageView member = SubView(loader.library, position, loader.library.size - std::min(position, loader.library.size));
        // A place without a mark halts the whole load here, while ListLibraryMembers just ends its
        // list there.
        if (!HasUnitMark(member, version))
            Halting(loader, "Error searching " + loader.library_name + ".  It is not a TP library!");
        // A member matches when its own unit entry's name is there whole and is the name.
        const UnitHeader head = ReadHeader(member, version);
        const std::uint32_t name_at = std::uint32_t{head.ofs_this_unit} + kEntryNameAt;
        if (Contains(member, 8, 2) && NameFits(member, name_at) && Name(member, name_at) == unit.name) {
            // The view runs to the end of the library, so bytes_there counts everything from this
            // member on, not the member alone.
            unit.image = member;
            unit.version = version;
            unit.loaded = true;
            unit.from_library = true;
            unit.library_offset = position;
            unit.bytes_there = member.size;
            return;
        }
        if (version == FormatVersion::Tpuq) {
            // A 7.0 library may pass 64 KB: its members are counted in 32 bits.
            const std::uint32_t extent = UnitExtent(head);
            position += extent;
            // An extent of 0 must end the search, as position would never move on.
            if (!(position < loader.library_size && extent != 0)) break;
            continue;
        }
        std::uint16_t extent = static_cast<std::uint16_t>(UnitExtent(head));
        passed = static_cast<std::uint16_t>(passed + extent);
        position += extent;
        if (!(passed < loader.library_size && extent != 0)) break;
    }
    Note(loader, "Warning:  Can't find unit " + ShownName(loader, unit));
}

// The files that may hold the unit, in search order. The dumped unit is the file it was
// named by (then that name in the Turbo directory); any other unit is looked for in the
// current directory, the dumped unit's folder and the Turbo directory.
std::vector<std::string> UnitFileNames(const Loader& loader, const LoadedUnit& unit) {
    const std::string file = unit.name + UnitFileExtension(loader);
    if (&unit == &loader.units.entries[0]) return {loader.unit_dir + file, loader.turbo_dir + loader.unit_dir + file};
    // With unit_dir "LIB\", unit BAR is sought as "BAR.tpu", "LIB\BAR.tpu" and then turbo_dir +
    // "BAR.tpu". An empty unit_dir would only repeat the first name, so it is left out.
    std::vector<std::string> names{file};
    if (!loader.unit_dir.empty()) names.push_back(loader.unit_dir + file);
    names.push_back(loader.turbo_dir + file);
    return names;
}

void SearchUnit(Loader& loader, LoadedUnit& unit) {
    std::shared_ptr<Bytes> probe;
    for (const std::string& file : UnitFileNames(loader, unit)) {
        unit.file_name = file;
        probe = ReadFilePart(loader, unit.file_name, 0, 64);
        // The first file that can be read settles the search. If it lacks the mark the load halts,
        // and neither the later places nor the library are tried.
        if (probe) break;
    }
    if (probe) {
        ImageView head = WholeBuffer(probe);
        const FormatVersion version = loader.version;
        if (!HasUnitMark(head, version))
            Halting(loader, "Error:  file " + unit.file_name +
                                (version == FormatVersion::Tpuq ? " is not a TP 7.0 unit file!" : " is not a TP 6.0 .TPU file!"));
        // The symbol area begins with the header; a sym_size too small to hold it still
        // gives the whole header.
        const std::uint16_t header_size = static_cast<std::uint16_t>(HeaderSize(version));
        std::uint16_t sym_size = ReadHeader(head, version).sym_size;
        std::shared_ptr<Bytes> image =
            ReadFilePart(loader, unit.file_name, 0, sym_size < header_size ? header_size : sym_size);
        if (image) {
            unit.image = WholeBuffer(image);
            unit.version = version;
            unit.read_alone = image;
            unit.loaded = true;
            // This is the size of the whole file, though the image holds only its symbol area. It
            // must be taken before another read changes last_file_size.
            unit.bytes_there = loader.last_file_size;
        }
        return;
    }
    // Clears the last path tried, so that a unit from the library, or one not found, does not seem
    // to come from a file.
    unit.file_name.clear();
    SearchLibrary(loader, unit);
}

}  // namespace

// For TPUQ the extension follows the target in the loader's header, so that header must be set
// before any search: a dumped Windows unit has its used units sought as .tpw.
std::string UnitFileExtension(const Loader& loader) {
    if (loader.version != FormatVersion::Tpuq) return ".tpu";
    switch (TargetOf(loader.header)) {
        case UnitTarget::Protected: return ".tpp";
        case UnitTarget::Windows: return ".tpw";
        case UnitTarget::Dos: break;
    }
    return ".tpu";
}

// Needs the image and version to be set. The offset kept here is what references are compared with
// to tell the unit's own from those to other units.
void TakeOwnEntry(LoadedUnit& unit) {
    const std::uint16_t this_unit = ReadHeader(unit.image, unit.version).ofs_this_unit;
    unit.own_data_offset = static_cast<std::uint16_t>(InfoOffset(unit.image, this_unit));
    unit.checksum = Word(unit.image, unit.own_data_offset + kUnitChecksumAt);
}

// Gives an empty string when the name does not fit in the image; TakeDumpedUnit then keeps the
// name it was given.
std::string OwnEntryName(const ImageView& image) {
    const std::uint32_t name_at = std::uint32_t{ReadHeader(image).ofs_this_unit} + kEntryNameAt;
    if (!NameFits(image, name_at)) return {};
    return std::string(Name(image, name_at));
}

LoadedUnit* FindUnit(Loader& loader, const std::string& name) {
    for (LoadedUnit& u : loader.units.entries)
        if (u.name == name) return &u;
    return nullptr;
}

// Counts from 1, so that 0 can mean that the name is not in the table.
std::uint16_t IndexOfUnit(const Loader& loader, const std::string& name) {
    for (std::size_t i = 0; i < loader.units.entries.size(); ++i)
        if (loader.units.entries[i].name == name) return static_cast<std::uint16_t>(i + 1);
    return 0;
}

void UseUnit(Loader& loader, const std::string& name, const ImageView* ref_image, std::uint32_t ref_offset) {
    if (LoadedUnit* u = FindUnit(loader, name)) {
        // Nothing is compared without a reference record. A unit that is in the table but not
        // loaded returns here as well, so its warning is not repeated and no second search is
        // made.
        if (!ref_image || !u->loaded || u->checksum == Word(*ref_image, ref_offset + kUnitChecksumAt)) return;
        Note(loader, "Warning:  checksum for unit " + ShownName(loader, *u) + " is " + textutil::Hex4Text(u->checksum) + " in " + u->file_name);
        // The dumped unit itself keeps its image: the listing goes on over it.
        if (u != &loader.units.entries[0]) {
            // The entry is emptied but not removed: removing it would shift the units after it and
            // spoil the indexes already written into the dumped image.
            u->loaded = false;
            u->image = ImageView{};
            u->read_alone = nullptr;
            u->places = nullptr;
        }
        return;
    }
    if (loader.units.entries.size() >= kMaxUnits) {
        Note(loader, "Warning:  Can't find unit " + name);
        return;
    }
    // The entry is added before the search and stays when nothing is found, so each name is
    // searched for once and has a lasting index.
    loader.units.entries.push_back(LoadedUnit{});
    LoadedUnit& unit = loader.units.entries.back();
    unit.name = name;
    SearchUnit(loader, unit);
    if (unit.loaded) TakeOwnEntry(unit);
}

// Works backwards from an info record: the name is the one whose last byte lies just before
// offset. Empty when there is no image or no such name.
std::string NameBeforeOffset(const LoadedUnit& unit, std::uint16_t offset) {
    if (!Present(unit.image)) return {};
    const std::int32_t name_at = NameEndingAt(unit.image, offset);
    if (name_at < 0) return {};
    return std::string(Name(unit.image, static_cast<std::uint32_t>(name_at)));
}

namespace {

// The index of the unit whose entry's info record starts at offset of the dumped unit,
// made known and written into the entry's index word; 0 when no unit entry stands there.
std::uint16_t ResolveUnitEntry(Loader& loader, std::uint16_t offset) {
    const std::string name = NameBeforeOffset(loader.units.entries[0], offset);
    if (name.empty()) return 0;
    // Before the info record stand the kind byte, the length byte and the name. With offset 100
    // and the name "SYSTEM", the kind is at 100 - 6 - 2 = 92, the length at 93 and the name at 94
    // to 99.
    const std::uint32_t kind_at = offset - name.size() - 2u;
    if (!IsUnitKindByte(loader.version, Byte(loader.dumped, kind_at))) return 0;
    UseUnit(loader, name, &loader.dumped, offset);
    const std::uint16_t index = IndexOfUnit(loader, name);
    // Later references to this entry find the index at once. If the table was full the index is 0,
    // and the next reference tries again.
    SetIndexWord(loader, offset, index);
    return index;
}

}  // namespace

void SetIndexWord(Loader& loader, std::uint32_t offset, std::uint16_t value) {
    const ImageView& dumped = loader.dumped;
    // Only the loader's own copy may be written. When the image lies over other storage the word
    // stays as it is, and each reference is resolved anew by name.
    if (!Contains(dumped, offset, 2) || dumped.storage != loader.own_bytes) return;
    // The offset counts from the start of the view, so origin is added to reach the place in the
    // buffer. The low byte goes first.
    const std::uint32_t at = dumped.origin + offset;
    (*loader.own_bytes)[at] = static_cast<std::uint8_t>(value & 0xFF);
    (*loader.own_bytes)[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The unit returned may be one that is not loaded, so a caller must check that before using its
// image. Null means that the reference leads to no entry of the table.
LoadedUnit* UnitOfReference(Loader& loader, std::uint16_t offset) {
    LoadedUnit& dumped = loader.units.entries[0];
    if (offset <= dumped.own_data_offset) return &dumped;
    std::uint16_t index = Word(loader.dumped, offset);
    if (index == 0) index = ResolveUnitEntry(loader, offset);
    // The word comes from the image and may hold any value, so it is checked against the table
    // before it is used.
    if (index == 0 || index > loader.units.entries.size()) return nullptr;
    return &loader.units.entries[index - 1u];
}

void LoadReferencedUnits(Loader& loader) {
    const ImageView& image = loader.dumped;
    std::uint32_t at = loader.header.ofs_unit_list;
    const std::uint32_t end = loader.header.ofs_src_name;
    const std::uint32_t head = UnitListHead(loader.version);
    while (at < end) {
        const NameRecord record = ReadUnitListRecord(image, at, loader.version);
        if (!NameFits(image, at + head)) break;
        // No reference record is passed, so checksums are not compared at this stage. A name
        // listed twice is found in the table the second time.
        UseUnit(loader, std::string(record.name));
        // Steps over the fixed head, the length byte and the name: a 6-letter name takes head + 7
        // bytes.
        at += head + 1u + record.name.size();
    }
}

}  // namespace upeek
