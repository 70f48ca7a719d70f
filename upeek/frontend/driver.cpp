#include "upeek/frontend/driver.h"

#include "upeek/frontend/cmdline.h"
#include "upeek/listings/sections.h"
#include "upeek/symbols/names.h"
#include "upeek/unitfile/readfile.h"

namespace upeek {

namespace {

const char* const kBanner = "UPEEK version 1.32.  Written by Q.Z. Wendrick.";

// The first 64 bytes of the unit file, or of a library in the current directory.
std::shared_ptr<Bytes> Probe(DumpState& state) {
    for (const std::string& name : {state.unit_name + ".tpu", std::string("TURBO.TPL"), std::string("TPW.TPL")})
        if (auto bytes = ReadFilePart(state, name, 0, 64)) return bytes;
    return nullptr;
}

void ReadLibrary(DumpState& state) {
    std::shared_ptr<Bytes> bytes = ReadFilePart(state, state.library_name, 0, 65535);
    if (!bytes) bytes = ReadFilePart(state, state.turbo_dir + state.library_name, 0, 65535);
    if (bytes) {
        state.library = WholeBuffer(bytes);
        state.library_loaded = true;
        state.library_size = static_cast<std::uint32_t>(state.last_file_size);
    } else {
        state.library_loaded = false;
        Line(state.listing, "Warning:  " + state.library_name + " not found.");
    }
}

// The index word of the dumped unit's own unit entry names entry 1.
void MarkOwnEntry(DumpState& state) {
    std::uint16_t this_unit = state.header.ofs_this_unit;
    SetWord(state.dumped, this_unit + 4u + Byte(state.dumped, this_unit + 3u), 1);
}

// A byte or relocation section over the area buffer, which lives for that section only.
void ListArea(DumpState& state, Area area, void (*list)(DumpState&, Area)) {
    ReadArea(state, area);
    list(state, area);
    DropArea(state);
}

void ListSections(DumpState& state) {
    const DisplayOptions o = state.options;
    const UnitHeader& h = state.header;
    if (IsOn(o, kShowHeader)) ListHeader(state.listing, state.dumped);
    if (IsOn(o, kShowNames) || IsOn(o, kShowImpl)) ListNames(state, *state.entry_order);
    if (IsOn(o, kShowSources)) ListSourceFiles(state);
    if (IsOn(o, kShowLineMap)) ListLineNumbers(state);
    if (IsOn(o, kShowEntries)) ListEntryRecords(state);
    if (IsOn(o, kShowCodeBlocks)) ListBlocks(state, "Code", h.ofs_code_blocks, h.ofs_const_blocks);
    if (IsOn(o, kShowConstBlocks)) ListBlocks(state, "Const", h.ofs_const_blocks, h.ofs_var_blocks);
    if (IsOn(o, kShowVarBlocks)) ListBlocks(state, "Var", h.ofs_var_blocks, h.ofs_dll_list);
    if (IsOn(o, kShowDlls)) ListDllNames(state);
    if (IsOn(o, kShowUnits)) ListUnits(state);
    if (IsOn(o, kShowCodeBytes)) ListArea(state, Area::Code, ListEmittedBytes);
    if (IsOn(o, kShowConstBytes)) ListArea(state, Area::Const, ListEmittedBytes);
    if (IsOn(o, kShowCodeRelocs)) ListArea(state, Area::CodeRelocs, ListRelocations);
    if (IsOn(o, kShowConstRelocs)) ListArea(state, Area::ConstRelocs, ListRelocations);
}

void Dump(DumpState& state, const std::vector<std::string>& params) {
    Line(state.listing, kBanner);
    ParseCommandLine(state, params);
    Line(state.listing, "Dump of file " + state.unit_name + ".TPU");

    std::shared_ptr<Bytes> probe = Probe(state);
    if (!probe)
        ShowSyntax(state, "Error:  can't find unit " + state.unit_name + ".tpu, TURBO.TPL, or TPW.TPL.",
                   state.library_name);
    // A probe too short to hold the flags word counts as a DOS unit.
    if (ReadHeader(WholeBuffer(probe)).flags & kFlagWindows) state.library_name = "TPW.TPL";
    probe.reset();

    ReadLibrary(state);

    state.units.entries.clear();
    UseUnit(state, state.unit_name);
    if (!DumpedUnit(state).loaded) ShowSyntax(state, "", state.library_name);
    state.dumped = DumpedUnit(state).image;
    state.header = ReadHeader(state.dumped);
    MarkOwnEntry(state);
    DumpedUnit(state).image = state.dumped;

    LoadReferencedUnits(state);

    state.areas = AreasOf(state.header);
    state.hash_table = IsOn(state.options, kShowImpl) ? state.header.ofs_full_hash : state.header.ofs_hashtable;
    state.entry_order = std::make_shared<EntryOrderList>(BuildEntryOrder(state.dumped, state.hash_table));
    DumpedUnit(state).entry_order = state.entry_order;
    state.locals_mode = false;
    state.indent_level = 0;

    ListSections(state);
}

}  // namespace

void ReadArea(DumpState& state, Area area) {
    const UnitHeader& h = state.header;
    std::uint32_t offset = 0;
    std::uint16_t size = 0;
    switch (area) {
        case Area::Code:
            offset = state.areas.code, size = h.code_size;
            break;
        case Area::Const:
            offset = state.areas.constants, size = h.const_size;
            break;
        case Area::CodeRelocs:
            offset = state.areas.code_relocs, size = h.reloc_size;
            break;
        case Area::ConstRelocs:
            offset = state.areas.const_relocs, size = h.vmt_size;
            break;
    }
    state.area = ImageView{};
    const LoadedUnit& unit = DumpedUnit(state);
    if (unit.from_library) {
        std::uint64_t start = std::uint64_t{unit.library_offset} + offset;
        if (start + size <= state.library.size)
            state.area = SubView(state.library, static_cast<std::uint32_t>(start), size);
        return;
    }
    if (auto bytes = ReadFilePart(state, unit.file_name, offset, size)) state.area = WholeBuffer(bytes);
}

void DropArea(DumpState& state) { state.area = ImageView{}; }

int RunDump(const std::vector<std::string>& params, platform::Host& host) {
    DumpState state;
    state.host = &host;
    state.listing.out = platform::StdOutput(host);
    int code = 0;
    try {
        Dump(state, params);
    } catch (const Halt& halt) {
        code = halt.exit_code;
    } catch (const OutputLimitReached&) {
        // A listing cut at the output limit has said so in its last line.
    } catch (const platform::IoError& e) {
        return platform::ReportIoError(host, &state.listing.out, e);
    }
    try {
        platform::Flush(state.listing.out);
    } catch (const platform::IoError& e) {
        return platform::ReportIoError(host, nullptr, e);
    }
    return code;
}

}  // namespace upeek
