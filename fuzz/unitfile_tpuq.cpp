// The unit format's readers over one fuzzed unit, read as TPUQ whatever its first four
// bytes say: the walk of its symbol area through the TPUQ readers (tables, chains,
// entries, descriptors, name tables, entry and line records), and every record reader of
// both versions at every offset of a short input. A reader that calls a record complete
// must have found all of it inside the image; the walk's work is bounded by its budget.
#include <cstdint>
#include <memory>

#include "fuzz/support.h"
#include "tests/unitfile_tpuq/walk.h"
#include "upeek/unitfile/header.h"
#include "upeek/unitfile/info.h"
#include "upeek/unitfile/records.h"

namespace {

using namespace upeek;
using fuzzsupport::Require;

// Every reader of a record that the versions lay out differently, at at.
void ReadAllAt(const ImageView& image, std::uint32_t at, FormatVersion version) {
    const SymbolEntry e = ReadSymbolEntry(image, at, version);
    Require(!e.complete || Contains(image, at, e.info - at), "a symbol entry read complete runs past the image");
    if (e.kind != EntryKind::Unknown)
        Require(KindByteOf(version, e.kind) == KindOf(e), "a kind's byte is not the byte it was read from");
    const VarInfo v = ReadVarInfo(image, at, version);
    Require(!v.complete || Contains(image, at, VarInfoSize(version)), "a variable read complete runs past the image");
    const RoutineInfo r = ReadRoutineInfo(image, at, version);
    Require(
        !r.complete || (Contains(image, at, RoutineSignatureAt(version)) && Contains(image, at, r.signature.end - at)),
        "a routine read complete runs past the image");
    Require(r.signature.params.size() <= r.signature.count, "more parameters than the count");
    const UnitInfo u = ReadUnitInfo(image, at, version);
    Require(!u.complete || Contains(image, at, UnitInfoSize(version)),
            "a unit entry read complete runs past the image");
    const TypeHead t = ReadTypeHead(image, at, version);
    Require(!t.complete || Contains(image, at, TypeDataAt(version)), "a type head read complete runs past the image");
    ReadLineRecordHead(image, at, version);
    ReadUnitListRecord(image, at, version);
    ReadLineRun(image, at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size > 65535) return 0;
    const ImageView image = WholeBuffer(std::make_shared<Bytes>(bytes, bytes + size));
    const tpuqwalk::Unit unit = tpuqwalk::MakeUnit(image);
    const std::optional<UnitHeader> marked = ReadMarkedHeader(image);
    Require(marked.has_value() == FormatOf(image).has_value(), "a marked header without a mark");
    Require(GivenExtent(unit.header) >= HeaderSize(unit.header.version), "a unit given less than its header");

    const tpuqwalk::Finder none = [](const std::string&) { return nullptr; };
    tpuqwalk::WalkUnit(unit, none, 1u << 18);

    if (size <= 4096)
        for (std::uint32_t at = 0; at <= size; ++at) {
            ReadAllAt(image, at, FormatVersion::Tpuq);
            ReadAllAt(image, at, FormatVersion::Tpu9);
        }
    return 0;
}
