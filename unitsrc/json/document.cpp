/*
 * Turns the unit model, its raw tables and an optional disassembly into JSON text, in the order
 * the members are written, with nothing built in memory first. BeginDocument leaves an object and
 * its "units" array open, each WriteUnit adds one element to that array, and EndDocument closes
 * both, so the calls must come in that order. The state they share is the Writer, which each
 * helper receives and appends to. Most helpers put a key and exactly one value into the object
 * that their caller has open, so a key without a value, or a Begin without its End, would spoil
 * everything after it. Absent facts are mostly written as null, while members that make sense for
 * one kind only are left out.
 */
#include "unitsrc/json/document.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "upeek/unitfile/info.h"
#include "upeek/unitfile/records.h"

namespace unitsrc::json {

namespace {

// A flag word: {"value": raw, "names": [the name of each bit that is set]}.
struct FlagName {
    // A mask, not a bit number: it is tested with &, so a mask of several bits would give its name
    // when just one of them is set.
    std::uint32_t bit;
    const char* name;
};

// The table's length is deduced from the array, so a row added to a table needs no other change.
// Names come out in table order, not bit order. A set bit that has no row shows only in "value":
// with rows 1 "a" and 4 "b", a word of 7 gives value 7 and names a and b, and the 2 can still be
// seen in the 7.
template <std::size_t N>
void MemberFlags(Writer& w, std::string_view key, std::uint32_t value, const FlagName (&names)[N]) {
    Key(w, key);
    BeginObject(w);
    Member(w, "value", value);
    Key(w, "names");
    BeginArray(w);
    for (const FlagName& f : names)
        if (value & f.bit) Text(w, f.name);
    EndArray(w);
    EndObject(w);
}

// A list of objects under key, one for each item, each written by write.
template <class Items, class Write>
void ObjectList(Writer& w, std::string_view key, const Items& items, Write write) {
    Key(w, key);
    BeginArray(w);
    for (const auto& item : items) write(item);
    EndArray(w);
}

// The key is written even when there is no type, so a reader can count on the member and tell "no
// type" from type 0. Callers that want it left out, as WriteType does for element, index and
// parent, test for kNoType themselves.
void MemberType(Writer& w, std::string_view key, int type) {
    Key(w, key);
    if (type == kNoType)
        Null(w);
    else
        Number(w, type);
}

// Names of the model's kinds, indexed by their values.
const char* TypeKindName(TypeKind k) {
    // The position in this list is the enumerator's value, so a kind added to or moved in TypeKind
    // must be added or moved here too.
    static const char* const kNames[] = {"untyped", "array",  "record", "object",   "file",   "text",
                                         "procedural", "set", "pointer", "string", "real8087", "real48",
                                         "range",   "boolean", "char",  "enum"};
    // The cast to an unsigned type lets one comparison cover both ends: a negative value becomes a
    // huge index and also yields "unknown". The raw number is written next to the name by
    // WriteType, so it is not lost.
    const auto i = static_cast<std::size_t>(k);
    return i < std::size(kNames) ? kNames[i] : "unknown";
}

// Indexed without a range check, so d.kind must be one of the enumerators and the list must keep
// their order. Its last name, "unknown", is an entry like the others, not a fallback for values
// beyond the list.
const char* DeclKindName(DeclKind k) {
    static const char* const kNames[] = {"uses", "const", "type", "var", "typed_const", "routine", "special", "label",
                                         "unknown"};
    return kNames[static_cast<std::size_t>(k)];
}

// The same rule as for DeclKindName: one name for each enumerator, in the order of their values,
// and no fallback.
const char* RoutineKindName(RoutineKind k) {
    static const char* const kNames[] = {"procedure", "function", "constructor", "destructor"};
    return kNames[static_cast<std::size_t>(k)];
}

// These names are part of the document's format. WriteRoutine writes this table's word and that of
// kObjectFlags as two separate members, since the same bit can mean different things in each.
constexpr FlagName kCodeFlags[] = {{upeek::kCodeFar, "far"},           {upeek::kCodeInline, "inline"},
                                   {upeek::kCodeExternal, "external"}, {upeek::kCodeMethod, "method"},
                                   {upeek::kCodeConstructor, "constructor"}, {upeek::kCodeDestructor, "destructor"},
                                   {upeek::kCodeAssembler, "assembler"}};
constexpr FlagName kObjectFlags[] = {{upeek::kObjectExport, "export"},
                                     {upeek::kObjectDllImport, "dll_import"},
                                     {upeek::kObjectByName, "by_name"},
                                     {upeek::kObjectVirtualNumbered, "virtual_numbered"}};
// Chosen by WriteHeader from the header's version. The two unit tables must stay apart, because
// the Windows target has its own bit in each format and one merged table could name a bit wrongly.
constexpr FlagName kUnitFlags[] = {{upeek::kFlagCoprocessor, "coprocessor"}, {upeek::kFlagOverlays, "overlays"},
                                   {upeek::kFlagWindows, "windows"},         {upeek::kFlagMoveable, "moveable"},
                                   {upeek::kFlagPreload, "preload"},         {upeek::kFlagDiscardable, "discardable"}};
// TPUQ's: TPU9's bits but its Windows bit, and its own.
constexpr FlagName kTpuqUnitFlags[] = {
    {upeek::kFlagCoprocessor, "coprocessor"}, {upeek::kFlagOverlays, "overlays"},
    {upeek::kTpuqFlag286, "286"},             {upeek::kFlagMoveable, "moveable"},
    {upeek::kFlagPreload, "preload"},         {upeek::kTpuqFlagProtected, "protected"},
    {upeek::kTpuqFlagWindows, "windows"},     {upeek::kFlagDiscardable, "discardable"}};
constexpr FlagName kEntryFlags[] = {{upeek::kEntryDllImport, "dll_import"}, {upeek::kEntryImportByName, "by_name"}};

// Declared ahead because WriteItems and WriteValue call each other: a set or an array holds values
// that may themselves be arrays or records.
void WriteValue(Writer& w, const Value& v);

void WriteItems(Writer& w, const std::vector<Value>& items) {
    Key(w, "items");
    BeginArray(w);
    for (const Value& item : items) WriteValue(w, item);
    EndArray(w);
}

// Writes one complete object, so the caller must have written a key or be inside an array. The
// "kind" member comes first and tells a reader which others to expect; v.integer and v.text change
// their meaning with the kind. The recursion goes as deep as the value nests.
void WriteValue(Writer& w, const Value& v) {
    BeginObject(w);
    switch (v.kind) {
        case Value::Kind::Integer:
            MemberText(w, "kind", "integer");
            Member(w, "value", v.integer);
            break;
        case Value::Kind::Real:
            MemberText(w, "kind", "real");
            MemberText(w, "text", v.text);
            break;
        // The braces give c a scope of its own, which C++ needs here: without them the later case
        // labels would jump past its initialization.
        case Value::Kind::Char: {
            MemberText(w, "kind", "char");
            Member(w, "value", v.integer);
            // Only the low byte makes the text, while "value" keeps the whole number: 65 gives
            // value 65 and text "A". The view points at the local c, so it must be used up before
            // this case ends.
            const char c = static_cast<char>(v.integer);
            MemberText(w, "text", std::string_view(&c, 1));
            break;
        }
        case Value::Kind::Boolean:
            MemberText(w, "kind", "boolean");
            // Any value but 0 counts as true, and "raw" keeps the stored number, so a Boolean of
            // 255 is still told apart from one of 1.
            MemberBool(w, "value", v.integer != 0);
            Member(w, "raw", v.integer);
            break;
        case Value::Kind::EnumName:
            MemberText(w, "kind", "enum");
            MemberText(w, "name", v.text);
            break;
        case Value::Kind::String:
            MemberText(w, "kind", "string");
            MemberText(w, "text", v.text);
            // The same characters as "text", byte for byte in hexadecimal, so the exact contents
            // can be read without knowing how the text member represents bytes outside ASCII.
            Key(w, "bytes");
            Hex(w, v.text);
            break;
        case Value::Kind::Set:
            MemberText(w, "kind", "set");
            WriteItems(w, v.items);
            break;
        case Value::Kind::Array:
            MemberText(w, "kind", "array");
            WriteItems(w, v.items);
            break;
        case Value::Kind::Record:
            MemberText(w, "kind", "record");
            Key(w, "fields");
            BeginArray(w);
            // The items drive the loop and the names follow by index. When there are fewer names
            // than items, the items left over get an empty name, so no value is dropped and
            // v.fields is never read past its end.
            for (std::size_t i = 0; i < v.items.size(); ++i) {
                BeginObject(w);
                MemberText(w, "name", i < v.fields.size() ? std::string_view(v.fields[i]) : std::string_view());
                Key(w, "value");
                WriteValue(w, v.items[i]);
                EndObject(w);
            }
            EndArray(w);
            break;
        case Value::Kind::Nil:
            MemberText(w, "kind", "nil");
            break;
        case Value::Kind::Address:
            // For an address v.integer is no number to show but a tag that says which part of the
            // address is meant, and v.text names the target. "part" and "vmt" appear only for the
            // tags that need them; "routine" is there for all.
            MemberText(w, "kind", "address");
            MemberText(w, "target", v.text);
            MemberBool(w, "routine", v.integer == kAddressRoutine);
            // A word of the target's offset alone; of a VMT's, the target is its type.
            if (v.integer == kAddressOffset || v.integer == kAddressVmtOffset) MemberText(w, "part", "offset");
            if (v.integer == kAddressVmtOffset) MemberBool(w, "vmt", true);
            break;
        case Value::Kind::Pointer:
            MemberText(w, "kind", "pointer");
            // One 32-bit number holds both halves, the segment in the upper 16 bits. 00401234h
            // gives segment 64 (0040h) and offset 4660 (1234h). The casts cut each half to 16
            // bits, so a sign or higher bits do not leak into either.
            Member(w, "segment", static_cast<std::uint16_t>(v.integer >> 16));
            Member(w, "offset", static_cast<std::uint16_t>(v.integer));
            break;
        case Value::Kind::Unknown:
            MemberText(w, "kind", "unknown");
            break;
    }
    // Outside the switch, so a value of any kind can carry a note, an unknown one included.
    if (!v.note.empty()) MemberText(w, "note", v.note);
    EndObject(w);
}

// Adds "params" and "result" to an object that is already open and opens none itself: a routine
// has them among its own members, a procedural type inside a "signature" object.
void WriteSignature(Writer& w, const Signature& s) {
    ObjectList(w, "params", s.params, [&](const Param& p) {
        BeginObject(w);
        MemberText(w, "name", p.name);
        MemberBool(w, "named", p.named);
        MemberType(w, "type", p.type);
        MemberBool(w, "var", p.is_var);
        Member(w, "flags", p.flags);
        EndObject(w);
    });
    // A procedure's result is null whatever s.result holds; only s.function decides.
    MemberType(w, "result", s.function ? s.result : kNoType);
}

// Serves both the routines declared in a unit and the methods of an object type, so both have the
// same members. "directives" is the digest of the model's booleans, while "code_flags" and
// "object_flags" at the end show the words as they were read.
void WriteRoutine(Writer& w, const Routine& r) {
    BeginObject(w);
    MemberText(w, "name", r.name);
    MemberText(w, "kind", RoutineKindName(r.kind));
    WriteSignature(w, r.signature);
    Key(w, "directives");
    BeginArray(w);
    // The order here is the order in the document, whatever order the source had. A virtual method
    // is known by a number other than 0; the number itself follows in the "virtual" object.
    const std::pair<bool, const char*> directives[] = {{r.far, "far"},           {r.is_inline, "inline"},
                                                       {r.external, "external"}, {r.assembler, "assembler"},
                                                       {r.interrupt, "interrupt"}, {r.virtual_number != 0, "virtual"}};
    for (const auto& [set, name] : directives)
        if (set) Text(w, name);
    EndArray(w);
    // Depends on the flag and not on the bytes: an inline routine with no bytes still gets the
    // member, with an empty value.
    if (r.is_inline) {
        Key(w, "inline_bytes");
        // The cast only views the bytes as characters for Hex; nothing is copied, and the vector
        // must stay unchanged during the call.
        Hex(w, std::string_view(reinterpret_cast<const char*>(r.inline_bytes.data()), r.inline_bytes.size()));
    }
    if (r.virtual_number != 0) {
        Key(w, "virtual");
        BeginObject(w);
        Member(w, "number", r.virtual_number);
        MemberBool(w, "numbered", r.numbered_virtual);
        EndObject(w);
    }
    if (r.dll_import) {
        Key(w, "dll_import");
        BeginObject(w);
        MemberText(w, "dll", r.dll_name);
        MemberTextOrNull(w, "name", r.import_name);
        Key(w, "index");
        // An import goes either by name or by index. When it has a name the index is null, so that
        // a number which means nothing there is not taken for an ordinal.
        if (r.import_name.empty())
            Number(w, r.import_index);
        else
            Null(w);
        EndObject(w);
    }
    Member(w, "entry", r.entry);
    // Always present: an object for a routine with code of its own in the unit, null for one
    // without. The block number matches "number" in "code_blocks", not the position in that array.
    Key(w, "code");
    if (r.has_code) {
        BeginObject(w);
        Member(w, "block", r.code_block);
        Member(w, "offset", r.code_offset);
        Member(w, "size", r.block_size);
        EndObject(w);
    } else {
        Null(w);
    }
    MemberType(w, "owner", r.owner);
    MemberBool(w, "private", r.is_private);
    Member(w, "symbol", r.symbol);
    MemberFlags(w, "code_flags", r.code_flags, kCodeFlags);
    MemberFlags(w, "object_flags", r.object_flags, kObjectFlags);
    EndObject(w);
}

// The id is the type's index in unit.types, so the order of that vector decides the ids. Common
// members come first, then those of the kind, each group under its own test so that a kind can be
// in more than one: an enum gets both its bounds and its constants.
void WriteType(Writer& w, const Type& t, std::size_t id) {
    BeginObject(w);
    Member(w, "id", static_cast<std::int64_t>(id));
    MemberEnum(w, "kind", TypeKindName(t.kind), static_cast<std::int64_t>(t.kind));
    Key(w, "standard");
    if (t.standard == Standard::None) {
        Null(w);
    } else {
        BeginObject(w);
        MemberText(w, "name", StandardName(t.standard));
        Member(w, "value", static_cast<std::int64_t>(t.standard));
        EndObject(w);
    }
    Member(w, "size", t.size);
    MemberText(w, "unit", t.unit);
    Member(w, "offset", t.offset);
    MemberTextOrNull(w, "name", t.name);
    MemberBool(w, "foreign", t.foreign);
    MemberBool(w, "damaged", t.damaged);
    // These three are left out when there is no such type, unlike a field's or parameter's "type",
    // which is null then. A reader must take a missing member as "none".
    if (t.element != kNoType) MemberType(w, "element", t.element);
    if (t.index != kNoType) MemberType(w, "index", t.index);
    if (t.parent != kNoType) MemberType(w, "parent", t.parent);
    // Bounds are written for ordinal kinds only. The other kinds have none to show, and writing
    // their low and high would suggest that they do.
    switch (t.kind) {
        case TypeKind::Range:
        case TypeKind::Enum:
        case TypeKind::Boolean:
        case TypeKind::Char:
            Member(w, "low", t.low);
            Member(w, "high", t.high);
            break;
        default: break;
    }
    if (t.kind == TypeKind::Enum) {
        MemberBool(w, "subrange", t.subrange);
        Member(w, "constants_low", t.constants_low);
        Key(w, "constants");
        BeginArray(w);
        for (const std::string& c : t.constants) Text(w, c);
        EndArray(w);
    }
    if (t.kind == TypeKind::Record || t.kind == TypeKind::Object) {
        Key(w, "fields");
        BeginArray(w);
        for (const Field& f : t.fields) {
            BeginObject(w);
            MemberText(w, "name", f.name);
            MemberType(w, "type", f.type);
            Member(w, "offset", f.offset);
            MemberBool(w, "private", f.is_private);
            EndObject(w);
        }
        EndArray(w);
    }
    // Objects pass the test above as well, so they have "fields" like a record and then their
    // methods and the number of their VMT block.
    if (t.kind == TypeKind::Object) {
        Key(w, "methods");
        BeginArray(w);
        for (const Routine& m : t.methods) WriteRoutine(w, m);
        EndArray(w);
        Member(w, "vmt_block", t.vmt_block);
    }
    if (t.kind == TypeKind::Procedural) {
        Key(w, "signature");
        BeginObject(w);
        WriteSignature(w, t.signature);
        EndObject(w);
    }
    EndObject(w);
}

// Name, kind, entry and privacy are written for every declaration, then what its kind adds. Kinds
// that reach the default, such as labels, have only the common members.
void WriteDecl(Writer& w, const Decl& d) {
    BeginObject(w);
    // The name comes from the model's kind but the number is the raw byte of the unit file, mark
    // of a private declaration included, so the two do not run in step.
    MemberEnum(w, "kind", DeclKindName(d.kind), d.kind_byte);
    MemberText(w, "name", d.name);
    Member(w, "entry", d.entry);
    MemberBool(w, "private", (d.kind_byte & upeek::kPrivateMark) != 0);
    switch (d.kind) {
        case DeclKind::Uses: Member(w, "checksum", d.checksum); break;
        case DeclKind::Const:
            MemberType(w, "type", d.type);
            MemberBool(w, "enumerated", d.enumerated);
            // A constant of an enumerated type's own list gets no "value" here; "enumerated" tells
            // a reader why it is missing.
            if (!d.enumerated) {
                Key(w, "value");
                WriteValue(w, d.value);
            }
            break;
        case DeclKind::Type:
            MemberType(w, "type", d.type);
            MemberBool(w, "first_name", d.first_name);
            break;
        case DeclKind::Var:
        case DeclKind::TypedConst:
            MemberType(w, "type", d.type);
            // A variable laid over another place has no storage of its own, so this branch leaves
            // the switch before "block", "offset" and "value" are written. A reader tells the two
            // forms apart by whether "absolute" is there.
            if (d.absolute) {
                Key(w, "absolute");
                BeginObject(w);
                MemberTextOrNull(w, "unit", d.absolute_unit);
                MemberText(w, "target", d.absolute_target);
                EndObject(w);
                break;
            }
            Member(w, "block", d.block);
            Member(w, "offset", d.offset);
            if (d.kind == DeclKind::TypedConst) {
                Key(w, "value");
                WriteValue(w, d.value);
            }
            break;
        case DeclKind::Routine:
            Key(w, "routine");
            WriteRoutine(w, d.routine);
            break;
        default: break;
    }
    EndObject(w);
}

void WriteDecls(Writer& w, std::string_view key, const std::vector<Decl>& decls) {
    Key(w, key);
    BeginArray(w);
    for (const Decl& d : decls) WriteDecl(w, d);
    EndArray(w);
}

// Shows the header's words as they stand, under their field names, with no check that an offset
// lies inside the unit. The members follow the order of the fields, which is why the list is split
// in two around those that depend on the version.
void WriteHeader(Writer& w, const Unit& unit, const UnitTables& tables) {
    const upeek::UnitHeader& h = unit.header;
    Key(w, "header");
    BeginObject(w);
    // The length is given because the four characters are a fixed field and need not end in a zero
    // byte.
    MemberText(w, "file_id", std::string_view(h.file_id, 4));
    const std::pair<const char*, std::uint16_t> words[] = {
        {"i4", h.i4},
        {"i6", h.i6},
        {"ofs_this_unit", h.ofs_this_unit},
        {"ofs_hashtable", h.ofs_hashtable},
        {"ofs_entry_pts", h.ofs_entry_pts},
        {"ofs_code_blocks", h.ofs_code_blocks},
        {"ofs_const_blocks", h.ofs_const_blocks},
        {"ofs_var_blocks", h.ofs_var_blocks},
        {"ofs_dll_list", h.ofs_dll_list},
        {"ofs_unit_list", h.ofs_unit_list},
        {"ofs_src_name", h.ofs_src_name},
    };
    for (const auto& [name, value] : words) Member(w, name, value);
    // TPUQ's fields that TPU9 lacks stand where TPUQ has them.
    const bool tpuq = h.version == upeek::FormatVersion::Tpuq;
    if (tpuq) Member(w, "ofs_line_counts", h.ofs_line_counts);
    Member(w, "ofs_line_lengths", h.ofs_line_lengths);
    Member(w, "sym_size", h.sym_size);
    if (tpuq) Member(w, "ref_size", h.ref_size);
    const std::pair<const char*, std::uint16_t> sizes[] = {
        {"code_size", h.code_size},       {"const_size", h.const_size}, {"reloc_size", h.reloc_size},
        {"vmt_size", h.vmt_size},         {"var_size", h.var_size},     {"ofs_full_hash", h.ofs_full_hash},
    };
    for (const auto& [name, value] : sizes) Member(w, name, value);
    if (tpuq) {
        MemberFlags(w, "flags", h.flags, kTpuqUnitFlags);
        Member(w, "ofs_last_object", h.ofs_last_object);
    } else {
        MemberFlags(w, "flags", h.flags, kUnitFlags);
    }
    Key(w, "other");
    Hex(w, std::string_view(reinterpret_cast<const char*>(tables.header_other.data()), tables.header_other.size()));
    EndObject(w);
}

// The version of the format, by the mark of its first four bytes, and the size of its
// header.
void WriteFormat(Writer& w, const upeek::UnitHeader& h) {
    Key(w, "unit_format");
    BeginObject(w);
    MemberText(w, "name", h.version == upeek::FormatVersion::Tpuq ? "TPUQ" : "TPU9");
    Member(w, "header_size", upeek::HeaderSize(h.version));
    EndObject(w);
}

// The target that the unit was compiled for, with the flag bits that say it, the
// extension of its unit files and the library that holds the target's standard units.
void WriteTarget(Writer& w, const upeek::UnitHeader& h) {
    struct Names {
        const char *name, *extension, *library;
    };
    const bool tpuq = h.version == upeek::FormatVersion::Tpuq;
    const upeek::UnitTarget target = upeek::TargetOf(h);
    const Names names = target == upeek::UnitTarget::Windows     ? Names{"Windows", ".TPW", "TPW.TPL"}
                        : target == upeek::UnitTarget::Protected ? Names{"protected mode", ".TPP", "TPP.TPL"}
                                                                 : Names{"DOS", ".TPU", "TURBO.TPL"};
    // The bits that choose the target differ by format, so the mask must come from the same
    // version as the flags. "value" keeps them in their places, not shifted down, so it can be
    // compared with the "flags" member of the header; 0 goes with DOS.
    const std::uint16_t bits = tpuq ? upeek::kTpuqFlagProtected | upeek::kTpuqFlagWindows : upeek::kFlagWindows;
    Key(w, "target");
    BeginObject(w);
    MemberText(w, "name", names.name);
    Member(w, "value", h.flags & bits);
    MemberText(w, "extension", names.extension);
    MemberText(w, "library", names.library);
    EndObject(w);
}

// Sets the checksum recorded in this unit beside that of the unit actually found. With no unit
// found there is nothing to compare, and null keeps that apart from a found checksum of 0.
void WriteUses(Writer& w, const Unit& unit) {
    ObjectList(w, "uses", unit.uses, [&](const Use& u) {
        BeginObject(w);
        MemberText(w, "name", u.name);
        Member(w, "recorded_checksum", u.recorded_checksum);
        Key(w, "found_checksum");
        if (u.state == Use::State::NotFound)
            Null(w);
        else
            Number(w, u.found_checksum);
        MemberText(w, "state", u.state == Use::State::Found             ? "found"
                               : u.state == Use::State::ChecksumDiffers ? "checksum_differs"
                                                                        : "not_found");
        MemberText(w, "part", u.in_interface ? "interface" : "implementation");
        EndObject(w);
    });
}

// Looks a block up by its number, since the listing need not have the blocks in the same
// positions. Null covers both a call without a disassembly and a block that has no listing;
// WriteBlocks then leaves "instructions" out. The result points into code and lives only as long
// as that does.
const disasm::AsmBlock* CodeOf(const disasm::AsmUnit* code, std::uint16_t number) {
    if (!code) return nullptr;
    for (const disasm::AsmBlock& b : code->blocks)
        if (b.number == number) return &b;
    return nullptr;
}

// Each instruction is one part of the document, and so is each relocation record: the
// most numerous objects are written with one room each.
void WriteInstructions(Writer& w, const disasm::AsmBlock& block) {
    const std::string_view bytes = block.bytes;
    Key(w, "instructions");
    BeginArray(w);
    for (const disasm::AsmLine& line : block.lines) {
        // Comment lines are made for a listing to be read and stand for no instruction, so they
        // get no element.
        if (line.kind == disasm::LineKind::Comment) continue;
        // substr throws when its start is past the end, so the start is held to the size; the
        // length is cut by substr itself. In a block of 10 bytes, a line at offset 8 of length 4
        // gives 2 bytes, and one at offset 12 gives none.
        const std::string_view code = bytes.substr(std::min<std::size_t>(line.offset, bytes.size()), line.length);
        const std::string_view text = disasm::LineText(block, line);
        const std::span<const std::uint32_t> fixups = disasm::LineFixups(block, line);
        // Punctuation and keys are put by hand inside a part, so each comma and brace must be
        // right in these literals. Comma comes first, to separate this object from the one before
        // it in the array.
        WritePart(w, [&](auto& out) {
            out.Comma();
            out.Put("{\"offset\":");
            out.Number(line.offset);
            out.Put(",\"bytes\":");
            out.Hex(code);
            out.Put(",\"text\":");
            out.Text(text);
            out.Put(",\"fixups\":[");
            for (std::size_t k = 0; k < fixups.size(); ++k) {
                // LineFixups gives indices into block.fixups, not the records themselves, so they
                // hold only for this same block.
                const disasm::AsmFixup& f = block.fixups[fixups[k]];
                out.Put(k == 0 ? "{\"position\":" : ",{\"position\":");
                out.Number(f.position);
                out.Put(",\"text\":");
                out.Text(f.text);
                out.Put('}');
            }
            out.Put("]}");
        }, true);
    }
    EndArray(w);
}

// The routine that owns a code block: its owner word is the offset of a line-number record.
const LineRecord* OwnerRecord(const UnitTables& tables, std::uint16_t owner) {
    for (const LineRecord& r : tables.lines)
        if (r.offset == owner) return &r;
    return nullptr;
}

// The initialization code is the block that entry 0 leads to (FFFFh there when the
// unit has none); an assembler routine's line-number record names no routine either.
bool IsInitializationBlock(const UnitTables& tables, std::uint16_t number) {
    // The first entry with offset 0 settles the answer, even when it says no. An entry imported
    // from a DLL is refused because its code_block does not name a block of this unit.
    for (const EntryPoint& e : tables.entries)
        if (e.offset == 0) return !e.dll_import && e.code_block == number;
    return false;
}

// Used for all three kinds of block. Null tables leave out "initialization" and "owner_name",
// which only code blocks have, and null code leaves out the instructions.
void WriteBlocks(Writer& w, std::string_view key, const std::vector<Block>& blocks, const UnitTables* tables,
                 const disasm::AsmUnit* code) {
    ObjectList(w, key, blocks, [&](const Block& b) {
        BeginObject(w);
        Member(w, "number", b.number);
        Member(w, "bytes", b.bytes);
        Member(w, "relocrecs", b.relocrecs);
        Member(w, "owner", b.owner);
        if (tables) {
            // An owner of FFFFh means none and is not looked up. Otherwise it is matched against
            // the offsets of the line-number records.
            const LineRecord* r = b.owner == 0xFFFF ? nullptr : OwnerRecord(*tables, b.owner);
            // Both tests are needed: a record with routine 0 may also belong to an assembler
            // routine, and entry 0 then tells which block is the initialization code. A block
            // without an owner record is never marked.
            MemberBool(w, "initialization", r && r->routine == 0 && IsInitializationBlock(*tables, b.number));
            MemberTextOrNull(w, "owner_name", r ? std::string_view(r->routine_name) : std::string_view());
        }
        if (const disasm::AsmBlock* c = CodeOf(code, b.number)) WriteInstructions(w, *c);
        EndObject(w);
    });
}

void WriteEntries(Writer& w, const UnitTables& tables) {
    ObjectList(w, "entries", tables.entries, [&](const EntryPoint& e) {
        BeginObject(w);
        Member(w, "offset", e.offset);
        MemberFlags(w, "flags", e.flags, kEntryFlags);
        Member(w, "w1", e.w1);
        Member(w, "b1", e.b1);
        Member(w, "code_block", e.code_block);
        Member(w, "code_offset", e.code_offset);
        // For an import, code_offset holds the index in the DLL, which is why it is written again
        // here under its real meaning. by_name makes the index null.
        if (e.dll_import) {
            Key(w, "dll_import");
            BeginObject(w);
            MemberTextOrNull(w, "dll", e.dll);
            MemberTextOrNull(w, "name", e.import_name);
            Key(w, "index");
            if (e.by_name)
                Null(w);
            else
                Number(w, e.code_offset);
            EndObject(w);
        }
        EndObject(w);
    });
}

// Kinds count from 1, hence the shift by one: 1 is "ds_override", 5 is "standard", 6 is "fwait". 0
// and anything above 6 give "unknown" and do not touch the table.
const char* CoprocessorName(std::uint16_t kind) {
    static const char* const kNames[] = {"ds_override", "ss_override", "cs_override", "es_override", "standard", "fwait"};
    return kind >= 1 && kind <= 6 ? kNames[kind - 1] : "unknown";
}

// Both lists are indexed by two bits of the fixup type, so each needs exactly four names, in the
// order of the bits' values.
constexpr std::string_view kRelocationKinds[] = {"relative", "offset", "segment", "pointer"};
constexpr std::string_view kRelocationAreas[] = {"code", "cs_const", "var", "ds_const"};

void WriteRelocation(Writer& w, const Relocation& r) {
    WritePart(w, [&](auto& out) {
        out.Comma();
        out.Put("{\"block\":");
        out.Number(r.block);
        out.Put(",\"position\":");
        out.Number(r.position);
        out.Put(",\"kind\":");
        // In a coprocessor record target_block holds the kind of the coprocessor fixup and no
        // block number, so it is written under "coprocessor". Area, unit and target have no
        // meaning for it, and the early return leaves them out after closing the object.
        if (r.coprocessor) {
            PutEnum(out, "coprocessor", r.fixup_type);
            out.Put(",\"coprocessor\":");
            PutEnum(out, CoprocessorName(r.target_block), r.target_block);
            out.Put(",\"target_offset\":");
            out.Number(r.target_offset);
            out.Put('}');
            return;
        }
        // Bits 4 and 5 give the kind, bits 6 and 7 the area. D0h gives (13 & 3) = 1, "offset", and
        // 3, "ds_const"; 70h gives 3, "pointer", and 1, "cs_const". The area is not masked, so
        // fixup_type must stay within a byte. The number beside the kind is the whole type, the
        // one beside the area just its two bits.
        PutEnum(out, kRelocationKinds[(r.fixup_type >> 4) & 3], r.fixup_type);
        out.Put(",\"area\":");
        PutEnum(out, kRelocationAreas[r.fixup_type >> 6], r.fixup_type >> 6);
        out.Put(",\"unit_offset\":");
        out.Number(r.unit_ofs);
        out.Put(",\"unit\":");
        PutTextOrNull(out, r.unit);
        out.Put(",\"target_block\":");
        out.Number(r.target_block);
        out.Put(",\"target_offset\":");
        out.Number(r.target_offset);
        // Only a resolved target has a place in code to give; otherwise the member is left out, so
        // a block and offset of 0 are not mistaken for one.
        if (r.resolved) {
            out.Put(",\"code\":{\"block\":");
            out.Number(r.code_block);
            out.Put(",\"offset\":");
            out.Number(r.code_offset);
            out.Put('}');
        }
        out.Put(",\"target\":");
        PutTextOrNull(out, r.target_name);
        out.Put('}');
    }, true);
}

void WriteRelocations(Writer& w, std::string_view key, const std::vector<Relocation>& relocations) {
    Key(w, key);
    BeginArray(w);
    for (const Relocation& r : relocations) WriteRelocation(w, r);
    EndArray(w);
}

// One writer for two tables of like records; w2 is written only for the DLL names, so dll must be
// true for that table alone.
void WriteNameTable(Writer& w, std::string_view key, const std::vector<NameTableRecord>& records, bool dll) {
    ObjectList(w, key, records, [&](const NameTableRecord& r) {
        BeginObject(w);
        Member(w, "offset", r.offset);
        MemberText(w, "name", r.name);
        Member(w, "w1", r.w1);
        if (dll) Member(w, "w2", r.w2);
        EndObject(w);
    });
}

// A DOS packed date and time as "1992-03-03T09:05:08"; its fields as they stand, even
// where they name no real day.
void DateText(Writer& w, std::uint32_t time) {
    const unsigned t = time & 0xFFFF, d = time >> 16;
    // The upper word is the date: 7 bits of years since 1980, 4 of month, 5 of day. The lower is
    // the time: 5 bits of hour, 6 of minute, 5 of seconds halved. 186348A4h splits into 1863h,
    // which is 12, 3, 3, and 48A4h, which is 9, 5, 4, and so gives 1992-03-03T09:05:08.
    const unsigned fields[] = {1980 + (d >> 9), (d >> 5) & 15, d & 31, t >> 11, (t >> 5) & 63, (t & 31) * 2};
    // The text takes 19 characters, 4 for the year and 3 for each of the five other fields, and
    // has no zero at its end, so its length goes with it. The year is at most 2107, so four digits
    // hold it.
    char text[20];
    char* p = text;
    for (int i = 0; i < 6; ++i) {
        unsigned v = fields[i];
        if (i == 0) {
            // Digits are filled in from the last to the first, as v loses one at each step, so a
            // year always takes its four places.
            for (int k = 3; k >= 0; --k, v /= 10) p[k] = static_cast<char>('0' + v % 10);
            p += 4;
        } else {
            *p++ = i < 3 ? '-' : i == 3 ? 'T' : ':';
            p[0] = static_cast<char>('0' + v / 10 % 10);
            p[1] = static_cast<char>('0' + v % 10);
            p += 2;
        }
    }
    Text(w, std::string_view(text, static_cast<std::size_t>(p - text)));
}

void WriteSources(Writer& w, const UnitTables& tables) {
    static const char* const kKinds[] = {"include", "main", "link", "resource"};
    ObjectList(w, "source_files", tables.sources, [&](const SourceFile& s) {
        BeginObject(w);
        Member(w, "offset", s.offset);
        // Kinds 3 to 6 have names, 3 being "include" and 6 "resource". Any other number is
        // "unknown", with the number kept beside it.
        MemberEnum(w, "kind", s.kind >= 3 && s.kind <= 6 ? kKinds[s.kind - 3] : "unknown", s.kind);
        MemberText(w, "name", s.name);
        Member(w, "w1", s.w1);
        Member(w, "time", s.time);
        Key(w, "date");
        // Zero means that no time is recorded. Unpacked, it would read 1980-00-00T00:00:00, which
        // looks like a date.
        if (s.time == 0)
            Null(w);
        else
            DateText(w, s.time);
        EndObject(w);
    });
}

void WriteLines(Writer& w, const UnitTables& tables) {
    ObjectList(w, "line_numbers", tables.lines, [&](const LineRecord& r) {
        BeginObject(w);
        Member(w, "offset", r.offset);
        Member(w, "routine", r.routine);
        MemberTextOrNull(w, "routine_name", r.routine_name);
        Member(w, "source_file", r.source_file);
        MemberTextOrNull(w, "file", r.file);
        Member(w, "start", r.start);
        Member(w, "first_line", r.first_line);
        Member(w, "line_count", r.line_count);
        Key(w, "lines");
        BeginArray(w);
        // Each line is a bare array of line, offset and length, without keys, to keep a long list
        // short. A reader goes by position, so the order of the three numbers is part of the
        // format.
        for (const SourceLine& l : r.lines) {
            BeginArray(w);
            Number(w, l.line);
            Number(w, l.offset);
            Number(w, l.length);
            EndArray(w);
        }
        EndArray(w);
        EndObject(w);
    });
}

// About how long the object of a unit is, from the number of its records, for the
// writer's room: more or less makes no difference to what is written.
std::size_t Estimate(const Unit& unit, const UnitTables& tables, const disasm::AsmUnit* code) {
    // Each weight is a rough count of characters for one record. With 15 declarations, 2 types and
    // nothing else, the sum is 4096 + 2400 + 512 = 7008. A block's bytes count twice, for two
    // hexadecimal digits each.
    std::size_t n = 4096 + 160 * (unit.interface.size() + unit.implementation.size()) + 256 * unit.types.size() +
                    100 * (unit.code_blocks.size() + unit.const_blocks.size() + unit.var_blocks.size() +
                           tables.entries.size() + tables.sources.size() + tables.lines.size()) +
                    200 * (tables.code_relocations.size() + tables.const_relocations.size());
    for (const LineRecord& r : tables.lines) n += 16 * r.lines.size();
    if (code)
        for (const disasm::AsmBlock& b : code->blocks) n += 80 * b.lines.size() + 2 * b.bytes.size() + 64 * b.fixups.size();
    return n;
}

}  // namespace

// Call it once, before the first WriteUnit. It returns with the object and the "units" array still
// open; a document with no units is made by calling EndDocument right after it.
void BeginDocument(Writer& w) {
    BeginObject(w);
    MemberText(w, "format", "tpkit-unit");
    Member(w, "version", kDocumentVersion);
    Key(w, "units");
    BeginArray(w);
}

// Adds one whole unit to the open array. unit and tables must describe the same unit, since blocks
// are matched with owners and entries by number and offset; so must code, which may be null for a
// document without instructions.
void WriteUnit(Writer& w, const Unit& unit, const UnitTables& tables, const disasm::AsmUnit* code) {
    // Comes before the first write so that the writer can make room once for the whole unit.
    Reserve(w, Estimate(unit, tables, code));
    BeginObject(w);
    MemberText(w, "name", unit.name);
    MemberText(w, "file", unit.file);
    Key(w, "library_offset");
    // Tested by the flag and not by the offset, because a unit may well stand at offset 0 of its
    // library.
    if (unit.from_library)
        Number(w, unit.library_offset);
    else
        Null(w);
    MemberText(w, "platform", unit.windows ? "Windows" : "DOS");
    // A TP 6.0 unit's document is as it always was: no unit_format is TPU9, and its
    // platform is its target.
    if (unit.header.version == upeek::FormatVersion::Tpuq) {
        WriteFormat(w, unit.header);
        WriteTarget(w, unit.header);
    }
    WriteHeader(w, unit, tables);
    Member(w, "checksum", unit.checksum);
    WriteUses(w, unit);
    WriteDecls(w, "interface", unit.interface);
    WriteDecls(w, "implementation", unit.implementation);
    Key(w, "types");
    BeginArray(w);
    for (std::size_t i = 0; i < unit.types.size(); ++i) WriteType(w, unit.types[i], i);
    EndArray(w);
    // Code blocks alone are given the tables and the disassembly. Constant and variable blocks
    // have numbers of their own, and passing code for them would attach the instructions of the
    // code block with the same number.
    WriteBlocks(w, "code_blocks", unit.code_blocks, &tables, code);
    WriteBlocks(w, "const_blocks", unit.const_blocks, nullptr, nullptr);
    WriteBlocks(w, "var_blocks", unit.var_blocks, nullptr, nullptr);
    WriteEntries(w, tables);
    WriteRelocations(w, "code_relocations", tables.code_relocations);
    WriteRelocations(w, "const_relocations", tables.const_relocations);
    WriteNameTable(w, "dll_names", tables.dll_names, true);
    WriteNameTable(w, "unit_list", tables.unit_list, false);
    WriteSources(w, tables);
    WriteLines(w, tables);
    Key(w, "damaged");
    BeginArray(w);
    for (const std::string& d : unit.damaged) Text(w, d);
    EndArray(w);
    EndObject(w);
    LineEnd(w);
}

// Closes the array first, then the object, in the reverse of BeginDocument's order. Nothing may be
// written to the document after it.
void EndDocument(Writer& w) {
    EndArray(w);
    EndObject(w);
    LineEnd(w);
}

}  // namespace unitsrc::json
