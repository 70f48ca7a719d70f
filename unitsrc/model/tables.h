// The tables of a unit that the source writers do not need and a data writer does:
// the header's unnamed bytes, entry records, relocation records with their targets,
// the DLL name list, the unit list, source files with their dates and the line-number
// map. Decoded from the unit that a loader has opened, after DecodeUnit, each record
// through its reader; a record that does not fit in its table or area ends that table,
// and the place goes into the unit's damaged list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "unitsrc/model/model.h"
#include "upeek/loader/loader.h"

namespace unitsrc {

struct EntryPoint {
    std::uint16_t offset = 0;  // from the table's start
    std::uint16_t w1 = 0;
    std::uint8_t flags = 0, b1 = 0;
    std::uint16_t code_block = 0, code_offset = 0;  // a DLL import: the DLL's and the name's records
    bool dll_import = false, by_name = false;
    std::string dll, import_name;  // a DLL import; import_name only when by name
};

struct Relocation {
    std::uint16_t block = 0;     // the code or const block that holds the place
    std::uint16_t position = 0;  // the place, in that block
    bool coprocessor = false;    // unit_ofs and fixup_type FFh: target_block gives its kind
    std::uint8_t unit_ofs = 0, fixup_type = 0;
    std::string unit;            // the unit that unit_ofs names; empty when no record starts there
    std::uint16_t target_block = 0, target_offset = 0;
    // A code target: target_block is an entry record of the target unit, resolved here
    // to the code block and offset it gives when that unit is loaded.
    bool resolved = false;
    std::uint16_t code_block = 0, code_offset = 0;
    std::string target_name;  // the routine, variable or typed constant there; empty when none
};

struct NameTableRecord {
    std::uint16_t offset = 0;  // from the table's start
    std::uint16_t w1 = 0, w2 = 0;  // w2: DLL names only
    std::string name;
};

struct SourceFile {
    std::uint16_t offset = 0;
    std::uint8_t kind = 0;
    std::uint16_t w1 = 0;
    std::uint32_t time = 0;  // a DOS packed date and time; 0 for none
    std::string name;
};

struct SourceLine {
    std::uint16_t line = 0, offset = 0, length = 0;
};

struct LineRecord {
    std::uint16_t offset = 0;   // from the table's start: a code block's owner
    std::uint16_t routine = 0;  // its symbol entry; 0 for the initialization code
    std::string routine_name;   // empty for the initialization code
    std::uint16_t source_file = 0;
    std::string file;           // empty when no source record starts there
    std::uint16_t start = 0, first_line = 0, line_count = 0;
    std::vector<SourceLine> lines;
};

struct UnitTables {
    std::vector<std::uint8_t> header_other;  // the header's bytes from 44 on, which no field names
    std::vector<EntryPoint> entries;
    std::vector<Relocation> code_relocations, const_relocations;
    std::vector<NameTableRecord> dll_names, unit_list;
    std::vector<SourceFile> sources;
    std::vector<LineRecord> lines;
};

// Adds where a table stopped to unit.damaged.
UnitTables DecodeTables(upeek::Loader& loader, Unit& unit);

}  // namespace unitsrc
