#include "unitsrc/model/decode.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "textutil/hex.h"
#include "unitsrc/model/checksum.h"
#include "unitsrc/model/values.h"
#include "upeek/loader/dumped.h"
#include "upeek/loader/places.h"
#include "upeek/loader/typenames.h"
#include "upeek/loader/units.h"
#include "upeek/unitfile/entryorder.h"
#include "upeek/unitfile/info.h"
#include "upeek/unitfile/records.h"

namespace unitsrc {

using namespace upeek;

// The result is never null: None and any value outside the enumeration give an empty string, which
// KnownStandard uses as its test for an unknown id.
const char* StandardName(Standard s) {
    switch (s) {
        case Standard::Untyped: return "untyped";
        case Standard::ShortInt: return "ShortInt";
        case Standard::Integer: return "Integer";
        case Standard::LongInt: return "LongInt";
        case Standard::Byte: return "Byte";
        case Standard::Word: return "Word";
        case Standard::Single: return "Single";
        case Standard::Double: return "Double";
        case Standard::Extended: return "Extended";
        case Standard::Real: return "Real";
        case Standard::Boolean: return "Boolean";
        case Standard::Char: return "Char";
        case Standard::Comp: return "Comp";
        case Standard::Text: return "Text";
        case Standard::Pointer: return "Pointer";
        case Standard::String: return "String";
        case Standard::WordBool: return "WordBool";
        case Standard::LongBool: return "LongBool";
        case Standard::PChar: return "PChar";
        case Standard::None: break;
    }
    return "";
}

namespace {

// The mask only keeps the cast within a byte; the last test rejects wider ids. So 0x0105 is
// refused even if 5 alone has a name.
bool KnownStandard(std::uint16_t id) { return id != 0 && StandardName(static_cast<Standard>(id & 0xFF))[0] != 0 && id < 256; }

// The code flag of a routine declared interrupt (its body ends in iret).
constexpr std::uint8_t kCodeInterrupt = 0x04;

// Deepest nesting of types and of routines' parameter walks.
constexpr int kMaxDepth = 32;
// Work for one unit, proportionate to its symbol area (a real unit takes far less).
constexpr std::uint64_t kWorkBase = 4096;
// With a symbol area of 10,000 bytes the budget is 4096 + 4 * 10,000 = 44,096 units.
constexpr std::uint64_t kWorkPerByte = 4;
// A look back for the name of a unit reference's entry reads up to 256 bytes.
constexpr std::uint64_t kWorkOfANameLookup = 16;

// Carries nothing, because Spend has already put the message in the damaged list when it throws
// this.
struct WorkRunOut {};

struct Decoder {
    Loader& loader;
    Unit& unit;
    std::map<std::pair<const LoadedUnit*, std::uint16_t>, int> type_ids{};
    std::set<std::uint16_t> enum_constants{};  // this unit's entries that an enumeration declares
    int depth = 0;
    std::uint64_t budget = 0;
    ImageView consts{}, const_relocs{};
    bool areas_read = false;
    std::vector<std::uint32_t> const_start{}, reloc_start{};  // per const block
    UnitListTargets unit_list{};                // the units that relocation records name
    std::set<const LoadedUnit*> placed{};       // units whose places' work is spent
    // The type identifiers of the full table: the first entry naming each of this
    // unit's descriptors, by its offset.
    std::map<std::uint16_t, std::uint16_t> implementation_names{};
};

// Compares before subtracting, because the budget is unsigned and would otherwise wrap to a huge
// value. Callers charge for bucket counts and loop steps, so counts read from the image can't keep
// the decoder busy without limit.
void Spend(Decoder& d, std::uint64_t units = 1) {
    if (d.budget < units) {
        d.unit.damaged.push_back("the unit describes more than its size allows: decoding stopped");
        throw WorkRunOut{};
    }
    d.budget -= units;
}

// Stops adding once the list holds 64 notes, so a badly broken unit doesn't flood it. The offset
// is cut to 16 bits: 0x12345 and 0x2345 give the same text.
void Damage(Decoder& d, const std::string& what, std::uint32_t offset) {
    if (d.unit.damaged.size() >= 64) return;
    d.unit.damaged.push_back(what + " at " + textutil::Hex4Text(static_cast<std::uint16_t>(offset)) + "h");
}

// Entry 0 stands for the unit being decoded. Other methods compare against this pointer to tell
// the unit's own symbols from those of others.
LoadedUnit* Dumped(Decoder& d) { return &d.loader.units.entries[0]; }

// The unit that a unit reference in from's image names.
LoadedUnit* ResolveUnit(Decoder& d, LoadedUnit* from, std::uint16_t ref) {
    if (ref == 0) return nullptr;
    // A reference that is not the unit itself looks back for the name of its entry: some
    // 256 bytes read, which count as work.
    if (from == Dumped(d)) {
        if (ref > d.loader.units.entries[0].own_data_offset) Spend(d, kWorkOfANameLookup);
        return UnitOfReference(d.loader, ref);
    }
    if (ref == from->own_data_offset) return from;
    Spend(d, kWorkOfANameLookup);
    const std::string name = NameBeforeOffset(*from, ref);
    if (name.empty()) return nullptr;
    const std::uint32_t kind_at = ref - name.size() - 2u;
    if (!IsUnitKindByte(from->version, Byte(from->image, kind_at))) return nullptr;
    UseUnit(d.loader, name);
    return FindUnit(d.loader, name);
}

// The first type identifier that names this unit's descriptor at type_offset: of the
// interface, else of the implementation (whose types a pointer of the implementation
// names as ^T).
std::optional<std::uint16_t> OwnTypeName(Decoder& d, std::uint16_t type_offset) {
    if (auto entry = FindTypeName(*Dumped(d), type_offset)) return entry;
    if (auto it = d.implementation_names.find(type_offset); it != d.implementation_names.end()) return it->second;
    return std::nullopt;
}

// The type identifiers of the full table's list, which the walk of the implementation
// spends its work on: as in the interface, only an entry of exactly this kind names a
// type.
void IndexImplementationNames(Decoder& d, const EntryOrderList& full) {
    const ImageView& image = d.loader.dumped;
    const std::uint16_t self = Dumped(d)->own_data_offset;
    for (const EntryOrderNode& node : full.nodes) {
        if (node.offset == kSentinelOffset) break;
        const SymbolEntry e = ReadSymbolEntry(image, node.offset);
        if (!e.complete || e.kind_byte != static_cast<std::uint8_t>(EntryKind::Type)) continue;
        if (Word(image, e.info + 2) != self) continue;
        d.implementation_names.emplace(Word(image, e.info), node.offset);
    }
}

// The returned index stays valid for good, but adding may move the vector, so a reference to an
// element must not be held across this call or across TypeOf.
int AddType(Decoder& d, Type t) {
    d.unit.types.push_back(std::move(t));
    return static_cast<int>(d.unit.types.size() - 1);
}

// Declared ahead because the decoding is mutually recursive: TypeOf reaches DecodeKind,
// ReadMembers, DecodeRoutine and DecodeSignature, which comes back to TypeOf.
int TypeOf(Decoder& d, LoadedUnit* from, TypeRefWords ref);
EntryOrderList WalkTable(Decoder& d, const ImageView& image, std::uint16_t table);
Routine DecodeRoutine(Decoder& d, LoadedUnit* holder, const SymbolEntry& e, std::uint16_t entry);
Signature DecodeSignature(Decoder& d, LoadedUnit* holder, const SignatureRecord& s);

bool IsConstantAt(const ImageView& image, std::uint32_t p, FormatVersion version) {
    const SymbolEntry e = ReadSymbolEntry(image, p, version);
    return e.complete && IsKind(e, EntryKind::Const);
}

// The constants that follow an enumeration's descriptor and its set type.
void ReadEnumConstants(Decoder& d, LoadedUnit* holder, std::uint16_t at, Type& t) {
    const ImageView& image = holder->image;
    // After the enumeration's descriptor (its data 16 bytes) and its set's (8 more).
    std::uint32_t p = at + TypeDataAt(holder->version) + 24u;
    for (std::int64_t v = t.low; v <= t.high; ++v) {
        Spend(d);
        if (!IsConstantAt(image, p, holder->version)) {
            Damage(d, "an enumeration's constants end early", p);
            t.damaged = true;
            return;
        }
        t.constants.emplace_back(Name(image, p + kEntryNameAt));
        if (holder == Dumped(d)) d.enum_constants.insert(static_cast<std::uint16_t>(p));
        p = InfoOffset(image, p) + 8u;
    }
    t.constants_low = t.low;
}

void ReadMembers(Decoder& d, LoadedUnit* holder, std::uint16_t hash, Type& t) {
    const ImageView& image = holder->image;
    Spend(d, TableBuckets(image, hash));
    const EntryOrderList list = WalkTable(d, image, hash);
    for (const EntryOrderNode& node : list.nodes) {
        if (node.offset == kSentinelOffset) break;
        Spend(d);
        const SymbolEntry e = ReadSymbolEntry(image, node.offset, holder->version);
        if (!e.complete) {
            Damage(d, "a field entry runs past the unit", node.offset);
            t.damaged = true;
            continue;
        }
        if (IsKind(e, EntryKind::Var)) {
            const VarInfo v = ReadVarInfo(image, e.info, holder->version);
            Field f;
            f.name = std::string(e.name);
            f.offset = v.offset;
            f.is_private = IsPrivate(e);
            f.symbol = node.offset;
            f.type = TypeOf(d, holder, v.type);
            t.fields.push_back(std::move(f));
        } else if (IsKind(e, EntryKind::Routine) && !t.foreign) {
            Routine r = DecodeRoutine(d, holder, e, node.offset);
            t.methods.push_back(std::move(r));
        }
    }
}

void DecodeKind(Decoder& d, LoadedUnit* holder, std::uint16_t at, int id) {
    const ImageView& image = holder->image;
    Type t = d.unit.types[id];
    // The kind's data follow the head, laid out alike in both versions.
    const std::uint32_t data = TypeDataAt(holder->version);
    auto ref_at = [&](std::uint32_t ofs) { return TypeRefWords{Word(image, at + ofs), Word(image, at + ofs + 2)}; };
    switch (t.kind) {
        case TypeKind::Array:
            t.element = TypeOf(d, holder, ref_at(data));
            t.index = TypeOf(d, holder, ref_at(data + 4));
            break;
        case TypeKind::Record:
        case TypeKind::Object:
            // The members name this type as their owner: it is in the table already.
            if (t.kind == TypeKind::Object) {
                const TypeRefWords parent = ref_at(data + 4);
                if (parent.unit_ref != 0) t.parent = TypeOf(d, holder, parent);
                t.vmt_block = Word(image, at + data + 10u);
            }
            t.members_read = true;
            d.unit.types[id] = t;
            ReadMembers(d, holder, Word(image, at + data), t);
            break;
        case TypeKind::File: {
            const TypeRefWords component = ref_at(data);
            if (component.unit_ref != 0) t.element = TypeOf(d, holder, component);
            break;
        }
        case TypeKind::Procedural:
            t.signature = DecodeSignature(d, holder, ReadSignature(image, at + data));
            break;
        case TypeKind::Set:
        case TypeKind::Pointer:
            t.element = TypeOf(d, holder, ref_at(data));
            break;
        case TypeKind::Enum: {
            const TypeRefWords host = ref_at(data + 8);
            LoadedUnit* host_unit = ResolveUnit(d, holder, host.unit_ref);
            if (host_unit == holder && host.type_offset == at) {
                ReadEnumConstants(d, holder, at, t);
            } else {
                t.subrange = true;
                t.element = TypeOf(d, holder, host);
                if (t.element != kNoType) {
                    t.constants = d.unit.types[t.element].constants;
                    t.constants_low = d.unit.types[t.element].constants_low;
                }
            }
            break;
        }
        default:
            break;
    }
    d.unit.types[id] = std::move(t);
}

bool HoldsValuesByParts(TypeKind kind) {
    return kind == TypeKind::Record || kind == TypeKind::Object || kind == TypeKind::Array || kind == TypeKind::Set ||
           kind == TypeKind::Enum;
}

int TypeOf(Decoder& d, LoadedUnit* from, TypeRefWords ref) {
    Spend(d);
    LoadedUnit* holder = ResolveUnit(d, from, ref.unit_ref);
    if (!holder) {
        Type t;
        t.damaged = true;
        t.offset = ref.type_offset;
        return AddType(d, t);
    }
    const auto key = std::make_pair(static_cast<const LoadedUnit*>(holder), ref.type_offset);
    if (auto it = d.type_ids.find(key); it != d.type_ids.end()) return it->second;
    Type t;
    t.unit = holder->name;
    t.offset = ref.type_offset;
    if (!Present(holder->image)) {
        // A unit that was not found: its types are known by place only.
        t.foreign = true;
        const int id = AddType(d, t);
        d.type_ids[key] = id;
        return id;
    }
    const ImageView& image = holder->image;
    const TypeHead head = ReadTypeHead(image, ref.type_offset, holder->version);
    t.kind = head.kind <= 15 ? static_cast<TypeKind>(head.kind) : TypeKind::Unknown;
    t.size = head.size;
    if (KnownStandard(head.id)) t.standard = static_cast<Standard>(head.id);
    const std::optional<std::uint16_t> name =
        holder == Dumped(d) ? OwnTypeName(d, ref.type_offset) : FindTypeName(*holder, ref.type_offset);
    if (name) t.name = std::string(Name(image, *name + kEntryNameAt));
    if (t.kind == TypeKind::Range || t.kind == TypeKind::Enum || t.kind == TypeKind::Boolean ||
        t.kind == TypeKind::Char) {
        const std::uint32_t data = ref.type_offset + TypeDataAt(holder->version);
        t.low = static_cast<std::int32_t>(Long(image, data));
        t.high = static_cast<std::int32_t>(Long(image, data + 4u));
    }
    // The built-in boolean and char hold no bounds.
    if (t.standard == Standard::Boolean || t.standard == Standard::Char) {
        t.low = 0;
        t.high = t.standard == Standard::Char ? 255 : 1;
    }
    if (!head.complete) {
        Damage(d, "a type descriptor runs past the unit", ref.type_offset);
        t.damaged = true;
        t.kind = TypeKind::Unknown;
    }
    t.foreign = holder != Dumped(d) && !t.name.empty();
    const int id = AddType(d, t);
    d.type_ids[key] = id;
    if (t.damaged || t.standard != Standard::None) return id;
    // A type of another unit is known by its name; of a 7.0 unit, the structure of the
    // types that typed constants can hold is read too (fields, not methods), so that
    // their values can be written.
    if (t.foreign && !(Dumped(d)->version == FormatVersion::Tpuq && HoldsValuesByParts(t.kind))) return id;
    if (d.depth >= kMaxDepth) {
        Damage(d, "types nest too deep", ref.type_offset);
        d.unit.types[id].damaged = true;
        d.unit.types[id].kind = TypeKind::Unknown;
        return id;
    }
    ++d.depth;
    DecodeKind(d, holder, ref.type_offset, id);
    --d.depth;
    return id;
}

Signature DecodeSignature(Decoder& d, LoadedUnit* holder, const SignatureRecord& s) {
    Signature sig;
    sig.function = !IsProcedure(s);
    if (sig.function) sig.result = TypeOf(d, holder, s.result);
    for (std::size_t i = 0; i < s.params.size(); ++i) {
        Param p;
        p.name = "arg" + std::to_string(i + 1);
        p.flags = s.params[i].flags;
        p.is_var = (p.flags & kParamVar) != 0;
        if (holder->version == FormatVersion::Tpuq) {
            // An untyped const parameter has the var bit too.
            p.is_const = (p.flags & kParamConst) != 0;
            p.is_var = p.is_var && !p.is_const;
            p.open_array = (p.flags & (kParamOpen | kParamOpenArray)) == (kParamOpen | kParamOpenArray);
            p.open_string = (p.flags & (kParamOpen | kParamOpenArray)) == kParamOpen;
        }
        p.type = TypeOf(d, holder, s.params[i].type);
        sig.params.push_back(std::move(p));
    }
    return sig;
}

// The parameters' own names: the first entries of the routine's locals table are its
// parameters, in order, each of the parameter's type and var-ness. An assembler routine
// does not copy a value parameter that the caller passes by reference (a string, a
// structure of other than 1, 2 or 4 bytes): its locals hold it as a reference, as they
// hold a var parameter. Where they do not all agree, the names stay argN.
void NameParameters(Decoder& d, const ImageView& image, FormatVersion version, std::uint16_t locals,
                    const SignatureRecord& s, bool assembler, Signature& sig) {
    if (locals == 0 || sig.params.empty()) return;
    Spend(d, TableBuckets(image, locals));
    const EntryOrderList list = BuildEntryOrder(image, locals);
    std::vector<std::string> names;
    for (const EntryOrderNode& node : list.nodes) {
        if (node.offset == kSentinelOffset || names.size() == sig.params.size()) break;
        Spend(d);
        const SymbolEntry e = ReadSymbolEntry(image, node.offset, version);
        if (!e.complete || !IsKind(e, EntryKind::Var)) return;
        const VarInfo v = ReadVarInfo(image, e.info, version);
        const std::size_t i = names.size();
        const bool by_reference = (v.flags & kVarSortMask) == kVarReferenced;
        const bool passed_as_recorded = by_reference == sig.params[i].is_var || (assembler && by_reference);
        if (version == FormatVersion::Tpuq) {
            // A declared parameter; a const one may be passed by address, and an open
            // array's local has an array of its own as its type.
            const Param& p = sig.params[i];
            const bool open = p.open_array || p.open_string;
            if (!(v.flags & kTpuqVarParameter) || ((v.flags & kTpuqVarConst) != 0) != p.is_const ||
                (by_reference && !p.is_const) != p.is_var || e.name.empty())
                return;
            if (!open && (v.type.type_offset != s.params[i].type.type_offset || v.type.unit_ref != s.params[i].type.unit_ref))
                return;
        } else if (v.type.type_offset != s.params[i].type.type_offset || v.type.unit_ref != s.params[i].type.unit_ref ||
                   !passed_as_recorded || e.name.empty()) {
            return;
        }
        for (const std::string& n : names)
            if (n == e.name) return;
        names.emplace_back(e.name);
    }
    if (names.size() != sig.params.size()) return;
    for (std::size_t i = 0; i < names.size(); ++i) {
        sig.params[i].name = names[i];
        sig.params[i].named = true;
    }
}

Routine DecodeRoutine(Decoder& d, LoadedUnit* holder, const SymbolEntry& e, std::uint16_t entry) {
    const ImageView& image = holder->image;
    const FormatVersion version = holder->version;
    const RoutineInfo ri = ReadRoutineInfo(image, e.info, version);
    Routine r;
    r.name = std::string(e.name);
    r.symbol = entry;
    r.is_private = IsPrivate(e);
    r.code_flags = ri.code_flags;
    r.object_flags = ri.object_flags;
    if (!ri.complete) Damage(d, "a routine's record runs past the unit", e.info);
    if (d.depth >= kMaxDepth) {
        Damage(d, "routines nest too deep", e.info);
        return r;
    }
    ++d.depth;
    r.signature = DecodeSignature(d, holder, ri.signature);
    NameParameters(d, image, version, ri.locals, ri.signature, (ri.code_flags & kCodeAssembler) != 0, r.signature);
    --d.depth;
    if (ri.code_flags & kCodeConstructor)
        r.kind = RoutineKind::Constructor;
    else if (ri.code_flags & kCodeDestructor)
        r.kind = RoutineKind::Destructor;
    else
        r.kind = r.signature.function ? RoutineKind::Function : RoutineKind::Procedure;
    r.far = (ri.code_flags & kCodeFar) != 0;
    r.is_inline = (ri.code_flags & kCodeInline) != 0;
    r.external = (ri.code_flags & kCodeExternal) != 0;
    r.assembler = (ri.code_flags & kCodeAssembler) != 0;
    r.interrupt = (ri.code_flags & kCodeInterrupt) != 0;
    r.virtual_number = ri.virtual_number;
    r.numbered_virtual = version == FormatVersion::Tpuq ? IsDynamicMethod(version, ri)
                                                        : (ri.object_flags & kObjectVirtualNumbered) != 0;
    if (version == FormatVersion::Tpuq) {
        r.interrupt = (ri.code_flags & kTpuqCodeInterrupt) != 0;
        r.exported = (ri.object_flags & kObjectExport) != 0;
    }
    r.entry = ri.entry;
    if (ri.owner != 0) {
        // A method: its owner is the object type whose members are being read.
        const auto key = std::make_pair(static_cast<const LoadedUnit*>(holder), ri.owner);
        if (auto it = d.type_ids.find(key); it != d.type_ids.end()) r.owner = it->second;
    }
    if (r.is_inline) {
        // Items of a tag byte and the code: a byte, or in TPUQ after tag 1 a word; the
        // entry word gives their size in bytes.
        const std::uint32_t end = ri.signature.end + ri.entry;
        for (std::uint32_t at = ri.signature.end; at + 1 < end;) {
            const bool word = version == FormatVersion::Tpuq && Byte(image, at) == 1;
            const std::uint32_t size = word ? 3 : 2;
            if (!Contains(image, at, size) || at + size > end) {
                Damage(d, "inline code runs past the unit", at);
                break;
            }
            Spend(d);
            if (word) r.inline_words.push_back(static_cast<std::uint16_t>(r.inline_bytes.size()));
            r.inline_bytes.push_back(Byte(image, at + 1));
            if (word) r.inline_bytes.push_back(Byte(image, at + 2));
            at += size;
        }
        return r;
    }
    if (holder != Dumped(d)) return r;
    const UnitHeader& h = d.loader.header;
    const TableCursor entries = OpenEntryTable(image, h);
    if (!FitsAt(entries, std::uint32_t{h.ofs_entry_pts} + ri.entry, kEntryRecordSize)) return r;
    const EntryRecord er = ReadEntryRecord(image, h, ri.entry);
    if (version == FormatVersion::Tpuq && (er.entry_flags & kTpuqEntryExport)) r.exported = true;
    // TPU9 marks an import in the routine's flags, TPUQ in its entry record alone.
    const DllImport import = version == FormatVersion::Tpuq ? ImportOf(version, er) : DllImport::None;
    if ((version == FormatVersion::Tpu9 && (ri.object_flags & kObjectDllImport)) || import != DllImport::None) {
        r.dll_import = true;
        r.dll_name = DllListName(image, h, er.code_block);
        if (version == FormatVersion::Tpuq ? import == DllImport::ByName : (ri.object_flags & kObjectByName) != 0)
            r.import_name = DllListName(image, h, er.code_offset);
        else
            r.import_index = er.code_offset;
        return r;
    }
    r.has_code = true;
    r.code_block = er.code_block;
    r.code_offset = er.code_offset;
    const TableCursor blocks = OpenBlockTable(image, h, true);
    if (FitsAt(blocks, std::uint32_t{h.ofs_code_blocks} + er.code_block, kBlockRecordSize))
        r.block_size = ReadBlockRecord(image, std::uint32_t{h.ofs_code_blocks} + er.code_block).bytes;
    return r;
}

// A hash table whose chains meet or come back to an entry they passed: every entry is
// the head of one bucket or the next of one entry, never both or twice.
EntryOrderList WalkTable(Decoder& d, const ImageView& image, std::uint16_t table) {
    // The list comes from BuildEntryOrder; the rest only checks the links. If a bucket names 0x60
    // and the entry at 0x40 also has 0x60 as its next, 0x60 stands twice and damage is noted. The
    // list is returned in either case.
    EntryOrderList list = BuildEntryOrder(image, table);
    Spend(d, list.nodes.size());
    // Every entry that a bucket or an entry names, sorted: one named twice stands twice.
    std::vector<std::uint16_t> named;
    // Each bucket takes two bytes, so an image can't hold more than about half its size in
    // buckets; a larger count is cut to that.
    const std::uint32_t buckets = std::min<std::uint32_t>(TableBuckets(image, table), image.size / 2 + 1);
    named.reserve(std::min<std::size_t>(buckets, 65536) + list.nodes.size());
    for (std::uint32_t b = 0; b < buckets; ++b)
        if (const std::uint16_t head = Word(image, table + 2u + 2u * b); head != 0) named.push_back(head);
    for (const EntryOrderNode& node : list.nodes) {
        if (node.offset == kSentinelOffset) break;
        // An entry's first word links to the next in its chain, and zero ends the chain.
        if (const std::uint16_t next = Word(image, node.offset); next != 0) named.push_back(next);
    }
    std::sort(named.begin(), named.end());
    if (std::adjacent_find(named.begin(), named.end()) != named.end())
        Damage(d, "a hash chain comes back to an entry it passed, in the table", table);
    return list;
}

// Blocks are listed in table order, so a block's byte offset divided by the record size is its
// position in the list. A partial record at the end is ignored.
std::vector<Block> ReadBlocks(const ImageView& image, std::uint16_t start, std::uint16_t end) {
    std::vector<Block> blocks;
    TableCursor c = OpenTable(image, start, end);
    while (Fits(c, kBlockRecordSize)) {
        const BlockRecord b = ReadBlockRecord(image, c.at);
        // The offset has to be taken before the cursor moves on.
        blocks.push_back(Block{OffsetInTable(c), b.bytes, b.relocrecs, b.owner});
        c.at += kBlockRecordSize;
    }
    return blocks;
}

// The const area and its relocation records, read on first need.
void ReadConstAreas(Decoder& d) {
    if (d.areas_read) return;
    // Set before reading, so areas that turn out to be absent aren't asked for again.
    d.areas_read = true;
    d.consts = ReadArea(d.loader, Area::Const);
    d.const_relocs = ReadArea(d.loader, Area::ConstRelocs);
    std::uint32_t at = 0, relocs = 0;
    // Blocks of 10, 6 and 4 bytes start at 0, 10 and 16. Despite its name, relocrecs is summed and
    // later used as a length in bytes, not a number of records.
    for (const Block& b : d.unit.const_blocks) {
        d.const_start.push_back(at);
        d.reloc_start.push_back(relocs);
        at += b.bytes;
        relocs += b.relocrecs;
    }
}

// The unit's places; the first look at them, for each unit, spends the work of a walk
// of its full table.
const UnitPlaces& PlacesFor(Decoder& d, LoadedUnit& u) {
    const UnitPlaces& places = PlacesOf(u);
    if (d.placed.insert(&u).second) Spend(d, places.unit_table_work);
    return places;
}

// The name of what a relocation record's target holds: this unit's or, qualified by
// its unit, another's; empty when no name of the unit stands there.
std::string RelocTarget(Decoder& d, const RelocRecord& r) {
    const UnitListTarget& target = UnitListTargetAt(d.loader, d.unit_list, r.unit_ofs);
    LoadedUnit* u = target.unit;
    if (!u) return "";
    const UnitPlaces& places = PlacesFor(d, *u);
    std::string name(UnitPlaceName(places, r));
    if (name.empty() && (r.fixup_type >> 6) == 0) {
        // A method: its entry record's code, which the places name "UNIT.TYPE.NAME".
        if (const std::optional<EntryRecord> e = EntryRecordAt(target.symbols, target.header, r.target_block)) {
            const auto it = places.code.find({e->code_block, e->code_offset});
            const std::string prefix = u->name + ".";
            if (it != places.code.end() && it->second.size() > prefix.size() &&
                it->second.compare(0, prefix.size(), prefix) == 0 &&
                it->second.find('.', prefix.size()) != std::string::npos)
                name = it->second.substr(prefix.size());
        }
    }
    if (name.empty()) return "";
    return u == Dumped(d) ? name : u->name + "." + name;
}

// The object type whose VMT a relocation record's target is: the start of a const
// block that an object type owns (a typed constant's block has owner 0).
std::string VmtTarget(Decoder& d, const RelocRecord& r) {
    if ((r.fixup_type >> 6) != 3 || r.target_offset != 0) return "";
    const UnitListTarget& target = UnitListTargetAt(d.loader, d.unit_list, r.unit_ofs);
    LoadedUnit* u = target.unit;
    if (!u) return "";
    const std::uint32_t at = std::uint32_t{target.header.ofs_const_blocks} + r.target_block;
    if (!FitsAt(OpenBlockTable(target.symbols, target.header, false), at, kBlockRecordSize)) return "";
    const std::uint16_t owner = ReadBlockRecord(target.symbols, at).owner;
    if (owner == 0) return "";
    const std::optional<std::uint16_t> name = u == Dumped(d) ? OwnTypeName(d, owner) : FindTypeName(*u, owner);
    if (!name) return "";
    const std::string type(Name(u->image, *name + kEntryNameAt));
    return u == Dumped(d) ? type : u->name + "." + type;
}

// The first relocation record of a const block at a position of it, coprocessor
// records aside; none when the block has none there.
std::optional<RelocRecord> ConstRelocAt(const Decoder& d, std::uint32_t block_index, std::uint32_t position) {
    if (block_index >= d.reloc_start.size()) return std::nullopt;
    const std::uint32_t first = d.reloc_start[block_index];
    const std::uint32_t end = first + d.unit.const_blocks[block_index].relocrecs;
    for (std::uint32_t at = first; at + kRelocRecordSize <= end; at += kRelocRecordSize) {
        if (!Contains(d.const_relocs, at, kRelocRecordSize)) break;
        const RelocRecord r = ReadRelocRecord(d.const_relocs, at);
        if (!IsCoprocRecord(r) && r.position == position) return r;
    }
    return std::nullopt;
}

// What the value decoder asks of the decoder. A value outside the const area (an
// untyped constant's) has no relocation records.
ValueSource SourceFor(Decoder& d, std::uint32_t block_index, bool in_const_area) {
    ValueSource s;
    s.types = &d.unit.types;
    s.spend = [&d](std::uint64_t units) { Spend(d, units); };
    if (!in_const_area) return s;
    s.address_at = [&d, block_index](std::uint32_t position) -> std::string {
        const std::optional<RelocRecord> r = ConstRelocAt(d, block_index, position);
        return r ? RelocTarget(d, *r) : "";
    };
    // Words of offsets and objects are read in the 7.0 units, whose sources need them
    // to give the unit's blocks and checksum.
    if (Dumped(d)->version != FormatVersion::Tpuq) return s;
    s.objects = true;
    s.offset_at = [&d, block_index](std::uint32_t position) -> ValueSource::OffsetTarget {
        ValueSource::OffsetTarget target;
        const std::optional<RelocRecord> r = ConstRelocAt(d, block_index, position);
        // Bits 4-5 of the fixup type: 1, the offset alone.
        if (!r || ((r->fixup_type >> 4) & 3) != 1) return target;
        target.name = VmtTarget(d, *r);
        target.vmt = !target.name.empty();
        if (!target.vmt) target.name = RelocTarget(d, *r);
        return target;
    };
    return s;
}

Value TypedConstValue(Decoder& d, int type, std::uint16_t block, std::uint16_t offset) {
    ReadConstAreas(d);
    // block is a byte offset into the block table. If a record took 8 bytes, block 16 would be
    // index 2.
    const std::uint32_t index = block / kBlockRecordSize;
    Value unknown;
    if (index >= d.const_start.size() || !Present(d.consts)) {
        unknown.note = "its bytes are not there";
        Damage(d, "a typed constant's block is not there", block);
        return unknown;
    }
    // A block that starts at 10 and a constant at offset 4 within it give position 14 in the const
    // area.
    const std::uint32_t at = d.const_start[index] + offset;
    const std::uint16_t size = d.unit.types[type].size;
    if (!Contains(d.consts, at, size)) {
        unknown.note = "its bytes are not there";
        Damage(d, "a typed constant runs past the const area", at);
        return unknown;
    }
    ValueSource source = SourceFor(d, index, true);
    return DecodeValue(source, type, SubView(d.consts, at, size), 0, offset, false);
}

// Fills in decl, a declaration as it is made, from the entry.
void DecodeDecl(Decoder& d, std::uint16_t entry, Decl& decl) {
    Spend(d);
    const ImageView& image = d.loader.dumped;
    LoadedUnit* self = Dumped(d);
    const FormatVersion version = self->version;
    const SymbolEntry e = ReadSymbolEntry(image, entry, version);
    decl.entry = entry;
    decl.kind_byte = e.kind_byte;
    decl.name = std::string(e.name);
    if (!e.complete) {
        Damage(d, "a symbol entry runs past the unit", entry);
        decl.kind = DeclKind::Unknown;
        return;
    }
    switch (e.kind) {
        case EntryKind::Unit: {
            decl.kind = DeclKind::Uses;
            decl.checksum = Word(image, e.info + kUnitChecksumAt);
            if (entry == d.loader.header.ofs_this_unit) break;
            UseUnit(d.loader, decl.name, &d.loader.dumped, e.info);
            if (Word(image, e.info + kUnitIndexAt) == 0)
                SetIndexWord(d.loader, e.info + kUnitIndexAt, IndexOfUnit(d.loader, decl.name));
            break;
        }
        case EntryKind::Const: {
            decl.kind = DeclKind::Const;
            decl.type = TypeOf(d, self, ReadConstType(image, e.info));
            if (d.enum_constants.count(entry)) {
                decl.enumerated = true;
                break;
            }
            ValueSource source = SourceFor(d, 0, false);
            decl.value = DecodeValue(source, decl.type, image, e.info + kConstValueAt, 0, true);
            break;
        }
        case EntryKind::Type:
            decl.kind = DeclKind::Type;
            {
                const TypeRefWords ref{Word(image, e.info), Word(image, e.info + 2)};
                decl.type = TypeOf(d, self, ref);
                LoadedUnit* holder = ResolveUnit(d, self, ref.unit_ref);
                decl.first_name = holder == self && OwnTypeName(d, ref.type_offset) == entry;
            }
            break;
        case EntryKind::Var: {
            const VarInfo v = ReadVarInfo(image, e.info, version);
            if (!v.complete) Damage(d, "a variable's record runs past the unit", e.info);
            decl.type = TypeOf(d, self, v.type);
            decl.offset = v.offset;
            decl.block = v.block;
            const std::uint8_t sort = v.flags & kVarSortMask;
            decl.kind = sort == kVarTypedConst ? DeclKind::TypedConst : DeclKind::Var;
            if (version == FormatVersion::Tpuq && sort == kTpuqVarAbsoluteAddress) {
                decl.absolute = true;
                decl.absolute_address = true;
            } else if (v.flags & kVarAbsolute) {
                decl.absolute = true;
                LoadedUnit* u = UnitOfReference(d.loader, v.block);
                if (u) {
                    if (u != self) decl.absolute_unit = u->name;
                    decl.absolute_target = NameBeforeOffset(*u, v.offset);
                }
            } else if (decl.kind == DeclKind::TypedConst) {
                decl.value = TypedConstValue(d, decl.type, v.block, v.offset);
            }
            break;
        }
        case EntryKind::Routine:
            decl.kind = DeclKind::Routine;
            decl.routine = DecodeRoutine(d, self, e, entry);
            break;
        case EntryKind::StdProcedure:
        case EntryKind::StdFunction:
        case EntryKind::SystemAllocator:
        case EntryKind::PortArray:
        case EntryKind::MemoryArray:
        case EntryKind::OpenString:
            decl.kind = DeclKind::Special;
            break;
        case EntryKind::Label:
            decl.kind = DeclKind::Label;
            break;
        default:
            decl.kind = DeclKind::Unknown;
            break;
    }
}

// The entry's declaration, made in place at the end of decls; one whose decoding runs
// out of work is not kept.
void AddDecl(Decoder& d, std::vector<Decl>& decls, std::uint16_t entry) {
    // Decoding fills the new element through a reference, which holds because DecodeDecl adds to
    // the type table and not to decls.
    decls.emplace_back();
    try {
        DecodeDecl(d, entry, decls.back());
    } catch (const WorkRunOut&) {
        decls.pop_back();
        // Passed on so that DecodeUnit stops both walks rather than going on to the next entry.
        throw;
    }
}

void CheckExtent(Decoder& d, std::uint64_t have) {
    const UnitHeader& h = d.unit.header;
    const AreaOffsets a = AreasOf(h);
    std::uint64_t need = h.sym_size;
    const std::pair<std::uint32_t, std::uint16_t> areas[] = {
        {a.code, h.code_size}, {a.constants, h.const_size}, {a.code_relocs, h.reloc_size}, {a.const_relocs, h.vmt_size}};
    if (h.ref_size != 0) need = std::max<std::uint64_t>(need, std::uint64_t{a.references} + h.ref_size);
    for (const auto& [start, size] : areas)
        if (size != 0) need = std::max<std::uint64_t>(need, std::uint64_t{start} + size);
    if (have < need)
        d.unit.damaged.push_back("the unit is cut short: " + std::to_string(have) + " of " + std::to_string(need) +
                                 " bytes");
}

// A TPUQ unit compiled without local symbols ($L-) keeps the units that its
// implementation uses in no hash table; the chain of its unit entries holds them still
// (its own entry, SYSTEM, the interface's uses, the implementation's). They become the
// implementation's first declarations, in chain order.
void AddChainedUses(Decoder& d) {
    const ImageView& image = d.loader.dumped;
    const std::uint16_t own = d.loader.header.ofs_this_unit;
    std::set<std::uint16_t> known{own};
    for (const std::vector<Decl>* decls : {&d.unit.interface, &d.unit.implementation})
        for (const Decl& decl : *decls)
            if (decl.kind == DeclKind::Uses) known.insert(decl.entry);
    std::vector<std::uint16_t> missing;
    std::set<std::uint16_t> passed;
    for (std::uint16_t entry = own; entry != 0 && passed.insert(entry).second;) {
        Spend(d);
        const SymbolEntry e = ReadSymbolEntry(image, entry, FormatVersion::Tpuq);
        if (!e.complete || e.kind != EntryKind::Unit) {
            Damage(d, "the chain of unit entries leads to no unit entry", entry);
            break;
        }
        const UnitInfo info = ReadUnitInfo(image, e.info, FormatVersion::Tpuq);
        if (!info.complete) {
            Damage(d, "a unit entry runs past the unit", e.info);
            break;
        }
        if (!info.interface_use && !known.count(entry)) missing.push_back(entry);
        entry = info.next;
    }
    std::vector<Decl> uses;
    for (const std::uint16_t entry : missing) AddDecl(d, uses, entry);
    d.unit.implementation.insert(d.unit.implementation.begin(), std::make_move_iterator(uses.begin()),
                                 std::make_move_iterator(uses.end()));
}

// Picks the used units out of the finished declarations, so both lists must be filled first.
void DecodeUses(Decoder& d) {
    auto add = [&](const std::vector<Decl>& decls, bool in_interface) {
        for (const Decl& decl : decls) {
            if (decl.kind != DeclKind::Uses || decl.entry == d.loader.header.ofs_this_unit) continue;
            Use u;
            u.name = decl.name;
            u.recorded_checksum = decl.checksum;
            u.in_interface = in_interface;
            if (const LoadedUnit* found = FindUnit(d.loader, decl.name)) {
                u.found_checksum = found->checksum;
                u.file = found->file_name;
                u.from_library = found->from_library;
                u.library_offset = found->library_offset;
                // A unit that isn't loaded but has a nonzero checksum unlike the recorded one
                // counts as differing; in the remaining cases the state keeps its default.
                if (found->loaded)
                    u.state = Use::State::Found;
                else if (found->checksum != 0 && found->checksum != decl.checksum)
                    u.state = Use::State::ChecksumDiffers;
            }
            d.unit.uses.push_back(std::move(u));
        }
    };
    add(d.unit.interface, true);
    add(d.unit.implementation, false);
}

}  // namespace

// A TPUQ unit keeps its parameters' names only with local symbols, but the checksum
// that the units using it were compiled against counts the lengths of those names:
// the parameters without a name of the unit's take names of the lengths that give the
// unit's own checksum, where such lengths are found.
void NameParametersByChecksum(Loader& loader, Unit& unit) {
    const ParameterNaming naming = ChooseParameterNames(loader);
    if (!naming.solved || naming.by_routine.empty()) return;
    const auto rename = [&](Routine& r) {
        const SymbolEntry e = ReadSymbolEntry(loader.dumped, r.symbol, unit.format);
        const auto it = naming.by_routine.find(static_cast<std::uint16_t>(e.info));
        if (!e.complete || it == naming.by_routine.end() || it->second.size() != r.signature.params.size()) return;
        for (std::size_t i = 0; i < it->second.size(); ++i)
            if (!r.signature.params[i].named) r.signature.params[i].name = it->second[i];
    };
    for (Decl& d : unit.interface)
        if (d.kind == DeclKind::Routine) rename(d.routine);
    for (Type& t : unit.types)
        if (!t.foreign)
            for (Routine& m : t.methods) rename(m);
}

Unit DecodeUnit(Loader& loader, const std::string& file) {
    Unit unit;
    loader.units.entries.reserve(kMaxUnits);
    // The dumped unit is known by its own name, not by the file's: a unit X that it uses
    // is looked for as X, and its own types are its own.
    if (std::string own = OwnEntryName(loader.dumped); !own.empty()) DumpedUnit(loader).name = std::move(own);
    const LoadedUnit& self = DumpedUnit(loader);
    unit.name = std::string(Name(loader.dumped, std::uint32_t{loader.header.ofs_this_unit} + kEntryNameAt));
    if (unit.name.empty()) unit.name = self.name;
    unit.file = file;
    unit.from_library = self.from_library;
    unit.library_offset = self.library_offset;
    unit.header = loader.header;
    unit.checksum = self.checksum;
    unit.flags = loader.header.flags;
    unit.format = loader.header.version;
    unit.target = TargetOf(loader.header);
    unit.windows = unit.target == UnitTarget::Windows;
    unit.is_system = IsSystemName(unit.name);

    Decoder d{loader, unit};
    const ImageView symbols = SymbolArea(loader);
    unit.symbol_bytes = symbols.size;
    d.budget = kWorkBase + kWorkPerByte * symbols.size;
    const std::uint64_t have = self.from_library ? loader.library.size - std::min(loader.library.size, self.library_offset)
                                                 : loader.last_file_size;
    CheckExtent(d, have);
    const UnitHeader& h = loader.header;
    unit.code_blocks = ReadBlocks(symbols, h.ofs_code_blocks, h.ofs_const_blocks);
    unit.const_blocks = ReadBlocks(symbols, h.ofs_const_blocks, h.ofs_var_blocks);
    unit.var_blocks = ReadBlocks(symbols, h.ofs_var_blocks, h.ofs_dll_list);

    try {
        LoadReferencedUnits(loader);
        const EntryOrderList interface_list = WalkTable(d, loader.dumped, h.ofs_hashtable);
        for (const EntryOrderNode& node : interface_list.nodes) {
            if (node.offset == kSentinelOffset) break;
            AddDecl(d, unit.interface, node.offset);
        }
        // The interface's entries, by offset as the list stands.
        const auto in_interface = [&](std::uint16_t offset) {
            const auto end = interface_list.nodes.end() - 1;  // before the sentinel
            const auto it = std::lower_bound(interface_list.nodes.begin(), end, offset,
                                             [](const EntryOrderNode& n, std::uint16_t ofs) { return n.offset < ofs; });
            return it != end && it->offset == offset;
        };
        if (h.ofs_full_hash != 0 && h.ofs_full_hash != h.ofs_hashtable) {
            // Read after the interface, whose unit entries' index words are filled in by now.
            const EntryOrderList full = WalkTable(d, loader.dumped, h.ofs_full_hash);
            // The implementation's type names are known before its types are decoded; the
            // interface names none of them.
            IndexImplementationNames(d, full);
            for (const EntryOrderNode& node : full.nodes) {
                if (node.offset == kSentinelOffset) break;
                if (in_interface(node.offset)) continue;
                AddDecl(d, unit.implementation, node.offset);
            }
        }
        if (unit.format == FormatVersion::Tpuq) AddChainedUses(d);
    } catch (const WorkRunOut&) {
        // The damaged list says where it stopped.
    }
    DecodeUses(d);
    if (unit.format == FormatVersion::Tpuq && unit.damaged.empty()) NameParametersByChecksum(loader, unit);
    return unit;
}

}  // namespace unitsrc
