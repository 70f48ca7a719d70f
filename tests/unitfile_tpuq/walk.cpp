/*
 * Walks the symbol area of one unit and reports where its bytes break the rules of the format,
 * going on after a problem where it can. WalkUnit sets up a Walker, which checks the header,
 * follows the hash tables into entries and descriptors, and then checks the uses chain, the name
 * tables and the entry and line records. The order counts: line records are checked against the
 * routines met in the tables, and entry and line records against the starts found in the name
 * tables. Sets of what was visited end cycles, and a step budget shared by the whole walk limits
 * long chains.
 */
#include "tests/unitfile_tpuq/walk.h"

#include <cctype>
#include <set>
#include <utility>

#include "upeek/unitfile/entryorder.h"
#include "upeek/unitfile/info.h"

namespace tpuqwalk {

using namespace upeek;

namespace {

constexpr FormatVersion kQ = FormatVersion::Tpuq;

// Whether unit_ref is the info record of a unit entry: a name ends there, after the
// unit kind byte.
bool IsUnitRef(const ImageView& symbols, std::uint16_t unit_ref) {
    // The kind byte stands just before the name, so a result below 1 leaves no byte to test. The
    // private mark is masked off, since it shares that byte with the kind.
    const std::int32_t name_at = NameEndingAt(symbols, unit_ref);
    return name_at >= 1 &&
           (Byte(symbols, static_cast<std::uint32_t>(name_at) - 1) & ~kPrivateMark) == KindByteOf(kQ, EntryKind::Unit);
}

// Where a table's entries belong: the unit, an object or record type (its descriptor),
// a routine (its symbol entry).
struct Owner {
    enum Level { UnitLevel, Fields, Locals } level;
    // Offset of the descriptor for Fields and of the routine's entry for Locals. At unit level it
    // is 0 and not read.
    std::uint16_t of;
};

// The records of a name table: where they start, and whether they fill it exactly.
struct NameTable {
    // Other records name a DLL or source file by this offset, so a reference is good only if it is
    // in the set.
    std::set<std::uint32_t> starts;  // offsets from the table's start
    std::vector<std::string_view> names;
    bool filled = true;
};

// The state of one walk. It holds references to the unit, the finder and the report, which must
// outlive it. WalkUnit fills the fields by position up to own_info, so their order must stay in
// line with that initializer.
struct Walker {
    const Unit& unit;
    ImageView symbols;
    const Finder& find;
    Report& report;
    // Steps left for the walk: one is spent for each descriptor, entry or record visited, and one
    // for each bucket of a hash table.
    std::size_t budget;
    // Offset of the info record of the unit's own entry. A type reference with this unit_ref leads
    // back into the walked unit.
    std::uint16_t own_info = 0;
    std::set<std::uint32_t> tables_walked{}, entries_seen{}, routine_entries{};
    // The unit is part of the key because the same offset in two units means two different
    // descriptors.
    std::set<std::pair<const Unit*, std::uint32_t>> descriptors_seen{};
    // First gathers the unit entries met in the tables. CheckUses compares them with the uses
    // chain and then replaces them with the chain's entries, which Walk needs for the unit list.
    std::vector<std::uint16_t> unit_entries{};

    void Problem(std::uint32_t at, const std::string& what) {
        // Problems after the first 200 are dropped, so a badly damaged unit cannot grow the report
        // without limit.
        if (report.problems.size() < 200) report.problems.push_back(unit.name + ": " + Hex4(at) + " " + what);
    }

    bool Step(std::size_t n = 1) {
        // A request that is too large also uses up what is left, so later steps fail too and the
        // loops end. With 10 steps left, a table of 64 buckets is refused and the budget becomes
        // 0.
        if (budget < n) {
            budget = 0;
            report.out_of_budget = true;
            return false;
        }
        budget -= n;
        return true;
    }

    // Whether n bytes at at lie between the header and the entry records, where the
    // hash tables, entries and descriptors stand.
    static bool InSymbolPart(const Unit& u, std::uint32_t at, std::uint32_t n) {
        // The test of at against ofs_entry_pts must come before the subtraction, which is unsigned
        // and would wrap. With entry records at 0x200, 8 bytes at 0x1F8 pass and 9 do not. The
        // header of a cut unit can still name offsets past the cut, hence the test against the
        // image as well.
        return at >= kTpuqHeaderSize && at <= u.header.ofs_entry_pts && n <= u.header.ofs_entry_pts - at &&
               Contains(u.image, at, n);
    }

    // The unit that a type reference of the walked unit leads into; nullptr when it is
    // not there (or the reference is broken, which is a problem).
    const Unit* Resolve(const TypeRefWords& t, std::uint32_t from) {
        if (!IsUnitRef(symbols, t.unit_ref)) {
            Problem(from, "unit reference " + Hex4(t.unit_ref) + " is no unit entry");
            return nullptr;
        }
        const Unit* found = UnitOfRef(unit, t.unit_ref, find);
        // A unit that the finder does not know is counted, not reported as a problem: the
        // reference itself is sound. The count is of lookups, so one missing unit can raise it
        // many times.
        if (!found) ++report.stats.unresolved_units;
        return found;
    }

    // The head of the descriptor a reference leads to, when it can be followed.
    bool HeadOf(const TypeRefWords& t, std::uint32_t from, TypeHead& head) {
        const Unit* u = Resolve(t, from);
        if (!u) return false;
        // The offset belongs to the unit that was found, so the head is read from that unit's
        // symbols and not from those of the walked one.
        head = ReadTypeHead(SymbolAreaOf(u->image, u->header), t.type_offset, kQ);
        return head.complete;
    }

    void CheckRef(const TypeRefWords& t, std::uint32_t from, const char* what) {
        // Two zero words stand for no type. That is a problem here; places where a type may be
        // left out go through CheckRefOrNone.
        if (t.type_offset == 0 && t.unit_ref == 0) {
            Problem(from, std::string(what) + " has no type");
            return;
        }
        if (const Unit* u = Resolve(t, from)) CheckDescriptor(*u, t.type_offset, from);
    }
    void CheckRefOrNone(const TypeRefWords& t, std::uint32_t from, const char* what) {
        if (t.type_offset != 0 || t.unit_ref != 0) CheckRef(t, from, what);
    }

    void CheckSignature(const SignatureRecord& s, std::uint32_t from) {
        if (!s.complete) Problem(from, "signature runs out");
        // A procedure has no result type to follow. The parameters are checked even when the
        // signature ran out, as far as they were read.
        if (!IsProcedure(s)) CheckRef(s.result, from, "result");
        for (const ParamRecord& p : s.params) {
            CheckRef(p.type, from, "parameter");
            if (p.flags & ~(0x02 | kParamVar | kParamOpenArray | kParamConst | kParamOpen))
                Problem(from, "parameter flags " + Hex4(p.flags) + " have unknown bits");
        }
    }

    void CheckDescriptor(const Unit& u, std::uint16_t d, std::uint32_t from) {
        // The descriptor is marked as seen before its parts are followed, which ends the recursion
        // for types that lead back to themselves. For a pointer P to a record with a field of type
        // P, the walk goes from P to the record and the field, and stops on meeting P again.
        if (!descriptors_seen.insert({&u, d}).second || !Step()) return;
        const TypeHead head = ReadTypeHead(SymbolAreaOf(u.image, u.header), d, kQ);
        if (!head.complete || !InSymbolPart(u, d, TypeDataAt(kQ))) {
            Problem(from, "type descriptor " + Hex4(d) + " of " + u.name + " lies outside its symbol area");
            return;
        }
        if (head.kind > kTypeEnum) {
            Problem(d, "type descriptor kind " + std::to_string(head.kind) + " unknown");
            return;
        }
        // Descriptors of other units are checked only for their place and kind. Their parts cannot
        // be followed here, because the code below reads from symbols, the area of the walked
        // unit.
        if (&u != &unit) {
            ++report.stats.foreign_descriptors;
            return;
        }
        ++report.stats.descriptors[head.kind];
        if (head.name != 0) CheckTypeName(d, head.name);
        const std::uint32_t data = d + TypeDataAt(kQ);
        switch (head.kind) {
            case kTypeArray:
            case kTypeString:
                // Type references take two words each, so the index type follows the element type
                // at 4 bytes further on. Strings have the same layout as arrays.
                CheckRef(ReadTypeRef(symbols, data), d, "element");
                CheckRef(ReadTypeRef(symbols, data + 4), d, "index");
                break;
            case kTypeRecord:
                WalkMembers(d, Word(symbols, data), Word(symbols, data + 2));
                break;
            case kTypeObject: {
                WalkMembers(d, Word(symbols, data), Word(symbols, data + 2));
                const TypeRefWords parent = ReadTypeRef(symbols, data + 4);
                TypeHead ph{};
                // The parent's kind is looked at only if its unit can be found. A parent in a unit
                // that is not there is no problem of this object.
                if ((parent.type_offset != 0 || parent.unit_ref != 0) && HeadOf(parent, d, ph) &&
                    ph.kind != kTypeObject)
                    Problem(d, "object's parent is no object");
                CheckRefOrNone(parent, d, "parent");
                break;
            }
            case kTypeFile:
            case kTypeSet:
            case kTypePointer:
                // The base may be absent, as in an untyped pointer or file.
                CheckRefOrNone(ReadTypeRef(symbols, data), d, "base");
                break;
            case kTypeProcedural:
                CheckSignature(ReadSignature(symbols, data), d);
                break;
            case kTypeInteger:
            case kTypeBoolean:
            case kTypeChar:
            case kTypeEnum:
                CheckRange(d, head.kind, data);
                break;
            default:
                break;
        }
    }

    // The name word of a descriptor: a type identifier that refers to the descriptor.
    void CheckTypeName(std::uint16_t d, std::uint16_t name) {
        // The link must hold in both directions: the descriptor names the identifier, and the
        // identifier's type reference must lead to this offset in this unit.
        const SymbolEntry e = ReadSymbolEntry(symbols, name, kQ);
        const TypeRefWords t = ReadTypeRef(symbols, e.info);
        if (!e.complete || !IsKind(e, EntryKind::Type) || t.type_offset != d || t.unit_ref != own_info)
            Problem(d, "descriptor's name " + Hex4(name) + " is no type identifier of it");
    }

    // An ordinal range: low to high, the host of the same kind; an enumeration (its own
    // host) is followed by the set of it and by its constants in value order.
    void CheckRange(std::uint16_t d, std::uint8_t kind, std::uint32_t data) {
        // The bounds are signed: a low bound stored as FFFFFFFF is -1, so the range -1..1 is not
        // taken for an empty one. Low, high and the host reference take 4 bytes each, which puts
        // whatever follows the descriptor at data + 12.
        const auto low = static_cast<std::int32_t>(Long(symbols, data));
        const auto high = static_cast<std::int32_t>(Long(symbols, data + 4));
        if (low > high) Problem(d, "range " + std::to_string(low) + ".." + std::to_string(high) + " is empty");
        const TypeRefWords host = ReadTypeRef(symbols, data + 8);
        TypeHead hh{};
        if (HeadOf(host, d, hh) && hh.kind != kind) Problem(d, "host of another kind");
        CheckRef(host, d, "host");
        // Only an enumeration that is its own host has the set and constants behind it. For (Red,
        // Green, Blue) the walk goes on and expects constants 0, 1 and 2; a subrange Green..Blue
        // has that enumeration as its host and ends here.
        if (kind != kTypeEnum || host.type_offset != d || host.unit_ref != own_info) return;
        const std::uint32_t set = data + 12;
        const TypeHead sh = ReadTypeHead(symbols, set, kQ);
        const TypeRefWords base = ReadTypeRef(symbols, set + TypeDataAt(kQ));
        if (sh.kind != kTypeSet || sh.size != 32 || base.type_offset != d || base.unit_ref != own_info)
            Problem(d, "enumeration is not followed by its set");
        std::uint32_t at = set + TypeDataAt(kQ) + 4;
        // The counter has 64 bits so that it can pass a high bound of 7FFFFFFF without overflow.
        // Step limits the loop when damaged bounds give a huge range.
        for (std::int64_t value = low; value <= high && Step(); ++value) {
            const SymbolEntry e = ReadSymbolEntry(symbols, at, kQ);
            const TypeRefWords t = ReadConstType(symbols, e.info);
            if (!e.complete || !IsKind(e, EntryKind::Const) || t.type_offset != d || t.unit_ref != own_info ||
                static_cast<std::int32_t>(Long(symbols, e.info + kConstValueAt)) != value) {
                Problem(at, "enumeration constant " + std::to_string(value) + " of " + Hex4(d) + " is not there");
                // The place of each constant is worked out from the one before, so after a bad one
                // there is nowhere to go on from.
                return;
            }
            ++report.stats.enum_constants;
            // The constants stand back to back: the next entry begins right after this one's
            // 4-byte value.
            at = e.info + kConstValueAt + 4;
        }
    }

    // A record's or object's field table and its chain of members from first.
    void WalkMembers(std::uint16_t d, std::uint16_t table, std::uint16_t first) {
        // WalkTable gives an empty list for a table already walked, and then each member of the
        // chain would look foreign to it. So the repeat is caught here first.
        if (tables_walked.count(table)) return;
        const std::vector<std::uint16_t> members = WalkTable(table, Owner{Owner::Fields, d});
        const std::set<std::uint16_t> in_table(members.begin(), members.end());
        std::set<std::uint16_t> chained;
        for (std::uint16_t at = first; at != 0 && Step();) {
            // An offset must be in the table and not yet chained, so a chain that runs in a circle
            // is reported at its first repeat.
            if (!in_table.count(at) || !chained.insert(at).second) {
                Problem(d, "member chain goes to " + Hex4(at) + ", not a further member of its table");
                return;
            }
            const SymbolEntry e = ReadSymbolEntry(symbols, at, kQ);
            if (IsKind(e, EntryKind::Var)) {
                at = ReadVarInfo(symbols, e.info, kQ).next;
            } else if (IsKind(e, EntryKind::Routine)) {
                at = ReadRoutineInfo(symbols, e.info, kQ).next_member;
            } else {
                Problem(at, "member that is neither field nor method");
                return;
            }
        }
        // Chained entries come from the table and count once each, so equal numbers mean that the
        // chain leaves no member out.
        if (chained.size() != members.size())
            Problem(d, "member chain reaches " + std::to_string(chained.size()) + " of " +
                           std::to_string(members.size()) + " members");
        report.stats.chained_members += static_cast<int>(chained.size());
    }

    // Walks one hash table and the entries in it, and returns their offsets. The list is empty for
    // a table that was walked before or whose size is wrong.
    std::vector<std::uint16_t> WalkTable(std::uint16_t table, Owner owner) {
        std::vector<std::uint16_t> entries;
        if (!tables_walked.insert(table).second) return entries;
        const std::uint32_t buckets = TableBuckets(symbols, table);
        // A unit's tables have 64 buckets (SYSTEM's 16), an object type's 8, a record
        // type's and a routine's 4.
        const bool object = owner.level == Owner::Fields && Byte(symbols, owner.of) == kTypeObject;
        const bool size_ok =
            owner.level == Owner::UnitLevel ? (buckets == 16 || buckets == 64) : buckets == (object ? 8u : 4u);
        // A table is one word followed by a word for each bucket: 4 buckets take 10 bytes, 64 take
        // 130.
        if (!InSymbolPart(unit, table, 2 + 2 * buckets) || !size_ok) {
            Problem(table, "hash table of " + std::to_string(buckets) + " buckets");
            return entries;
        }
        if (!Step(buckets)) return entries;
        for (const EntryOrderNode& node : BuildEntryOrder(symbols, table).nodes) {
            if (node.offset == kSentinelOffset || !Step()) break;
            // The offset is listed even if WalkEntry has met it through another table, because
            // callers compare the list with a chain.
            entries.push_back(node.offset);
            WalkEntry(node.offset, owner);
        }
        return entries;
    }

    void WalkEntry(std::uint16_t at, Owner owner) {
        const SymbolEntry e = ReadSymbolEntry(symbols, at, kQ);
        // This covers the entry only up to its info record, whose length depends on the kind; the
        // code for each kind checks that part.
        if (!e.complete || !InSymbolPart(unit, at, e.info - at)) {
            Problem(at, "entry lies outside the symbol area");
            return;
        }
        // The full table holds the interface's entries again.
        if (!entries_seen.insert(at).second) return;
        if (e.kind == EntryKind::Unknown) {
            Problem(at, "kind byte " + Hex4(e.kind_byte) + " unknown");
            return;
        }
        ++report.stats.entries[e.kind];
        if (IsPrivate(e) && owner.level != Owner::Fields) Problem(at, "private entry outside a field table");
        if (e.kind == EntryKind::Const || e.kind == EntryKind::Type) {
            // The info records of both kinds begin with the type reference, so one read serves for
            // both.
            CheckRef(ReadTypeRef(symbols, e.info), at, "constant or type identifier");
        } else if (e.kind == EntryKind::Var) {
            WalkVar(at, e, owner);
        } else if (e.kind == EntryKind::Routine) {
            WalkRoutine(at, e, owner);
        } else if (e.kind == EntryKind::Unit) {
            if (!ReadUnitInfo(symbols, e.info, kQ).complete || !InSymbolPart(unit, e.info, UnitInfoSize(kQ)))
                Problem(at, "unit entry runs out");
            if (owner.level != Owner::UnitLevel) Problem(at, "unit entry in a nested table");
            unit_entries.push_back(at);
        }
    }

    // A variable's block and offset: inside the block that it names (owner one of the
    // block tables), room for its type.
    void CheckInBlock(std::uint16_t at, const VarInfo& v, std::uint16_t table, std::uint16_t table_end) {
        const TableCursor blocks = OpenTable(symbols, table, table_end);
        // The block word is a byte offset into a table of 8-byte records, so 16 names the third
        // record and 12 names none.
        if (v.block % 8 != 0 || !FitsAt(blocks, std::uint32_t{table} + v.block, 8)) {
            Problem(at, "block " + Hex4(v.block) + " is no block record");
            return;
        }
        const BlockRecord b = ReadBlockRecord(symbols, std::uint32_t{table} + v.block);
        TypeHead th{};
        // The sum is made in 32 bits, since two 16-bit words could wrap. In a block of 10 bytes a
        // variable of 4 bytes fits at offset 6 but not at 7. The test is skipped when the type's
        // unit is not there.
        if (HeadOf(v.type, at, th) && std::uint32_t{v.offset} + th.size > b.bytes)
            Problem(at, "offset " + Hex4(v.offset) + " and size " + Hex4(th.size) + " beyond its block");
    }

    void WalkVar(std::uint16_t at, const SymbolEntry& e, Owner owner) {
        const VarInfo v = ReadVarInfo(symbols, e.info, kQ);
        if (!v.complete || !InSymbolPart(unit, e.info, VarInfoSize(kQ))) {
            Problem(at, "variable runs out");
            return;
        }
        CheckRef(v.type, at, "variable");
        const std::uint8_t sort = v.flags & kVarSortMask;
        const bool field = (v.flags & kTpuqVarField) != 0;
        if ((owner.level == Owner::Fields) != field) Problem(at, "field flag " + Hex4(v.flags) + " and table disagree");
        if (v.next != 0 && !field) Problem(at, "a variable that is no field links to a next member");
        // An absolute variable has no room of its own in a block, so its block and offset words
        // are not held to the rules below.
        if (v.flags & kVarAbsolute || sort == kTpuqVarAbsoluteAddress) return;
        // What the block word means depends on the variable: a field holds its type's descriptor,
        // a local its routine's entry, and a plain variable or typed constant the offset of a
        // block record.
        if (owner.level == Owner::Fields && v.block != owner.of)
            Problem(at, "field of " + Hex4(v.block) + " in the table of " + Hex4(owner.of));
        if (owner.level == Owner::Locals && (sort == kVarLocal || sort == kVarReferenced) && v.block != owner.of)
            Problem(at, "local of " + Hex4(v.block) + " in the table of " + Hex4(owner.of));
        if (owner.level == Owner::UnitLevel && sort == kVarPlain)
            CheckInBlock(at, v, unit.header.ofs_var_blocks, unit.header.ofs_dll_list);
        // No test of the owner here: typed constants declared in a routine also live in the const
        // blocks.
        if (sort == kVarTypedConst) CheckInBlock(at, v, unit.header.ofs_const_blocks, unit.header.ofs_var_blocks);
    }

    void WalkRoutine(std::uint16_t at, const SymbolEntry& e, Owner owner) {
        const RoutineInfo r = ReadRoutineInfo(symbols, e.info, kQ);
        if (!r.complete || !InSymbolPart(unit, e.info, RoutineSignatureAt(kQ))) {
            Problem(at, "routine runs out");
            return;
        }
        // Noted before the checks below, so a routine with some other problem does not make its
        // line record look like one without a routine.
        routine_entries.insert(at);
        if (ReadTypeHead(symbols, e.info + kRoutineHeadAt, kQ).kind != kTypeProcedural)
            Problem(at, "routine without the head of a procedural type");
        // Inline routines have no entry record to check. For the others, r.entry is a byte offset
        // from the start of the entry table and must fall on a record.
        if (!(r.code_flags & kCodeInline)) {
            const TableCursor entries = OpenEntryTable(symbols, unit.header);
            if (r.entry % kEntryRecordSize != 0 ||
                !FitsAt(entries, std::uint32_t{unit.header.ofs_entry_pts} + r.entry, kEntryRecordSize))
                Problem(at, "entry " + Hex4(r.entry) + " is no entry record");
        }
        if (r.code_flags & kCodeMethod) {
            if (ReadTypeHead(symbols, r.owner, kQ).kind != kTypeObject) Problem(at, "method of no object type");
            if (owner.level == Owner::Fields && r.owner != owner.of) Problem(at, "method in another object's table");
        } else if (r.next_member != 0) {
            Problem(at, "a routine that is no method links to a next member");
        }
        CheckSignature(r.signature, at);
        // The locals belong to this routine's entry, the offset that WalkVar expects in their
        // block word. Routines nested in it are reached through the same table, so this recurses.
        if (r.locals != 0) WalkTable(r.locals, Owner{Owner::Locals, at});
    }

    // The unit entries chain from the own entry through SYSTEM and the interface's uses
    // to the implementation's; each link back is the link forth, except SYSTEM's, which
    // is 0, and the own entry's, which is the last. The tables hold the chain's entries
    // of the interface, and of the implementation when the unit keeps its local symbols.
    void CheckUses(const std::set<std::uint16_t>& interface_entries) {
        std::set<std::uint16_t> chained;
        std::uint16_t last = 0;
        bool implementation = false;
        for (std::uint16_t at = unit.header.ofs_this_unit; at != 0 && Step();) {
            const SymbolEntry e = ReadSymbolEntry(symbols, at, kQ);
            const UnitInfo u = ReadUnitInfo(symbols, e.info, kQ);
            if (!e.complete || !IsKind(e, EntryKind::Unit) || !u.complete || !chained.insert(at).second) {
                Problem(at, "uses chain goes to no further unit entry");
                return;
            }
            const bool own = at == unit.header.ofs_this_unit;
            // Take own entry A, then SYSTEM S, then D. The links forth are A to S, S to D, and D
            // to 0. Going back, S must hold 0 because the entry before it is A, D must hold S, and
            // A must hold D, which is checked after the loop.
            if (!own && u.previous != (last == unit.header.ofs_this_unit ? 0 : last))
                Problem(at, "uses chain's link back is not its link forth");
            if (!own && u.interface_use != (interface_entries.count(at) != 0))
                Problem(at, "interface use and interface table disagree");
            if (own && u.interface_use) Problem(at, "own entry marked as an interface use");
            if (!own && u.interface_use && implementation) Problem(at, "interface use after the implementation's");
            // Stays set from the first implementation use on, so that an interface use after it is
            // reported.
            implementation = implementation || (!own && !u.interface_use);
            // An entry of the implementation may be in no table, in which case the chain is the
            // only way to it and it is counted here.
            if (entries_seen.insert(at).second) ++report.stats.entries[EntryKind::Unit];
            last = at;
            at = u.next;
        }
        const UnitInfo own = ReadUnitInfo(symbols, InfoOffset(symbols, unit.header.ofs_this_unit), kQ);
        // SYSTEM's chain is its own entry alone, whose links are 0.
        if (own.previous != (last == unit.header.ofs_this_unit ? 0 : last))
            Problem(unit.header.ofs_this_unit, "own entry's link back is not the chain's end");
        for (std::uint16_t at : unit_entries)
            if (!chained.count(at)) Problem(at, "unit entry outside the uses chain");
        // The own entry is part of the count, so a unit that uses nothing gives 1.
        report.stats.uses = static_cast<int>(chained.size());
        unit_entries.assign(chained.begin(), chained.end());
    }

    // Reads a table of records that each have head bytes and then a name. Names are views into the
    // unit's bytes and hold only as long as those do.
    NameTable WalkNames(std::uint16_t start, std::uint16_t end, std::uint32_t head, const char* what) {
        NameTable t;
        TableCursor c = OpenTable(symbols, start, end);
        while (!AtEnd(c) && Step()) {
            const std::uint32_t size = NameRecordSize(c, head);
            // A size of 0 is a record that cannot be read. Stopping here leaves the cursor short
            // of the end, which is reported below, and avoids a loop that never moves on.
            if (size == 0) break;
            t.starts.insert(c.at - c.start);
            t.names.push_back(Name(symbols, c.at + head));
            c.at += size;
        }
        t.filled = c.at == c.end && !c.cut;
        if (!t.filled) Problem(start, std::string(what) + " records do not fill their table");
        return t;
    }

    void CheckHeader() {
        const UnitHeader& h = unit.header;
        if (h.version != kQ || std::string_view(h.file_id, 4) != "TPUQ") Problem(0, "no TPUQ mark");
        if (h.ofs_hashtable != kTpuqHeaderSize) Problem(0x0A, "interface table not right after the header");
        const std::uint16_t order[] = {h.ofs_hashtable,   h.ofs_entry_pts,    h.ofs_code_blocks, h.ofs_const_blocks,
                                       h.ofs_var_blocks,  h.ofs_dll_list,     h.ofs_unit_list,   h.ofs_src_name,
                                       h.ofs_line_counts, h.ofs_line_lengths, h.sym_size};
        // Each offset is both the end of one table and the start of the next, so rising order
        // keeps table sizes from being negative. Equal neighbours are fine: the table between them
        // is empty.
        for (std::size_t i = 1; i < std::size(order); ++i)
            if (order[i] < order[i - 1]) Problem(0, "tables out of order at field " + std::to_string(i));
        if (h.ofs_full_hash < h.ofs_hashtable || h.ofs_full_hash >= h.ofs_entry_pts)
            Problem(0x2C, "full table outside the symbol part");
        if (!Contains(unit.image, 0, UnitExtent(h))) Problem(0, "the areas run past the bytes there");
        const struct {
            std::uint16_t start, end;
            std::uint32_t size;
            const char* what;
        } fixed[] = {{h.ofs_entry_pts, h.ofs_code_blocks, kEntryRecordSize, "entry"},
                     {h.ofs_code_blocks, h.ofs_const_blocks, 8, "code block"},
                     {h.ofs_const_blocks, h.ofs_var_blocks, 8, "const block"},
                     {h.ofs_var_blocks, h.ofs_dll_list, 8, "var block"},
                     {h.ofs_line_counts, h.ofs_line_lengths, kLineRunSize, "line run"}};
        for (const auto& t : fixed)
            if (t.end >= t.start && (t.end - t.start) % t.size != 0)
                Problem(t.start, std::string(t.what) + " table is no whole number of records");
        const struct {
            TableCursor table;
            std::uint16_t bytes, relocs;
            const char* what;
        } sums[] = {{OpenBlockTable(symbols, h, true), h.code_size, h.reloc_size, "code"},
                    {OpenBlockTable(symbols, h, false), h.const_size, h.vmt_size, "const"},
                    {OpenTable(symbols, h.ofs_var_blocks, h.ofs_dll_list), h.var_size, 0, "var"}};
        for (const auto& s : sums) {
            // The sums have 32 bits although the header's sizes have 16, so a total of 0x10010 is
            // not mistaken for 0x0010. Var blocks must have no relocations at all.
            std::uint32_t bytes = 0, relocs = 0;
            for (std::uint32_t at = s.table.start; at + 8 <= s.table.end; at += 8) {
                const BlockRecord b = ReadBlockRecord(symbols, at);
                bytes += b.bytes;
                relocs += b.relocrecs;
            }
            if (bytes != s.bytes || relocs != s.relocs)
                Problem(s.table.start, std::string(s.what) + " blocks do not add up to the header's sizes");
        }
    }

    void CheckEntryRecords(const NameTable& dlls) {
        const UnitHeader& h = unit.header;
        const TableCursor entries = OpenEntryTable(symbols, h);
        const TableCursor code = OpenBlockTable(symbols, h, true);
        for (std::uint32_t at = entries.start; at + kEntryRecordSize <= entries.end && Step(); at += kEntryRecordSize) {
            const auto offset = static_cast<std::uint16_t>(at - entries.start);
            const EntryRecord r = ReadEntryRecord(symbols, h, offset);
            const DllImport import = ImportOf(kQ, r);
            if (import != DllImport::None) {
                if (TargetOf(h) == UnitTarget::Dos) Problem(at, "DLL import in a real-mode unit");
                // In an import, code_block is the offset of a DLL name record and not of a block.
                // An import by name has a second such offset in code_offset; for one by index that
                // word is not looked up.
                if (!dlls.starts.count(r.code_block) ||
                    (import == DllImport::ByName && !dlls.starts.count(r.code_offset)))
                    Problem(at, "DLL import of no DLL name record");
                ++(import == DllImport::ByName ? report.stats.dll_imports_by_name : report.stats.dll_imports_by_index);
            } else if (r.code_block != 0xFFFF) {
                const std::uint32_t block = std::uint32_t{h.ofs_code_blocks} + r.code_block;
                // FitsAt must come before the block is read. The entry has to lie inside the
                // block: in one of 0x40 bytes the last good offset is 0x3F.
                if (r.code_block % 8 != 0 || !FitsAt(code, block, 8) ||
                    r.code_offset >= ReadBlockRecord(symbols, block).bytes)
                    Problem(at, "entry into no code block");
            }
        }
    }

    void CheckLines(const NameTable& sources) {
        const UnitHeader& h = unit.header;
        const TableCursor runs = OpenLineRunTable(symbols, h);
        for (std::uint32_t at = runs.start; at + kLineRunSize <= runs.end && Step(); at += kLineRunSize) {
            if (!sources.starts.count(ReadLineRun(symbols, at).file)) Problem(at, "line run of no source file");
            ++report.stats.line_runs;
        }
        TableCursor c = OpenLineTable(symbols, h);
        std::set<std::uint32_t> starts;
        while (!AtEnd(c) && Step() && Fits(c, LineHead(kQ))) {
            const LineRecordHead r = ReadLineRecordHead(symbols, c.at, kQ);
            if (r.routine != 0 && !routine_entries.count(r.routine)) Problem(c.at, "line record of no routine");
            if (!sources.starts.count(r.src_file)) Problem(c.at, "line record of no source file");
            starts.insert(c.at - c.start);
            std::uint32_t size = LineHead(kQ);
            // A line takes one byte, or two if the first has its high bit set. For the bytes 05 81
            // 02 and a line_count of 2, the first line takes one byte and the second two, so size
            // grows by 3. Fits makes sure that the first byte is there before it is read.
            for (std::uint32_t i = 0; i < r.line_count && Fits(c, size + 1); ++i)
                size += (Byte(symbols, c.at + size) & 0x80) ? 2 : 1;
            // A record that runs past the table leaves the cursor before the end, which is
            // reported after the loop.
            if (!Fits(c, size)) break;
            c.at += size;
            ++report.stats.line_records;
        }
        if (c.at != c.end || c.cut) Problem(c.start, "line records do not fill their table");
        // A unit without line records has nothing for its code blocks to refer to. Otherwise the
        // owner word of each block must be the start of a line record, counted from the start of
        // the table.
        if (starts.empty()) return;
        const TableCursor code = OpenBlockTable(symbols, h, true);
        for (std::uint32_t at = code.start; at + 8 <= code.end; at += 8)
            if (!starts.count(ReadBlockRecord(symbols, at).owner)) Problem(at, "code block of no line record");
    }

    void Walk() {
        CheckHeader();
        // Kept apart from the entries of the full table, because CheckUses must tell interface
        // uses from those of the implementation.
        const std::vector<std::uint16_t> interface_entries =
            WalkTable(unit.header.ofs_hashtable, Owner{Owner::UnitLevel, 0});
        if (unit.header.ofs_full_hash != unit.header.ofs_hashtable)
            WalkTable(unit.header.ofs_full_hash, Owner{Owner::UnitLevel, 0});
        CheckUses(std::set<std::uint16_t>(interface_entries.begin(), interface_entries.end()));
        const UnitHeader& h = unit.header;
        const NameTable dlls = WalkNames(h.ofs_dll_list, h.ofs_unit_list, kDllHead, "DLL name");
        const NameTable used = WalkNames(h.ofs_unit_list, h.ofs_src_name, UnitListHead(kQ), "unit list");
        std::set<std::string> unit_names;
        for (std::uint16_t at : unit_entries) unit_names.insert(Upper(ReadSymbolEntry(symbols, at, kQ).name));
        // Only this direction is checked: a listed name must be in the uses chain, but a chained
        // unit may be missing from the list.
        for (std::string_view name : used.names)
            if (!unit_names.count(Upper(name))) Problem(h.ofs_unit_list, "unit list names " + std::string(name));
        const NameTable sources = WalkNames(h.ofs_src_name, h.ofs_line_counts, kSourceHead, "source file");
        CheckEntryRecords(dlls);
        CheckLines(sources);
    }
};

}  // namespace

// Gives the low 16 bits as four digits, filled in from the right: 0x1A2 becomes 01A2, and 0x12345
// becomes 2345.
std::string Hex4(std::uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s(4, '0');
    for (int i = 3; i >= 0; --i, value >>= 4) s[static_cast<std::size_t>(i)] = digits[value & 15];
    return s;
}

std::string Upper(std::string_view s) {
    std::string u(s);
    // The cast matters: toupper is undefined for negative values, which a char above 7F can be.
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

const Unit* UnitOfRef(const Unit& in, std::uint16_t unit_ref, const Finder& find) {
    const ImageView symbols = SymbolAreaOf(in.image, in.header);
    // The unit itself is tested first, so references to its own types work even if the finder does
    // not know it. For other units the answer is the finder's and may be nullptr.
    if (unit_ref == InfoOffset(symbols, in.header.ofs_this_unit)) return &in;
    if (!IsUnitRef(symbols, unit_ref)) return nullptr;
    return find(Upper(Name(symbols, static_cast<std::uint32_t>(NameEndingAt(symbols, unit_ref)))));
}

Unit MakeUnit(ImageView image) {
    Unit u;
    // An image without a known mark is read as TPUQ, so a unit cut inside its header can still be
    // walked; CheckHeader then reports the missing mark.
    u.header = ReadHeader(image, FormatOf(image).value_or(FormatVersion::Tpuq));
    u.name = std::string(ReadSymbolEntry(SymbolAreaOf(image, u.header), u.header.ofs_this_unit, u.header.version).name);
    // Moved last, because the header and the name are read from image above.
    u.image = std::move(image);
    return u;
}

Report WalkUnit(const Unit& unit, const Finder& find, std::size_t budget) {
    Report report;
    Walker w{unit,
             SymbolAreaOf(unit.image, unit.header),
             find,
             report,
             budget,
             static_cast<std::uint16_t>(InfoOffset(SymbolAreaOf(unit.image, unit.header), unit.header.ofs_this_unit))};
    w.Walk();
    return report;
}

}  // namespace tpuqwalk
