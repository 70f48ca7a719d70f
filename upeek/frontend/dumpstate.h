// The state of one upeek run, passed by reference to every section.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/host.h"
#include "upeek/frontend/listing.h"
#include "upeek/unitfile/entryorder.h"
#include "upeek/unitfile/header.h"
#include "upeek/unitfile/image.h"
#include "upeek/unitfile/unittable.h"

namespace upeek {

// Display flags, bit n for flag n.
enum Flag : int {
    kShowHeader = 0,        // H
    kShowSources = 1,       // S
    kShowLineMap = 2,       // M
    kShowNames = 3,         // N
    kShowImpl = 4,          // I
    kShowEntries = 5,       // E
    kShowCodeBlocks = 6,    // D
    kShowConstBlocks = 7,   // C
    kShowDlls = 8,          // W
    kShowVarBlocks = 9,     // V
    kShowUnits = 10,        // U
    kShowCodeBytes = 11,    // B
    kShowConstBytes = 12,   // G
    kShowCodeRelocs = 13,   // R
    kShowConstRelocs = 14,  // O
    kShowLocals = 15,       // L
};

using DisplayOptions = std::uint16_t;
constexpr DisplayOptions kDefaultOptions = 1u << kShowNames;

inline bool IsOn(DisplayOptions options, int flag) { return (options >> flag) & 1u; }

// Ends the run: thrown by the syntax help and by "Halting.", caught by RunDump.
struct Halt {
    int exit_code;
};

struct DumpState {
    platform::Host* host = nullptr;
    Listing listing;

    DisplayOptions options = kDefaultOptions;
    std::string unit_name;
    std::string turbo_dir;

    std::string library_name = "TURBO.TPL";
    ImageView library;  // the whole library file, when loaded
    bool library_loaded = false;
    std::uint32_t library_size = 0;
    std::uint64_t last_file_size = 0;  // of the file that ReadFilePart opened last

    UnitTable units;
    ImageView dumped;  // entry 1's image; its first 64 bytes are its header
    UnitHeader header{};
    std::uint16_t hash_table = 0;
    std::shared_ptr<EntryOrderList> entry_order;
    AreaOffsets areas{};
    ImageView area;  // the area that a byte or relocation section lists; none otherwise

    // Listing state of the names listing.
    std::uint16_t indent_level = 0;
    std::uint8_t current_section = 0x80;
    bool locals_mode = false;
};

inline LoadedUnit& DumpedUnit(DumpState& state) { return state.units.entries[0]; }

}  // namespace upeek
