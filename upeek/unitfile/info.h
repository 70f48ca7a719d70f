// The info records of symbol entries, each with its reader: a variable's, a
// constant's head and a routine's, with the signature that routines and procedural
// types share (result type, then the parameter records). Every field is read through
// the bounded reader; complete says whether the whole record lay inside the image.
// Variables and routines are laid out differently by the two versions of the format,
// constants, signatures and parameter records alike.
#pragma once

#include <cstdint>
#include <vector>

#include "upeek/unitfile/header.h"
#include "upeek/unitfile/image.h"

namespace upeek {

// A type reference: the descriptor's offset in the image of the unit that holds it,
// and the unit reference (the info record of a unit entry; 0 for none).
struct TypeRefWords {
    std::uint16_t type_offset = 0;
    std::uint16_t unit_ref = 0;
};
// The type reference at at, in any record.
TypeRefWords ReadTypeRef(const ImageView& image, std::uint32_t at);

// Variables, typed constants, fields and locals (kind R; TPUQ: Q). TPUQ puts a word
// before the type: a field's link to the next member of its record or object.
struct VarInfo {
    std::uint8_t flags;
    std::uint16_t offset;  // in its block, record or frame; the target's info record when absolute
    std::uint16_t block;   // its block; the target's unit reference when absolute
    std::uint16_t next;    // TPUQ only: a field's next member in declaration order, 0 for the last
    TypeRefWords type;
    bool complete;
};
constexpr std::uint32_t kVarInfoSize = 9;  // TPU9's
constexpr std::uint32_t VarInfoSize(FormatVersion version) {
    return version == FormatVersion::Tpuq ? 11 : kVarInfoSize;
}
constexpr std::uint8_t kVarSortMask = 0x07;
constexpr std::uint8_t kVarPlain = 0, kVarTypedConst = 1, kVarLocal = 2, kVarReferenced = 6;
constexpr std::uint8_t kVarAbsolute = 0x10;
// TPUQ's further sort and flags: absolute at a segment and offset (offset and block
// give them), a field, a declared parameter, a const parameter, an open parameter.
constexpr std::uint8_t kTpuqVarAbsoluteAddress = 3;
constexpr std::uint8_t kTpuqVarField = 0x08, kTpuqVarParameter = 0x20, kTpuqVarConst = 0x40, kTpuqVarOpen = 0x80;
VarInfo ReadVarInfo(const ImageView& image, std::uint32_t info, FormatVersion version = FormatVersion::Tpu9);

// Constants (kind P; TPUQ: O): the type; the value follows at info + kConstValueAt.
constexpr std::uint32_t kConstValueAt = 4;
TypeRefWords ReadConstType(const ImageView& image, std::uint32_t info);

// One parameter record: its type and flags (bit 2 a var parameter; TPUQ: bit 6 a const
// parameter, bit 7 an open parameter, with bit 5 an open array, whose type is then its
// element type, without it an open string, of SYSTEM's OpenString).
struct ParamRecord {
    TypeRefWords type;
    std::uint8_t flags;
};
constexpr std::uint32_t kParamRecordSize = 5;
constexpr std::uint8_t kParamVar = 0x04;
constexpr std::uint8_t kParamOpenArray = 0x20, kParamConst = 0x40, kParamOpen = 0x80;

// A signature: the result type (both words 0 for a procedure) and the parameters. A
// count that runs past the image gives the records that are there, and complete false.
struct SignatureRecord {
    TypeRefWords result;
    std::uint16_t count;
    std::vector<ParamRecord> params;
    std::uint32_t end;  // the offset right after the last parameter record
    bool complete;
};
SignatureRecord ReadSignature(const ImageView& image, std::uint32_t at);
inline bool IsProcedure(const SignatureRecord& s) { return s.result.type_offset == 0 && s.result.unit_ref == 0; }

// Routines (kind S; TPUQ: R): flags, entry, owner, locals and virtual number, then the
// head of a procedural type descriptor (a type head, of the version's size) and the
// signature. In TPUQ the head's id word links a method to the next member of its object.
struct RoutineInfo {
    std::uint8_t code_flags, object_flags;
    std::uint16_t entry;  // entry record offset; the code size of an inline routine
    std::uint16_t owner;  // the object type of a method, 0 for none
    std::uint16_t locals;
    std::uint16_t virtual_number;  // a VMT offset; a dynamic method's number
    std::uint16_t next_member;     // TPUQ only: a method's next member in declaration order, 0 for the last
    SignatureRecord signature;
    bool complete;
};
constexpr std::uint32_t kRoutineHeadAt = 10;
constexpr std::uint32_t kRoutineSignatureAt = 16;  // TPU9's
constexpr std::uint32_t RoutineSignatureAt(FormatVersion version) {
    return version == FormatVersion::Tpuq ? kRoutineHeadAt + 8 : kRoutineSignatureAt;
}
// Code flags, both versions; TPUQ adds interrupt.
constexpr std::uint8_t kCodeFar = 0x01, kCodeInline = 0x02, kCodeExternal = 0x08, kCodeMethod = 0x10,
                       kCodeConstructor = 0x20, kCodeDestructor = 0x40, kCodeAssembler = 0x80;
constexpr std::uint8_t kTpuqCodeInterrupt = 0x04;
// Object flags, TPU9.
constexpr std::uint8_t kObjectExport = 0x01, kObjectDllImport = 0x04, kObjectByName = 0x08,
                       kObjectVirtualNumbered = 0x10;
// Object flags, TPUQ: export as TPU9; the frame the compiler builds for a body of its own
// (and the prologue of protected mode and Windows); a dynamic method. A DLL import is
// told by its entry record alone (ImportOf).
constexpr std::uint8_t kTpuqObjectPrologue = 0x02, kTpuqObjectDynamic = 0x04, kTpuqObjectFrame = 0x08;
RoutineInfo ReadRoutineInfo(const ImageView& image, std::uint32_t info, FormatVersion version = FormatVersion::Tpu9);
// Whether a routine is a dynamic method (virtual N): its number is then virtual_number.
bool IsDynamicMethod(FormatVersion version, const RoutineInfo& r);

}  // namespace upeek
