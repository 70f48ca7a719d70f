// The interface checksum of a TPUQ unit (the word at 2 of its own unit entry, which the
// compiler compares with "Error 70: Unit version mismatch"), worked out from the unit's
// bytes, and parameter names whose lengths reproduce it.
//
// The compiler sums the symbol area from 60h up to the end of the interface, a word at a
// time, rotating the sum left by one bit before each word. Some words change later, and
// count as they stood then: a routine's assembler flag and frame flags are clear, the
// uses chain ends at the last interface use, and each routine's locals word holds the
// offset of its parameters in the compiler's list of parameter names and ^Name pointer
// targets, which grows by 3 + the name's length for each. So the lengths of parameter
// names count (when a routine follows), though the names do not; a unit compiled without
// local symbols keeps no names, and a rebuilt source must choose names of lengths that
// give the unit's checksum. Every byte is read through the bounded reader; a unit whose
// interface cannot be walked gives no layout.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "upeek/unitfile/header.h"
#include "upeek/unitfile/image.h"

namespace upeek {
struct Loader;
}

namespace unitsrc {

// The symbol area of the unit that a unit reference (the info record of one of the
// unit's unit entries) names, for the names of types that the interface's pointer types
// point to in other units; none when that unit is not at hand.
using UnitResolver = std::function<std::optional<upeek::ImageView>(std::uint16_t unit_ref)>;

// One routine or method of the interface, in declaration order.
struct InterfaceRoutine {
    std::uint16_t entry = 0, info = 0;
    std::string name;                  // as the unit spells it
    std::uint16_t owner = 0;           // a method's object descriptor, 0 for none
    std::uint16_t param_count = 0;     // declared parameters (Self not)
    bool has_locals_word = false;      // not inline: its locals word is summed
    std::uint16_t locals_value = 0;    // what the locals word held before the first routine's lengths: pointers and 3 per parameter
    bool names_known = false;          // its locals table holds its parameters' names
    std::vector<std::string> stored_names;  // then, in declaration order
};

// The interface of a unit as the checksum sees it.
struct InterfaceLayout {
    std::uint16_t stored = 0;  // the unit's checksum
    std::uint32_t end = 0;     // the end of the interface
    // The bytes from 60h up to end as they stood at the end of the interface, every
    // routine's locals word 0 (InterfaceChecksum puts its value in).
    upeek::Bytes bytes;
    std::vector<InterfaceRoutine> routines;
    std::vector<std::string> identifiers;  // upper case: every name of the interface, members included
    int unresolved_pointers = 0;  // ^Name whose Name was not found (taken as one letter)
};

// The layout of a TPUQ unit's interface (image: the unit, or its symbol area); none for
// another version or an interface that does not lie in the image.
std::optional<InterfaceLayout> ReadInterfaceLayout(const upeek::ImageView& image, const upeek::UnitHeader& header,
                                                   const UnitResolver& resolver = {});

// The name lengths of every routine's parameters, by routine (the layout's order), each
// param_count long.
using NameLengths = std::vector<std::vector<std::uint8_t>>;
// The lengths the unit keeps (its locals tables), 1 for every parameter it does not.
NameLengths StoredNameLengths(const InterfaceLayout& layout);

// The checksum of the interface with those parameter name lengths.
std::uint16_t InterfaceChecksum(const InterfaceLayout& layout, const NameLengths& lengths);
// The checksum of a unit from its bytes, with the lengths that it keeps (1 where it
// keeps none); none when its interface cannot be walked.
std::optional<std::uint16_t> InterfaceChecksum(const upeek::ImageView& image, const upeek::UnitHeader& header,
                                               const UnitResolver& resolver = {});

struct LengthSearchLimits {
    std::uint8_t min_length = 1;
    // The longest name tried first; when no lengths are found, the search goes on to
    // longer ones, up to 63 (the compiler's significant length).
    std::uint8_t max_length = 8;
    std::uint64_t budget = 0;  // words summed at most; 0: in proportion to the interface
};

struct LengthSearch {
    bool found = false;
    NameLengths lengths;  // when found: the known lengths kept, the others chosen
    std::uint64_t tries = 0;  // lengths whose checksum was compared
    std::uint64_t work = 0;   // words summed
    int free_routines = 0;    // routines whose lengths the search chose
    std::string note;         // why none were found
};

// Lengths of the names that the unit does not keep, such that the checksum is the
// unit's own: every unknown name min_length long but for the parameters of a few
// routines near the end of the interface, whose lengths are searched from the shortest
// on. A change of the lengths of routine k adds one delta to the locals word of every
// routine after it, so the search sums the words before the first changed word once,
// works the checksum back from the unit's own through the words after the last one, and
// for each try sums only the words between. Deterministic; bounded by the budget.
LengthSearch ParameterNameLengths(const InterfaceLayout& layout, const LengthSearchLimits& limits = {});

// Names of the lengths given for every routine: valid identifiers, unique within their
// routine, none a reserved word or a name of the unit's interface ("A", "B", ... for one
// letter, "P1", "Arg1", "Value1" ... for more). A routine whose names the unit keeps gets
// them.
std::vector<std::vector<std::string>> ParameterNames(const InterfaceLayout& layout, const NameLengths& lengths);

// What a rebuilt source should call the parameters of each routine whose names the
// unit does not keep, by the offset of the routine's info record; empty when the unit
// keeps them all, or when no lengths were found (note says why).
struct ParameterNaming {
    std::map<std::uint16_t, std::vector<std::string>> by_routine;
    bool solved = false;  // the names give the unit's checksum
    LengthSearch search;
    std::string note;
};
ParameterNaming ChooseParameterNames(const upeek::ImageView& image, const upeek::UnitHeader& header,
                                     const UnitResolver& resolver = {}, const LengthSearchLimits& limits = {});
// The same for the unit that a loader has opened; the units it uses are found through
// the loader.
ParameterNaming ChooseParameterNames(upeek::Loader& loader, const LengthSearchLimits& limits = {});

}  // namespace unitsrc
