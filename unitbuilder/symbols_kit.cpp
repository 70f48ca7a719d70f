/*
 * Encodes type descriptors and symbol entries as byte blobs, and assembles small units from them.
 * Descriptors start with the head from TypeHead, and TypeRef writes the type references in both
 * descriptors and entries. References to a label stay symbolic in the Blob, so a builder needs no
 * offsets; the order in which items are pushed into spec.symbols decides where they lie.
 * AddSystemTypes is the exception: it pins the built-in types to fixed offsets so that other units
 * can name them through Foreign().
 */
#include "unitbuilder/symbols_kit.h"

#include <cstdint>
#include <stdexcept>

namespace unitbuilder {

TypeName Foreign(std::uint16_t type_offset, const std::string& unit) { return TypeName{"", unit, type_offset}; }

// Writes four bytes: the descriptor's offset word, then the unit reference word. TypeName{"", ""}
// gives two zero words, used for a procedure's missing result, an object without a parent and an
// untyped file.
Blob& TypeRef(Blob& b, const TypeName& t) {
    // Without a label the addend is the whole offset, which is how Foreign() passes a fixed place
    // in another unit.
    if (t.type.empty())
        b.U16(static_cast<unsigned>(t.type_addend));
    else
        b.At(t.type, t.type_addend);
    if (t.unit.empty()) return b.U16(0);
    return b.At(t.unit);
}

Blob TypeHead(unsigned kind, unsigned size, unsigned id, unsigned otherbyte) {
    Blob b;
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
    // The head takes 0-5, the fields table 6, a zero word 8, the parent 10-13 and another zero
    // word 14.
    b.At(fields_hash).U16(0);
    TypeRef(b, parent);
    return b.U16(0).U16(vmt_block).U16(w10);  // vmt block at 16, w10 at 18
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

Blob StringType(unsigned max_length) { return TypeHead(9, max_length + 1); }

Blob RangeType(std::int32_t low, std::int32_t high, unsigned size, unsigned id) {
    Blob b = TypeHead(12, size, id);
    // Negative bounds are stored in two's complement: -32768 becomes FFFF8000h. The size is taken
    // as given, not derived from the bounds.
    return b.U32(static_cast<std::uint32_t>(low)).U32(static_cast<std::uint32_t>(high));
}

Blob EnumType(std::int32_t low, std::int32_t high, const TypeName& host, unsigned size) {
    Blob b = TypeHead(15, size);
    b.U32(static_cast<std::uint32_t>(low)).U32(static_cast<std::uint32_t>(high));
    return TypeRef(b, host);
}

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
    // The override replaces the count word alone; the parameters written are still those in
    // params. 0 counts as an override, a negative number does not.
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
    // The value's bytes are appended unchecked, so the caller must match their width to the type.
    TypeRef(e.info, type).Append(value);
    return e;
}

Entry VarEntry(const std::string& label, const std::string& name, const VarSpec& v, unsigned kind) {
    Entry e{label, static_cast<std::uint8_t>(kind), name, {}};
    e.info.U8(v.flags);
    // A label takes the place of the number in the same word, here and for the block below, so
    // v.offset is ignored when a target is named. LIMIT in sample.cpp names its target; EXITVALUE
    // gives a number and a unit label.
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
    // Fixed layout: flags at 0 and 1, entry at 2, owner at 4, locals at 6, virtual number at 8,
    // zeros at 10-15, signature from 16. SetEntryOffset in sample_tables.cpp patches bytes 2 and 3
    // directly, so the entry word must stay there.
    b.U8(r.code_flags).U8(r.object_flags).U16(r.entry);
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
    // Inline code follows the last parameter; its size is not worked out here but has to be passed
    // in r.entry.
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
    b.U32(static_cast<std::uint32_t>(mantissa)).U32(static_cast<std::uint32_t>(mantissa >> 32));
    return b.U16(sign_exponent);
}

void PlaceBlobAt(UnitSpec& spec, std::uint16_t offset, const std::string& label, const Blob& b) {
    const std::string pad = label + ".pad";
    // An empty pad item is pushed first so that LayoutOf can tell where the area now ends; the pad
    // is then grown by the missing bytes. At an exact fit it stays empty.
    spec.symbols.push_back(BlobItem(pad, Blob{}));
    const std::uint16_t at = LayoutOf(spec).at(pad);
    if (at > offset) throw std::invalid_argument("symbol area already past the place of " + label);
    spec.symbols.back().blob.Zeros(offset - at);
    spec.symbols.push_back(BlobItem(label, b));
}

std::vector<std::string> AddSystemTypes(UnitSpec& spec) {
    using namespace system_types;
    struct BuiltIn {
        std::uint16_t offset;
        const char* label;
        Blob descriptor;
        const char* name;  // of its type identifier; none for string
    };
    // Keep the rows in ascending offset order: PlaceBlobAt can pad forward but not go back.
    const BuiltIn types[] = {
        {kString, "sys.string", TypeHead(9, 256, 27), ""},
        {kExtended, "sys.extended", TypeHead(10, 10, 16), "EXTENDED"},
        {kLongint, "sys.longint", RangeType(INT32_MIN, INT32_MAX, 4, 6), "LONGINT"},
        {kBoolean, "sys.boolean", TypeHead(13, 1, 18), "BOOLEAN"},
        {kChar, "sys.char", TypeHead(14, 1, 19), "CHAR"},
        {kInteger, "sys.integer", RangeType(-32768, 32767, 2, 4), "INTEGER"},
        {kByte, "sys.byte", RangeType(0, 255, 1, 8), "BYTE"},
        {kWord, "sys.word", RangeType(0, 65535, 2, 10), "WORD"},
        {kPointer, "sys.pointer", TypeHead(8, 4, 26).U32(0), "POINTER"},
        {kReal, "sys.real", TypeHead(11, 6, 17), "REAL"},
        {kText, "sys.text", TypeHead(5, 256, 24), "TEXT"},
    };
    std::vector<std::string> names;
    for (const BuiltIn& t : types) PlaceBlobAt(spec, t.offset, t.label, t.descriptor);
    // The identifiers need a second pass, after the last descriptor, because the gaps are too
    // small for them: the 14 bytes of sys.integer at 160h end at 16Eh, and sys.byte must start at
    // 170h.
    for (const BuiltIn& t : types) {
        if (!*t.name) continue;
        std::string label = std::string("sys.") + t.name;
        spec.symbols.push_back(EntryItem(TypeIdent(label, t.name, {t.label})));
        names.push_back(label);
    }
    return names;
}

Blob& EntryRecordOf(Blob& table, unsigned w1, unsigned flags, unsigned code_block, unsigned code_offset) {
    return table.U16(w1).U8(flags).U8(0).U16(code_block).U16(code_offset);
}

UnitSpec MiniSystem() {
    UnitSpec s;
    s.name = "SYSTEM";
    s.checksum = kMiniSystemChecksum;
    std::vector<std::string> chain = AddSystemTypes(s);
    chain.insert(chain.begin(), "unit");
    s.symbols.push_back(HashItem(HashTable{"hash", 0, {chain}}));
    UnitListRecord(s.unit_list, "SYSTEM");
    return s;
}

DemoUnit::DemoUnit() {
    spec.name = "DEMO";
    spec.checksum = kDemoUnitChecksum;
    // Pushed directly rather than with Add, since interface already starts with "unit" and
    // "uses.system" and Add would list the label twice.
    spec.symbols.push_back(EntryItem(UnitEntry("uses.system", "SYSTEM", kMiniSystemChecksum)));
    UnitListRecord(spec.unit_list, "DEMO");
    UnitListRecord(spec.unit_list, "SYSTEM");
    EntryRecordOf(spec.entry_pts, 0, 0, 0x0008, 0x0010);  // the routines' entry 0
}

DemoUnit& DemoUnit::Add(const Entry& e) {
    spec.symbols.push_back(EntryItem(e));
    interface.push_back(e.label);
    return *this;
}

DemoUnit& DemoUnit::Put(const Entry& e) {
    spec.symbols.push_back(EntryItem(e));
    return *this;
}

DemoUnit& DemoUnit::Type(const std::string& label, const Blob& b) {
    spec.symbols.push_back(BlobItem(label, b));
    return *this;
}

DemoUnit& DemoUnit::Table(const std::string& label, const std::vector<std::string>& entries) {
    HashTable h{label, 0, {}};
    // An empty table gets no bucket at all rather than one empty bucket.
    if (!entries.empty()) h.buckets.push_back(entries);
    spec.symbols.push_back(HashItem(h));
    return *this;
}

UnitSpec DemoUnit::Spec() const {
    // The interface table goes into a copy, so spec stays without one and more entries can be
    // added between calls to Spec().
    UnitSpec s = spec;
    HashTable h{"hash", 2, {{}, {}}};
    for (std::size_t i = 0; i < interface.size(); ++i) h.buckets[i % 2].push_back(interface[i]);
    s.symbols.push_back(HashItem(h));
    return s;
}

}  // namespace unitbuilder
