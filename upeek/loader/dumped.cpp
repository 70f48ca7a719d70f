#include "upeek/loader/dumped.h"

#include "upeek/loader/readfile.h"
#include "upeek/loader/units.h"
#include "upeek/unitfile/records.h"

namespace upeek {

std::shared_ptr<Bytes> ProbeUnit(Loader& loader, const std::string& name) {
    for (const std::string& file : {name + ".tpu", std::string("TURBO.TPL"), std::string("TPW.TPL")})
        if (auto bytes = ReadFilePart(loader, file, 0, 64)) return bytes;
    return nullptr;
}

void ReadLibrary(Loader& loader) {
    std::shared_ptr<Bytes> bytes = ReadFilePart(loader, loader.library_name, 0, 65535);
    if (!bytes) bytes = ReadFilePart(loader, loader.turbo_dir + loader.library_name, 0, 65535);
    if (bytes) {
        loader.library = WholeBuffer(bytes);
        loader.library_loaded = true;
        loader.library_size = static_cast<std::uint32_t>(loader.last_file_size);
    } else {
        loader.library_loaded = false;
        Note(loader, "Warning:  " + loader.library_name + " not found.");
    }
}

bool OpenDumpedUnit(Loader& loader, const std::string& name) {
    loader.units.entries.clear();
    UseUnit(loader, name);
    if (!DumpedUnit(loader).loaded) return false;
    loader.dumped = DumpedUnit(loader).image;
    loader.header = ReadHeader(loader.dumped);
    // The index word of the dumped unit's own unit entry names entry 1.
    SetWord(loader.dumped, InfoOffset(loader.dumped, loader.header.ofs_this_unit) + kUnitIndexAt, 1);
    DumpedUnit(loader).image = loader.dumped;
    loader.areas = AreasOf(loader.header);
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
        std::uint64_t start = std::uint64_t{unit.library_offset} + offset;
        if (start + size <= loader.library.size) return SubView(loader.library, static_cast<std::uint32_t>(start), size);
        return ImageView{};
    }
    if (auto bytes = ReadFilePart(loader, unit.file_name, offset, size)) return WholeBuffer(bytes);
    return ImageView{};
}

}  // namespace upeek
