/*
 * Reads variable, constant and routine records, each through a cursor that moves field by field.
 * The order of the Take calls is therefore the record layout, and reordering them would change
 * which bytes a field gets. Signatures have a reader of their own, which ReadRoutineInfo calls.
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

VarInfo ReadVarInfo(const ImageView& image, std::uint32_t info) {
    Cursor c = CursorAt(image, info);
    VarInfo v;
    v.flags = TakeByte(c);
    v.offset = TakeWord(c);
    v.block = TakeWord(c);
    v.type = TakeTypeRef(c);
    v.complete = !c.failed;
    return v;
}

TypeRefWords ReadConstType(const ImageView& image, std::uint32_t info) {
    Cursor c = CursorAt(image, info);
    return TakeTypeRef(c);
}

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
    // With a count of 3 and room for only 2 records, params holds 2 and complete is false; a count
    // of 2 that fits puts end at at + 16.
    s.complete = !c.failed && s.params.size() == s.count;
    return s;
}

RoutineInfo ReadRoutineInfo(const ImageView& image, std::uint32_t info) {
    Cursor c = CursorAt(image, info);
    RoutineInfo r;
    r.code_flags = TakeByte(c);
    r.object_flags = TakeByte(c);
    r.entry = TakeWord(c);
    r.owner = TakeWord(c);
    r.locals = TakeWord(c);
    r.virtual_number = TakeWord(c);
    // The fields above take 10 bytes but the signature begins at 16, so it is read from a fixed
    // offset and not from the cursor.
    r.signature = ReadSignature(image, info + kRoutineSignatureAt);
    r.complete = !c.failed && r.signature.complete;
    return r;
}

}  // namespace upeek
