/*
 * Decodes info records by taking fields from a Cursor in the order in which they stand, so the
 * order of the statements is the layout. Reads past the image give 0, and the cursor's failed
 * mark, looked at after the last field, decides complete.
 */
#include "upeek/unitfile/info.h"

namespace upeek {

namespace {

TypeRefWords TakeTypeRef(Cursor& c) {
    TypeRefWords t;
    t.type_offset = TakeWord(c);
    t.unit_ref = TakeWord(c);
    return t;
}

}  // namespace

TypeRefWords ReadTypeRef(const ImageView& image, std::uint32_t at) {
    Cursor c = CursorAt(image, at);
    return TakeTypeRef(c);
}

VarInfo ReadVarInfo(const ImageView& image, std::uint32_t info, FormatVersion version) {
    Cursor c = CursorAt(image, info);
    VarInfo v;
    v.flags = TakeByte(c);
    v.offset = TakeWord(c);
    v.block = TakeWord(c);
    v.next = version == FormatVersion::Tpuq ? TakeWord(c) : 0;
    v.type = TakeTypeRef(c);
    v.complete = !c.failed;
    return v;
}

TypeRefWords ReadConstType(const ImageView& image, std::uint32_t info) { return ReadTypeRef(image, info); }

SignatureRecord ReadSignature(const ImageView& image, std::uint32_t at) {
    Cursor c = CursorAt(image, at);
    SignatureRecord s;
    s.result = TakeTypeRef(c);
    s.count = TakeWord(c);
    // No more records than the image can hold.
    for (std::uint32_t i = 0; i < s.count && !c.failed && Contains(image, c.at, kParamRecordSize); ++i) {
        ParamRecord p;
        p.type = TakeTypeRef(c);
        p.flags = TakeByte(c);
        s.params.push_back(p);
    }
    s.end = c.at;
    // The loop stops before a record that does not fit without failing the cursor, so the number
    // is compared too: a count of 3 with room for 2 gives 2 records and complete false.
    s.complete = !c.failed && s.params.size() == s.count;
    return s;
}

RoutineInfo ReadRoutineInfo(const ImageView& image, std::uint32_t info, FormatVersion version) {
    Cursor c = CursorAt(image, info);
    RoutineInfo r;
    r.code_flags = TakeByte(c);
    r.object_flags = TakeByte(c);
    r.entry = TakeWord(c);
    r.owner = TakeWord(c);
    r.locals = TakeWord(c);
    r.virtual_number = TakeWord(c);
    r.next_member = 0;
    if (version == FormatVersion::Tpuq) {
        // The procedural head's kind, other, size and name; its id word holds the link.
        Skip(c, 6);
        r.next_member = TakeWord(c);
    }
    // The signature has a cursor of its own, from info + 16 or in TPUQ info + 18; in TPU9 the
    // first cursor stops at info + 10, before the head.
    r.signature = ReadSignature(image, info + RoutineSignatureAt(version));
    r.complete = !c.failed && r.signature.complete;
    return r;
}

bool IsDynamicMethod(FormatVersion version, const RoutineInfo& r) {
    // The bit depends on the version: 04h is a dynamic method in TPUQ but a DLL import in TPU9.
    return (r.object_flags & (version == FormatVersion::Tpuq ? kTpuqObjectDynamic : kObjectVirtualNumbered)) != 0;
}

}  // namespace upeek
