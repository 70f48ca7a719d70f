// The state of loading: where units are looked for, the library image, the table of
// units known to a run and the dumped unit. A front end owns one Loader and gives it
// the host and a sink; the loader writes its warnings and errors through the sink, as
// lines, and knows nothing of options or listings.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "upeek/unitfile/entryorder.h"
#include "upeek/unitfile/header.h"
#include "upeek/unitfile/image.h"

namespace upeek {

struct TypeNameIndex;  // the type identifiers of a name list, by type offset (typenames.h)
struct UnitPlaces;     // the places that its symbols name (places.h)

struct LoadedUnit {
    std::string name;       // as asked for
    std::string file_name;  // where it was found; empty inside the library, or not found
    std::shared_ptr<EntryOrderList> entry_order;  // none until first needed
    std::shared_ptr<TypeNameIndex> type_names;    // built from entry_order on first lookup
    std::shared_ptr<const UnitPlaces> places;     // built from image on first need
    std::uint16_t own_data_offset = 0;  // info record of its own unit entry
    std::uint16_t checksum = 0;
    ImageView image;  // its symbol area; none when not loaded
    FormatVersion version = FormatVersion::Tpu9;  // the format its image is in
    std::shared_ptr<Bytes> read_alone;  // image's buffer, when the loader read it for this unit (a unit file)
    bool loaded = false;
    bool from_library = false;
    std::uint32_t library_offset = 0;  // where it starts in the library image
    std::uint64_t bytes_there = 0;     // of its file, or of the library from its start
};

constexpr std::size_t kMaxUnits = 255;

// Entries are numbered from 1; entries[0] is entry 1, the dumped unit.
struct UnitTable {
    std::vector<LoadedUnit> entries;
};

// Where the loader's lines go, in the order they arise among the listing's own: a
// warning or an error (line), and the bytes that each read took from a file.
struct LoaderSink {
    std::function<void(std::string_view)> line;
    std::function<void(std::uint64_t)> bytes_read;
};

// Thrown after an error line and "Halting." (a file that is not a unit, a library that
// is not a library): it ends the run with exit code 1.
struct LoadHalted {};

// A library as one run read it: the bytes that the file gave and the file's size.
struct SharedLibrary {
    std::string file;  // the name it was read by
    std::shared_ptr<const Bytes> bytes;
    std::uint64_t file_size = 0;
};

// The libraries that a run has read, for the loaders that it makes one after another.
// Their bytes stay as the files hold them: a loader that opens a member of one works on
// a copy of its own (Loader::own_bytes).
struct SharedLibraries {
    std::vector<SharedLibrary> files;
};

struct Loader {
    platform::Host* host = nullptr;
    LoaderSink sink;
    // Whether the 7.0 compilers' units (TPUQ) are read beside TP 6.0's; upeek reads TP
    // 6.0's alone. With them, version is the format of the dumped unit and of every unit
    // and library that it leads to (a unit of one compiler uses units of that compiler).
    bool reads_tpuq = false;
    FormatVersion version = FormatVersion::Tpu9;
    std::string turbo_dir;  // ends with a directory separator, or is empty
    // The folder of the dumped unit as it was named ("../FD/" for ../fd/diskio), or
    // empty: searched after the current directory and before the Turbo directory.
    std::string unit_dir;

    std::string library_name = "TURBO.TPL";
    std::string library_file;  // the name under which the library was read
    ImageView library;  // the whole library file, when loaded
    bool library_loaded = false;
    std::uint32_t library_size = 0;
    std::uint64_t last_file_size = 0;  // of the file that ReadFilePart opened last

    UnitTable units;
    ImageView dumped;  // entry 1's image; its first 64 bytes are its header
    UnitHeader header{};
    AreaOffsets areas{};
    bool cut_short = false;  // the dumped unit's bytes end before its header says

    SharedLibraries* shared = nullptr;  // where FindLibrary looks first and keeps what it reads
    // The library's buffer, when this loader read it and shares it with no other.
    std::shared_ptr<Bytes> library_read_alone;
    // The bytes that the dumped unit's image views, which no other loader sees: the
    // buffer read for it alone, or a copy of a library that loaders share (of the whole
    // library, so that the units found there stay views of one buffer). The loader
    // fills in the index words of the unit's unit entries there (SetIndexWord of
    // units.h), and every later read of the unit sees them; the bytes that loaders
    // share stay as they were read.
    std::shared_ptr<Bytes> own_bytes;
};

inline LoadedUnit& DumpedUnit(Loader& loader) { return loader.units.entries[0]; }
inline const LoadedUnit& DumpedUnit(const Loader& loader) { return loader.units.entries[0]; }
// The dumped unit's symbol area.
inline ImageView SymbolArea(const Loader& loader) { return SymbolAreaOf(loader.dumped, loader.header); }

inline void Note(Loader& loader, std::string_view line) { loader.sink.line(line); }

}  // namespace upeek
