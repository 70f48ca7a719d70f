// The format layer over units that the real 7.0 compilers make, at test time, from
// sources of these tests, whose declarations are known: each declaration is read back
// field by field through the TPUQ readers (a constant's type and value, a variable's
// offset and type, a record's fields, a routine's parameters and flags, an object's
// members, the uses chain, the source files, line runs and line records, DLL imports).
// The types of SYSTEM are told by their standard-type ids, read from the SYSTEM of the
// target's library. Skipped without ../shared/tools or DOSBox.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/scratch.h"
#include "tests/support/tools.h"
#include "tests/unitfile_tpuq/units.h"
#include "tests/unitfile_tpuq/walk.h"
#include "upeek/unitfile/entryorder.h"
#include "upeek/unitfile/info.h"
#include "upeek/unitfile/records.h"

namespace {

namespace fs = std::filesystem;
using namespace upeek;
using tpuqwalk::Unit;
using tpuqwalk::Upper;

constexpr FormatVersion kQ = FormatVersion::Tpuq;

// SYSTEM's standard-type ids.
constexpr std::uint16_t kIdInteger = 4, kIdLongint = 6, kIdByte = 8, kIdWord = 10, kIdBoolean = 18, kIdChar = 19,
                        kIdString = 27;

struct Source {
    std::string file;
    std::vector<std::string> lines;
};

// The line (from 1) of a source that holds text (that is text, when whole).
int LineOf(const Source& s, const std::string& text, bool whole = false) {
    for (std::size_t i = 0; i < s.lines.size(); ++i)
        if (whole ? s.lines[i] == text : s.lines[i].find(text) != std::string::npos) return static_cast<int>(i) + 1;
    ADD_FAILURE() << text << " is not in " << s.file;
    return 0;
}

const Source kDecl{"UDECL.PAS",
                   {"unit UDecl;",
                    "interface",
                    "uses Dos;",
                    "type",
                    "  TRec = record X: Byte; Y: Word; Z: Longint end;",
                    "  TColor = (Red, Green, Blue);",
                    "  TRange = 10..20;",
                    "  PRec = ^TRec;",
                    "  TFile = file of TRec;",
                    "  TObj = object",
                    "    F: Integer;",
                    "    procedure M; virtual;",
                    "    procedure D; virtual 100;",
                    "    constructor Init;",
                    "  end;",
                    "const",
                    "  C = 1234567;",
                    "  S = 'abc';",
                    "  Ch = 'x';",
                    "  Neg = -5;",
                    "var",
                    "  A: Integer;",
                    "  B: Longint;",
                    "  R: TRec;",
                    "procedure P(A: Integer; var B: Word; const C: string);",
                    "function F(X: Longint): Boolean;",
                    "procedure Q(const A: array of Byte; var S: OpenString);",
                    "implementation",
                    "uses Crt;",
                    "procedure TObj.M; begin end;",
                    "{$I UDECL.INC}",
                    "procedure TObj.D; begin end;",
                    "constructor TObj.Init; begin end;",
                    "procedure P(A: Integer; var B: Word; const C: string); begin B := A end;",
                    "function F(X: Longint): Boolean; begin F := X > 0 end;",
                    "procedure Q(const A: array of Byte; var S: OpenString); begin end;",
                    "procedure Isr; interrupt; begin end;",
                    "begin",
                    "  A := 1;",
                    "end."}};
const Source kDeclInclude{"UDECL.INC", {"{ an include file }", "procedure FromInc;", "begin", "  A := 2;", "end;"}};

const Source kImports{
    "UWIN.PAS",
    {"unit UWin;", "interface", "procedure Beep1(T: Word);", "function Named(A: Integer): Integer;", "procedure ByOwn;",
     "procedure Exported; export;", "implementation", "procedure Beep1(T: Word); external 'USER' index 104;",
     "function Named(A: Integer): Integer; external 'MYLIB' name 'NamedFn';", "procedure ByOwn; external 'MYLIB';",
     "procedure Exported; begin end;", "end."}};

bool HaveCompiler() { return testsupport::TpcMissing().empty() && tpuqtest::HaveTpuqUnits(); }

// One compiled unit, with the units of its target that its references lead into.
struct Compiled {
    std::string messages;  // the compiler's, when it failed
    Unit unit;
    const tpuqtest::TargetUnits* target = nullptr;
    tpuqwalk::Finder Finder() const {
        return [this](const std::string& name) { return name == Upper(unit.name) ? &unit : target->Find(name); };
    }
};

Compiled Compile(const std::vector<Source>& sources, const std::string& options, const std::string& unit_file,
                 const tpuqtest::TargetUnits& target) {
    testsupport::Scratch dir;
    for (const Source& s : sources) testsupport::WriteFile(dir.Path(s.file), testsupport::CrLf(s.lines));
    Compiled c;
    c.target = &target;
    std::vector<std::string> words;
    for (std::size_t at = 0; at < options.size();) {
        const std::size_t end = std::min(options.find(' ', at), options.size());
        if (end > at) words.push_back(options.substr(at, end - at));
        at = end + 1;
    }
    const testsupport::DosRun run = testsupport::TpcIn(dir.dir, sources[0].file, words);
    const int code = run.code;
    c.messages = run.out;
    const ImageView image = tpuqtest::ReadImage(dir.Path(unit_file));
    if (code != 0 || !Present(image)) return c;
    c.messages.clear();
    c.unit = tpuqwalk::MakeUnit(image);
    return c;
}

class CompiledTpuq : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!HaveCompiler()) return;
        for (int i = 0; i < 3; ++i) targets[i] = tpuqtest::LoadTarget(tpuqtest::kTargets[i]);
        units["decl"] = Compile({kDecl, kDeclInclude}, "", "UDECL.TPU", targets[0]);
        units["decl-dpmi"] = Compile({kDecl, kDeclInclude}, "-b -CP", "UDECL.TPP", targets[1]);
        units["decl-dpmi-norefs"] = Compile({kDecl, kDeclInclude}, "-b -CP '/$Y-'", "UDECL.TPP", targets[1]);
        units["imports-win"] = Compile({kImports}, "-b -CW", "UWIN.TPW", targets[2]);
        units["imports-dpmi"] = Compile({kImports}, "-b -CP", "UWIN.TPP", targets[1]);
    }
    void SetUp() override {
        if (!HaveCompiler()) GTEST_SKIP() << "no compiler (" << testsupport::TpcMissing() << ") or no 7.0 units to compile with";
    }
    static const Compiled& Get(const std::string& name) {
        const Compiled& c = units[name];
        if (!c.messages.empty() || !Present(c.unit.image)) ADD_FAILURE() << name << " did not compile:\n" << c.messages;
        return c;
    }

    static tpuqtest::TargetUnits targets[3];
    static std::map<std::string, Compiled> units;
};

tpuqtest::TargetUnits CompiledTpuq::targets[3];
std::map<std::string, Compiled> CompiledTpuq::units;

ImageView Symbols(const Unit& u) { return SymbolAreaOf(u.image, u.header); }

// The entries of a hash table of the unit, by name in upper case.
std::map<std::string, SymbolEntry> TableEntries(const Unit& u, std::uint16_t table) {
    std::map<std::string, SymbolEntry> entries;
    const ImageView symbols = Symbols(u);
    for (const EntryOrderNode& node : BuildEntryOrder(symbols, table).nodes)
        if (node.offset != kSentinelOffset)
            entries.emplace(Upper(ReadSymbolEntry(symbols, node.offset, kQ).name),
                            ReadSymbolEntry(symbols, node.offset, kQ));
    return entries;
}

// Where an entry starts: its name, length byte and head before its info record.
std::uint16_t OffsetOf(const SymbolEntry& e) {
    return static_cast<std::uint16_t>(e.info - kEntryNameAt - 1 - e.name.size());
}

// A type reference followed: the unit that holds the descriptor, and its head.
struct TypeAt {
    const Unit* unit = nullptr;
    std::uint16_t d = 0;
    TypeHead head{};
};
TypeAt TypeOf(const Compiled& c, const TypeRefWords& t) {
    TypeAt at;
    at.unit = tpuqwalk::UnitOfRef(c.unit, t.unit_ref, c.Finder());
    at.d = t.type_offset;
    if (at.unit) at.head = ReadTypeHead(Symbols(*at.unit), t.type_offset, kQ);
    return at;
}
// The standard-type id of a SYSTEM type; -1 for a type of another unit.
int SystemId(const Compiled& c, const TypeRefWords& t) {
    const TypeAt at = TypeOf(c, t);
    if (!at.unit || Upper(at.unit->name) != "SYSTEM") return -1;
    return at.head.id;
}

TEST_F(CompiledTpuq, UnitsOfEachTargetReadAndWalkWithoutProblems) {
    const struct {
        const char* name;
        UnitTarget target;
        const char* unit;
    } cases[] = {{"decl", UnitTarget::Dos, "UDECL"},
                 {"decl-dpmi", UnitTarget::Protected, "UDECL"},
                 {"decl-dpmi-norefs", UnitTarget::Protected, "UDECL"},
                 {"imports-win", UnitTarget::Windows, "UWIN"},
                 {"imports-dpmi", UnitTarget::Protected, "UWIN"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const Compiled& c = Get(k.name);
        EXPECT_EQ(FormatOf(c.unit.image), FormatVersion::Tpuq);
        EXPECT_EQ(c.unit.header.version, FormatVersion::Tpuq);
        EXPECT_EQ(TargetOf(c.unit.header), k.target);
        EXPECT_EQ(UnitExtent(c.unit.header), c.unit.image.size);
        EXPECT_EQ(Upper(c.unit.name), k.unit);
        const tpuqwalk::Report r = tpuqwalk::WalkUnit(c.unit, c.Finder());
        for (const std::string& p : r.problems) ADD_FAILURE() << p;
        EXPECT_EQ(r.stats.unresolved_units, 0);
    }
}

// BPC keeps symbol references ($Y+, its default) in an area of their own between the
// symbol area and the code; TPC and $Y- keep none. The code and const areas after it
// are the same bytes with and without it (the relocation records are not: with $Y+ the
// unit list names every unit used, in another order).
TEST_F(CompiledTpuq, TheSymbolReferenceAreaStandsBeforeTheCode) {
    const Compiled& with = Get("decl-dpmi");
    const Compiled& without = Get("decl-dpmi-norefs");
    EXPECT_EQ(Get("decl").unit.header.ref_size, 0);
    EXPECT_EQ(without.unit.header.ref_size, 0);
    ASSERT_NE(with.unit.header.ref_size, 0);
    const AreaOffsets a = AreasOf(with.unit.header), b = AreasOf(without.unit.header);
    EXPECT_EQ(a.references, RoundUp(with.unit.header.sym_size, 16));
    EXPECT_EQ(a.code, a.references + RoundUp(with.unit.header.ref_size, 16));
    EXPECT_EQ(b.code, b.references);
    // The file ends with the areas (UnitsOfEachTargetReadAndWalkWithoutProblems), and the
    // areas from the code on are of the same sizes.
    EXPECT_EQ(GivenExtent(with.unit.header) - a.code, GivenExtent(without.unit.header) - b.code);
    EXPECT_EQ(a.code_relocs - a.code, b.code_relocs - b.code);
    EXPECT_EQ(BytesAt(with.unit.image, a.code, a.code_relocs - a.code),
              BytesAt(without.unit.image, b.code, b.code_relocs - b.code));
}

TEST_F(CompiledTpuq, ConstantsHoldTheirTypeAndValue) {
    const Compiled& c = Get("decl");
    const auto entries = TableEntries(c.unit, c.unit.header.ofs_hashtable);
    const struct {
        const char* name;
        int id;
        std::string value;
    } cases[] = {{"C", kIdLongint, std::string("\x87\xD6\x12\x00", 4)},
                 {"NEG", kIdLongint, std::string("\xFB\xFF\xFF\xFF", 4)},
                 {"S", kIdString,
                  "\x03"
                  "abc"},
                 {"CH", kIdChar, "x"}};
    const ImageView symbols = Symbols(c.unit);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(entries.count(k.name));
        const SymbolEntry& e = entries.at(k.name);
        EXPECT_TRUE(IsKind(e, EntryKind::Const));
        EXPECT_EQ(e.kind_byte, KindByteOf(kQ, EntryKind::Const));
        EXPECT_EQ(SystemId(c, ReadConstType(symbols, e.info)), k.id);
        EXPECT_EQ(BytesAt(symbols, e.info + kConstValueAt, static_cast<std::uint32_t>(k.value.size())), k.value);
    }
    // The constants of an enumeration: of its type, valued in declaration order.
    const TypeRefWords color = ReadTypeRef(symbols, entries.at("TCOLOR").info);
    const char* names[] = {"RED", "GREEN", "BLUE"};
    for (std::int32_t i = 0; i < 3; ++i) {
        const SymbolEntry& e = entries.at(names[i]);
        const TypeRefWords t = ReadConstType(symbols, e.info);
        EXPECT_EQ(t.type_offset, color.type_offset);
        EXPECT_EQ(t.unit_ref, color.unit_ref);
        EXPECT_EQ(static_cast<std::int32_t>(Long(symbols, e.info + kConstValueAt)), i);
    }
}

TEST_F(CompiledTpuq, VariablesHoldTheirOffsetsAndTypes) {
    const Compiled& c = Get("decl");
    const auto entries = TableEntries(c.unit, c.unit.header.ofs_hashtable);
    const ImageView symbols = Symbols(c.unit);
    const TypeRefWords rec = ReadTypeRef(symbols, entries.at("TREC").info);
    // Interface variables one after another in the var block, in declaration order.
    const struct {
        const char* name;
        std::uint16_t offset, size;
    } cases[] = {{"A", 0, 2}, {"B", 2, 4}, {"R", 6, 7}};
    std::uint32_t block_bytes = ReadBlockRecord(symbols, c.unit.header.ofs_var_blocks).bytes;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const SymbolEntry& e = entries.at(k.name);
        ASSERT_TRUE(IsKind(e, EntryKind::Var));
        const VarInfo v = ReadVarInfo(symbols, e.info, kQ);
        EXPECT_TRUE(v.complete);
        EXPECT_EQ(v.flags, kVarPlain);
        EXPECT_EQ(v.offset, k.offset);
        EXPECT_EQ(v.block, 0);  // the first var block record
        EXPECT_EQ(v.next, 0);
        EXPECT_EQ(TypeOf(c, v.type).head.size, k.size);
        EXPECT_LE(k.offset + k.size, block_bytes);
    }
    EXPECT_EQ(SystemId(c, ReadVarInfo(symbols, entries.at("A").info, kQ).type), kIdInteger);
    EXPECT_EQ(SystemId(c, ReadVarInfo(symbols, entries.at("B").info, kQ).type), kIdLongint);
    const VarInfo r = ReadVarInfo(symbols, entries.at("R").info, kQ);
    EXPECT_EQ(r.type.type_offset, rec.type_offset);
    EXPECT_EQ(r.type.unit_ref, rec.unit_ref);
    EXPECT_EQ(block_bytes, c.unit.header.var_size);
}

TEST_F(CompiledTpuq, RecordFieldsStandAtTheirOffsetsAndChainInDeclarationOrder) {
    const Compiled& c = Get("decl");
    const auto entries = TableEntries(c.unit, c.unit.header.ofs_hashtable);
    const ImageView symbols = Symbols(c.unit);
    const SymbolEntry& name = entries.at("TREC");
    const std::uint16_t d = ReadTypeRef(symbols, name.info).type_offset;
    const TypeHead head = ReadTypeHead(symbols, d, kQ);
    EXPECT_EQ(head.kind, kTypeRecord);
    EXPECT_EQ(head.size, 7);
    EXPECT_EQ(head.name, OffsetOf(name));
    EXPECT_EQ(head.id, 0);
    const std::uint32_t data = d + TypeDataAt(kQ);
    const std::uint16_t table = Word(symbols, data);
    EXPECT_EQ(TableBuckets(symbols, table), 4u);
    const auto fields = TableEntries(c.unit, table);
    const struct {
        const char* name;
        std::uint16_t offset;
        int id;
    } cases[] = {{"X", 0, kIdByte}, {"Y", 1, kIdWord}, {"Z", 3, kIdLongint}};
    ASSERT_EQ(fields.size(), 3u);
    std::uint16_t at = Word(symbols, data + 2);  // the first field
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const SymbolEntry& e = fields.at(k.name);
        EXPECT_EQ(at, OffsetOf(e));
        const VarInfo v = ReadVarInfo(symbols, e.info, kQ);
        EXPECT_EQ(v.flags, kTpuqVarField);
        EXPECT_EQ(v.offset, k.offset);
        EXPECT_EQ(v.block, d);
        EXPECT_EQ(SystemId(c, v.type), k.id);
        at = v.next;
    }
    EXPECT_EQ(at, 0);
}

TEST_F(CompiledTpuq, TypesOfEachKindHoldTheirData) {
    const Compiled& c = Get("decl");
    const auto entries = TableEntries(c.unit, c.unit.header.ofs_hashtable);
    const ImageView symbols = Symbols(c.unit);
    auto descriptor = [&](const char* name) { return ReadTypeRef(symbols, entries.at(name).info).type_offset; };
    const std::uint32_t data = TypeDataAt(kQ);
    const std::uint16_t rec = descriptor("TREC");

    const std::uint16_t color = descriptor("TCOLOR");
    EXPECT_EQ(ReadTypeHead(symbols, color, kQ).kind, kTypeEnum);
    EXPECT_EQ(ReadTypeHead(symbols, color, kQ).size, 1);
    EXPECT_EQ(Long(symbols, color + data), 0u);
    EXPECT_EQ(Long(symbols, color + data + 4), 2u);
    EXPECT_EQ(ReadTypeRef(symbols, color + data + 8).type_offset, color);  // its own host

    const std::uint16_t range = descriptor("TRANGE");
    EXPECT_EQ(ReadTypeHead(symbols, range, kQ).kind, kTypeInteger);
    EXPECT_EQ(ReadTypeHead(symbols, range, kQ).size, 1);
    EXPECT_EQ(Long(symbols, range + data), 10u);
    EXPECT_EQ(Long(symbols, range + data + 4), 20u);
    EXPECT_EQ(SystemId(c, ReadTypeRef(symbols, range + data + 8)), kIdLongint);

    const std::uint16_t pointer = descriptor("PREC");
    EXPECT_EQ(ReadTypeHead(symbols, pointer, kQ).kind, kTypePointer);
    EXPECT_EQ(ReadTypeHead(symbols, pointer, kQ).size, 4);
    EXPECT_EQ(ReadTypeRef(symbols, pointer + data).type_offset, rec);

    const std::uint16_t file = descriptor("TFILE");
    EXPECT_EQ(ReadTypeHead(symbols, file, kQ).kind, kTypeFile);
    EXPECT_EQ(ReadTypeRef(symbols, file + data).type_offset, rec);

    // Each names its first type identifier.
    for (const char* name : {"TREC", "TCOLOR", "TRANGE", "PREC", "TFILE", "TOBJ"})
        EXPECT_EQ(ReadTypeHead(symbols, descriptor(name), kQ).name, OffsetOf(entries.at(name))) << name;
}

TEST_F(CompiledTpuq, RoutinesHoldTheirParametersAndFlags) {
    const Compiled& c = Get("decl");
    const ImageView symbols = Symbols(c.unit);
    const auto interface = TableEntries(c.unit, c.unit.header.ofs_hashtable);
    const auto full = TableEntries(c.unit, c.unit.header.ofs_full_hash);
    auto routine = [&](const char* name) {
        const SymbolEntry& e = full.at(name);
        EXPECT_TRUE(IsKind(e, EntryKind::Routine)) << name;
        return ReadRoutineInfo(symbols, e.info, kQ);
    };

    // P(A: Integer; var B: Word; const C: string): a far procedure; the parameters in
    // its locals too, flagged as declared parameters, owned by P.
    const RoutineInfo p = routine("P");
    EXPECT_TRUE(p.complete);
    EXPECT_TRUE(p.code_flags & kCodeFar);
    EXPECT_TRUE(IsProcedure(p.signature));
    // In the locals, a const string is passed by its address, as a var parameter is.
    const struct {
        const char* name;
        int id;
        std::uint8_t flags, local_flags;
    } params[] = {{"A", kIdInteger, 0x02, kVarLocal | kTpuqVarParameter},
                  {"B", kIdWord, 0x02 | kParamVar, kVarReferenced | kTpuqVarParameter},
                  {"C", kIdString, 0x02 | kParamConst, kVarReferenced | kTpuqVarParameter | kTpuqVarConst}};
    ASSERT_EQ(p.signature.params.size(), 3u);
    const auto locals = TableEntries(c.unit, p.locals);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(params[i].name);
        EXPECT_EQ(SystemId(c, p.signature.params[i].type), params[i].id);
        EXPECT_EQ(p.signature.params[i].flags, params[i].flags);
        const VarInfo v = ReadVarInfo(symbols, locals.at(params[i].name).info, kQ);
        EXPECT_EQ(v.flags, params[i].local_flags);
        EXPECT_EQ(v.block, OffsetOf(interface.at("P")));
    }

    // F(X: Longint): Boolean.
    const RoutineInfo f = routine("F");
    EXPECT_FALSE(IsProcedure(f.signature));
    EXPECT_EQ(SystemId(c, f.signature.result), kIdBoolean);
    ASSERT_EQ(f.signature.params.size(), 1u);
    EXPECT_EQ(SystemId(c, f.signature.params[0].type), kIdLongint);

    // Q(const A: array of Byte; var S: OpenString): an open array of its element type,
    // an open string of SYSTEM's OpenString (a string of size 0).
    const RoutineInfo q = routine("Q");
    ASSERT_EQ(q.signature.params.size(), 2u);
    EXPECT_EQ(q.signature.params[0].flags, 0x02 | kParamOpenArray | kParamConst | kParamOpen);
    EXPECT_EQ(SystemId(c, q.signature.params[0].type), kIdByte);
    EXPECT_EQ(q.signature.params[1].flags, 0x02 | kParamVar | kParamOpen);
    const TypeAt open = TypeOf(c, q.signature.params[1].type);
    EXPECT_EQ(open.head.kind, kTypeString);
    EXPECT_EQ(open.head.size, 0);
    ASSERT_NE(open.unit, nullptr);
    EXPECT_EQ(open.head.name, OffsetOf(TableEntries(*open.unit, open.unit->header.ofs_hashtable).at("OPENSTRING")));

    // The implementation's routines are in the full table only: an interrupt handler,
    // neither far nor framed; a near routine with a frame.
    EXPECT_FALSE(interface.count("ISR"));
    const RoutineInfo isr = routine("ISR");
    EXPECT_EQ(isr.code_flags, kTpuqCodeInterrupt);
    EXPECT_EQ(isr.object_flags, 0);
    const RoutineInfo from_inc = routine("FROMINC");
    EXPECT_FALSE(from_inc.code_flags & kCodeFar);
    EXPECT_TRUE(from_inc.object_flags & kTpuqObjectFrame);
}

TEST_F(CompiledTpuq, ObjectMembersChainInDeclarationOrder) {
    const Compiled& c = Get("decl");
    const ImageView symbols = Symbols(c.unit);
    const auto entries = TableEntries(c.unit, c.unit.header.ofs_hashtable);
    const std::uint16_t d = ReadTypeRef(symbols, entries.at("TOBJ").info).type_offset;
    EXPECT_EQ(ReadTypeHead(symbols, d, kQ).kind, kTypeObject);
    EXPECT_EQ(ReadTypeHead(symbols, d, kQ).size, 4);  // F and the VMT pointer
    EXPECT_EQ(c.unit.header.ofs_last_object, d);
    const std::uint32_t data = d + TypeDataAt(kQ);
    const std::uint16_t table = Word(symbols, data);
    EXPECT_EQ(TableBuckets(symbols, table), 8u);  // an object's field table
    const auto members = TableEntries(c.unit, table);
    ASSERT_EQ(members.size(), 4u);

    std::uint16_t at = Word(symbols, data + 2);
    EXPECT_EQ(at, OffsetOf(members.at("F")));
    const VarInfo f = ReadVarInfo(symbols, members.at("F").info, kQ);
    EXPECT_EQ(f.flags, kTpuqVarField);
    EXPECT_EQ(f.offset, 0);
    EXPECT_EQ(f.block, d);
    EXPECT_EQ(SystemId(c, f.type), kIdInteger);
    at = f.next;
    const struct {
        const char* name;
        std::uint8_t code_flags;
        bool dynamic;
        std::uint16_t virtual_number;
    } methods[] = {{"M", kCodeFar | kCodeMethod, false, 8},  // the first VMT slot after the VMT's head
                   {"D", kCodeFar | kCodeMethod, true, 100},
                   {"INIT", kCodeFar | kCodeMethod | kCodeConstructor, false, 0}};
    for (const auto& k : methods) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(at, OffsetOf(members.at(k.name)));
        const RoutineInfo r = ReadRoutineInfo(symbols, members.at(k.name).info, kQ);
        EXPECT_EQ(r.code_flags, k.code_flags);
        EXPECT_EQ(IsDynamicMethod(kQ, r), k.dynamic);
        EXPECT_EQ(r.virtual_number, k.virtual_number);
        EXPECT_EQ(r.owner, d);
        // Self: a var parameter of the object type, owned by the method.
        const SymbolEntry self = TableEntries(c.unit, r.locals).at("SELF");
        const VarInfo v = ReadVarInfo(symbols, self.info, kQ);
        EXPECT_EQ(v.flags, kVarReferenced);
        EXPECT_EQ(v.type.type_offset, d);
        EXPECT_EQ(v.block, at);
        at = r.next_member;
    }
    EXPECT_EQ(at, 0);
}

TEST_F(CompiledTpuq, UnitEntriesChainThroughTheUses) {
    const Compiled& c = Get("decl");
    const ImageView symbols = Symbols(c.unit);
    const auto interface = TableEntries(c.unit, c.unit.header.ofs_hashtable);
    const auto full = TableEntries(c.unit, c.unit.header.ofs_full_hash);
    EXPECT_FALSE(interface.count("CRT"));  // an implementation use
    const struct {
        const char* name;
        bool interface_use;
    } chain[] = {{"UDECL", false}, {"SYSTEM", true}, {"DOS", true}, {"CRT", false}};
    std::uint16_t at = c.unit.header.ofs_this_unit, previous = 0;
    for (const auto& k : chain) {
        SCOPED_TRACE(k.name);
        const SymbolEntry& e = full.at(k.name);
        ASSERT_TRUE(IsKind(e, EntryKind::Unit));
        EXPECT_EQ(at, OffsetOf(e));
        const UnitInfo u = ReadUnitInfo(symbols, e.info, kQ);
        EXPECT_TRUE(u.complete);
        EXPECT_EQ(u.index, 0);
        EXPECT_EQ(u.interface_use, k.interface_use);
        // The checksum that a used unit has in its own entry.
        if (const Unit* used = c.Finder()(k.name)) {
            const ImageView own = Symbols(*used);
            EXPECT_EQ(u.checksum, ReadUnitInfo(own, InfoOffset(own, used->header.ofs_this_unit), kQ).checksum);
        }
        // Links back: SYSTEM's is 0, the others' the entry before.
        if (at != c.unit.header.ofs_this_unit) {
            EXPECT_EQ(u.previous, previous == c.unit.header.ofs_this_unit ? 0 : previous);
        }
        previous = at;
        at = u.next;
    }
    EXPECT_EQ(at, 0);
    EXPECT_EQ(ReadUnitInfo(symbols, InfoOffset(symbols, c.unit.header.ofs_this_unit), kQ).previous, previous);
    // The code refers to the unit's own variable and to SYSTEM: the unit list names both,
    // its own name first.
    EXPECT_EQ(Upper(UnitListName(c.unit.image, c.unit.header, 0)), "UDECL");
    const std::uint32_t second = UnitListHead(kQ) + 1 + 5;
    EXPECT_EQ(Upper(UnitListName(c.unit.image, c.unit.header, static_cast<std::uint16_t>(second))), "SYSTEM");
    EXPECT_EQ(std::uint32_t{c.unit.header.ofs_unit_list} + second + UnitListHead(kQ) + 1 + 6,
              c.unit.header.ofs_src_name);
}

TEST_F(CompiledTpuq, SourceFilesLineRunsAndLineRecordsFollowTheSources) {
    const Compiled& c = Get("decl");
    const ImageView symbols = Symbols(c.unit);
    const UnitHeader& h = c.unit.header;
    // Two source files, the main one (4) and the include file (3).
    std::vector<NameRecord> sources;
    std::vector<std::uint16_t> source_at;
    for (TableCursor t = OpenSourceTable(symbols, h); !AtEnd(t);) {
        const std::uint32_t size = NameRecordSize(t, kSourceHead);
        ASSERT_NE(size, 0u);
        sources.push_back(ReadSourceRecord(symbols, t.at));
        source_at.push_back(OffsetInTable(t));
        t.at += size;
    }
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].name, kDecl.file);
    EXPECT_EQ(sources[0].kind, 4);
    EXPECT_EQ(sources[1].name, kDeclInclude.file);
    EXPECT_EQ(sources[1].kind, 3);

    // The lines as the compiler read them: the main file up to the include directive,
    // the include file, the rest of the main file.
    const int include_at = LineOf(kDecl, "{$I");
    const int main_lines = static_cast<int>(kDecl.lines.size()),
              inc_lines = static_cast<int>(kDeclInclude.lines.size());
    const struct {
        std::uint16_t file;
        int skipped, lines;
    } runs[] = {{source_at[0], 0, include_at},
                {source_at[1], 0, inc_lines},
                {source_at[0], include_at, main_lines - include_at}};
    const TableCursor run_table = OpenLineRunTable(symbols, h);
    ASSERT_EQ(run_table.end - run_table.start, 3 * kLineRunSize);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const LineRun r = ReadLineRun(symbols, run_table.start + i * kLineRunSize);
        EXPECT_EQ(r.file, runs[i].file) << i;
        EXPECT_EQ(r.skipped, runs[i].skipped) << i;
        EXPECT_EQ(r.lines, runs[i].lines) << i;
    }

    // Line records: each routine's file, its heading's line in the whole compilation,
    // the line of its first code in its file.
    const auto full = TableEntries(c.unit, h.ofs_full_hash);
    const auto methods =
        TableEntries(c.unit, Word(symbols, ReadTypeRef(symbols, full.at("TOBJ").info).type_offset + TypeDataAt(kQ)));
    const int from_inc = LineOf(kDeclInclude, "procedure FromInc");
    const int d_line = LineOf(kDecl, "procedure TObj.D");
    const int init_line = LineOf(kDecl, "begin", true);
    const struct {
        std::uint16_t routine, file;
        int heading, first, count;
    } expected[] = {
        {OffsetOf(methods.at("M")), source_at[0], LineOf(kDecl, "procedure TObj.M"), LineOf(kDecl, "procedure TObj.M"),
         1},
        {OffsetOf(full.at("FROMINC")), source_at[1], include_at + from_inc, from_inc + 1, 3},
        {OffsetOf(methods.at("D")), source_at[0], d_line + inc_lines, d_line, 1},
    };
    std::map<std::uint16_t, LineRecordHead> by_routine;
    std::map<std::uint16_t, std::uint16_t> record_of;
    TableCursor t = OpenLineTable(symbols, h);
    while (!AtEnd(t)) {
        const LineRecordHead r = ReadLineRecordHead(symbols, t.at, kQ);
        by_routine[r.routine] = r;
        record_of[r.routine] = OffsetInTable(t);
        std::uint32_t size = LineHead(kQ);
        for (std::uint32_t i = 0; i < r.line_count; ++i) size += (Byte(symbols, t.at + size) & 0x80) ? 2 : 1;
        ASSERT_TRUE(Fits(t, size));
        t.at += size;
    }
    for (const auto& k : expected) {
        SCOPED_TRACE(k.heading);
        ASSERT_TRUE(by_routine.count(k.routine));
        const LineRecordHead& r = by_routine.at(k.routine);
        EXPECT_EQ(r.src_file, k.file);
        EXPECT_EQ(r.heading, k.heading);
        EXPECT_EQ(r.first_line, k.first);
        EXPECT_EQ(r.line_count, k.count);
    }
    // The initialization code: from the unit's heading, lines begin .. end.
    ASSERT_TRUE(by_routine.count(0));
    EXPECT_EQ(by_routine.at(0).heading, 1);
    EXPECT_EQ(by_routine.at(0).first_line, init_line);
    EXPECT_EQ(by_routine.at(0).line_count, main_lines - init_line + 1);
    // Each routine's code block is owned by its line record.
    const RoutineInfo d = ReadRoutineInfo(symbols, methods.at("D").info, kQ);
    const EntryRecord entry = ReadEntryRecord(symbols, h, d.entry);
    EXPECT_EQ(ImportOf(kQ, entry), DllImport::None);
    EXPECT_EQ(ReadBlockRecord(symbols, std::uint32_t{h.ofs_code_blocks} + entry.code_block).owner,
              record_of.at(expected[2].routine));
}

TEST_F(CompiledTpuq, DllImportsAreToldByTheirEntryRecords) {
    for (const char* name : {"imports-win", "imports-dpmi"}) {
        SCOPED_TRACE(name);
        const Compiled& c = Get(name);
        const ImageView symbols = Symbols(c.unit);
        const auto entries = TableEntries(c.unit, c.unit.header.ofs_hashtable);
        const struct {
            const char* routine;
            DllImport import;
            const char* dll;
            const char* imported;  // the name imported by, or nullptr for an index
            std::uint16_t index;
        } cases[] = {{"BEEP1", DllImport::ByIndex, "USER", nullptr, 104},
                     {"NAMED", DllImport::ByName, "MYLIB", "NamedFn", 0},
                     {"BYOWN", DllImport::ByName, "MYLIB", "BYOWN", 0},
                     {"EXPORTED", DllImport::None, nullptr, nullptr, 0}};
        for (const auto& k : cases) {
            SCOPED_TRACE(k.routine);
            const RoutineInfo r = ReadRoutineInfo(symbols, entries.at(k.routine).info, kQ);
            const EntryRecord e = ReadEntryRecord(symbols, c.unit.header, r.entry);
            EXPECT_EQ(ImportOf(kQ, e), k.import);
            if (k.import == DllImport::None) {
                EXPECT_TRUE(r.object_flags & kObjectExport);
                EXPECT_EQ(e.entry_flags, kTpuqEntryExport);
                EXPECT_NE(r.locals, 0);
                continue;
            }
            // An import: no flags of its own, no locals; the DLL and the name or index
            // in its entry record.
            EXPECT_EQ(r.object_flags, 0);
            EXPECT_EQ(r.locals, 0);
            EXPECT_EQ(DllListName(c.unit.image, c.unit.header, e.code_block), k.dll);
            if (k.imported)
                EXPECT_EQ(DllListName(c.unit.image, c.unit.header, e.code_offset), k.imported);
            else
                EXPECT_EQ(e.code_offset, k.index);
        }
    }
}

}  // namespace
