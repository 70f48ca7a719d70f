#include "tests/unitsrc/judge.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>

#include "tests/support/json.h"
#include "tests/support/scratch.h"
#include "tests/support/tools.h"
#include "tests/unitsrc/members.h"
#include "tests/unitsrc/run_unitsrc.h"
#include "unitbuilder/sample.h"
#include "unitbuilder/sample_tables.h"

namespace judge {

namespace fs = std::filesystem;
using testsupport::Json;

namespace {

const char* const kWithTpc[] = {"SYSTEM", "DOS", "CRT", "PRINTER", "OVERLAY"};
const char* const kFdformat[] = {"AUXDOS", "BASECONV", "DESQVIEW", "DISKIO"};

// Puts the set's unit files into dir, as a user has them in their folder.
void PutUnits(const std::string& set, const std::string& dir) {
    if (set == "tp6") {
        testsupport::CopySharedUnit("tp6/TURBO.TPL", dir);
    } else if (set == "fdformat") {
        testsupport::CopySharedUnit("fdformat/TURBO.TPL", dir);
        for (const char* name : kFdformat) testsupport::CopySharedUnit(std::string("fdformat/") + name + ".TPU", dir);
    } else {
        using namespace unitbuilder;
        UnitSpec system = SampleSystem(), demo = SampleDemo();
        AddSampleTables(system, demo);
        WriteBytes(dir + "/TURBO.TPL", BuildLibrary({BuildUnit(system), BuildUnit(demo)}));
    }
}

// --- The probe, from the unit's JSON document ---------------------------------------

struct Document {
    Json json;
    const Json* unit = nullptr;  // the judged unit's object
    // Every unit's types by their unit's name, for the types that a unit takes from
    // another one: looked up there by name.
    std::map<std::string, const Json*> units;
};

const Json* TypeOf(const Json& unit, std::int64_t id) {
    const Json* types = unit.Get("types");
    if (!types || id < 0) return nullptr;
    for (const Json& t : types->items)
        if (t.Int("id", -1) == id) return &t;
    return nullptr;
}

std::string KindOf(const Json& type) {
    const Json* kind = type.Get("kind");
    return kind ? kind->Str("name") : "";
}

// The type itself where a foreign one stands for it: the other unit's own descriptor,
// found by its name there; the foreign one when that unit is not in the document.
std::pair<const Json*, const Json*> Resolve(const Document& doc, const Json* unit, const Json* type) {
    if (!type || !type->True("foreign")) return {unit, type};
    auto it = doc.units.find(type->Str("unit"));
    if (it == doc.units.end()) return {unit, type};
    if (const Json* types = it->second->Get("types"))
        for (const Json& t : types->items)
            if (!t.True("foreign") && t.Str("name") == type->Str("name")) return {it->second, &t};
    return {unit, type};
}

// Whether an object type or one of its parents has virtual methods, and so a VMT field.
bool HasVmt(const Json& unit, const Json* type) {
    for (int depth = 0; type && depth < 32; ++depth, type = TypeOf(unit, type->Int("parent", -1)))
        if (const Json* methods = type->Get("methods"))
            for (const Json& m : methods->items)
                if (const Json* d = m.Get("directives"))
                    for (const Json& x : d->items)
                        if (x.text == "virtual") return true;
    return false;
}

// Whether Free Pascal lays the type out otherwise whatever the source says: a pointer,
// a procedure, a file, an object with a VMT, or a type that holds one; a type that
// cannot be looked into counts as one.
bool HasPointer(const Document& doc, const Json* unit, const Json* type, int depth = 0) {
    std::tie(unit, type) = Resolve(doc, unit, type);
    if (!type || depth > 32) return true;
    const std::string kind = KindOf(*type);
    if (kind == "pointer" || kind == "procedural" || kind == "file" || kind == "text" || kind == "unknown") return true;
    if (type->True("foreign")) return kind == "record" || kind == "object" || kind == "array";
    if (kind == "array") return HasPointer(doc, unit, TypeOf(*unit, type->Int("element", -1)), depth + 1);
    if (kind == "object") {
        if (HasVmt(*unit, type)) return true;
        if (const Json* parent = TypeOf(*unit, type->Int("parent", -1)); parent && HasPointer(doc, unit, parent, depth + 1))
            return true;
    }
    if (const Json* fields = type->Get("fields"))
        for (const Json& f : fields->items)
            if (HasPointer(doc, unit, TypeOf(*unit, f.Int("type", -1)), depth + 1)) return true;
    return false;
}

struct ProbeText {
    std::vector<std::string> types;         // names of the records measured
    std::vector<std::string> declarations;  // pointers to them
    std::vector<std::string> statements;
};

// The offsets of the fields of a record or object that reference (a variable, or a
// pointer's target) holds: each field's, and inside a field of a record type without a
// name, its fields'.
void AddFields(const Document& doc, const Json* unit, const Json& type, const std::string& label,
               const std::string& reference, const std::string& path, std::int64_t at, bool fpc_comparable,
               std::vector<Probe>& probes, int depth) {
    const Json* fields = type.Get("fields");
    if (!fields || depth > 8) return;
    if (KindOf(type) == "object" && HasPointer(doc, unit, &type)) fpc_comparable = false;
    for (const Json& f : fields->items) {
        if (f.True("private")) continue;  // out of a program's reach
        const std::int64_t offset = f.Int("offset");
        // Free Pascal's offset may be the same where nothing before it or at it is wider
        // there (a pointer is aligned to its width, too).
        bool comparable = fpc_comparable;
        for (const Json& g : fields->items)
            if (g.Int("offset") <= offset && HasPointer(doc, unit, TypeOf(*unit, g.Int("type", -1)))) comparable = false;
        const std::string name = path + "." + f.Str("name");
        Probe p;
        p.what = label + name + ": offset";
        p.expression = "Ofs(" + reference + name + ") - Ofs(" + reference + ")";
        p.unit_value = at + offset;
        p.offset = true;
        p.fpc_comparable = comparable;
        probes.push_back(p);
        const Json* ft = TypeOf(*unit, f.Int("type", -1));
        if (ft && KindOf(*ft) == "record" && !ft->True("foreign") && ft->Str("name").empty())
            AddFields(doc, unit, *ft, label, reference, name, at + offset, comparable, probes, depth + 1);
    }
}

// The probes of the unit's interface: each type's size and its fields' offsets, each
// variable's size and fields where its type has no name.
std::vector<Probe> Probes(const Document& doc, ProbeText& text) {
    std::vector<Probe> probes;
    const Json& unit = *doc.unit;
    const std::string u = unit.Str("name");
    const Json* interface = unit.Get("interface");
    if (!interface) return probes;
    int pointers = 0;
    for (const Json& d : interface->items) {
        const Json* kind = d.Get("kind");
        const std::string k = kind ? kind->Str("name") : "";
        const bool is_type = k == "type";
        if (!is_type && k != "var" && k != "typed_const") continue;
        const Json* type = TypeOf(unit, d.Int("type", -1));
        if (!type || KindOf(*type) == "unknown" || KindOf(*type) == "untyped") continue;
        if (!is_type && !type->Str("name").empty()) continue;  // its type's own probe measures it
        const std::string name = u + "." + d.Str("name");
        Probe size;
        size.what = d.Str("name") + ": SizeOf";
        size.expression = "SizeOf(" + name + ")";
        size.unit_value = type->Int("size");
        size.fpc_comparable = !HasPointer(doc, &unit, type);
        probes.push_back(size);
        const std::string kt = KindOf(*type);
        // An alias measures what its first name measures.
        if ((kt != "record" && kt != "object") || type->True("foreign") || (is_type && !d.True("first_name"))) continue;
        std::string reference = name;
        if (is_type) {
            // A pointer type names its target by a plain identifier.
            const std::string n = std::to_string(++pointers);
            text.types.push_back("  TpkitT" + n + " = " + name + ";");
            text.declarations.push_back("  TpkitP" + n + ": ^TpkitT" + n + ";");
            text.statements.push_back("  TpkitP" + n + " := nil;");
            reference = "TpkitP" + n + "^";
        }
        AddFields(doc, &unit, *type, d.Str("name"), reference, "", 0, true, probes, 0);
    }
    return probes;
}

std::string ProbeProgram(const std::string& unit, const std::vector<Probe>& probes, const ProbeText& text) {
    std::string s = "program Probe;\r\n";
    if (unit != "SYSTEM") s += "uses " + unit + ";\r\n";
    if (!text.types.empty()) {
        s += "type\r\n";
        for (const std::string& t : text.types) s += t + "\r\n";
    }
    if (!text.declarations.empty()) {
        s += "var\r\n";
        for (const std::string& d : text.declarations) s += d + "\r\n";
    }
    // CRT writes to the screen: the numbers go to standard output.
    s += "begin\r\n  Assign(Output, '');\r\n  Rewrite(Output);\r\n";
    for (const std::string& st : text.statements) s += st + "\r\n";
    for (const Probe& p : probes) s += "  WriteLn(" + p.expression + ");\r\n";
    return s + "end.\r\n";
}

// The numbers a probe printed, one a line.
std::vector<std::optional<std::int64_t>> Numbers(const std::string& out, std::size_t count) {
    std::vector<std::optional<std::int64_t>> values(count);
    std::istringstream in(out);
    std::size_t i = 0;
    for (std::string line; i < count && std::getline(in, line); ++i) {
        char* end = nullptr;
        const long long n = std::strtoll(line.c_str(), &end, 10);
        if (end != line.c_str()) values[i] = n;
    }
    return values;
}

// Free Pascal's first error, the line it names before it.
std::string FpcError(const std::string& out) {
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.find("Error:") != std::string::npos || line.find("Fatal:") != std::string::npos) return line;
    return out.substr(0, 400);
}

void CopySources(const std::string& from, const std::string& to, const std::string& subject, Compiler c) {
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(from)) {
        const std::string name = e.path().stem().string();
        if (e.path().extension() != ".PAS" || name == "SYSTEM") continue;
        // TPC takes these from its own library.
        if (c == Compiler::Tpc && name != subject && ComesWithTpc(name)) continue;
        fs::copy_file(e.path(), fs::path(to) / e.path().filename());
    }
}

void JudgeByTpc(Verdict& v, const std::string& root, const std::string& probe) {
    CompilerVerdict& c = v.tpc;
    c.judged = true;
    const std::string& name = v.subject.name;
    const std::string folder = root + "/tpc";
    CopySources(root + "/out", folder, name, Compiler::Tpc);
    if (name == "SYSTEM") {
        c.compiled = true;  // the compiler's own
    } else {
        const testsupport::DosRun run = testsupport::TpcIn(folder, name + ".PAS", {"/M", "/U."});
        c.compiled = run.code == 0;
        if (!c.compiled) c.message = run.code == 1 ? run.Error() : run.out;
    }
    if (!c.compiled) {
        c.probe_message = "not probed: the source does not compile";
        return;
    }
    // A unit of TPC's library is measured there; any other as its source made it.
    const std::string at = ComesWithTpc(name) ? root + "/tpc-probe" : folder;
    fs::create_directories(at);
    testsupport::WriteFile(at + "/PROBE.PAS", probe);
    const testsupport::DosRun compiled = testsupport::TpcIn(at, "PROBE.PAS", {"/U."});
    if (compiled.code != 0) {
        c.probe_message = "the probe does not compile: " + (compiled.code == 1 ? compiled.Error() : compiled.out);
        return;
    }
    const testsupport::DosRun ran = testsupport::DosrunIn(at, "PROBE.EXE");
    c.probe_ran = ran.code == 0;
    if (!c.probe_ran) c.probe_message = "the probe stopped with " + std::to_string(ran.code) + ": " + ran.out;
    c.values = Numbers(ran.out, v.probes.size());
}

void JudgeByFpc(Verdict& v, const std::string& root, const std::string& probe) {
    CompilerVerdict& c = v.fpc;
    const std::string& name = v.subject.name;
    if (name == "SYSTEM") return;  // Free Pascal brings its own
    c.judged = true;
    const std::string folder = root + "/fpc";
    CopySources(root + "/out", folder, name, Compiler::Fpc);
    const std::string cd = "cd " + testsupport::ShellQuote(folder) + " && ";
    const testsupport::ShellRun run = testsupport::RunShell(cd + "fpc -Mtp -vew " + name + ".PAS");
    c.compiled = run.code == 0;
    if (!c.compiled) {
        c.message = FpcError(run.out);
        c.probe_message = "not probed: the source does not compile";
        return;
    }
    testsupport::WriteFile(folder + "/PROBE.PAS", probe);
    const testsupport::ShellRun compiled = testsupport::RunShell(cd + "fpc -Mtp -vew PROBE.PAS");
    if (compiled.code != 0) {
        c.probe_message = "the probe does not compile: " + FpcError(compiled.out);
        return;
    }
    const testsupport::ShellRun ran = testsupport::RunShell(cd + "./PROBE");
    c.probe_ran = ran.code == 0;
    if (!c.probe_ran) c.probe_message = "the probe stopped with " + std::to_string(ran.code) + ": " + ran.out;
    c.values = Numbers(ran.out, v.probes.size());
}

}  // namespace

std::vector<Subject> Subjects() {
    std::vector<Subject> s;
    if (HaveSet("tp6")) {
        const std::string lib = testsupport::ReadFile(testsupport::SharedUnitPath("tp6/TURBO.TPL"));
        for (const LibraryMember& m : LibraryMembers(lib)) s.push_back({"tp6", m.name});
    } else {
        for (const char* name : kWithTpc) s.push_back({"tp6", name});  // its members, to be skipped
    }
    for (const char* name : kFdformat) s.push_back({"fdformat", name});
    s.push_back({"sample", "DEMO"});
    return s;
}

bool HaveSet(const std::string& set) {
    if (set == "tp6") return testsupport::FileExists(testsupport::SharedUnitPath("tp6/TURBO.TPL"));
    if (set == "fdformat") return testsupport::FileExists(testsupport::SharedUnitPath("fdformat/DISKIO.TPU"));
    return true;
}

bool ComesWithTpc(const std::string& name) {
    return std::find_if(std::begin(kWithTpc), std::end(kWithTpc), [&](const char* n) { return name == n; }) !=
           std::end(kWithTpc);
}

const char* CompilerName(Compiler c) { return c == Compiler::Tpc ? "TPC" : "fpc"; }

Verdict Judge(const Subject& subject, bool tpc, bool fpc) {
    Verdict v;
    v.subject = subject;
    testsupport::Scratch root;
    root.Enter();
    PutUnits(subject.set, root.dir);
    fs::create_directories("out");
    const testsupport::UnitsrcRun rebuilt = testsupport::RunUnitsrc({"--with-used", "-o", "out", subject.name});
    if (rebuilt.code != 0) {
        v.failure = "unitsrc --with-used " + subject.name + " exits " + std::to_string(rebuilt.code) + ": " + rebuilt.err;
        return v;
    }
    const testsupport::UnitsrcRun json = testsupport::RunUnitsrc({"--json", "--with-used", subject.name});
    Document doc;
    doc.json = testsupport::ReadJson(json.out);
    if (const Json* units = doc.json.Get("units"))
        for (const Json& u : units->items) {
            doc.units[u.Str("name")] = &u;
            if (u.Str("name") == subject.name) doc.unit = &u;
        }
    if (!doc.unit) {
        v.failure = "unitsrc --json " + subject.name + " gives no document of it: " + json.err;
        return v;
    }
    ProbeText text;
    v.probes = Probes(doc, text);
    const std::string probe = ProbeProgram(subject.name, v.probes, text);
    if (tpc) JudgeByTpc(v, root.dir, probe);
    if (fpc) JudgeByFpc(v, root.dir, probe);
    return v;
}

std::vector<std::string> Mismatches(const Verdict& v, Compiler c) {
    const CompilerVerdict& cv = c == Compiler::Tpc ? v.tpc : v.fpc;
    std::vector<std::string> lines;
    if (!cv.judged) return lines;
    if (!cv.probe_message.empty()) lines.push_back(cv.probe_message);
    for (std::size_t i = 0; i < v.probes.size(); ++i) {
        const Probe& p = v.probes[i];
        if (c == Compiler::Fpc && !p.fpc_comparable) continue;
        const std::optional<std::int64_t> got = i < cv.values.size() ? cv.values[i] : std::nullopt;
        if (got && *got == p.unit_value) continue;
        if (!got && !cv.probe_message.empty()) continue;  // said once above
        lines.push_back(p.what + ": " + CompilerName(c) + " " + (got ? std::to_string(*got) : "(none)") + ", the unit " +
                        std::to_string(p.unit_value));
    }
    return lines;
}

Figures Count(const std::vector<Verdict>& verdicts, Compiler c) {
    Figures f;
    for (const Verdict& v : verdicts) {
        const CompilerVerdict& cv = c == Compiler::Tpc ? v.tpc : v.fpc;
        if (!cv.judged && v.failure.empty()) continue;
        // SYSTEM is TPC's own: only its figures are judged.
        if (!(c == Compiler::Tpc && v.subject.name == "SYSTEM")) {
            ++f.units;
            f.compiled += cv.compiled ? 1 : 0;
        }
        for (std::size_t i = 0; i < v.probes.size(); ++i) {
            const Probe& p = v.probes[i];
            if (c == Compiler::Fpc && !p.fpc_comparable) continue;
            const bool equal = i < cv.values.size() && cv.values[i] && *cv.values[i] == p.unit_value;
            (p.offset ? f.offsets : f.sizes) += 1;
            (p.offset ? f.offsets_equal : f.sizes_equal) += equal ? 1 : 0;
        }
    }
    return f;
}

}  // namespace judge
