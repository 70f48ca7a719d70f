#include "unitsrc/model/checksum.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "textutil/strings.h"
#include "upeek/loader/loader.h"
#include "upeek/loader/units.h"
#include "upeek/unitfile/entryorder.h"
#include "upeek/unitfile/info.h"
#include "upeek/unitfile/records.h"

namespace unitsrc {

namespace {

using textutil::AsciiUpper;

using namespace upeek;

constexpr FormatVersion kQ = FormatVersion::Tpuq;
constexpr std::uint32_t kSumStart = kTpuqHeaderSize;  // the interface hash table
constexpr std::uint32_t kLocalsAt = 6;                // in a routine's info record
constexpr std::uint8_t kLaterFrameFlags = kTpuqObjectFrame | kTpuqObjectPrologue;
constexpr std::size_t kMaxChain = 256;  // unit entries in a uses chain
constexpr std::uint8_t kLongestName = 63;

std::uint16_t Rol(std::uint16_t x) { return static_cast<std::uint16_t>((x << 1) | (x >> 15)); }
std::uint16_t Ror(std::uint16_t x) { return static_cast<std::uint16_t>((x >> 1) | (x << 15)); }

// The copy of the interface's bytes that the layout keeps: writes outside it are dropped.
struct Copy {
    Bytes& bytes;
    std::uint32_t start;
    void PutByte(std::uint32_t at, std::uint8_t value) {
        if (at >= start && at - start < bytes.size()) bytes[at - start] = value;
    }
    void PutWord(std::uint32_t at, std::uint16_t value) {
        PutByte(at, static_cast<std::uint8_t>(value & 0xFF));
        PutByte(at + 1, static_cast<std::uint8_t>(value >> 8));
    }
    void Clear(std::uint32_t at, std::uint8_t bits) {
        if (at >= start && at - start < bytes.size()) bytes[at - start] &= static_cast<std::uint8_t>(~bits);
    }
};

// The entries of a hash table, in the order they stand, below end.
std::vector<std::uint16_t> EntriesBelow(const ImageView& sym, std::uint16_t table, std::uint32_t end) {
    std::vector<std::uint16_t> out;
    for (const EntryOrderNode& n : BuildEntryOrder(sym, table).nodes)
        if (n.offset != kSentinelOffset && n.offset < end && (out.empty() || out.back() != n.offset))
            out.push_back(n.offset);
    return out;
}

// The unit entries of the uses chain from the own entry on; a chain that loops or leaves
// the image ends there.
std::vector<std::uint16_t> UsesChain(const ImageView& sym, std::uint16_t own) {
    std::vector<std::uint16_t> chain;
    std::set<std::uint16_t> seen;
    for (std::uint16_t e = own; e != 0 && chain.size() < kMaxChain && seen.insert(e).second;) {
        if (!Contains(sym, e, kEntryNameAt + 1)) break;
        chain.push_back(e);
        const UnitInfo u = ReadUnitInfo(sym, InfoOffset(sym, e), kQ);
        if (!u.complete) break;
        e = u.next;
    }
    return chain;
}

// The length of the first name of the type at type_offset of a unit's symbol area; none
// for an anonymous type.
// What a pointer type's target puts into the list of names: 3 + the length of the
// type's first name. ^String puts nothing: String is a reserved word, not a name, and
// SYSTEM's string type has none. None when the target's descriptor is not there.
std::optional<std::uint32_t> PointerNameCost(const ImageView& sym, std::uint16_t type_offset) {
    const TypeHead head = ReadTypeHead(sym, type_offset, kQ);
    if (!head.complete) return std::nullopt;
    if (head.name == 0) return 0u;
    if (!Contains(sym, head.name + kEntryNameAt)) return std::nullopt;
    return 3u + Byte(sym, head.name + kEntryNameAt);
}

// The walk of the interface: its declarations, the own descriptors they reach, and the
// pointer descriptors among those.
struct Walk {
    const ImageView& sym;
    std::uint16_t own_info;
    std::uint32_t end;
    std::vector<std::uint16_t> entries;  // of every table walked
    std::vector<std::uint16_t> record_and_object_types;  // of record and object types named in the interface
    std::set<std::uint16_t> descriptors;  // own descriptors reached
    std::vector<std::uint16_t> todo;
    std::size_t steps = 0;

    void Ref(std::uint32_t at) {
        const TypeRefWords t = ReadTypeRef(sym, at);
        if (t.unit_ref == own_info && t.type_offset != 0 && t.type_offset < end && descriptors.insert(t.type_offset).second)
            todo.push_back(t.type_offset);
    }
    void Sig(std::uint32_t at) {
        const SignatureRecord s = ReadSignature(sym, at);
        Ref(at);
        for (std::size_t n = 0; n < s.params.size(); ++n) Ref(at + 6 + kParamRecordSize * static_cast<std::uint32_t>(n));
    }
};

}  // namespace

std::optional<InterfaceLayout> ReadInterfaceLayout(const ImageView& image, const UnitHeader& header,
                                                   const UnitResolver& resolver) {
    if (header.version != kQ) return std::nullopt;
    const ImageView sym = SymbolAreaOf(image, header);
    const std::uint16_t own = header.ofs_this_unit;
    if (!Contains(sym, own, kEntryNameAt + 1)) return std::nullopt;
    const std::uint16_t own_info = static_cast<std::uint16_t>(InfoOffset(sym, own));
    const UnitInfo own_unit = ReadUnitInfo(sym, own_info, kQ);
    if (!own_unit.complete) return std::nullopt;

    InterfaceLayout layout;
    layout.stored = own_unit.checksum;
    // The end: the first unit entry of the implementation's uses, else the full table,
    // else (no local symbols) the entry records.
    const std::vector<std::uint16_t> chain = UsesChain(sym, own);
    std::size_t first_impl = chain.size();
    for (std::size_t k = 1; k < chain.size(); ++k)
        if (!ReadUnitInfo(sym, InfoOffset(sym, chain[k]), kQ).interface_use) {
            first_impl = k;
            break;
        }
    layout.end = first_impl < chain.size()                     ? chain[first_impl]
                 : header.ofs_full_hash != header.ofs_hashtable ? header.ofs_full_hash
                                                                : header.ofs_entry_pts;
    if (layout.end <= kSumStart || !Contains(sym, kSumStart, layout.end - kSumStart)) return std::nullopt;
    const std::string_view raw = BytesAt(sym, kSumStart, layout.end - kSumStart);
    layout.bytes.assign(raw.begin(), raw.end());
    Copy z{layout.bytes, kSumStart};
    z.PutWord(own_info + kUnitChecksumAt, 0);
    for (std::size_t k = 0; k < first_impl; ++k) z.PutWord(static_cast<std::uint32_t>(InfoOffset(sym, chain[k])), 0);
    if (first_impl < chain.size()) {
        const std::uint16_t last = chain[first_impl - 1];
        z.PutWord(own_info + 6, last == own ? 0 : last);
        z.PutWord(static_cast<std::uint32_t>(InfoOffset(sym, last)) + 4, 0);
    }

    // The declarations: the interface table and the member tables of its record and
    // object types.
    Walk walk{sym, own_info, layout.end, {}, {}, {}, {}, 0};
    std::set<std::uint16_t> tables_seen, entries_seen;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> routines;  // entry, owner
    auto walk_table = [&](std::uint16_t table, std::uint16_t owner) {
        if (!tables_seen.insert(table).second) return;
        for (std::uint16_t e : EntriesBelow(sym, table, layout.end)) {
            if (!entries_seen.insert(e).second) continue;
            const SymbolEntry s = ReadSymbolEntry(sym, e, kQ);
            if (!s.complete) continue;
            layout.identifiers.push_back(AsciiUpper(s.name));
            walk.entries.push_back(e);
            if (IsKind(s, EntryKind::Routine)) routines.emplace_back(e, owner);
            if (IsKind(s, EntryKind::Type)) {
                const TypeRefWords t = ReadTypeRef(sym, s.info);
                const TypeHead head = ReadTypeHead(sym, t.type_offset, kQ);
                if (t.unit_ref == own_info && head.complete && (head.kind == kTypeRecord || head.kind == kTypeObject))
                    walk.record_and_object_types.push_back(t.type_offset);
            }
        }
    };
    walk_table(header.ofs_hashtable, 0);
    for (std::size_t k = 0; k < walk.record_and_object_types.size() && k < 65536; ++k) {
        const std::uint16_t d = walk.record_and_object_types[k];
        walk_table(Word(sym, d + TypeDataAt(kQ)), ReadTypeHead(sym, d, kQ).kind == kTypeObject ? d : 0);
    }

    // Every own descriptor that the declarations reach, through types, fields, signatures.
    for (std::uint16_t e : walk.entries) {
        const SymbolEntry s = ReadSymbolEntry(sym, e, kQ);
        if (IsKind(s, EntryKind::Const) || IsKind(s, EntryKind::Type)) walk.Ref(s.info);
        else if (IsKind(s, EntryKind::Var)) walk.Ref(s.info + 7);
        else if (IsKind(s, EntryKind::Routine)) walk.Sig(s.info + RoutineSignatureAt(kQ));
    }
    const std::uint32_t data = TypeDataAt(kQ);
    std::set<std::uint16_t> member_tables_walked;
    while (!walk.todo.empty() && ++walk.steps < 65536) {
        const std::uint16_t d = walk.todo.back();
        walk.todo.pop_back();
        const TypeHead head = ReadTypeHead(sym, d, kQ);
        switch (head.kind) {
            case kTypeArray:
            case kTypeString: walk.Ref(d + data); walk.Ref(d + data + 4); break;
            case kTypeFile:
            case kTypeSet:
            case kTypePointer: walk.Ref(d + data); break;
            case kTypeProcedural: walk.Sig(d + data); break;
            case kTypeInteger:
            case kTypeBoolean:
            case kTypeChar:
            case kTypeEnum: walk.Ref(d + 16); break;
            case kTypeRecord:
            case kTypeObject: {
                if (head.kind == kTypeObject) walk.Ref(d + data + 4);
                const std::uint16_t table = Word(sym, d + data);
                if (!member_tables_walked.insert(table).second) break;
                for (std::uint16_t e : EntriesBelow(sym, table, layout.end)) {
                    const SymbolEntry s = ReadSymbolEntry(sym, e, kQ);
                    if (IsKind(s, EntryKind::Var)) walk.Ref(s.info + 7);
                    else if (IsKind(s, EntryKind::Routine)) walk.Sig(s.info + RoutineSignatureAt(kQ));
                }
                break;
            }
            default: break;
        }
    }

    // The list of names, in declaration order: each routine's parameters, each ^Name.
    struct Event {
        std::uint16_t at;
        bool pointer;
        std::uint16_t owner;
    };
    std::vector<Event> events;
    for (const auto& [e, owner] : routines) events.push_back({e, false, owner});
    for (std::uint16_t d : walk.descriptors) {
        const TypeHead head = ReadTypeHead(sym, d, kQ);
        const TypeRefWords target = ReadTypeRef(sym, d + data);
        if (head.kind == kTypePointer && head.other == 0x0D && head.size == 4 && head.id == 0 && target.unit_ref != 0)
            events.push_back({d, true, 0});
    }
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
    std::uint32_t names = 0;
    for (const Event& ev : events) {
        if (ev.pointer) {
            const TypeRefWords target = ReadTypeRef(sym, ev.at + data);
            std::optional<std::uint32_t> cost;
            if (target.unit_ref == own_info) cost = PointerNameCost(sym, target.type_offset);
            else if (resolver)
                if (const std::optional<ImageView> other = resolver(target.unit_ref))
                    cost = PointerNameCost(*other, target.type_offset);
            if (!cost) ++layout.unresolved_pointers;
            names += cost.value_or(4);
            continue;
        }
        const SymbolEntry s = ReadSymbolEntry(sym, ev.at, kQ);
        const RoutineInfo r = ReadRoutineInfo(sym, s.info, kQ);
        InterfaceRoutine routine;
        routine.entry = ev.at;
        routine.info = static_cast<std::uint16_t>(s.info);
        routine.name = std::string(s.name);
        routine.owner = ev.owner;
        routine.param_count = static_cast<std::uint16_t>(r.signature.params.size());
        routine.has_locals_word = !(r.code_flags & kCodeInline);
        routine.locals_value = static_cast<std::uint16_t>(names);
        z.Clear(s.info, kCodeAssembler | kCodeExternal);
        z.Clear(s.info + 1, kLaterFrameFlags);
        if (routine.has_locals_word) z.PutWord(s.info + kLocalsAt, 0);
        if (routine.has_locals_word && r.locals != 0) {
            for (std::uint16_t p : EntriesBelow(sym, r.locals, sym.size)) {
                const SymbolEntry local = ReadSymbolEntry(sym, p, kQ);
                if (IsKind(local, EntryKind::Var) && (ReadVarInfo(sym, local.info, kQ).flags & kTpuqVarParameter))
                    routine.stored_names.emplace_back(local.name);
            }
            routine.names_known = routine.stored_names.size() == routine.param_count;
            if (!routine.names_known) routine.stored_names.clear();
        }
        names += 3u * routine.param_count;
        layout.routines.push_back(std::move(routine));
    }
    std::sort(layout.identifiers.begin(), layout.identifiers.end());
    layout.identifiers.erase(std::unique(layout.identifiers.begin(), layout.identifiers.end()), layout.identifiers.end());
    return layout;
}

NameLengths StoredNameLengths(const InterfaceLayout& layout) {
    NameLengths lengths;
    for (const InterfaceRoutine& r : layout.routines) {
        std::vector<std::uint8_t> l(r.param_count, 1);
        if (r.names_known)
            for (std::size_t k = 0; k < l.size(); ++k) l[k] = static_cast<std::uint8_t>(r.stored_names[k].size());
        lengths.push_back(std::move(l));
    }
    return lengths;
}

namespace {

// The interface as words, the locals words 0, and where each routine's locals word
// goes; the sums of the search read it.
struct Words {
    std::vector<std::uint16_t> w;
    std::vector<std::uint32_t> at;  // per routine: the byte of its locals word, from 60h
};

Words WordsOf(const InterfaceLayout& layout) {
    Words words;
    const std::size_t n = layout.bytes.size() / 2;  // an odd last byte is left out
    words.w.resize(n);
    for (std::size_t k = 0; k < n; ++k)
        words.w[k] = static_cast<std::uint16_t>(layout.bytes[2 * k] | (layout.bytes[2 * k + 1] << 8));
    for (const InterfaceRoutine& r : layout.routines) words.at.push_back(r.info + kLocalsAt - kSumStart);
    return words;
}

// Puts value into the locals word at byte at of a run of words that starts at word first.
void PutLocals(std::vector<std::uint16_t>& w, std::size_t first, std::uint32_t at, std::uint16_t value) {
    auto put_byte = [&](std::uint32_t byte, std::uint8_t v) {
        const std::size_t k = byte / 2;
        if (k < first || k - first >= w.size()) return;
        w[k - first] = static_cast<std::uint16_t>(byte % 2 ? (w[k - first] & 0x00FF) | (v << 8) : (w[k - first] & 0xFF00) | v);
    };
    put_byte(at, static_cast<std::uint8_t>(value & 0xFF));
    put_byte(at + 1, static_cast<std::uint8_t>(value >> 8));
}

// The locals word of every routine with the given totals of name lengths.
std::vector<std::uint16_t> LocalsValues(const InterfaceLayout& layout, const std::vector<std::uint32_t>& totals) {
    std::vector<std::uint16_t> values;
    std::uint32_t before = 0;
    for (std::size_t k = 0; k < layout.routines.size(); ++k) {
        values.push_back(static_cast<std::uint16_t>(layout.routines[k].locals_value + before));
        before += totals[k];
    }
    return values;
}

std::uint16_t Sum(std::uint16_t x, const std::uint16_t* w, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) x = static_cast<std::uint16_t>(Rol(x) + w[k]);
    return x;
}

}  // namespace

std::uint16_t InterfaceChecksum(const InterfaceLayout& layout, const NameLengths& lengths) {
    std::vector<std::uint32_t> totals(layout.routines.size(), 0);
    for (std::size_t k = 0; k < totals.size(); ++k) {
        const std::size_t given = k < lengths.size() ? lengths[k].size() : 0;
        for (std::size_t p = 0; p < layout.routines[k].param_count; ++p) totals[k] += p < given ? lengths[k][p] : 1;
    }
    Words words = WordsOf(layout);
    const std::vector<std::uint16_t> values = LocalsValues(layout, totals);
    for (std::size_t k = 0; k < layout.routines.size(); ++k)
        if (layout.routines[k].has_locals_word) PutLocals(words.w, 0, words.at[k], values[k]);
    return Sum(0, words.w.data(), words.w.size());
}

std::optional<std::uint16_t> InterfaceChecksum(const ImageView& image, const UnitHeader& header,
                                               const UnitResolver& resolver) {
    const std::optional<InterfaceLayout> layout = ReadInterfaceLayout(image, header, resolver);
    if (!layout) return std::nullopt;
    return InterfaceChecksum(*layout, StoredNameLengths(*layout));
}

namespace {

// Words between two routines whose lengths the search varies: a change of the sum
// doubles with each word, and the carries that the sum drops scramble it once it has
// passed the top bit, so after this many words two choices of the earlier routine lead
// to states as good as unrelated. Routines closer together would give many choices the
// same checksum.
constexpr std::uint32_t kScrambleWords = 32;

// One search: the lengths of the routines free[0..m) (in declaration order) range over
// their spans, every other unknown name its least length. Level i chooses free[i]'s
// delta; it changes the locals words of the routines after free[i] (up to free[i + 1]),
// which lie in the words start[i]..start[i + 1]. The last level is not summed: for each
// total of deltas, the state that the sum must have reached when it begins is worked
// back from the unit's checksum once (the words from there on are a bijection of it).
struct Search {
    const Words& words;
    std::vector<std::size_t> free;
    std::vector<std::uint32_t> span;
    std::vector<std::size_t> start;
    std::vector<std::vector<std::size_t>> changed;
    std::vector<std::uint16_t> base;   // locals values with the least lengths
    std::vector<std::uint16_t> wanted;  // by total of deltas: the state at start[m - 1]
    std::uint64_t budget = 0, work = 0, tries = 0;
    std::vector<std::uint32_t> delta;
    // Per level, its words; Place rewrites only the locals words in them, which it
    // writes whole each time.
    std::vector<std::vector<std::uint16_t>> segment;
    // With one level: the totals of deltas by the state wanted for them, in order of
    // state, then total; the level finds its delta by a lookup instead of a comparison
    // per delta.
    std::vector<std::pair<std::uint16_t, std::uint32_t>> by_state;
    // The same for the last two levels: for each total t of the deltas up to and
    // including the next-to-last level's and each delta b of the last, the state wanted
    // where the next-to-last level's words begin (the sum worked back through them), in
    // order of state, t, b.
    struct Pair {
        std::uint16_t state;
        std::uint32_t total, last;
        bool operator<(const Pair& o) const {
            return state != o.state ? state < o.state : total != o.total ? total < o.total : last < o.last;
        }
    };
    std::vector<Pair> by_state2;

    void Segments() {
        segment.resize(free.size());
        for (std::size_t i = 0; i < free.size(); ++i)
            segment[i].assign(words.w.begin() + static_cast<std::ptrdiff_t>(start[i]),
                              words.w.begin() + static_cast<std::ptrdiff_t>(start[i + 1]));
    }

    const std::vector<std::uint16_t>& Place(std::size_t level, std::uint32_t sum) {
        std::vector<std::uint16_t>& scratch = segment[level];
        for (std::size_t k : changed[level])
            PutLocals(scratch, start[level], words.at[k], static_cast<std::uint16_t>(base[k] + sum));
        work += scratch.size() + 1;
        return scratch;
    }

    void IndexWanted() {
        by_state.reserve(wanted.size());
        for (std::uint32_t sum = 0; sum < wanted.size(); ++sum) by_state.emplace_back(wanted[sum], sum);
        std::sort(by_state.begin(), by_state.end());
    }

    // False when the budget ran out first.
    bool IndexWanted2(std::uint32_t total_span) {
        const std::size_t m = free.size();
        if (m < 2) return true;
        const std::uint32_t last = span[m - 1];
        for (std::uint32_t t = 0; t + last <= total_span; ++t) {
            const std::vector<std::uint16_t>& words2 = Place(m - 2, t);
            for (std::uint32_t b = 0; b <= last; ++b) {
                if (work >= budget) return false;
                std::uint16_t x = wanted[t + b];
                for (std::size_t k = words2.size(); k-- > 0;) x = Ror(static_cast<std::uint16_t>(x - words2[k]));
                work += words2.size();
                by_state2.push_back({x, t, b});
            }
        }
        std::sort(by_state2.begin(), by_state2.end());
        return true;
    }

    bool Level(std::size_t i, std::uint16_t x, std::uint32_t sum_before) {
        if (i + 2 == free.size()) {
            // The least delta a of this level, then the least delta b of the last, whose
            // totals want the state x here.
            const auto it = std::lower_bound(by_state2.begin(), by_state2.end(), Pair{x, sum_before, 0});
            const bool hit = it != by_state2.end() && it->state == x && it->total - sum_before <= span[i];
            const std::uint64_t compared =
                std::uint64_t{hit ? it->total - sum_before + 1 : span[i] + 1} * (span[i + 1] + 1);
            tries += compared;
            work += compared;
            if (hit) {
                delta[i] = it->total - sum_before;
                delta[i + 1] = it->last;
            }
            return hit;
        }
        if (i + 1 == free.size()) {
            // The least delta d whose total sum_before + d wants the state x.
            const auto it = std::lower_bound(by_state.begin(), by_state.end(), std::make_pair(x, sum_before));
            const bool hit = it != by_state.end() && it->first == x && it->second - sum_before <= span[i];
            const std::uint32_t compared = hit ? it->second - sum_before + 1 : span[i] + 1;
            tries += compared;
            work += compared;
            if (hit) delta[i] = it->second - sum_before;
            return hit;
        }
        for (std::uint32_t d = 0; d <= span[i]; ++d) {
            if (work >= budget) return false;
            const std::vector<std::uint16_t>& scratch = Place(i, sum_before + d);
            delta[i] = d;
            if (Level(i + 1, Sum(x, scratch.data(), scratch.size()), sum_before + d)) return true;
        }
        return false;
    }
};

// The lengths of n names that add up to total, as even as they come, longer first.
std::vector<std::uint8_t> Spread(std::uint32_t total, std::size_t n) {
    std::vector<std::uint8_t> l(n, 0);
    for (std::size_t k = 0; k < n; ++k)
        l[k] = static_cast<std::uint8_t>(total / n + (k < total % n ? 1 : 0));
    return l;
}

}  // namespace

LengthSearch ParameterNameLengths(const InterfaceLayout& layout, const LengthSearchLimits& limits) {
    LengthSearch result;
    const std::size_t count = layout.routines.size();
    const std::uint8_t least = std::clamp<std::uint8_t>(limits.min_length, 1, kLongestName);
    const Words words = WordsOf(layout);
    const std::uint64_t budget = limits.budget ? limits.budget : (std::uint64_t{1} << 24) + 16384 * words.w.size();

    // The least totals: the known lengths, least letters for every other name.
    std::vector<std::uint32_t> least_totals(count, 0);
    NameLengths lengths(count);
    for (std::size_t k = 0; k < count; ++k) {
        const InterfaceRoutine& r = layout.routines[k];
        lengths[k].assign(r.param_count, least);
        if (r.names_known)
            for (std::size_t p = 0; p < r.param_count; ++p) lengths[k][p] = static_cast<std::uint8_t>(r.stored_names[p].size());
        for (std::uint8_t l : lengths[k]) least_totals[k] += l;
    }
    const std::vector<std::uint16_t> base = LocalsValues(layout, least_totals);
    result.tries = 1;
    result.work = words.w.size();
    if (InterfaceChecksum(layout, lengths) == layout.stored) {
        result.found = true;
        result.lengths = std::move(lengths);
        return result;
    }
    // Routines whose lengths are free and count: a routine with a locals word follows.
    std::vector<std::size_t> candidates;
    bool word_after = false;
    for (std::size_t k = count; k-- > 0;) {
        if (word_after && !layout.routines[k].names_known && layout.routines[k].param_count > 0)
            candidates.insert(candidates.begin(), k);
        word_after = word_after || layout.routines[k].has_locals_word;
    }
    if (candidates.empty()) {
        result.note = "no parameter whose name's length counts";
        return result;
    }

    for (std::uint8_t most = std::max(limits.max_length, least);;
         most = static_cast<std::uint8_t>(std::min<int>(most * 2, kLongestName))) {
        // From the end back, routines far enough apart, until their choices reach every
        // checksum many times over.
        std::vector<std::size_t> free;
        double choices = 1;
        for (std::size_t c = candidates.size(); c-- > 0 && choices < 16.0 * 65536;) {
            const std::size_t k = candidates[c];
            if (!free.empty() && words.at[free.front()] / 2 < words.at[k] / 2 + kScrambleWords) continue;
            free.insert(free.begin(), k);
            choices *= 1.0 + double(layout.routines[k].param_count) * (most - least);
        }
        // Too few that far apart: the others too, nearest the end first.
        for (std::size_t c = candidates.size(); c-- > 0 && choices < 16.0 * 65536;) {
            const std::size_t k = candidates[c];
            if (std::find(free.begin(), free.end(), k) != free.end()) continue;
            free.insert(std::upper_bound(free.begin(), free.end(), k), k);
            choices *= 1.0 + double(layout.routines[k].param_count) * (most - least);
        }
        const std::size_t m = free.size();
        Search s{words, free, {}, {}, {}, base, {}, budget, result.work, 0, std::vector<std::uint32_t>(m, 0), {}, {}, {}};
        std::uint32_t total_span = 0;
        for (std::size_t f : free) {
            s.span.push_back(std::uint32_t{layout.routines[f].param_count} * (most - least));
            total_span += s.span.back();
        }
        s.changed.resize(m);
        std::size_t end = 0;
        for (std::size_t i = 0; i < m; ++i) {
            const std::size_t upto = i + 1 < m ? free[i + 1] : count - 1;
            for (std::size_t k = free[i] + 1; k <= upto; ++k)
                if (layout.routines[k].has_locals_word) {
                    s.changed[i].push_back(k);
                    end = std::max<std::size_t>(end, (words.at[k] + 1) / 2 + 1);
                }
        }
        end = std::min(end, words.w.size());
        s.start.assign(m + 1, end);
        for (std::size_t i = m; i-- > 0;)
            s.start[i] = s.changed[i].empty() ? s.start[i + 1]
                                               : std::min<std::size_t>(words.at[s.changed[i].front()] / 2, s.start[i + 1]);
        // The words before the first changed one, with the least lengths.
        std::vector<std::uint16_t> head(words.w.begin(), words.w.begin() + static_cast<std::ptrdiff_t>(s.start[0]));
        for (std::size_t k = 0; k < count; ++k)
            if (layout.routines[k].has_locals_word) PutLocals(head, 0, words.at[k], base[k]);
        const std::uint16_t x0 = Sum(0, head.data(), head.size());
        // The state the sum must reach after the changed words, then before the last
        // level's words for each total of deltas.
        std::uint16_t after = layout.stored;
        for (std::size_t k = words.w.size(); k-- > end;) after = Ror(static_cast<std::uint16_t>(after - words.w[k]));
        s.work += head.size() + (words.w.size() - end);
        s.Segments();
        for (std::uint32_t sum = 0; sum <= total_span; ++sum) {
            const std::vector<std::uint16_t>& scratch = s.Place(m - 1, sum);
            std::uint16_t x = after;
            for (std::size_t k = scratch.size(); k-- > 0;) x = Ror(static_cast<std::uint16_t>(x - scratch[k]));
            s.wanted.push_back(x);
        }
        if (m == 1) s.IndexWanted();
        const bool hit = s.IndexWanted2(total_span) && s.Level(0, x0, 0);
        result.work = s.work;
        result.tries += s.tries;
        if (hit) {
            for (std::size_t i = 0; i < m; ++i) {
                const std::size_t f = free[i];
                lengths[f] = Spread(least_totals[f] + s.delta[i], layout.routines[f].param_count);
            }
            result.free_routines = static_cast<int>(m);
            result.found = InterfaceChecksum(layout, lengths) == layout.stored;
            if (result.found) result.lengths = std::move(lengths);
            else result.note = "the lengths found do not give the checksum";
            return result;
        }
        if (result.work >= budget) {
            result.note = "none found within the budget";
            return result;
        }
        if (most == kLongestName) {
            result.note = "none found";
            return result;
        }
    }
}

namespace {

constexpr std::array<std::string_view, 52> kReserved = {
    "AND",      "ASM",       "ARRAY",     "BEGIN",    "CASE",   "CONST",          "CONSTRUCTOR", "DESTRUCTOR",
    "DIV",      "DO",        "DOWNTO",    "ELSE",     "END",    "EXPORTS",        "FILE",        "FOR",
    "FUNCTION", "GOTO",      "IF",        "IMPLEMENTATION",     "IN",             "INHERITED",   "INLINE",
    "INTERFACE", "LABEL",    "LIBRARY",   "MOD",      "NIL",    "NOT",            "OBJECT",      "OF",
    "OR",       "PACKED",    "PROCEDURE", "PROGRAM",  "RECORD", "REPEAT",         "SET",         "SHL",
    "SHR",      "STRING",    "THEN",      "TO",       "TYPE",   "UNIT",           "UNTIL",       "USES",
    "VAR",      "WHILE",     "WITH",      "XOR",      "SELF"};

// Words of one to nine letters that read as parameter names.
constexpr std::array<std::string_view, 9> kBases = {"P",      "Ar",      "Arg",      "Item",     "Value",
                                                    "Buffer", "Operand", "Argument", "Parameter"};

// The candidate for parameter number (from 1) of a name of length letters: a letter for
// one ("A", "B", ...), else a word and the number ("P1", "Arg1", "Value1", "Parameter1",
// "Parameter001"); none when the number does not fit.
std::vector<std::string> Candidates(std::size_t number, std::uint8_t length) {
    std::vector<std::string> out;
    if (length == 1) {
        if (number <= 26) out.push_back(std::string(1, static_cast<char>('A' + number - 1)));
        return out;
    }
    const std::string digits = std::to_string(number);
    if (digits.size() >= length) return out;
    const std::size_t word = length - digits.size();
    const std::string_view base = kBases[std::min(word, kBases.size()) - 1];
    out.push_back(std::string(base) + std::string(word - base.size(), '0') + digits);
    return out;
}

// The n-th (from 0) string of letters of a length, A.., B.., ...
std::string Letters(std::uint64_t n, std::uint8_t length) {
    std::string s(length, 'A');
    for (std::size_t k = length; k-- > 0 && n;) {
        s[k] = static_cast<char>('A' + n % 26);
        n /= 26;
    }
    return s;
}

}  // namespace

std::vector<std::vector<std::string>> ParameterNames(const InterfaceLayout& layout, const NameLengths& lengths) {
    std::vector<std::vector<std::string>> out;
    for (std::size_t k = 0; k < layout.routines.size(); ++k) {
        const InterfaceRoutine& r = layout.routines[k];
        if (r.names_known) {
            out.push_back(r.stored_names);
            continue;
        }
        std::set<std::string> taken;
        std::vector<std::string> names;
        for (std::size_t p = 0; p < r.param_count; ++p) {
            const std::uint8_t length =
                std::clamp<std::uint8_t>(k < lengths.size() && p < lengths[k].size() ? lengths[k][p] : 1, 1, kLongestName);
            auto usable = [&](const std::string& name) {
                const std::string u = AsciiUpper(name);
                // The layout's identifiers are sorted, each once.
                return !taken.count(u) && !std::binary_search(layout.identifiers.begin(), layout.identifiers.end(), u) &&
                       std::find(kReserved.begin(), kReserved.end(), u) == kReserved.end();
            };
            std::string chosen;
            for (const std::string& c : Candidates(p + 1, length))
                if (usable(c)) {
                    chosen = c;
                    break;
                }
            // Strings of letters: more of them than any routine has parameters and the
            // unit names together, so that one is free.
            for (std::uint64_t n = p; chosen.empty(); ++n)
                if (const std::string c = Letters(n, length); usable(c)) chosen = c;
            taken.insert(AsciiUpper(chosen));
            names.push_back(chosen);
        }
        out.push_back(std::move(names));
    }
    return out;
}

ParameterNaming ChooseParameterNames(const ImageView& image, const UnitHeader& header, const UnitResolver& resolver,
                                     const LengthSearchLimits& limits) {
    ParameterNaming naming;
    const std::optional<InterfaceLayout> layout = ReadInterfaceLayout(image, header, resolver);
    if (!layout) {
        naming.note = "the interface cannot be walked";
        return naming;
    }
    if (layout->unresolved_pointers)
        naming.note = "a pointer type's target not found: its name taken as one letter";
    naming.search = ParameterNameLengths(*layout, limits);
    if (!naming.search.found) {
        if (naming.note.empty()) naming.note = naming.search.note;
        return naming;
    }
    naming.solved = true;
    const std::vector<std::vector<std::string>> names = ParameterNames(*layout, naming.search.lengths);
    for (std::size_t k = 0; k < layout->routines.size(); ++k)
        if (!layout->routines[k].names_known && layout->routines[k].param_count > 0)
            naming.by_routine[layout->routines[k].info] = names[k];
    return naming;
}

ParameterNaming ChooseParameterNames(Loader& loader, const LengthSearchLimits& limits) {
    const UnitResolver resolver = [&loader](std::uint16_t unit_ref) -> std::optional<ImageView> {
        const LoadedUnit* unit = UnitOfReference(loader, unit_ref);
        if (unit == nullptr || !unit->loaded || !Present(unit->image)) return std::nullopt;
        return unit->image;
    };
    return ChooseParameterNames(loader.dumped, loader.header, resolver, limits);
}

}  // namespace unitsrc
