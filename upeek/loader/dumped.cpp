/*
 * Prepares a loader for one dump. A probe of the unit, or of a library when no unit file opens,
 * settles which library name to use; the library is then searched for and kept as one image. The
 * dumped unit is loaded as entry 1, given bytes it may modify, and its header and area offsets are
 * stored in the loader, where the later area reads find them. The steps communicate only through
 * the Loader, so the library name must be settled before the library is read, and the unit adopted
 * before an area is asked for.
 */
#include "upeek/loader/dumped.h"

#include <algorithm>
#include <vector>

#include "upeek/loader/readfile.h"
#include "upeek/loader/units.h"
#include "upeek/unitfile/records.h"

namespace upeek {

// The first candidate that opens wins, so the unit's own file is tried before the libraries beside
// it, and the Turbo directory comes last.
std::shared_ptr<Bytes> ProbeUnit(Loader& loader, const std::string& name) {
    const std::string unit = loader.unit_dir + name + ".tpu";
    std::vector<std::string> files{unit, "TURBO.TPL", "TPW.TPL"};
    if (!loader.unit_dir.empty()) files.insert(files.end(), {loader.unit_dir + "TURBO.TPL", loader.unit_dir + "TPW.TPL"});
    if (!loader.turbo_dir.empty())
        files.insert(files.end(), {loader.turbo_dir + unit, loader.turbo_dir + "TURBO.TPL", loader.turbo_dir + "TPW.TPL"});
    for (const std::string& file : files)
        if (auto bytes = ReadFilePart(loader, file, 0, 64)) return bytes;
    return nullptr;
}

// A DOS unit that is not TPUQ leaves library_name as it was, so the default TURBO.TPL stands
// unless something set another name before.
void ChooseLibraryBy(Loader& loader, const ImageView& probe) {
    if (loader.reads_tpuq && HasUnitMark(probe, FormatVersion::Tpuq)) {
        // A unit of the 7.0 compilers uses the library of its target.
        loader.version = FormatVersion::Tpuq;
        switch (TargetOf(ReadHeader(probe, FormatVersion::Tpuq))) {
            case UnitTarget::Dos: loader.library_name = "TURBO.TPL"; break;
            case UnitTarget::Protected: loader.library_name = "TPP.TPL"; break;
            case UnitTarget::Windows: loader.library_name = "TPW.TPL"; break;
        }
        return;
    }
    // A probe too short to hold the flags word counts as a DOS unit.
    if (ReadHeader(probe).flags & kFlagWindows) loader.library_name = "TPW.TPL";
}

bool ChooseLibrary(Loader& loader, const std::string& name) {
    const std::shared_ptr<Bytes> probe = ProbeUnit(loader, name);
    if (!probe) return false;
    ChooseLibraryBy(loader, WholeBuffer(probe));
    return true;
}

bool FindLibrary(Loader& loader) {
    std::vector<std::string> files{loader.library_name};
    if (!loader.unit_dir.empty()) files.push_back(loader.unit_dir + loader.library_name);
    files.push_back(loader.turbo_dir + loader.library_name);
    std::shared_ptr<const Bytes> bytes;
    for (const std::string& file : files) {
        // Set before each attempt: after a hit it names the file that was found, which the
        // cut-short warning prints for a unit from the library.
        loader.library_file = file;
        if (loader.shared) {
            const auto& known = loader.shared->files;
            const auto it = std::find_if(known.begin(), known.end(), [&](const SharedLibrary& l) { return l.file == file; });
            if (it != known.end()) {
                bytes = it->bytes;
                // No file is opened on this path, so the stored size has to be put back;
                // library_size is taken from it below.
                loader.last_file_size = it->file_size;
                break;
            }
        }
        // A 7.0 library is read whole; a TP 6.0 one as far as a buffer goes.
        std::shared_ptr<Bytes> read;
        // Four bytes are enough to test the mark, so the large read happens only for a file that
        // carries it.
        if (loader.reads_tpuq)
            if (const std::shared_ptr<Bytes> mark = ReadFilePart(loader, file, 0, 4))
                if (HasUnitMark(WholeBuffer(mark), FormatVersion::Tpuq)) read = ReadFileStart(loader, file, kMaxLibraryBuffer);
        if (!read) read = ReadFilePart(loader, file, 0, 65535);
        if (read) {
            if (loader.shared)
                loader.shared->files.push_back(SharedLibrary{file, read, loader.last_file_size});
            else
                loader.library_read_alone = read;
            bytes = std::move(read);
            break;
        }
    }
    loader.library_loaded = bytes != nullptr;
    if (!bytes) return false;
    loader.library = WholeBuffer(bytes);
    // The size of the file, not of the buffer: a 100000-byte library read by the 65535-byte path
    // has library_size 100000 but a smaller library.size.
    loader.library_size = static_cast<std::uint32_t>(loader.last_file_size);
    return true;
}

void ReadLibrary(Loader& loader) {
    if (!FindLibrary(loader)) Note(loader, "Warning:  " + loader.library_name + " not found.");
}

namespace {

// The dumped unit's image as a view of bytes that no other loader sees: the buffer read
// for it, or for a library that the loader shares with none; else a copy of the
// library, which the library's view then sees too.
void TakeOwnBytes(Loader& loader, LoadedUnit& unit) {
    if (!Present(unit.image)) return;
    if (unit.read_alone && unit.read_alone == unit.image.storage) {
        loader.own_bytes = unit.read_alone;
        return;
    }
    const bool in_library = unit.image.storage == loader.library.storage;
    if (in_library && loader.library_read_alone && loader.library_read_alone == loader.library.storage) {
        loader.own_bytes = loader.library_read_alone;
        return;
    }
    // The whole buffer is copied, so offsets into the library stay valid when both views are moved
    // to the copy.
    loader.own_bytes = std::make_shared<Bytes>(*unit.image.storage);
    if (in_library) loader.library.storage = loader.own_bytes;
    unit.image.storage = loader.own_bytes;
}

}  // namespace

// The order matters: the bytes are made the loader's own before dumped copies the view, and the
// header is read before its offsets locate the index word and the areas.
void AdoptDumpedUnit(Loader& loader) {
    TakeOwnBytes(loader, DumpedUnit(loader));
    loader.dumped = DumpedUnit(loader).image;
    loader.header = ReadHeader(loader.dumped, DumpedUnit(loader).version);
    loader.version = loader.header.version;
    // The index word of the dumped unit's own unit entry names entry 1.
    SetIndexWord(loader, InfoOffset(loader.dumped, loader.header.ofs_this_unit) + kUnitIndexAt, 1);
    loader.areas = AreasOf(loader.header);
}

bool OpenDumpedUnit(Loader& loader, const std::string& name) {
    loader.units.entries.clear();
    UseUnit(loader, name);
    if (!DumpedUnit(loader).loaded) return false;
    AdoptDumpedUnit(loader);
    const LoadedUnit& unit = DumpedUnit(loader);
    const std::uint32_t given = GivenExtent(loader.header);
    // A short unit is still opened; the listings check their bounds themselves.
    if (unit.bytes_there < given) {
        loader.cut_short = true;
        Note(loader, "Warning:  " + (unit.from_library ? loader.library_file : unit.file_name) + " is cut short: " +
                         std::to_string(unit.bytes_there) + " of " + std::to_string(given) + " bytes.");
    }
    return true;
}

ImageView ReadArea(Loader& loader, Area area) {
    const UnitHeader& h = loader.header;
    std::uint32_t offset = 0;
    std::uint16_t size = 0;
    switch (area) {
        case Area::Code:
            offset = loader.areas.code, size = h.code_size;
            break;
        case Area::Const:
            offset = loader.areas.constants, size = h.const_size;
            break;
        case Area::CodeRelocs:
            offset = loader.areas.code_relocs, size = h.reloc_size;
            break;
        case Area::ConstRelocs:
            offset = loader.areas.const_relocs, size = h.vmt_size;
            break;
    }
    const LoadedUnit& unit = DumpedUnit(loader);
    if (unit.from_library) {
        // Summed in 64 bits so that it cannot wrap before the check. With library_offset 40000,
        // offset 9000 and size 2000 the end is 51000, so a 50000-byte library gives an empty view.
        std::uint64_t start = std::uint64_t{unit.library_offset} + offset;
        if (start + size <= loader.library.size) return SubView(loader.library, static_cast<std::uint32_t>(start), size);
        return ImageView{};
    }
    if (auto bytes = ReadFilePart(loader, unit.file_name, offset, size)) return WholeBuffer(bytes);
    return ImageView{};
}

}  // namespace upeek
