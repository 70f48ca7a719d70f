// Builders of the symbol entries and type descriptors of a unit's interface: type
// identifiers, constants, variables, routines, special entries and the descriptors they
// name. Every type is named by two labels, the descriptor's and the unit reference's
// (the info record of one of the unit's unit entries, "unit.info" for the unit itself;
// an empty label writes 0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "unitbuilder/unitbuilder.h"

namespace unitbuilder {

struct TypeName {
    std::string type;               // label of the descriptor; empty: offset 0
    std::string unit = "unit.info";  // label of the unit reference; empty: 0
    int type_addend = 0;             // for a descriptor at a fixed offset of another unit
};

// A type descriptor at a fixed offset of another unit (no label of this unit).
TypeName Foreign(std::uint16_t type_offset, const std::string& unit);

Blob& TypeRef(Blob& b, const TypeName& t);

// The 6-byte head of every descriptor.
Blob TypeHead(unsigned kind, unsigned size, unsigned id = 0, unsigned otherbyte = 0);

// Descriptors, by kind.
Blob ArrayType(unsigned size, const TypeName& element, const TypeName& index);
Blob RecordType(unsigned size, const std::string& fields_hash);
// vmt_block and w10 are the words at 16 and 18; the parent's unit reference 0 means none.
Blob ObjectType(unsigned size, const std::string& fields_hash, const TypeName& parent, unsigned vmt_block,
                unsigned w10 = 0);
Blob FileType(const TypeName& component);  // an untyped file when component.unit is empty
Blob SetType(const TypeName& base);
Blob PointerType(const TypeName& target);
Blob StringType(unsigned max_length);
Blob RangeType(std::int32_t low, std::int32_t high, unsigned size = 2, unsigned id = 0);
// An enumeration (host: itself) or a subrange of one (host: the enumeration).
Blob EnumType(std::int32_t low, std::int32_t high, const TypeName& host, unsigned size = 1);
// The constants of an enumeration, one after another, as they follow its descriptor
// and its set type: kind P entries labelled prefix + "." + the name, valued 0, 1, ...
std::vector<Entry> EnumConstants(const std::string& prefix, const std::vector<std::string>& names,
                                 const TypeName& type);

struct Param {
    TypeName type;
    unsigned flags = 0x02;  // a value parameter; 06h for a var parameter
};

struct Signature {
    TypeName result{"", ""};  // none: a procedure
    std::vector<Param> params;
    int count_override = -1;  // the parameter count word, when it is to differ
};

Blob& AppendSignature(Blob& b, const Signature& s);
Blob ProcType(const Signature& s);

// Entries.
Entry TypeIdent(const std::string& label, const std::string& name, const TypeName& type, unsigned kind = 'Q');
Entry ConstEntry(const std::string& label, const std::string& name, const TypeName& type, const Blob& value);
struct VarSpec {
    unsigned flags = 0;
    unsigned offset = 0;  // or, absolute: label given in absolute_target
    unsigned block = 0;
    TypeName type;
    std::string absolute_target;  // label of the target's info record
    std::string absolute_unit;    // unit reference of an absolute variable
};
Entry VarEntry(const std::string& label, const std::string& name, const VarSpec& v, unsigned kind = 'R');

struct RoutineSpec {
    unsigned code_flags = 0;
    unsigned object_flags = 0;
    unsigned entry = 0;  // entry record offset, or inline size
    std::string owner;   // label of the object type; empty: 0
    std::string locals;  // label of the locals hash table; empty: 0
    unsigned virtual_number = 0;
    Signature signature;
    std::vector<std::uint16_t> inline_items;
};
Entry RoutineEntry(const std::string& label, const std::string& name, const RoutineSpec& r, unsigned kind = 'S');
Entry SpecialEntry(const std::string& label, const std::string& name, unsigned kind, unsigned index, unsigned flags);
Entry PlainEntry(const std::string& label, const std::string& name, unsigned kind, const Blob& info = Blob{});

// The 10 bytes of an 8087 extended real: mantissa and sign/exponent word.
Blob Extended(std::uint64_t mantissa, unsigned sign_exponent);

// Places b (labelled label) at offset of the symbol area, padding with zeros up to it;
// throws when the area already runs past offset.
void PlaceBlobAt(UnitSpec& spec, std::uint16_t offset, const std::string& label, const Blob& b);

// The built-in types of a SYSTEM unit, at the offsets that the constant listing knows
// (string, extended, longint, boolean, char) and at further fixed offsets. The
// descriptors are labelled "sys.string", "sys.extended", ...
namespace system_types {
constexpr std::uint16_t kString = 0x00A0, kExtended = 0x00C0, kLongint = 0x0114, kBoolean = 0x0130,
                        kChar = 0x014C, kInteger = 0x0160, kByte = 0x0170, kWord = 0x0180, kPointer = 0x0190,
                        kReal = 0x01A0, kText = 0x01B0;
}
// Adds the descriptors (to a spec whose own entry is its only symbol so far) and the type
// identifiers INTEGER, LONGINT, BOOLEAN, CHAR, BYTE, WORD, POINTER, EXTENDED, REAL and
// TEXT (labelled "sys.INTEGER", ...); gives the labels of those entries.
std::vector<std::string> AddSystemTypes(UnitSpec& spec);

// An entry record (8 bytes) of the entry table.
Blob& EntryRecordOf(Blob& table, unsigned w1, unsigned flags, unsigned code_block, unsigned code_offset);

// The SYSTEM of the small test units: its own unit entry, then the built-in types of
// AddSystemTypes, all in one bucket of its interface table.
constexpr std::uint16_t kMiniSystemChecksum = 0x9373;
UnitSpec MiniSystem();

// DEMO, a unit that uses the SYSTEM of MiniSystem(): its own unit entry, "Uses SYSTEM"
// (label "uses.system"), then what is added, in that order of offsets. interface lists
// the labels of its unit entries and of every entry added with Add.
constexpr std::uint16_t kDemoUnitChecksum = 0x4D2A;
struct DemoUnit {
    UnitSpec spec;
    std::vector<std::string> interface{"unit", "uses.system"};

    DemoUnit();
    DemoUnit& Add(const Entry& e);                              // an interface entry
    DemoUnit& Put(const Entry& e);                              // an entry of no interface table
    DemoUnit& Type(const std::string& label, const Blob& b);   // a descriptor or other bytes
    DemoUnit& Table(const std::string& label, const std::vector<std::string>& entries);  // a hash table
    // The unit with its interface table: two buckets holding the interface entries in
    // turn, so that a listing has to bring them into offset order.
    UnitSpec Spec() const;
};

}  // namespace unitbuilder
