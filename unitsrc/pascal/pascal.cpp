#include "unitsrc/pascal/pascal.h"

#include <optional>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "textutil/hex.h"
#include "textutil/strings.h"

namespace unitsrc {

namespace {

using textutil::AsciiUpper;

constexpr std::string_view kEol = "\r\n";

// System names that Free Pascal's System lacks: an absolute variable over one of them
// becomes a plain variable there.
constexpr std::string_view kNotInFreePascal[] = {
    "MEM", "MEMW", "MEML", "PORT", "PORTW", "PREFIXSEG", "TEST8087", "HEAPORG", "HEAPPTR", "HEAPEND",
    "FREELIST", "FREEZERO", "FREEPTR", "FREEMIN", "HEAPERROR", "OVRCODELIST", "OVRHEAPSIZE", "OVRDEBUGPTR",
    "OVRHEAPORG", "OVRHEAPPTR", "OVRHEAPEND", "OVRLOADLIST", "OVRDOSHANDLE", "OVREMSHANDLE", "SELECTORINC",
    "SEG0040", "SEGA000", "SEGB000", "SEGB800", "STACKLIMIT", "SAVEINT00", "INOUTRES", "RANDSEED",
    "FILEMODE", "ERRORADDR", "EXITPROC"};

// A stretch of a code block that one place of the source shows: the block, the
// offsets from and up to, how many of the block's bytes the unit holds, and what the
// heading of its listing says it is (no heading when the unit's blocks are not known).
struct Segment {
    std::uint16_t block = 0, from = 0;
    std::uint32_t end = 0;
    std::uint32_t present = 0x10000;
    std::string what;
};

// The code that a routine's body shows: that of the routines declared inside it, then
// its own; by says which routine's body took it, once one has.
struct BodyCode {
    std::vector<Segment> nested, own;
    std::string by;
};

// Which place of the source shows which bytes of the code: the bodies, by their
// routines' blocks and offsets, the initialization part, and the comment at the end of
// the implementation part that holds the code no routine of the source names.
struct CodePlan {
    std::map<std::pair<std::uint16_t, std::uint16_t>, BodyCode> bodies;
    std::vector<Segment> initialization, unnamed;
};

struct Writer {
    const Unit& unit;
    std::string out;
    const UnitCode* code = nullptr;  // the unit's assembly listing, when given
    CodePlan plan{};
    std::size_t listed = 0;  // bytes of the source that listings take, which the limit leaves aside
    int indent = 0;
    int nesting = 0;  // types being written, one inside another
    // Types spelled out, at most: a damaged unit's types that share parts nested into
    // one another could otherwise spell out an astronomically large text.
    std::uint64_t spelled_left = 0;
    // Bytes of source at most, proportionate to the unit's symbol area.
    std::size_t limit = 0;
    std::size_t spelled_bytes = 0;  // of every type spelled out so far
    bool cut = false;
    enum class Section { None, Const, Type, Var } section = Section::None;
    // The var or const block that the open section's declarations are in, when known:
    // the compiler starts a block with each section, so a declaration of another block
    // starts a section of its own.
    std::optional<std::uint16_t> section_block{};
    // Types that a parameter or a function result has and no unit names: Pascal takes
    // only a type identifier there, so each is declared under a name of its own, by id,
    // before the first declaration that needs it; pending holds those not yet written.
    std::map<int, std::string> declared{};
    std::vector<std::string> pending{};
    // The unit's identifiers, upper case, and the names made: gathered when the first name
    // is made.
    std::set<std::string> taken{};
    bool names_taken = false;
};

void Line(Writer& w, std::string_view text = {}) {
    w.out += text;
    w.out += kEol;
}

std::string Hex4(std::uint16_t v) { return textutil::Hex4Text(v) + "h"; }

// A name of the unit as an identifier: what is no letter, digit or underscore becomes
// an underscore (only a damaged unit holds such names), and of a longer name the first
// 63 characters, as many as Turbo Pascal tells identifiers apart by.
std::string Ident(std::string_view name) {
    std::string s(name.substr(0, 63));
    for (char& c : s) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9');
        if (!ok) c = '_';
    }
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) s.insert(s.begin(), '_');
    return s;
}

// Text for inside a comment: no brace that would end it, only printable ASCII.
std::string CommentText(std::string_view text) {
    std::string s(text);
    for (char& c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        // The opening brace goes too: Free Pascal in its own mode nests comments and would then
        // wait for a second closing brace.
        if (c == '}' || c == '{') c = '|';
        else if (u < 32 || u > 126) c = '?';
    }
    return s;
}

// There is no range check, and kNoType is not an index: callers rule it out before they come here.
const Type& TypeAt(const Writer& w, int id) { return w.unit.types[static_cast<std::size_t>(id)]; }

// With spell, a type that has a name is still written out, as its own declaration needs; without
// it the name is enough. depth counts the levels from the declaration down. Declared ahead because
// the functions below and TypeText call one another.
std::string TypeText(Writer& w, int id, bool spell = false, int depth = 0);

// Real is the six-byte type in Turbo Pascal but usually an eight-byte one in Free Pascal, where
// the six-byte type is Real48. The conditional keeps the size the same under both.
std::string Real48Name() { return "{$IFDEF FPC}Real48{$ELSE}Real{$ENDIF}"; }

// A type that its unit names: by that name, qualified by the unit unless it is this
// one or SYSTEM (whose names both compilers know without it).
std::string NamedType(const Writer& w, const Type& t) {
    if (t.kind == TypeKind::Real48 && (IsSystemName(t.unit) || t.standard == Standard::Real)) return Real48Name();
    if (IsSystemName(t.unit) || t.unit == w.unit.name) return Ident(t.name);
    return Ident(t.unit) + "." + Ident(t.name);
}

std::string OrdinalText(const Type& t, std::int64_t v);

// Printable characters are quoted and the rest are given by number: 65 gives 'A', 13 gives #13,
// and the quote itself is doubled inside its quotes. The mask keeps the number in 0..255, so -1
// gives #255.
std::string CharText(std::int64_t c) {
    if (c >= 32 && c <= 126) return c == '\'' ? "''''" : "'" + std::string(1, static_cast<char>(c)) + "'";
    return "#" + std::to_string(c & 0xFF);
}

std::string OrdinalText(const Type& t, std::int64_t v) {
    if (t.kind == TypeKind::Char || t.standard == Standard::Char) return CharText(v);
    if (t.kind == TypeKind::Boolean) return v ? "TRUE" : "FALSE";
    if (t.kind == TypeKind::Enum) {
        // The list of names begins at constants_low, not at zero: with constants_low 2, the value
        // 3 takes the second name. A value outside the list falls through to its plain number.
        const std::int64_t i = v - t.constants_low;
        if (i >= 0 && i < static_cast<std::int64_t>(t.constants.size())) return Ident(t.constants[static_cast<std::size_t>(i)]);
    }
    return std::to_string(v);
}

// Whether a type's text is a type identifier: a name, qualified or not, or "file",
// with comments and directives aside.
bool IsTypeIdentifier(std::string_view text) {
    std::string bare;
    int braces = 0;
    for (char c : text) {
        if (c == '{') ++braces;
        else if (c == '}') braces = std::max(0, braces - 1);
        else if (braces == 0 && c != ' ') bare += c;
    }
    // Identifiers joined by dots, each starting with a letter or an underscore.
    bool start = true;
    for (char c : bare) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (c == '.' && !start) start = true;
        else if (letter || (digit && !start)) start = false;
        else return false;
    }
    return !start;
}

void TakeNames(Writer& w);

// A name for a type of a parameter or a result that no identifier of the unit has and
// none made before: the place's name with "_T", a number after it where needed.
std::string FreshName(Writer& w, const std::string& place) {
    if (!w.names_taken) TakeNames(w);
    w.names_taken = true;
    const std::string base = AsciiUpper(Ident(place)).substr(0, 40) + "_T";
    std::string name = base;
    for (int n = 2; w.taken.count(AsciiUpper(name)); ++n) name = base + std::to_string(n);
    w.taken.insert(AsciiUpper(name));
    return name;
}

// The type of a parameter or a result, as a type identifier.
std::string ParamTypeText(Writer& w, int id, const std::string& place, int depth) {
    std::string text = TypeText(w, id, false, depth);
    if (IsTypeIdentifier(text) || w.cut) return text;
    if (auto it = w.declared.find(id); it != w.declared.end()) return it->second;
    std::string name = FreshName(w, place);
    w.declared[id] = name;
    w.pending.push_back("  " + name + " = " + text + ";");
    return name;
}

std::string ParamsText(Writer& w, const Signature& s, const std::string& place, int depth) {
    if (s.params.empty()) return "";
    std::string text = "(";
    for (std::size_t i = 0; i < s.params.size(); ++i) {
        const Param& p = s.params[i];
        if (i) text += "; ";
        if (p.is_var) text += "var ";
        if (p.is_const) text += "const ";
        text += Ident(p.name);
        if (p.type != kNoType && TypeAt(w, p.type).standard == Standard::Untyped) continue;
        text += ": ";
        // 7.0's open parameters: an array of the element type, SYSTEM's OpenString.
        if (p.open_string) {
            text += "OpenString";
            continue;
        }
        if (p.open_array) text += "array of ";
        text += ParamTypeText(w, p.type, place + "_" + p.name, depth + 1);
        if (w.cut) break;
    }
    text += ')';
    return text;
}

std::string ResultText(Writer& w, const Signature& s, const std::string& place, int depth) {
    return s.function ? ": " + ParamTypeText(w, s.result, place + "_RESULT", depth + 1) : "";
}

const char* RoutineWord(const Routine& r) {
    switch (r.kind) {
        case RoutineKind::Constructor: return "constructor";
        case RoutineKind::Destructor: return "destructor";
        case RoutineKind::Function: return "function";
        case RoutineKind::Procedure: break;
    }
    return "procedure";
}

std::string HeaderText(Writer& w, const Routine& r, const std::string& owner) {
    std::string text = RoutineWord(r);
    text += ' ';
    if (!owner.empty()) {
        text += owner;
        text += '.';
    }
    text += Ident(r.name);
    text += ParamsText(w, r.signature, r.name, 0);
    text += ResultText(w, r.signature, r.name, 0);
    text += ';';
    return text;
}

// Zero means that the method is not virtual. A number after the word is hidden from Free Pascal: 7
// gives " virtual{$IFNDEF FPC} 7{$ENDIF};", which Free Pascal reads as " virtual;".
std::string VirtualText(const Routine& r) {
    if (r.virtual_number == 0) return "";
    if (r.numbered_virtual) return " virtual{$IFNDEF FPC} " + std::to_string(r.virtual_number) + "{$ENDIF};";
    return " virtual;";
}

std::string InlineText(const Routine& r) {
    std::string text = " inline(";
    for (std::size_t i = 0; i < r.inline_bytes.size(); ++i) {
        if (i) text += '/';
        if (std::find(r.inline_words.begin(), r.inline_words.end(), i) != r.inline_words.end() &&
            i + 1 < r.inline_bytes.size()) {
            // A word item of the unit stays one ('>' makes the compiler keep a word).
            text += ">$" + textutil::Hex4Text(static_cast<std::uint16_t>(r.inline_bytes[i] | r.inline_bytes[i + 1] << 8));
            ++i;
            continue;
        }
        char hex[3] = {0, 0, 0};
        textutil::PutHex2(hex, r.inline_bytes[i]);
        text += "$";
        text += hex;
    }
    return text + ");";
}

std::string Pad(int level) { return std::string(static_cast<std::size_t>(2 * level), ' '); }

// Appends to a type's text that is still being built, not to the Writer's buffer, since TypeText
// may yet put that text aside for being too long.
void AddLine(std::string& text, int level, std::string_view line) {
    text.append(static_cast<std::size_t>(2 * level), ' ');
    text += line;
    text += kEol;
}

// A record's fields as Pascal declares them, worked out from their offsets: the fixed
// part, the fields that follow one another from the record's start, then a case part
// whose variants all start where the first field that goes back starts, one variant
// per run of fields that follow one another there; a variant is such a part in turn,
// so that a field going back inside it opens a nested case.
struct RecordPart {
    std::vector<const Field*> fixed;
    std::vector<RecordPart> variants;
};

std::uint32_t FieldSize(const Writer& w, const Field& f) { return f.type == kNoType ? 0 : TypeAt(w, f.type).size; }

RecordPart BuildPart(const Writer& w, const std::vector<const Field*>& fields, int depth) {
    RecordPart part;
    std::size_t back = 0;  // the first field that starts before the end of those before it
    std::uint32_t end = 0;
    for (; back < fields.size(); ++back) {
        const Field& f = *fields[back];
        if (back > 0 && f.offset < end) break;
        end = std::max<std::uint32_t>(end, f.offset + FieldSize(w, f));
    }
    if (back == fields.size() || depth > 16) {
        part.fixed = fields;
        return part;
    }
    std::uint16_t start = fields[back]->offset;
    for (std::size_t i = back; i < fields.size(); ++i) start = std::min(start, fields[i]->offset);
    std::size_t first = 0;
    while (first < back && fields[first]->offset < start) part.fixed.push_back(fields[first++]);
    std::vector<std::vector<const Field*>> runs;
    for (std::size_t i = first; i < fields.size(); ++i) {
        if (runs.empty() || fields[i]->offset <= start) runs.emplace_back();
        runs.back().push_back(fields[i]);
    }
    for (const std::vector<const Field*>& run : runs) part.variants.push_back(BuildPart(w, run, depth + 1));
    return part;
}

// The fields of a part, those of one type after one another joined ("AX, BX: WORD"),
// each declaration ended by ";" except at the end of a variant.
std::vector<std::string> FieldDecls(Writer& w, const std::vector<const Field*>& fields, int depth) {
    std::vector<std::string> decls;
    std::string last_type;
    for (const Field* f : fields) {
        const std::string type = TypeText(w, f->type, false, depth + 1);
        const bool one_line = type.find('\n') == std::string::npos;
        if (!decls.empty() && one_line && type == last_type) {
            std::string& d = decls.back();
            d.insert(d.size() - type.size() - 2, ", " + Ident(f->name));
            continue;
        }
        decls.push_back(Ident(f->name) + ": " + type);
        last_type = one_line ? type : std::string();
    }
    return decls;
}

std::string InlinePart(Writer& w, const RecordPart& part, int depth);

std::string VariantsText(Writer& w, const RecordPart& part, int depth, bool inline_variants) {
    std::string text = "case Integer of";
    for (std::size_t v = 0; v < part.variants.size(); ++v) {
        const std::string variant = std::to_string(v) + ": (" + InlinePart(w, part.variants[v], depth) + ")";
        if (inline_variants) {
            text += (v ? "; " : " ") + variant;
        } else {
            text += kEol;
            text += Pad(w.indent + 1) + variant + ";";
        }
    }
    return text;
}

std::string InlinePart(Writer& w, const RecordPart& part, int depth) {
    std::string text;
    for (const std::string& d : FieldDecls(w, part.fixed, depth)) text += (text.empty() ? "" : "; ") + d;
    if (!part.variants.empty()) text += (text.empty() ? "" : "; ") + VariantsText(w, part, depth, true);
    return text;
}

// Fields of a record, at the writer's level: the fixed part, then the case part, each
// variant on a line of its own.
void AddRecordFields(Writer& w, std::string& text, const Type& t, int depth) {
    std::vector<const Field*> fields;
    for (const Field& f : t.fields) fields.push_back(&f);
    const RecordPart part = BuildPart(w, fields, 0);
    for (const std::string& d : FieldDecls(w, part.fixed, depth)) AddLine(text, w.indent, d + ";");
    if (!part.variants.empty()) AddLine(text, w.indent, VariantsText(w, part, depth, false));
}

// 7.0's sections of an object in declaration order: each run of members of one
// visibility, "private" or "public" before it where the visibility changes, its fields
// before its methods (as the compiler takes them), so that the fields keep their places.
void AddObjectSections(Writer& w, std::string& text, const Type& t, int depth) {
    std::vector<std::pair<std::uint16_t, bool>> members;  // (symbol, private), in declaration order
    for (const Field& f : t.fields) members.push_back({f.symbol, f.is_private});
    for (const Routine& r : t.methods) members.push_back({r.symbol, r.is_private});
    std::sort(members.begin(), members.end());
    bool is_private = false;
    for (std::size_t run = 0; run < members.size();) {
        std::size_t end = run;
        while (end < members.size() && members[end].second == members[run].second) ++end;
        const std::uint16_t from = members[run].first, to = end < members.size() ? members[end].first : 0xFFFF;
        if (members[run].second != is_private) AddLine(text, w.indent - 1, members[run].second ? "private" : "public");
        is_private = members[run].second;
        for (const Field& f : t.fields)
            if (f.symbol >= from && f.symbol < to)
                AddLine(text, w.indent, Ident(f.name) + ": " + TypeText(w, f.type, false, depth + 1) + ";");
        for (const Routine& r : t.methods)
            if (r.symbol >= from && r.symbol < to) AddLine(text, w.indent, HeaderText(w, r, "") + VirtualText(r));
        run = end;
    }
}

void AddObjectMembers(Writer& w, std::string& text, const Type& t, int depth) {
    if (w.unit.format == upeek::FormatVersion::Tpuq) {
        AddObjectSections(w, text, t, depth);
        return;
    }
    for (int part = 0; part < 2; ++part) {
        const bool is_private = part == 1;
        bool any = false;
        for (const Field& f : t.fields) any = any || f.is_private == is_private;
        for (const Routine& r : t.methods) any = any || r.is_private == is_private;
        if (!any) continue;
        if (is_private) AddLine(text, w.indent - 1, "private");
        for (const Field& f : t.fields)
            if (f.is_private == is_private)
                AddLine(text, w.indent, Ident(f.name) + ": " + TypeText(w, f.type, false, depth + 1) + ";");
        for (const Routine& r : t.methods)
            if (r.is_private == is_private) AddLine(text, w.indent, HeaderText(w, r, "") + VirtualText(r));
    }
}

// A type spelled out. Records and objects take several lines: their members one level
// deeper than the writer's level, "end" at it.
std::string SpelledType(Writer& w, const Type& t, int depth) {
    switch (t.kind) {
        case TypeKind::Array:
            return "array[" + TypeText(w, t.index, false, depth + 1) + "] of " + TypeText(w, t.element, false, depth + 1);
        case TypeKind::Record:
        case TypeKind::Object: {
            std::string text = t.kind == TypeKind::Record ? "record" : "object";
            if (t.kind == TypeKind::Object && t.parent != kNoType) text += "(" + TypeText(w, t.parent, false, depth + 1) + ")";
            text += kEol;
            ++w.indent;
            if (t.kind == TypeKind::Record)
                AddRecordFields(w, text, t, depth);
            else
                AddObjectMembers(w, text, t, depth);
            --w.indent;
            return text + Pad(w.indent) + "end";
        }
        case TypeKind::File: {
            if (t.element == kNoType) return "file";
            const std::string component = TypeText(w, t.element, false, depth + 1);
            // Free Pascal takes only a type identifier after "file of".
            const Type& c = TypeAt(w, t.element);
            if (c.name.empty() && c.standard == Standard::None) return "{$IFDEF FPC}file{$ELSE}file of " + component + "{$ENDIF}";
            return "file of " + component;
        }
        case TypeKind::Text:
            return "Text";
        case TypeKind::Procedural:
            return std::string(t.signature.function ? "function" : "procedure") +
                   ParamsText(w, t.signature, t.name.empty() ? "PROC" : t.name, depth) +
                   ResultText(w, t.signature, t.name.empty() ? "PROC" : t.name, depth);
        case TypeKind::Set:
            return "set of " + TypeText(w, t.element, false, depth + 1);
        case TypeKind::Pointer: {
            if (t.element == kNoType) return "Pointer";
            const Type& target = TypeAt(w, t.element);
            // Only a type identifier may follow "^".
            if (target.name.empty() && target.standard == Standard::None) return "Pointer";
            return "^" + TypeText(w, t.element, false, depth + 1);
        }
        case TypeKind::String:
            return t.size <= 1 ? "String" : "string[" + std::to_string(t.size - 1) + "]";
        case TypeKind::Real8087:
            return t.size == 4 ? "Single" : t.size == 8 ? "Double" : "Extended";
        case TypeKind::Real48:
            return Real48Name();
        case TypeKind::Range:
        case TypeKind::Boolean:
        case TypeKind::Char:
            return OrdinalText(t, t.low) + ".." + OrdinalText(t, t.high);
        case TypeKind::Enum: {
            if (t.subrange) return OrdinalText(t, t.low) + ".." + OrdinalText(t, t.high);
            std::string text = "(";
            for (std::size_t i = 0; i < t.constants.size(); ++i) text += (i ? ", " : "") + Ident(t.constants[i]);
            return text + ")";
        }
        case TypeKind::Untyped:
        case TypeKind::Unknown:
            break;
    }
    return t.size > 0 ? "array[1.." + std::to_string(t.size) + "] of Byte { a type that was not read }"
                      : "Byte { a type that was not read }";
}

std::string TypeText(Writer& w, int id, bool spell, int depth) {
    if (id == kNoType) return "Byte { a type that was not read }";
    const Type& t = TypeAt(w, id);
    if (t.foreign && t.name.empty()) return "Byte { a type of " + CommentText(t.unit) + " that was not found }";
    // Names are returned before any budget is touched, so they cost nothing. This also ends
    // ordinary recursion: a record that holds a pointer to itself meets its own name here.
    if (!spell && !t.name.empty()) return NamedType(w, t);
    if (t.standard != Standard::None) {
        if (t.standard == Standard::Real) return Real48Name();
        if (!t.name.empty() && !spell) return NamedType(w, t);
        return StandardName(t.standard);
    }
    if (t.damaged && t.kind == TypeKind::Unknown) return "Byte { a type that was not read }";
    // A damaged unit's type can hold itself, through its members' parameters too.
    if (depth > 32 || w.nesting > 32) return "Byte { types nest too deep }";
    // Counted in types, not bytes, and tested before any work is done on this one. With 10 types
    // in the unit the budget is 4096 + 160 = 4256 types spelled out.
    if (w.spelled_left == 0) {
        w.cut = true;  // the source would not be the unit's: it says so, and the run does
        return "Byte { more types than the unit can hold }";
    }
    --w.spelled_left;
    // Types still waiting inside a half-written one get this short placeholder, so the calls
    // already under way end soon and leave a complete text.
    if (w.cut) return "Byte { the source is cut short }";
    ++w.nesting;
    std::string text = SpelledType(w, t, depth);
    --w.nesting;
    // Every type spelled out counts, also one that a larger one then holds: a damaged
    // unit's many references to a few large types must not cost more than the limit.
    w.spelled_bytes += text.size();
    // One text may reach the limit and all texts together four times that. With 1000 symbol bytes
    // the limit is 65536 + 64000 = 129536 and the sum 518144. A text that goes over is dropped
    // whole and a placeholder returned in its place.
    if (text.size() > w.limit || w.spelled_bytes > 4 * w.limit) {
        w.cut = true;
        return "Byte { the source is cut short }";
    }
    return text;
}

// Values.

std::string ValueText(Writer& w, const Value& v, int type = kNoType, int depth = 0);

std::string RealText(const std::string& digits, bool untyped) {
    // An untyped constant takes its type from how it is written: "3" would declare an integer, so
    // it becomes "3.0". Digits with a point or an exponent already read as a real.
    if (untyped && digits.find_first_of(".eE") == std::string::npos) return digits + ".0";
    return digits;
}

// Runs of neighbouring values are joined: 1, 2, 3, 7 gives "[1..3, 7]". Runs are found by the
// integer of each item, also for names and characters, and only when the items stand in rising
// order. An empty set gives "[]".
std::string SetText(const Value& v) {
    std::string text = "[";
    for (std::size_t i = 0; i < v.items.size();) {
        std::size_t j = i;
        while (j + 1 < v.items.size() && v.items[j + 1].integer == v.items[j].integer + 1) ++j;
        auto one = [&](const Value& e) {
            if (e.kind == Value::Kind::Char) return CharText(e.integer);
            if (e.kind == Value::Kind::EnumName) return Ident(e.text);
            if (e.kind == Value::Kind::Boolean) return std::string(e.integer ? "TRUE" : "FALSE");
            return std::to_string(e.integer);
        };
        if (text.size() > 1) text += ", ";
        text += one(v.items[i]);
        if (j > i) text += ".." + one(v.items[j]);
        i = j + 1;
    }
    return text + "]";
}

// Free Pascal's Real48 is six bytes, whose constants are written as bytes: those of the
// 6-byte real that the digits give (they give it exactly), for Free Pascal, beside the
// digits for Turbo Pascal. Digits that are no such real stay as they are.
std::string Real48Constant(const std::string& digits) {
    double value = 0;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (parsed.ec != std::errc() || !std::isfinite(value)) return digits;
    std::uint8_t b[6] = {};
    if (value != 0) {
        int exponent = 0;
        const double fraction = std::frexp(std::fabs(value), &exponent);  // value = fraction * 2^exponent
        if (exponent + 128 < 1 || exponent + 128 > 255) return digits;
        b[0] = static_cast<std::uint8_t>(exponent + 128);
        auto mantissa = static_cast<std::uint64_t>(std::ldexp(2 * fraction - 1, 39));
        for (int i = 1; i <= 5; ++i, mantissa >>= 8) b[i] = static_cast<std::uint8_t>(mantissa & 0xFF);
        if (value < 0) b[5] |= 0x80;
    }
    std::string text = "{$IFDEF FPC}(";
    for (int i = 0; i < 6; ++i) {
        char hex[3] = {0, 0, 0};
        textutil::PutHex2(hex, b[i]);
        text += std::string(i ? ", $" : "$") + hex;
    }
    return text + "){$ELSE}" + digits + "{$ENDIF}";
}

bool IsReal48(const Type& t) { return t.kind == TypeKind::Real48 || t.standard == Standard::Real; }

// The type of a record value's field, by its name.
int FieldType(const Writer& w, int record, const std::string& name) {
    if (record == kNoType) return kNoType;
    for (const Field& f : TypeAt(w, record).fields)
        if (f.name == name) return f.type;
    return kNoType;
}

// A value, of the given type when it is known (kNoType: not known).
std::string ValueText(Writer& w, const Value& v, int type, int depth) {
    switch (v.kind) {
        case Value::Kind::Integer:
            // Beyond LongInt (a Comp): Turbo Pascal reads no such integer, a real it reads exactly.
            if (v.integer < INT32_MIN || v.integer > INT32_MAX) return std::to_string(v.integer) + ".0";
            // Turbo Pascal reads no decimal 2147483648: the least LongInt is written in hex.
            if (v.integer == INT32_MIN) return "$80000000";
            return std::to_string(v.integer);
        case Value::Kind::Real:
            if (type != kNoType && IsReal48(TypeAt(w, type))) return Real48Constant(v.text);
            return RealText(v.text, false);
        case Value::Kind::Char: return CharText(v.integer);
        case Value::Kind::Boolean: return v.integer ? "TRUE" : "FALSE";
        case Value::Kind::EnumName: return Ident(v.text);
        case Value::Kind::String: return PascalString(v.text);
        case Value::Kind::Set: return SetText(v);
        case Value::Kind::Array: {
            std::string text = "(";
            for (std::size_t i = 0; i < v.items.size(); ++i) {
                if (i) text += (i % 8 == 0) ? std::string(",") + std::string(kEol) + std::string(static_cast<std::size_t>(2 * (w.indent + 2)), ' ') : ", ";
                text += ValueText(w, v.items[i], type == kNoType ? kNoType : TypeAt(w, type).element, depth + 1);
            }
            return text + ")";
        }
        case Value::Kind::Record: {
            std::string text = "(";
            for (std::size_t i = 0; i < v.items.size(); ++i)
                text += (i ? "; " : "") + Ident(v.fields[i]) + ": " +
                        ValueText(w, v.items[i], FieldType(w, type, v.fields[i]), depth + 1);
            return text + ")";
        }
        case Value::Kind::Nil: return v.note.empty() ? "nil" : "nil { " + CommentText(v.note) + " }";
        case Value::Kind::Address: {
            std::string name;
            std::string_view target = v.text;
            for (std::size_t dot; (dot = target.find('.')) != std::string_view::npos; target.remove_prefix(dot + 1))
                name += Ident(target.substr(0, dot)) + ".";
            name += Ident(target);
            switch (v.integer) {
                case kAddressRoutine: return name;
                // Free Pascal takes no offset in a constant, nor could a word hold one.
                case kAddressOffset: return "{$IFDEF FPC}0{$ELSE}Ofs(" + name + "){$ENDIF}";
                case kAddressVmtOffset: return "{$IFDEF FPC}0{$ELSE}Ofs(TypeOf(" + name + ")^){$ENDIF}";
                default: return "@" + name;
            }
        }
        case Value::Kind::Pointer:
            return "Ptr($" + textutil::Hex4Text(static_cast<std::uint16_t>(v.integer >> 16)) + ", $" +
                   textutil::Hex4Text(static_cast<std::uint16_t>(v.integer)) + ")";
        case Value::Kind::Unknown: break;
    }
    return "";
}

// Whether a value and everything inside it was decoded.
bool Decoded(const Value& v) {
    if (v.kind == Value::Kind::Unknown) return false;
    for (const Value& item : v.items)
        if (!Decoded(item)) return false;
    return true;
}

// Searches the items in order, going into each before the next, and gives the first note that
// isn't empty. It explains why Decoded said no.
std::string FirstNote(const Value& v) {
    if (v.kind == Value::Kind::Unknown) return v.note;
    for (const Value& item : v.items)
        if (std::string note = FirstNote(item); !note.empty()) return note;
    return "";
}

void OpenSection(Writer& w, Writer::Section s) {
    if (w.section == s) return;
    if (w.section != Writer::Section::None) Line(w);
    w.section = s;
    w.section_block.reset();
    Line(w, s == Writer::Section::Const ? "const" : s == Writer::Section::Type ? "type" : "var");
}

// A section for a variable or typed constant of the given block. A 7.0 unit's interface
// checksum counts each one's block, so there a section holds one block, as it did in the
// source; a TP 6.0 unit's sections stay as they were.
void OpenBlockSection(Writer& w, Writer::Section s, std::uint16_t block) {
    if (w.unit.format == upeek::FormatVersion::Tpuq && w.section == s && w.section_block &&
        *w.section_block != block) {
        Line(w);
        w.section = Writer::Section::None;
    }
    OpenSection(w, s);
    w.section_block = block;
}

// The declarations of the types that the text about to be written needs, made while
// it was made.
void WritePending(Writer& w) {
    if (w.pending.empty()) return;
    OpenSection(w, Writer::Section::Type);
    for (const std::string& line : w.pending) Line(w, line);
    w.pending.clear();
}

bool MissingInFreePascal(const Decl& d) {
    if (!IsSystemName(d.absolute_unit)) return false;
    for (std::string_view name : kNotInFreePascal)
        if (name == d.absolute_target) return true;
    return false;
}

void WriteVar(Writer& w, const Decl& d) {
    const std::string head = "  " + Ident(d.name) + ": " + TypeText(w, d.type);
    WritePending(w);
    if (!d.absolute) {
        OpenBlockSection(w, Writer::Section::Var, d.block);
        Line(w, head + ";  { block " + Hex4(d.block) + ", offset " + Hex4(d.offset) + " }");
        return;
    }
    OpenSection(w, Writer::Section::Var);
    if (d.absolute_target.empty()) {
        // Over an address, such as $B800:0000: as a variable of its own it would take room
        // that the unit does not give it, more than the compiler allows for a screen.
        Line(w, "{$IFDEF FPC}");
        Line(w, head + ";");
        Line(w, "{$ELSE}");
        // TPUQ says that it is an address; TPU9's words are taken as one.
        Line(w, head + " absolute $" + textutil::Hex4Text(d.block) + ":$" + textutil::Hex4Text(d.offset) +
                    (d.absolute_address ? ";" : ";  { the unit names no variable at its place: its words, as an address }"));
        Line(w, "{$ENDIF}");
        return;
    }
    const std::string target = (d.absolute_unit.empty() ? "" : Ident(d.absolute_unit) + ".") + Ident(d.absolute_target);
    if (MissingInFreePascal(d)) {
        Line(w, "{$IFDEF FPC}");
        Line(w, head + ";");
        Line(w, "{$ELSE}");
        Line(w, head + " absolute " + target + ";");
        Line(w, "{$ENDIF}");
        return;
    }
    Line(w, head + " absolute " + target + ";");
}

void WriteTypedConst(Writer& w, const Decl& d) {
    const std::string type = TypeText(w, d.type);
    WritePending(w);
    if (!Decoded(d.value)) {
        OpenSection(w, Writer::Section::Var);
        Line(w, "  " + Ident(d.name) + ": " + type + ";  { a typed constant whose value was not read: " +
                    CommentText(FirstNote(d.value)) + " }");
        return;
    }
    OpenBlockSection(w, Writer::Section::Const, d.block);
    Line(w, "  " + Ident(d.name) + ": " + type + " = " + ValueText(w, d.value, d.type) + ";  { block " + Hex4(d.block) +
                ", offset " + Hex4(d.offset) + " }");
}

void WriteConst(Writer& w, const Decl& d) {
    // The names of an enumeration are declared by its type when that is spelled out, so writing
    // them here would declare them twice.
    if (d.enumerated) return;
    OpenSection(w, Writer::Section::Const);
    if (!Decoded(d.value)) {
        // A constant can't be declared without a value, so the whole entry becomes a comment with
        // the reason.
        Line(w, "  { " + CommentText(d.name) + " = ?: " + CommentText(FirstNote(d.value)) + " }");
        return;
    }
    std::string text = d.value.kind == Value::Kind::Real ? RealText(d.value.text, true) : ValueText(w, d.value);
    Line(w, "  " + Ident(d.name) + " = " + text + ";");
}

void WriteTypeDecl(Writer& w, const Decl& d) {
    const std::string type = TypeText(w, d.type, d.first_name);
    WritePending(w);
    OpenSection(w, Writer::Section::Type);
    Line(w, "  " + Ident(d.name) + " = " + type + ";");
}

bool InlineRoutine(const Routine& r) { return r.is_inline; }

// A routine's declaration in the interface or among the implementation's declarations.
void WriteRoutineDecl(Writer& w, const Routine& r, bool in_interface) {
    const std::string header = HeaderText(w, r, "");
    WritePending(w);
    if (w.section != Writer::Section::None) Line(w);
    w.section = Writer::Section::None;
    if (InlineRoutine(r)) {
        Line(w, "{$IFDEF FPC}");
        Line(w, header);
        Line(w, "{$ELSE}");
        Line(w, header + InlineText(r));
        Line(w, "{$ENDIF}");
        return;
    }
    std::string directives;
    // Turbo Pascal makes every routine of an interface far and takes no "near" there.
    if (in_interface && !r.far) directives += "  { near in the unit }";
    // export makes a routine far: the compiler takes no "far" beside it.
    if (!in_interface && r.far && !r.interrupt && !r.exported) directives += " far;";
    if (r.interrupt) directives += "{$IFNDEF FPC} interrupt;{$ENDIF}";
    if (r.exported) directives += " export;";
    Line(w, header + directives);
}

void WriteDecl(Writer& w, const Decl& d, bool in_interface) {
    if (w.out.size() - w.listed > w.limit) w.cut = true;
    if (w.cut) return;
    switch (d.kind) {
        case DeclKind::Const: WriteConst(w, d); break;
        case DeclKind::Type: WriteTypeDecl(w, d); break;
        case DeclKind::Var: WriteVar(w, d); break;
        case DeclKind::TypedConst: WriteTypedConst(w, d); break;
        case DeclKind::Routine:
            // A routine of the implementation alone is declared by its body.
            if (in_interface) WriteRoutineDecl(w, d.routine, in_interface);
            break;
        case DeclKind::Special:
            OpenSection(w, Writer::Section::None);
            Line(w, "{ built in: " + CommentText(d.name) + " }");
            break;
        case DeclKind::Uses:
        case DeclKind::Label:
            break;
        case DeclKind::Unknown:
            if (w.section != Writer::Section::None) Line(w);
            w.section = Writer::Section::None;
            Line(w, "{ an entry of kind " + std::to_string(d.kind_byte) + ": " + CommentText(d.name) + " }");
            break;
    }
}

std::string CodePlace(const Routine& r) {
    if (r.dll_import) {
        std::string text = "imported from " + CommentText(r.dll_name);
        return text + (r.import_name.empty() ? " by index " + std::to_string(r.import_index)
                                             : " by the name " + CommentText(r.import_name));
    }
    if (!r.has_code) return "the unit gives no place for its code";
    std::string text = "code: block " + Hex4(r.code_block) + ", offset " + Hex4(r.code_offset);
    if (r.block_size) text += ", in a block of " + std::to_string(r.block_size) + " bytes";
    if (r.external) text += "; the unit took it from an object file ($L), declared external";
    return text;
}

// Stretches of code as their assembly listing, each after its heading, in a comment of
// the other kind than the source's own, so that the listing's braces stand as they are;
// bytes that the unit does not hold are named where they would stand.
void WriteListing(Writer& w, const std::vector<Segment>& segments) {
    if (!w.code || !w.code->lines || segments.empty()) return;
    const std::size_t open = w.out.size();
    Line(w, "  (*");
    const std::size_t start = w.out.size();
    for (const Segment& g : segments) {
        const std::string block = "  ; block " + Hex4(g.block) + ", bytes ";
        if (!g.what.empty()) Line(w, block + Hex4(g.from) + "-" + Hex4(static_cast<std::uint16_t>(g.end - 1)) + ": " + g.what);
        w.code->lines(g.block, g.from, g.end, CodeLines{w.out, "  ", kEol});
        if (g.present < g.end && !g.what.empty())
            Line(w, block + Hex4(static_cast<std::uint16_t>(std::max<std::uint32_t>(g.from, g.present))) + "-" +
                        Hex4(static_cast<std::uint16_t>(g.end - 1)) + " not shown: the unit's bytes end before them");
    }
    if (w.out.size() == start) {
        w.out.resize(open);
        return;
    }
    // "*)" is the only text that would end the comment: a blank goes between, or inside
    // the quotes of a db text, which spells its bytes, "', '" (db '*)' as db '*', ')').
    std::size_t star = w.out.find("*)", start);
    if (star != std::string::npos) {
        std::string listing = w.out.substr(start);
        w.out.resize(start);
        std::size_t from = 0;
        for (star -= start; star != std::string::npos; star = listing.find("*)", star + 2)) {
            const std::size_t line = listing.rfind('\n', star);
            const auto quotes = std::count(listing.begin() + static_cast<std::ptrdiff_t>(line == std::string::npos ? 0 : line),
                                           listing.begin() + static_cast<std::ptrdiff_t>(star), '\'');
            w.out.append(listing, from, star + 1 - from);
            w.out += quotes % 2 ? "', '" : " ";
            from = star + 1;
        }
        w.out.append(listing, from);
    }
    Line(w, "  *)");
    w.listed += w.out.size() - open;
}

std::pair<std::uint16_t, std::uint16_t> CodeKey(const Routine& r) { return {r.code_block, r.code_offset}; }

// A routine's code in its body: what the plan gives it, or without the unit's blocks,
// the listing from its entry point on.
void WriteCode(Writer& w, const Routine& r, const std::string& name) {
    if (!w.code || !w.code->lines || !r.has_code) return;
    if (w.code->blocks.empty()) {
        WriteListing(w, {Segment{r.code_block, r.code_offset, 0x10000, 0x10000, ""}});
        return;
    }
    const auto it = w.plan.bodies.find(CodeKey(r));
    if (it == w.plan.bodies.end()) return;
    BodyCode& body = it->second;
    if (!body.by.empty()) {
        Line(w, "  { its code is listed in the body of " + CommentText(body.by) + " }");
        return;
    }
    body.by = name;
    std::vector<Segment> segments = body.nested;
    segments.insert(segments.end(), body.own.begin(), body.own.end());
    WriteListing(w, segments);
}

void WriteBody(Writer& w, const Routine& r, const std::string& owner, bool in_interface) {
    if (w.out.size() - w.listed > w.limit) w.cut = true;
    if (w.cut) return;
    std::string header = HeaderText(w, r, owner);
    if (!w.pending.empty()) {
        Line(w);
        WritePending(w);
        w.section = Writer::Section::None;
    }
    Line(w);
    std::string directives;
    // An interrupt routine is far without saying so: Turbo Pascal takes no "far" beside it.
    if (owner.empty() && !in_interface && r.far && !r.interrupt && !r.exported) directives += " far;";
    // Of a routine that the interface declares, the body repeats no "interrupt".
    if (r.interrupt && !in_interface) directives += "{$IFNDEF FPC} interrupt;{$ENDIF}";
    if (r.exported && !in_interface) directives += " export;";
    if (r.is_inline) {
        // Turbo Pascal takes the inline declaration as the whole routine; one of the
        // interface stands there already.
        Line(w, "{$IFDEF FPC}");
        Line(w, header);
        Line(w, "begin");
        Line(w, "  { inline code of " + std::to_string(r.inline_bytes.size()) + " bytes }");
        Line(w, "end;");
        if (!in_interface) {
            Line(w, "{$ELSE}");
            Line(w, header + InlineText(r));
        }
        Line(w, "{$ENDIF}");
        return;
    }
    if (r.dll_import) {
        Line(w, "{$IFDEF FPC}");
        Line(w, header);
        Line(w, "begin");
        Line(w, "end;");
        Line(w, "{$ELSE}");
        Line(w, header + " external '" + CommentText(r.dll_name) + "' " +
                    (r.import_name.empty() ? "index " + std::to_string(r.import_index)
                                           : "name " + PascalString(r.import_name)) + ";");
        Line(w, "{$ENDIF}");
        return;
    }
    if (r.assembler) directives += " assembler;";
    Line(w, header + directives);
    Line(w, r.assembler ? "asm" : "begin");
    Line(w, "  { " + CodePlace(r) + " }");
    WriteCode(w, r, owner.empty() ? r.name : owner + "." + r.name);
    Line(w, "end;");
}

void WriteUses(Writer& w, bool in_interface) {
    std::vector<const Use*> named;
    for (const Use& u : w.unit.uses) {
        if (u.in_interface != in_interface) continue;
        if (IsSystemName(u.name)) {
            Line(w, "{ SYSTEM, checksum " + Hex4(u.recorded_checksum) + ": every unit uses it without naming it }");
            continue;
        }
        named.push_back(&u);
    }
    if (named.empty()) return;
    Line(w, "uses");
    for (std::size_t i = 0; i < named.size(); ++i) {
        const Use& u = *named[i];
        std::string state;
        if (u.state == Use::State::NotFound) state = ", not found";
        if (u.state == Use::State::ChecksumDiffers) state = ", found with checksum " + Hex4(u.found_checksum);
        Line(w, "  " + Ident(u.name) + (i + 1 < named.size() ? "," : ";") + "  { checksum " + Hex4(u.recorded_checksum) +
                    state + " }");
    }
}

void WriteHeader(Writer& w) {
    const Unit& u = w.unit;
    Line(w, "{ " + CommentText(u.name) + ", rebuilt by unitsrc from the compiled unit.");
    std::string from = "  From " + CommentText(u.file);
    if (u.from_library) from += ", the member at offset " + std::to_string(u.library_offset);
    Line(w, from + ".");
    std::string flags = "  Checksum " + Hex4(u.checksum) + ", flags " + Hex4(u.flags) + (u.windows ? ": Windows" : ": DOS");
    if (u.format == upeek::FormatVersion::Tpuq) {
        // A unit of the 7.0 compilers: its format and target.
        flags = "  Checksum " + Hex4(u.checksum) + ", flags " + Hex4(u.flags) + ": TPUQ (7.0), " +
                (u.target == upeek::UnitTarget::Windows     ? "Windows"
                 : u.target == upeek::UnitTarget::Protected ? "DOS protected mode"
                                                            : "DOS real mode");
        if (u.flags & 0x0008) flags += ", $G+";
    } else if (u.flags & 0x0001) {
        flags += ", $N+";
    }
    if (u.flags & 0x0002) flags += ", $O+";
    Line(w, flags + ".");
    Line(w, "  The declarations are the unit's own; the bodies hold no statements, each the place of");
    Line(w, "  its code and the code in a comment, and so does the initialization part; the code that");
    Line(w, "  no routine names stands after the bodies.");
    if (u.is_system) Line(w, "  SYSTEM is the compiler's own unit: this source is for reading, not compiling.");
    for (const std::string& damage : u.damaged) Line(w, "  Damaged: " + CommentText(damage) + ".");
    Line(w, "}");
}

// Free Pascal pads records and widens enumerations and sets unless told otherwise.
void WriteLayoutDirectives(Writer& w) {
    Line(w, "{$IFDEF FPC}");
    Line(w, "{ Laid out as Turbo Pascal lays it out: records packed, enumerations and sets in as few");
    Line(w, "  bytes as they need (Real is Real48 where the unit has the 6-byte real). What cannot be");
    Line(w, "  the same: pointers and procedural values are wider, an object's VMT link is a pointer,");
    Line(w, "  not 2 bytes, files and Text have Free Pascal's own records, and a set of 3 bytes takes 4. }");
    Line(w, "{$PACKRECORDS 1}{$PACKENUM 1}{$PACKSET 1}");
    Line(w, "{$ENDIF}");
}

// Every body the source holds, in its order: the methods of the object types, those of
// the interface first, then the routines of the interface and of the implementation;
// each with the object type it is of ("" for none) and whether the interface declares it.
template <typename Visit>
void ForEachBody(const Unit& unit, Visit&& visit) {
    for (const std::vector<Decl>* decls : {&unit.interface, &unit.implementation})
        for (const Decl& d : *decls) {
            if (d.kind != DeclKind::Type || !d.first_name || d.type == kNoType) continue;
            const Type& t = unit.types[static_cast<std::size_t>(d.type)];
            if (t.kind != TypeKind::Object) continue;
            for (const Routine& r : t.methods) visit(r, Ident(d.name), true);
        }
    for (const std::vector<Decl>* decls : {&unit.interface, &unit.implementation})
        for (const Decl& d : *decls)
            if (d.kind == DeclKind::Routine) visit(d.routine, std::string(), decls == &unit.interface);
}

constexpr std::string_view kNoRoutine = "no routine of the unit names this code";

// Where each byte of each code block stands in the source. A block is cut at every
// place where code starts that the source shows (a routine's entry point, the
// initialization code) or that an entry record gives; each stretch runs up to the next
// such place, and the bytes before the first one go with it. A routine's stretches go
// in its body; the initialization code in the initialization part; others, of a
// routine declared inside a routine of the source, in that routine's body, and the rest
// in a comment at the end of the implementation part.
CodePlan PlanCode(const Unit& unit, const UnitCode& code) {
    CodePlan plan;
    using Key = std::pair<std::uint16_t, std::uint16_t>;
    std::map<std::uint16_t, Key> by_symbol;  // a routine's symbol entry, for the routines declared inside it
    std::map<Key, std::string> names;
    ForEachBody(unit, [&](const Routine& r, const std::string& owner, bool) {
        if (!r.has_code || r.is_inline || r.dll_import) return;
        plan.bodies.try_emplace(CodeKey(r));
        names.try_emplace(CodeKey(r), owner.empty() ? Ident(r.name) : owner + "." + Ident(r.name));
        if (r.symbol) by_symbol.try_emplace(r.symbol, CodeKey(r));
    });
    enum class Kind : std::uint8_t { Routine, Initialization, Other };
    struct Start {
        std::uint16_t offset;
        Kind kind;
    };
    for (const CodeBlock& b : code.blocks) {
        std::map<std::uint16_t, Kind> starts;  // the first kind given at an offset stays
        for (auto it = plan.bodies.lower_bound({b.number, 0}); it != plan.bodies.end() && it->first.first == b.number; ++it)
            if (it->first.second < b.size) starts.try_emplace(it->first.second, Kind::Routine);
        if (b.initialization && *b.initialization < b.size) starts.try_emplace(*b.initialization, Kind::Initialization);
        for (std::uint16_t e : b.entries)
            if (e < b.size) starts.try_emplace(e, Kind::Other);
        // Code of no routine of the source: that of a routine declared inside one goes in its body.
        BodyCode* inside = nullptr;
        std::string other(kNoRoutine);
        for (std::uint16_t symbol : b.enclosing)
            if (auto it = by_symbol.find(symbol); it != by_symbol.end()) {
                inside = &plan.bodies[it->second];
                other = CommentText(b.owner) + ", a routine declared inside " + names[it->second];
                break;
            }
        if (!inside && b.routine && !b.owner.empty()) other = CommentText(b.owner) + ", a routine that no declaration of the source holds";
        std::vector<Start> list;
        for (const auto& [offset, kind] : starts) list.push_back({offset, kind});
        if (list.empty() && b.size) list.push_back({0, Kind::Other});
        for (std::size_t i = 0; i < list.size(); ++i) {
            Segment g{b.number, i == 0 ? std::uint16_t{0} : list[i].offset,
                      i + 1 < list.size() ? list[i + 1].offset : std::uint32_t{b.size}, b.present, ""};
            std::vector<Segment>* to = nullptr;
            switch (list[i].kind) {
                case Kind::Routine: {
                    const Key key{b.number, list[i].offset};
                    g.what = names[key];
                    to = &plan.bodies[key].own;
                    break;
                }
                case Kind::Initialization:
                    g.what = "the initialization code";
                    to = &plan.initialization;
                    break;
                case Kind::Other:
                    g.what = other;
                    to = inside ? &inside->nested : &plan.unnamed;
                    break;
            }
            // Stretches of one place that follow each other are one.
            if (!to->empty() && to->back().block == g.block && to->back().end == g.from && to->back().what == g.what)
                to->back().end = g.end;
            else
                to->push_back(std::move(g));
        }
    }
    return plan;
}

// The code that no routine of the source names, each stretch in a comment of its own.
void WriteUnnamedCode(Writer& w) {
    for (const Segment& g : w.plan.unnamed) {
        if (w.out.size() - w.listed > w.limit) w.cut = true;
        if (w.cut) return;
        Line(w);
        Line(w, "{ code of block " + Hex4(g.block) + (g.what == kNoRoutine ? ", no routine of the unit names it" : ": " + g.what) +
                    " }");
        WriteListing(w, {g});
    }
}

// The initialization part, when the unit has initialization code, with its listing.
void WriteInitialization(Writer& w) {
    if (w.cut || w.plan.initialization.empty()) return;
    const Segment& first = w.plan.initialization.front();
    Line(w);
    Line(w, "begin");
    Line(w, "  { initialization code: block " + Hex4(first.block) + " }");
    WriteListing(w, w.plan.initialization);
}

// The identifiers of the unit, which a name made for a type must not be.
void TakeNames(Writer& w) {
    const Unit& u = w.unit;
    auto take = [&](const std::string& name) { w.taken.insert(AsciiUpper(Ident(name))); };
    auto take_routine = [&](const Routine& r) {
        take(r.name);
        for (const Param& p : r.signature.params) take(p.name);
    };
    take(u.name);
    for (const Use& use : u.uses) take(use.name);
    for (const std::vector<Decl>* decls : {&u.interface, &u.implementation})
        for (const Decl& d : *decls) {
            take(d.name);
            if (d.kind == DeclKind::Routine) take_routine(d.routine);
        }
    for (const Type& t : u.types) {
        if (!t.name.empty()) take(t.name);
        for (const std::string& c : t.constants) take(c);
        for (const Routine& m : t.methods) take_routine(m);
        for (const Param& p : t.signature.params) take(p.name);
    }
}

// The room that the source takes, about, made at once so that the text is not moved
// again and again as it grows: its declarations, and the listings of the blocks that
// hold its routines' code (about 24 characters a byte of code).
std::size_t RoomFor(const Unit& unit, bool with_code) {
    const std::size_t room = 4096 + 16 * std::size_t{unit.symbol_bytes};
    if (!with_code) return room;
    std::size_t code = 0;
    for (const Block& b : unit.code_blocks) code += b.bytes;
    return room + 24 * code;
}

// Turbo Pascal reads at most this many characters of a line and refuses a longer one.
constexpr std::size_t kLongestLine = 127;

// Where a character of a line stands: in code, a string, a comment or a directive.
enum class Lexical : std::uint8_t { Code, String, Brace, Paren, Directive };

// The place of each character of a line, from the place where the line starts; gives
// the place where the next line starts (a comment goes on, a string does not).
Lexical Scan(std::string_view line, Lexical at, std::vector<Lexical>& places) {
    places.assign(line.size(), at);
    const auto mark = [&](std::size_t i) { places[i] = at; };
    for (std::size_t i = 0; i < line.size(); ++i) {
        mark(i);
        const char c = line[i];
        const char next = i + 1 < line.size() ? line[i + 1] : '\0';
        switch (at) {
            case Lexical::Code:
                if (c == '\'') at = Lexical::String;
                else if (c == '{') at = next == '$' ? Lexical::Directive : Lexical::Brace;
                else if (c == '(' && next == '*') {
                    at = Lexical::Paren;
                    mark(++i);
                }
                break;
            case Lexical::String:
                if (c == '\'' && next == '\'') mark(++i);
                else if (c == '\'') at = Lexical::Code;
                break;
            case Lexical::Brace:
            case Lexical::Directive:
                if (c == '}') at = Lexical::Code;
                break;
            case Lexical::Paren:
                if (c == '*' && next == ')') {
                    mark(++i);
                    at = Lexical::Code;
                }
                break;
        }
    }
    return at == Lexical::String ? Lexical::Code : at;
}

// The place where the next line starts, from the place where the text starts (one line
// or more), as Scan gives it line after line: from one character that can change the
// place to the next.
Lexical ScanToEnd(std::string_view line, Lexical at) {
    constexpr std::size_t kNone = std::string_view::npos;
    for (std::size_t i = 0; i < line.size();) {
        switch (at) {
            case Lexical::Code: {
                i = line.find_first_of("'{(", i);
                if (i == kNone) return at;
                const char c = line[i];
                const char next = i + 1 < line.size() ? line[i + 1] : '\0';
                if (c == '\'') at = Lexical::String;
                else if (c == '{') at = next == '$' ? Lexical::Directive : Lexical::Brace;
                else if (next == '*') at = Lexical::Paren, ++i;
                ++i;
                break;
            }
            case Lexical::String:
                // A string ends with its line.
                i = line.find_first_of("'\r\n", i);
                if (i == kNone) return Lexical::Code;
                if (line[i] == '\'' && i + 1 < line.size() && line[i + 1] == '\'') ++i;
                else at = Lexical::Code;
                ++i;
                break;
            case Lexical::Brace:
            case Lexical::Directive:
                i = line.find('}', i);
                if (i == kNone) return at;
                at = Lexical::Code;
                ++i;
                break;
            case Lexical::Paren:
                i = line.find("*)", i);
                if (i == kNone) return at;
                at = Lexical::Code;
                i += 2;
                break;
        }
    }
    return at == Lexical::String ? Lexical::Code : at;
}

// Where a line too long is broken: before the character at `at`, the first part ended
// by `end` and the rest begun by `begin`.
struct Break {
    std::size_t at = 0;
    std::string_view end, begin;
};

// The last place up to the longest line where Pascal lets the line break: a blank
// outside a string and a directive; else, inside a comment, anywhere; else, inside a
// string, which then ends there and is joined to its rest by "+", or after a "/", ","
// or ";", or between two parts of a string ('a'#13). at 0: nowhere.
Break FindBreak(std::string_view line, const std::vector<Lexical>& places, std::size_t from) {
    const std::size_t last = std::min(kLongestLine, line.size() - 1);
    // Best after a ";" or "," of code, when that leaves the line at least half full.
    for (std::size_t i = last; i > from && i > last / 2; --i)
        if (line[i] == ' ' && places[i] == Lexical::Code && (line[i - 1] == ';' || line[i - 1] == ','))
            return {i, "", ""};
    for (std::size_t i = last; i > from; --i)
        if (line[i] == ' ' && places[i] != Lexical::String && places[i] != Lexical::Directive) return {i, "", ""};
    for (std::size_t i = last; i > from; --i) {
        const bool comment = places[i] == Lexical::Brace || places[i] == Lexical::Paren;
        if (comment && places[i - 1] == places[i] && !(line[i - 1] == '(' && line[i] == '*') &&
            !(line[i - 1] == '*' && line[i] == ')'))
            return {i, "", ""};
    }
    for (std::size_t i = std::min(last, kLongestLine - 3); i > from; --i) {
        if (places[i] == Lexical::String && places[i - 1] == Lexical::String && line[i] != '\'' && line[i - 1] != '\'')
            return {i, "' +", "'"};
        // After a token of one character that no other token starts with (inline($B0/$07)).
        if (places[i] == Lexical::Code && places[i - 1] == Lexical::Code &&
            (line[i - 1] == '/' || line[i - 1] == ',' || line[i - 1] == ';'))
            return {i, "", ""};
        if (places[i] == Lexical::Code && (line[i] == '#' || line[i] == '\'') &&
            (line[i - 1] == '\'' || (line[i - 1] >= '0' && line[i - 1] <= '9')) && places[i - 1] != Lexical::Directive)
            return {i, " +", ""};
    }
    return {};
}

// The text with every line longer than Turbo Pascal reads broken where Pascal lets it
// break, the rest of each one indented deeper than its start. The lines between long
// ones are copied as they stand, and scanned only for the place where the next long one
// starts.
std::string WrapLongLines(std::string text) {
    std::string out;
    Lexical at = Lexical::Code;  // the place where the text from copied on starts
    std::size_t copied = 0;      // the text before this is in out
    std::vector<Lexical> places;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find(kEol, start);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        const std::size_t next_start = last ? end : end + kEol.size();
        if (end - start <= kLongestLine) {
            start = next_start;
            continue;
        }
        if (out.empty()) out.reserve(text.size() + text.size() / 64);
        at = ScanToEnd(std::string_view(text).substr(copied, start - copied), at);
        out.append(text, copied, start - copied);
        // The line as it is broken: its part from base on is the rest still to write, each
        // rest begun by its indent, written over the bytes before it.
        std::string line = text.substr(start, end - start);
        std::size_t base = 0;
        const std::size_t blanks = line.find_first_not_of(' ');
        const std::size_t indent = std::min<std::size_t>(blanks == std::string::npos ? 0 : blanks, 60) + 4;
        for (;;) {
            const std::string_view rest_of_line = std::string_view(line).substr(base);
            if (rest_of_line.size() <= kLongestLine) {
                out += rest_of_line;
                at = ScanToEnd(rest_of_line, at);
                break;
            }
            // A break stands within the first kLongestLine characters, and their places
            // depend on one character more at most.
            const std::string_view head = rest_of_line.substr(0, kLongestLine + 2);
            Scan(head, at, places);
            const Break b = FindBreak(head, places, indent);
            if (b.at == 0) {
                out += rest_of_line;
                at = ScanToEnd(rest_of_line, at);
                break;
            }
            std::size_t cut = b.at;
            while (cut > 0 && b.end.empty() && head[cut - 1] == ' ') --cut;
            std::size_t rest = b.at;
            while (b.begin.empty() && rest < rest_of_line.size() && rest_of_line[rest] == ' ') ++rest;
            // The rest starts where the break is; a string broken there starts again.
            at = places[b.at] == Lexical::String ? Lexical::Code : places[b.at];
            out.append(head, 0, cut);
            out += b.end;
            out += kEol;
            // rest > indent, and b.begin is empty where rest == b.at: the indent and b.begin
            // fit before it.
            const std::size_t prefix = indent + b.begin.size();
            base += rest - prefix;
            line.replace(base, indent, indent, ' ');
            line.replace(base + indent, b.begin.size(), b.begin);
        }
        if (!last) out += kEol;
        start = copied = next_start;
    }
    if (copied == 0) return text;
    out.append(text, copied);
    return out;
}

}  // namespace

std::string PascalString(std::string_view bytes) {
    if (bytes.empty()) return "''";
    std::string text;
    // Tells whether a quoted stretch is open. Other characters stand outside the quotes by number,
    // so A, 13, 10, B gives 'A'#13#10'B', and a stretch still open at the end is closed after the
    // loop.
    bool quoted = false;
    for (char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 32 && u <= 126) {
            if (!quoted) text += '\'';
            quoted = true;
            text += c;
            if (c == '\'') text += '\'';
        } else {
            if (quoted) text += '\'';
            quoted = false;
            text += '#';
            text += std::to_string(u);
        }
    }
    if (quoted) text += '\'';
    return text;
}

PascalText WritePascal(const Unit& unit, const RoutineCode& code) {
    UnitCode lines;
    if (code)
        lines.lines = [&code](std::uint16_t block, std::uint16_t from, std::uint32_t, const CodeLines& l) {
            code(block, from, l);
        };
    return WritePascal(unit, lines);
}

PascalText WritePascal(const Unit& unit, const UnitCode& code) {
    Writer w{unit, {}};
    w.code = &code;
    w.plan = PlanCode(unit, code);
    w.indent = 1;  // the level of declarations inside their sections
    w.spelled_left = 4096 + 16 * unit.types.size();
    w.limit = 65536 + 64 * std::size_t{unit.symbol_bytes};
    w.out.reserve(RoomFor(unit, static_cast<bool>(code.lines)));
    WriteHeader(w);
    WriteLayoutDirectives(w);
    Line(w, "unit " + Ident(unit.name) + ";");
    Line(w);
    Line(w, "interface");
    Line(w);
    WriteUses(w, true);
    for (const Decl& d : unit.interface) WriteDecl(w, d, true);
    w.section = Writer::Section::None;
    Line(w);
    Line(w, "implementation");
    Line(w);
    WriteUses(w, false);
    for (const Decl& d : unit.implementation) WriteDecl(w, d, false);
    w.section = Writer::Section::None;
    ForEachBody(unit, [&w](const Routine& r, const std::string& owner, bool in_interface) {
        WriteBody(w, r, owner, in_interface);
    });
    WriteUnnamedCode(w);
    if (w.cut) {
        Line(w);
        Line(w, "{ The source is cut short here: the unit describes more than its size can hold. }");
    }
    if (!unit.damaged.empty()) {
        Line(w);
        Line(w, "{ The unit's bytes end here for this source: it is damaged. }");
    }
    WriteInitialization(w);
    if (w.plan.initialization.empty() || w.cut) Line(w);
    Line(w, "end.");
    return PascalText{WrapLongLines(std::move(w.out)), w.cut};
}

}  // namespace unitsrc
