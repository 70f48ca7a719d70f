#include "upeek/frontend/driver.h"

#include <memory>

#include "upeek/frontend/cmdline.h"
#include "upeek/frontend/dumpstate.h"
#include "upeek/listings/sections.h"
#include "upeek/loader/dumped.h"
#include "upeek/loader/units.h"
#include "upeek/symbols/names.h"

namespace upeek {

namespace {

const char* const kBanner = "UPEEK version 1.32.  Written by Q.Z. Wendrick.";
constexpr int kExitCutShort = 3;

// A byte or relocation section over its area, which lives for that section only.
void ListArea(DumpState& state, Area area, void (*list)(Listing&, Loader&, Area, const ImageView&)) {
    const ImageView bytes = ReadArea(state.loader, area);
    list(state.listing, state.loader, area, bytes);
}

void ListSections(DumpState& state, const EntryOrderList& names) {
    const DisplayOptions o = state.options;
    Listing& l = state.listing;
    Loader& loader = state.loader;
    const UnitHeader& h = loader.header;
    if (IsOn(o, kShowHeader)) ListHeader(l, loader.dumped);
    if (IsOn(o, kShowNames) || IsOn(o, kShowImpl)) ListNames(l, loader, names, IsOn(o, kShowLocals));
    if (IsOn(o, kShowSources)) ListSourceFiles(l, loader);
    if (IsOn(o, kShowLineMap)) ListLineNumbers(l, loader);
    if (IsOn(o, kShowEntries)) ListEntryRecords(l, loader);
    if (IsOn(o, kShowCodeBlocks)) ListBlocks(l, loader, "Code", h.ofs_code_blocks, h.ofs_const_blocks);
    if (IsOn(o, kShowConstBlocks)) ListBlocks(l, loader, "Const", h.ofs_const_blocks, h.ofs_var_blocks);
    if (IsOn(o, kShowVarBlocks)) ListBlocks(l, loader, "Var", h.ofs_var_blocks, h.ofs_dll_list);
    if (IsOn(o, kShowDlls)) ListDllNames(l, loader);
    if (IsOn(o, kShowUnits)) ListUnits(l, loader);
    if (IsOn(o, kShowCodeBytes)) ListArea(state, Area::Code, ListEmittedBytes);
    if (IsOn(o, kShowConstBytes)) ListArea(state, Area::Const, ListEmittedBytes);
    if (IsOn(o, kShowCodeRelocs)) ListArea(state, Area::CodeRelocs, ListRelocations);
    if (IsOn(o, kShowConstRelocs)) ListArea(state, Area::ConstRelocs, ListRelocations);
}

void Dump(DumpState& state, const std::vector<std::string>& params) {
    Line(state.listing, kBanner);
    ParseCommandLine(state, params);
    Line(state.listing, "Dump of file " + state.unit_name + ".TPU");

    // The unit is known by its name alone; its folder is searched like a second Turbo
    // directory.
    Loader& loader = state.loader;
    const UnitPath unit = SplitUnitName(state.unit_name);
    loader.unit_dir = unit.dir;
    if (!ChooseLibrary(loader, unit.name))
        ShowSyntax(state, "Error:  can't find unit " + state.unit_name + ".tpu, TURBO.TPL, or TPW.TPL.",
                   loader.library_name);

    ReadLibrary(loader);
    if (!OpenDumpedUnit(loader, unit.name)) ShowSyntax(state, "", loader.library_name);
    LoadReferencedUnits(loader);

    // The names listing walks the interface's hash table, or with option I the table of
    // every name of the unit.
    const std::uint16_t table = IsOn(state.options, kShowImpl) ? loader.header.ofs_full_hash : loader.header.ofs_hashtable;
    const auto names = std::make_shared<EntryOrderList>(BuildEntryOrder(loader.dumped, table));
    DumpedUnit(loader).entry_order = names;

    ListSections(state, *names);
}

}  // namespace

int RunDump(const std::vector<std::string>& params, platform::Host& host) {
    DumpState state;
    state.host = &host;
    state.listing.out = platform::StdOutput(host);
    state.loader.host = &host;
    state.loader.sink.line = [&state](std::string_view line) { Line(state.listing, line); };
    state.loader.sink.bytes_read = [&state](std::uint64_t bytes) { AllowOutputFor(state.listing, bytes); };
    int code = 0;
    try {
        if (!AnswerHelpOrVersion(state, params)) Dump(state, params);
    } catch (const Halt& halt) {
        code = halt.exit_code;
    } catch (const LoadHalted&) {
        code = 1;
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
    // A listing of a unit cut short is partial: a script can tell.
    if (code == 0 && state.loader.cut_short) return kExitCutShort;
    return code;
}

}  // namespace upeek
