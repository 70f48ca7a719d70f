/*
 * Turns unit images into either a list of a library's members or entry 1 of a fresh unit table.
 * Listing steps through the library by the extent that each header gives. Both ways of opening, by
 * path or by library offset, fill in a LoadedUnit and pass it to TakeDumpedUnit, which checks the
 * mark, sets the loader's version, replaces the table and ends with AdoptDumpedUnit. The mark is
 * checked before the table is touched, so a failed open leaves the old units in place.
 */
#include "upeek/loader/members.h"

#include <algorithm>

#include "upeek/loader/dumped.h"
#include "upeek/loader/readfile.h"
#include "upeek/loader/units.h"
#include "upeek/unitfile/records.h"

namespace upeek {

namespace {

std::vector<std::string> UnitListNames(const ImageView& unit, const UnitHeader& h) {
    std::vector<std::string> names;
    TableCursor c = OpenTable(unit, h.ofs_unit_list, h.ofs_src_name);
    while (!AtEnd(c)) {
        const std::uint32_t size = NameRecordSize(c, UnitListHead(h.version));
        // A size of 0 would leave the cursor where it stands, so it ends the list.
        if (size == 0) break;
        names.emplace_back(ReadUnitListRecord(unit, c.at, h.version).name);
        c.at += size;
    }
    return names;
}

// Entry 1 from its image: its own unit entry, its header and areas.
bool TakeDumpedUnit(Loader& loader, LoadedUnit unit) {
    if (!HasUnitMark(unit.image) && !(loader.reads_tpuq && HasUnitMark(unit.image, FormatVersion::Tpuq))) return false;
    const UnitHeader h = *ReadMarkedHeader(unit.image);
    unit.version = h.version;
    loader.version = h.version;
    // The unit is known by its own entry's name, so that the units it uses find it.
    if (std::string own = OwnEntryName(unit.image); !own.empty()) unit.name = std::move(own);
    // Reads the header by unit.version, which must therefore be set by now.
    TakeOwnEntry(unit);
    unit.loaded = true;
    loader.units.entries.clear();
    loader.units.entries.push_back(std::move(unit));
    AdoptDumpedUnit(loader);
    return true;
}

}  // namespace

std::vector<LibraryMember> ListLibraryMembers(const ImageView& library) {
    std::vector<LibraryMember> members;
    // Every member is in the format of the first.
    const FormatVersion version = FormatOf(library).value_or(FormatVersion::Tpu9);
    std::uint32_t position = 0;
    while (position < library.size) {
        // The view runs to the end of the library, because the member's own extent is known only
        // from its header. If 100 bytes are left and the header gives 150, cut_short is set and
        // the step of 150 ends the loop.
        const ImageView member = SubView(library, position, library.size - position);
        if (!HasUnitMark(member, version)) break;
        LibraryMember m;
        m.header = ReadHeader(member, version);
        m.offset = position;
        m.extent = UnitExtent(m.header);
        m.name = std::string(Name(member, std::uint32_t{m.header.ofs_this_unit} + kEntryNameAt));
        m.checksum = Word(member, InfoOffset(member, m.header.ofs_this_unit) + kUnitChecksumAt);
        const ImageView symbols = SymbolAreaOf(member, m.header);
        std::vector<std::string> list = UnitListNames(symbols, m.header);
        if (!list.empty() && list.front() == m.name) list.erase(list.begin());
        // TPUQ names the unit itself where its code first refers to itself.
        if (version == FormatVersion::Tpuq) list.erase(std::remove(list.begin(), list.end(), m.name), list.end());
        m.uses = std::move(list);
        m.cut_short = m.extent > member.size;
        members.push_back(std::move(m));
        // An extent of 0 would list the same member for ever; the member itself is still kept.
        if (members.back().extent == 0) break;
        position += members.back().extent;
    }
    return members;
}

bool OpenUnitFile(Loader& loader, const std::string& name, const std::string& path) {
    // The file is read twice: first just enough to check the mark and learn sym_size, then the
    // symbol area itself.
    std::shared_ptr<Bytes> probe = ReadFilePart(loader, path, 0, static_cast<std::uint16_t>(kHeaderSize));
    if (!probe) return false;
    const ImageView head = WholeBuffer(probe);
    const bool tpuq = loader.reads_tpuq && HasUnitMark(head, FormatVersion::Tpuq);
    if (!HasUnitMark(head) && !tpuq) return false;
    const FormatVersion version = tpuq ? FormatVersion::Tpuq : FormatVersion::Tpu9;
    const std::uint16_t sym_size = ReadHeader(head, version).sym_size;
    std::shared_ptr<Bytes> bytes = ReadFilePart(
        loader, path, 0, std::max<std::uint16_t>(sym_size, static_cast<std::uint16_t>(HeaderSize(version))));
    if (!bytes) return false;
    LoadedUnit unit;
    unit.name = name;
    unit.file_name = path;
    unit.image = WholeBuffer(bytes);
    unit.read_alone = bytes;
    return TakeDumpedUnit(loader, std::move(unit));
}

bool OpenLibraryMember(Loader& loader, const std::string& name, std::uint32_t offset) {
    // Only the range is checked here; whether a member really starts at offset is settled by the
    // mark test in TakeDumpedUnit.
    if (!loader.library_loaded || offset >= loader.library.size) return false;
    LoadedUnit unit;
    unit.name = name;
    unit.image = SubView(loader.library, offset, loader.library.size - offset);
    unit.from_library = true;
    unit.library_offset = offset;
    return TakeDumpedUnit(loader, std::move(unit));
}

}  // namespace upeek
