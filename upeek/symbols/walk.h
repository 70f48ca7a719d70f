// The printers of the names listing and the walk that they share. Every printer
// writes through the run's Listing and reads the dumped unit's image (and the images
// of the units it names) through the bounded reader.
//
// A unit is trusted for its meaning, never for the size of what it makes the listing
// write: a type that contains itself, shared unnamed types nested into one another and
// locals tables that hold their own routine could otherwise describe an endless or
// astronomically large listing. So the walk counts how deeply spelled-out types and
// locals blocks nest, and how much it has written; past either limit it writes a
// marker and stops descending.
#pragma once

#include <cstdint>
#include <string_view>

#include "upeek/loader/loader.h"
#include "upeek/output/listing.h"
#include "upeek/unitfile/entryorder.h"

namespace upeek {

// Section codes of the listing state.
constexpr std::uint8_t kSectionNone = 0x80;
constexpr std::uint8_t kSectionRecord = 0x02;
constexpr std::uint8_t kSectionObject = 0x03;
constexpr std::uint8_t kSectionPrivate = 0x04;
constexpr std::uint8_t kSectionConst = 0x50;
constexpr std::uint8_t kSectionType = 0x51;
constexpr std::uint8_t kSectionVar = 0x52;
constexpr std::uint8_t kSectionRoutine = 0x53;
constexpr std::uint8_t kSectionUses = 0x59;

// The walk over the dumped unit's names and everything it writes them with: the
// listing, the units (the dumped unit is entry 1, its image loader.dumped), whether
// routines show their locals, and the state of the listing between its lines.
struct NameWalk {
    Listing& listing;
    Loader& loader;
    bool show_locals = false;
    std::uint16_t indent_level = 0;
    std::uint8_t current_section = kSectionNone;  // the declaration section now open
    bool locals_mode = false;                     // variables are listed as locals
    int depth = 0;                                // spelled-out types and locals blocks now open
    std::uint64_t budget = 0;  // units of work left: entries, type references, list items, ...
};

// Deepest nesting of spelled-out types and locals blocks.
constexpr int kMaxDepth = 32;

// Markers of the damaged-unit rules.
constexpr std::string_view kPastImage = "(damaged)";
constexpr std::string_view kTooDeep = "(nested too deep)";
constexpr std::string_view kCutShort = "(listing cut short)";

// Takes units of work from the budget. When not that many are left, it writes the
// marker line and ends the names listing (the sections after it are listed as usual).
void Spend(NameWalk& w, std::uint64_t units = 1);

inline bool InFieldList(const NameWalk& s) {
    return s.current_section == kSectionRecord || s.current_section == kSectionObject ||
           s.current_section == kSectionPrivate;
}

void ListNamesIn(NameWalk& w, const EntryOrderList& list);
// The damage marker on a line of its own, after the entries of a hash table whose
// buckets run on beyond the image.
void WriteIfCut(NameWalk& w, const EntryOrderList& list);
void WriteSymbol(NameWalk& w, std::uint16_t entry);
void WriteSectionLine(NameWalk& w, std::uint8_t code, std::string_view header, std::string_view name,
                      std::string_view tail);

void WriteTypeEntry(NameWalk& w, std::string_view name, std::uint16_t entry, std::uint32_t info);
void WriteTypeRef(NameWalk& w, std::uint16_t unit_ref, std::uint16_t type_offset);
// The descriptor at d of image (the dumped unit's or another unit's).
void WriteTypeDescriptor(NameWalk& w, const ImageView& image, std::uint16_t d);

void WriteVarEntry(NameWalk& w, std::string_view name, std::uint32_t info);
void WriteConstEntry(NameWalk& w, std::string_view name, std::uint32_t info);
void WriteLocals(NameWalk& w, std::string_view name, std::uint16_t locals_table);

void WriteRoutineEntry(NameWalk& w, std::string_view name, std::uint32_t info);
// signature: its offset in image.
void WriteRoutineHeader(NameWalk& w, std::string_view name, std::uint8_t code_flags, const ImageView& image,
                        std::uint32_t signature);

void WriteUnitEntry(NameWalk& w, std::uint16_t entry, std::string_view name, std::uint32_t info);
void WriteSpecialEntry(NameWalk& w, std::uint8_t kind, std::string_view name, std::uint32_t info);

}  // namespace upeek
