/*
 * Builds the byte forms of types and symbol entries from small descriptions. Type builders start
 * with TypeHead and append what their kind needs; entry builders put a label, kind and name around
 * an info blob. Both use TypeRef for references to types, and routine entries and procedure types
 * share AppendSignature. References are given as labels, with plain numbers or zero where no label
 * is set, so the order of the writes is the layout.
 */
#include "tests/unitbuilder/symbols_kit.h"

namespace unitbuilder {

// The empty label makes TypeRef write type_offset as a plain number, for a type that has no label
// here.
TypeName Foreign(std::uint16_t type_offset, const std::string& unit) { return TypeName{"", unit, type_offset}; }

// Writes the type first and its unit second. Without a type label the addend itself is written;
// without a unit label the second part is zero. Foreign(0x10, "uses.system") thus gives the number
// 0x10 followed by a reference to that label.
Blob& TypeRef(Blob& b, const TypeName& t) {
    if (t.type.empty())
        b.U16(static_cast<unsigned>(t.type_addend));
    else
        b.At(t.type, t.type_addend);
    if (t.unit.empty()) return b.U16(0);
    return b.At(t.unit);
}

Blob TypeHead(unsigned kind, unsigned size, unsigned id, unsigned otherbyte) {
    Blob b;
    // Six bytes in this order: kind, otherbyte, size, id. What a type builder adds therefore
    // starts at offset 6.
    b.U8(kind).U8(otherbyte).U16(size).U16(id);
    return b;
}

Blob ArrayType(unsigned size, const TypeName& element, const TypeName& index) {
    Blob b = TypeHead(1, size);
    TypeRef(b, element);
    return TypeRef(b, index);
}

Blob RecordType(unsigned size, const std::string& fields_hash) {
    Blob b = TypeHead(2, size);
    return b.At(fields_hash);
}

Blob ObjectType(unsigned size, const std::string& fields_hash, const TypeName& parent, unsigned vmt_block, unsigned w10) {
    Blob b = TypeHead(3, size);
    b.At(fields_hash).U16(0);
    TypeRef(b, parent);
    return b.U16(vmt_block).U16(w10);
}

Blob FileType(const TypeName& component) {
    Blob b = TypeHead(4, 128);
    return TypeRef(b, component);
}

Blob SetType(const TypeName& base) {
    Blob b = TypeHead(7, 32);
    return TypeRef(b, base);
}

Blob PointerType(const TypeName& target) {
    Blob b = TypeHead(8, 4);
    return TypeRef(b, target);
}

// One byte more than the text, for the length byte: a maximum of 255 gives size 256.
Blob StringType(unsigned max_length) { return TypeHead(9, max_length + 1); }

Blob RangeType(std::int32_t low, std::int32_t high, unsigned size, unsigned id) {
    Blob b = TypeHead(12, size, id);
    // The casts keep the bit pattern of negative bounds, so -1 is written as 0xFFFFFFFF.
    return b.U32(static_cast<std::uint32_t>(low)).U32(static_cast<std::uint32_t>(high));
}

Blob EnumType(std::int32_t low, std::int32_t high, const TypeName& host, unsigned size) {
    Blob b = TypeHead(15, size);
    b.U32(static_cast<std::uint32_t>(low)).U32(static_cast<std::uint32_t>(high));
    return TypeRef(b, host);
}

// A constant's value is its position in names. With prefix "color" and names Red and Green, the
// second entry has the label "color.Green" and the value 1.
std::vector<Entry> EnumConstants(const std::string& prefix, const std::vector<std::string>& names,
                                 const TypeName& type) {
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < names.size(); ++i) {
        Blob value;
        TypeRef(value, type).U32(static_cast<std::uint32_t>(i));
        entries.push_back(Entry{prefix + "." + names[i], 'P', names[i], value});
    }
    return entries;
}

Blob& AppendSignature(Blob& b, const Signature& s) {
    TypeRef(b, s.result);
    // A count_override of zero or more replaces only the count; the parameters written after it
    // are still those in params. A negative one means the real number.
    b.U16(s.count_override >= 0 ? static_cast<unsigned>(s.count_override) : static_cast<unsigned>(s.params.size()));
    for (const Param& p : s.params) TypeRef(b, p.type).U8(p.flags);
    return b;
}

Blob ProcType(const Signature& s) {
    Blob b = TypeHead(6, 4);
    return AppendSignature(b, s);
}

Entry TypeIdent(const std::string& label, const std::string& name, const TypeName& type, unsigned kind) {
    Entry e{label, static_cast<std::uint8_t>(kind), name, {}};
    TypeRef(e.info, type);
    return e;
}

Entry ConstEntry(const std::string& label, const std::string& name, const TypeName& type, const Blob& value) {
    Entry e{label, 'P', name, {}};
    TypeRef(e.info, type).Append(value);
    return e;
}

Entry VarEntry(const std::string& label, const std::string& name, const VarSpec& v, unsigned kind) {
    Entry e{label, static_cast<std::uint8_t>(kind), name, {}};
    e.info.U8(v.flags);
    // A label takes precedence: when absolute_target is set, v.offset is ignored, and likewise
    // v.block when absolute_unit is set.
    if (!v.absolute_target.empty())
        e.info.At(v.absolute_target);
    else
        e.info.U16(v.offset);
    if (!v.absolute_unit.empty())
        e.info.At(v.absolute_unit);
    else
        e.info.U16(v.block);
    TypeRef(e.info, v.type);
    return e;
}

Entry RoutineEntry(const std::string& label, const std::string& name, const RoutineSpec& r, unsigned kind) {
    Entry e{label, static_cast<std::uint8_t>(kind), name, {}};
    Blob& b = e.info;
    b.U8(r.code_flags).U8(r.object_flags).U16(r.entry);
    // The zero word keeps the place of an absent owner, so later fields do not shift; the same
    // goes for locals.
    if (r.owner.empty())
        b.U16(0);
    else
        b.At(r.owner);
    if (r.locals.empty())
        b.U16(0);
    else
        b.At(r.locals);
    b.U16(r.virtual_number).Zeros(6);
    AppendSignature(b, r.signature);
    // These follow the last parameter directly, with no count of their own.
    for (std::uint16_t item : r.inline_items) b.U16(item);
    return e;
}

Entry SpecialEntry(const std::string& label, const std::string& name, unsigned kind, unsigned index, unsigned flags) {
    Entry e{label, static_cast<std::uint8_t>(kind), name, {}};
    e.info.U8(index).U8(flags);
    return e;
}

Entry PlainEntry(const std::string& label, const std::string& name, unsigned kind, const Blob& info) {
    return Entry{label, static_cast<std::uint8_t>(kind), name, info};
}

Blob Extended(std::uint64_t mantissa, unsigned sign_exponent) {
    Blob b;
    // Low half first, then the high half and the sign and exponent word, ten bytes in all. For
    // 1.0, mantissa 0x8000000000000000 with 0x3FFF, that is 0, 0x80000000, 0x3FFF.
    b.U32(static_cast<std::uint32_t>(mantissa)).U32(static_cast<std::uint32_t>(mantissa >> 32));
    return b.U16(sign_exponent);
}

Blob& EntryRecordOf(Blob& table, unsigned w1, unsigned flags, unsigned code_block, unsigned code_offset) {
    // Adds eight bytes, so in a table built only by this function entry n starts at 8 * n.
    // Returning the table lets calls be chained.
    return table.U16(w1).U8(flags).U8(0).U16(code_block).U16(code_offset);
}

}  // namespace unitbuilder
