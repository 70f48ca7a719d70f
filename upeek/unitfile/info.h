// The info records of symbol entries, each with its reader: a variable's, a
// constant's head and a routine's, with the signature that routines and procedural
// types share (result type, then the parameter records). Every field is read through
// the bounded reader; complete says whether the whole record lay inside the image.
#pragma once

#include <cstdint>
#include <vector>

#include "upeek/unitfile/image.h"

namespace upeek {

// A type reference: the descriptor's offset in the image of the unit that holds it,
// and the unit reference (the info record of a unit entry; 0 for none).
struct TypeRefWords {
    std::uint16_t type_offset = 0;
    std::uint16_t unit_ref = 0;
};

// Variables, typed constants, fields and locals (kind R).
struct VarInfo {
    std::uint8_t flags;
    std::uint16_t offset;  // in its block, record or frame; the target's info record when absolute
    std::uint16_t block;   // its block; the target's unit reference when absolute
    TypeRefWords type;
    bool complete;
};
constexpr std::uint32_t kVarInfoSize = 9;
constexpr std::uint8_t kVarSortMask = 0x07;
constexpr std::uint8_t kVarPlain = 0, kVarTypedConst = 1, kVarLocal = 2, kVarReferenced = 6;
constexpr std::uint8_t kVarAbsolute = 0x10;
VarInfo ReadVarInfo(const ImageView& image, std::uint32_t info);

// Constants (kind P): the type; the value follows at info + kConstValueAt.
constexpr std::uint32_t kConstValueAt = 4;
TypeRefWords ReadConstType(const ImageView& image, std::uint32_t info);

// One parameter record: its type and flags (bit 2 a var parameter).
struct ParamRecord {
    TypeRefWords type;
    std::uint8_t flags;
};
constexpr std::uint32_t kParamRecordSize = 5;
constexpr std::uint8_t kParamVar = 0x04;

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

// Routines (kind S).
struct RoutineInfo {
    std::uint8_t code_flags, object_flags;
    std::uint16_t entry;  // entry record offset; the code size of an inline routine
    std::uint16_t owner;  // the object type of a method, 0 for none
    std::uint16_t locals;
    std::uint16_t virtual_number;
    SignatureRecord signature;
    bool complete;
};
constexpr std::uint32_t kRoutineSignatureAt = 16;
// Code flags.
constexpr std::uint8_t kCodeFar = 0x01, kCodeInline = 0x02, kCodeExternal = 0x08, kCodeMethod = 0x10,
                       kCodeConstructor = 0x20, kCodeDestructor = 0x40, kCodeAssembler = 0x80;
// Object flags.
constexpr std::uint8_t kObjectExport = 0x01, kObjectDllImport = 0x04, kObjectByName = 0x08,
                       kObjectVirtualNumbered = 0x10;
RoutineInfo ReadRoutineInfo(const ImageView& image, std::uint32_t info);

}  // namespace upeek
