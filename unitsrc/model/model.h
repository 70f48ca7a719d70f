// The decoded model of one unit: plain records that the source writers read (Pascal
// now; assembly and JSON read the same records). Nothing here refers back into the
// unit's bytes except by offsets kept for the writers' comments.
//
// Types live in one table per unit, by id (an index into Unit::types); every type that
// a declaration, a parameter or another type names is an id there. A type of another
// unit that has a name there is kept as that unit and name; one without a name there is
// decoded in full like one of this unit's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "upeek/unitfile/header.h"

namespace unitsrc {

constexpr int kNoType = -1;

// Whether a unit's name is SYSTEM's: TP 6.0 spells it "SYSTEM", 7.0 "System".
inline bool IsSystemName(std::string_view name) {
    constexpr std::string_view kSystem = "SYSTEM";
    if (name.size() != kSystem.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if ((name[i] & ~0x20) != kSystem[i]) return false;
    return true;
}

enum class TypeKind : std::uint8_t {
    Untyped = 0,
    Array = 1,
    Record = 2,
    Object = 3,
    File = 4,
    Text = 5,
    Procedural = 6,
    Set = 7,
    Pointer = 8,
    String = 9,
    Real8087 = 10,
    Real48 = 11,
    Range = 12,
    Boolean = 13,
    Char = 14,
    Enum = 15,
    Unknown = 0xFF,
};

// A built-in type, by the standard-type id of its descriptor.
enum class Standard : std::uint8_t {
    None = 0, Untyped = 1, ShortInt = 2, Integer = 4, LongInt = 6, Byte = 8, Word = 10, Single = 14,
    Double = 15, Extended = 16, Real = 17, Boolean = 18, Char = 19, Comp = 21, Text = 24, Pointer = 26,
    String = 27, WordBool = 33, LongBool = 34, PChar = 35,
};
const char* StandardName(Standard s);  // "" for None

struct Param {
    std::string name;  // the routine's locals give it, or argN
    bool named = false;  // the name came from the unit
    int type = kNoType;  // kNoType: untyped (a var parameter without a type)
    bool is_var = false;
    std::uint8_t flags = 0;
    // TPUQ: a const parameter, an open array (type: its element type), an open string.
    bool is_const = false, open_array = false, open_string = false;
};

struct Signature {
    bool function = false;
    int result = kNoType;
    std::vector<Param> params;
};

enum class RoutineKind : std::uint8_t { Procedure, Function, Constructor, Destructor };

struct Routine {
    std::string name;
    RoutineKind kind = RoutineKind::Procedure;
    Signature signature;
    std::uint8_t code_flags = 0, object_flags = 0;
    bool far = false, is_inline = false, external = false, assembler = false;
    bool interrupt = false;  // declared interrupt: code flag 04h
    bool exported = false;   // TPUQ: marked export
    std::vector<std::uint8_t> inline_bytes;
    // TPUQ: where in inline_bytes an item of a word starts (its two bytes low first).
    std::vector<std::uint16_t> inline_words;
    std::uint16_t virtual_number = 0;  // 0: not virtual
    bool numbered_virtual = false;     // written with its number
    bool dll_import = false;
    std::string dll_name, import_name;  // import_name empty: imported by index
    std::uint16_t import_index = 0;
    std::uint16_t entry = 0;           // its entry record's offset
    bool has_code = false;             // an entry record gives its code
    std::uint16_t code_block = 0, code_offset = 0, block_size = 0;
    int owner = kNoType;  // the object type of a method
    bool is_private = false;
    std::uint16_t symbol = 0;  // its symbol entry's offset
};

struct Field {
    std::string name;
    int type = kNoType;
    std::uint16_t offset = 0;
    bool is_private = false;
    std::uint16_t symbol = 0;  // its symbol entry's offset: members stand in declaration order
};

struct Type {
    TypeKind kind = TypeKind::Unknown;
    Standard standard = Standard::None;
    std::uint16_t size = 0;
    std::string unit;  // the unit that holds its descriptor
    std::uint16_t offset = 0;  // the descriptor's offset there
    std::string name;  // its first type identifier in that unit; empty when it has none
    bool foreign = false;  // of another unit, and named there: only kind, size and name are kept
    int element = kNoType;  // array element, set base, pointer target, file component
    int index = kNoType;    // array index
    int parent = kNoType;   // object parent
    std::int64_t low = 0, high = 0;  // ranges, enumerations and their subranges
    std::vector<std::string> constants;  // an enumeration's names (a subrange's: its host's)
    std::int64_t constants_low = 0;      // the value of the first of them
    bool subrange = false;  // an enumeration's subrange: element names the host
    std::vector<Field> fields;
    std::vector<Routine> methods;
    std::uint16_t vmt_block = 0;
    Signature signature;  // procedural
    bool damaged = false;  // its descriptor or a part of it lay outside the unit
    bool members_read = false;  // a record's or object's fields are in fields
};

struct Value {
    // Pointer: a segment and offset that no relocation names (Ptr($A000, $0000)).
    enum class Kind : std::uint8_t { Integer, Real, Char, Boolean, EnumName, String, Set, Array, Record, Nil, Address, Pointer, Unknown };
    Kind kind = Kind::Unknown;
    // Integer, Char, Boolean; Address: kAddressOf and the others below; Pointer: segment *
    // 65536 + offset.
    std::int64_t integer = 0;
    std::string text;   // Real: its digits; EnumName; String: the raw bytes; Address: the target
    std::vector<Value> items;  // Set, Array, Record
    std::vector<std::string> fields;  // Record: the field of each item
    std::string note;   // Unknown, Nil, Address: why, or the raw bytes
};

// What an Address value is of its target: a pointer to it (@X), a routine as a
// procedural value (X), a word of its offset (Ofs(X)), a word of the offset of the VMT
// of the object type X (Ofs(TypeOf(X)^)).
constexpr std::int64_t kAddressOf = 0, kAddressRoutine = 1, kAddressOffset = 2, kAddressVmtOffset = 3;

enum class DeclKind : std::uint8_t { Uses, Const, Type, Var, TypedConst, Routine, Special, Label, Unknown };

struct Decl {
    DeclKind kind = DeclKind::Unknown;
    std::string name;
    std::uint16_t entry = 0;   // the symbol entry's offset
    std::uint8_t kind_byte = 0;
    int type = kNoType;
    bool first_name = false;  // Type: the type's first name, which spells it out
    bool enumerated = false;  // Const: one that its enumeration type declares
    Value value;              // Const, TypedConst
    std::uint16_t offset = 0, block = 0;  // Var, TypedConst
    bool absolute = false;
    std::string absolute_unit, absolute_target;  // absolute_unit empty: this unit
    bool absolute_address = false;  // TPUQ: at the segment (block) and offset that it gives
    Routine routine;
    std::uint16_t checksum = 0;  // Uses
};

struct Use {
    std::string name;
    std::uint16_t recorded_checksum = 0;
    std::uint16_t found_checksum = 0;
    enum class State : std::uint8_t { Found, NotFound, ChecksumDiffers } state = State::NotFound;
    bool in_interface = true;
    // Where it was found, so that it can be rebuilt too.
    std::string file;  // its file; empty inside the library
    bool from_library = false;
    std::uint32_t library_offset = 0;
};

struct Block {
    std::uint16_t number = 0, bytes = 0, relocrecs = 0, owner = 0;
};

struct Unit {
    std::string name;
    std::string file;     // the unit file, or the library
    bool from_library = false;
    std::uint32_t library_offset = 0;
    upeek::UnitHeader header{};
    std::uint16_t checksum = 0;
    std::uint16_t flags = 0;
    upeek::FormatVersion format = upeek::FormatVersion::Tpu9;  // "TPU9" (TP 6.0) or "TPUQ" (7.0)
    upeek::UnitTarget target = upeek::UnitTarget::Dos;         // DOS real mode, protected mode, Windows
    bool windows = false;
    bool is_system = false;
    std::vector<Use> uses;
    std::vector<Decl> interface, implementation;
    std::vector<Type> types;
    std::vector<Block> code_blocks, const_blocks, var_blocks;
    std::vector<std::string> damaged;  // where reading stopped, one place each
    std::uint32_t symbol_bytes = 0;    // of its symbol area, as far as they are there
};

}  // namespace unitsrc
