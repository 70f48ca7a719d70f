// The checksum and the parameter names judged by the real compiler: units compiled at
// test time from a source of these tests and from the distribution's sources in bp7,
// whose parameter names are known, must give the checksum they hold; and a unit of bp7
// whose source is there, with its parameters renamed to the names that the search
// chose, must compile to the distributed checksum, so that a unit compiled against the
// distributed unit is accepted beside it. Skipped without ../shared/tools or DOSBox.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/scratch.h"
#include "tests/support/tools.h"
#include "tests/unitfile_tpuq/units.h"
#include "tests/unitsrc_checksum/resolve.h"
#include "textutil/strings.h"
#include "unitsrc/model/checksum.h"

namespace {

using textutil::AsciiUpper;

namespace fs = std::filesystem;
using checksumtest::ResolverFor;
using namespace upeek;

struct TargetCase {
    int index;  // in tpuqtest::kTargets
    std::vector<std::string> options;
    const char* name;
};
const TargetCase kReal{0, {}, "real"}, kDpmi{1, {"-b", "-CP"}, "dpmi"}, kWin{2, {"-b", "-CW"}, "win"};

bool HaveCompiler() { return testsupport::TpcMissing().empty() && tpuqtest::HaveTpuqUnits(); }

// The unit that a compile in folder wrote, as a walkable unit; no image when none.
tpuqwalk::Unit CompiledUnit(const std::string& folder, const std::string& name, const TargetCase& t) {
    const ImageView image = tpuqtest::ReadImage(folder + "/" + name + tpuqtest::kTargets[t.index].extension);
    if (!Present(image)) return {};
    return tpuqwalk::MakeUnit(image);
}

std::uint16_t StoredChecksum(const tpuqwalk::Unit& u) {
    const ImageView s = SymbolAreaOf(u.image, u.header);
    return Word(s, InfoOffset(s, u.header.ofs_this_unit) + kUnitChecksumAt);
}

// A unit of these tests: pointers to its own types, to SYSTEM's and to another unit's,
// an object with methods, an inline routine (whose parameter names no unit keeps), an
// assembler routine, parameters of one to twenty letters, an implementation use; under
// protected mode and Windows also routines imported from a DLL (whose names no unit
// keeps either).
const std::vector<std::string> kSource = {
    "unit UCk;",
    "interface",
    "uses Objects;",
    "type",
    "  PColl = ^TCollection;",
    "  PInt = ^Integer;",
    "  PStr = ^String;",
    "  PNode = ^TNode;",
    "  TNode = object(TObject)",
    "    Next: PNode;",
    "    Value: Longint;",
    "    constructor Make(AValue: Longint; ANext: PNode);",
    "    procedure Visit(var Counter: Integer; const Caption: string); virtual;",
    "    function Depth: Integer;",
    "    procedure Store(var S: TStream; Twenty_Letters_Long: Word); virtual;",
    "  end;",
    "  TRec = record X, Y: Integer; Link: ^TNode; end;",
    "const Limit = 10;",
    "var Current: PColl;",
    "procedure Plain(A: Integer; var Buffer; const S: string);",
    "function Compute(LongParameterName: Longint; B, C: Word): Longint;",
    "function Swap2(Value2: Word): Word; inline($58/$86/$C4);",
    "procedure OpenArr(const Items: array of Integer; var Text: OpenString);",
    "procedure AsmOne(Count: Integer);",
    "{$IFNDEF MSDOS}",
    "procedure Beeper(Frequency: Word);",
    "function Named(Handle, Flags: Word): Integer;",
    "{$ENDIF}",
    "procedure Last(Z: Byte);",
    "implementation",
    "uses Strings;",
    "constructor TNode.Make; begin Value := AValue; Next := ANext end;",
    "procedure TNode.Visit; begin Inc(Counter) end;",
    "function TNode.Depth: Integer; begin Depth := 0 end;",
    "procedure TNode.Store; begin end;",
    "procedure Plain; begin end;",
    "function Compute; begin Compute := LongParameterName + B + C end;",
    "procedure OpenArr; begin end;",
    "procedure AsmOne; assembler; asm mov ax, Count end;",
    "{$IFNDEF MSDOS}",
    "procedure Beeper; external 'USER' index 104;",
    "function Named; external 'MYLIB' name 'NamedFn';",
    "{$ENDIF}",
    "procedure Last; begin end;",
    "end.",
};

// Its parameter names, routine by routine in declaration order.
const std::map<std::string, std::vector<std::string>> kSourceNames = {
    {"MAKE", {"AVALUE", "ANEXT"}},
    {"VISIT", {"COUNTER", "CAPTION"}},
    {"DEPTH", {}},
    {"STORE", {"S", "TWENTY_LETTERS_LONG"}},
    {"PLAIN", {"A", "BUFFER", "S"}},
    {"COMPUTE", {"LONGPARAMETERNAME", "B", "C"}},
    {"SWAP2", {"VALUE2"}},
    {"OPENARR", {"ITEMS", "TEXT"}},
    {"ASMONE", {"COUNT"}},
    {"BEEPER", {"FREQUENCY"}},
    {"NAMED", {"HANDLE", "FLAGS"}},
    {"LAST", {"Z"}},
};

unitsrc::NameLengths SourceLengths(const unitsrc::InterfaceLayout& layout) {
    unitsrc::NameLengths lengths;
    for (const unitsrc::InterfaceRoutine& r : layout.routines) {
        std::vector<std::uint8_t> l;
        for (const std::string& n : kSourceNames.at(AsciiUpper(r.name)))
            l.push_back(static_cast<std::uint8_t>(n.size()));
        lengths.push_back(l);
    }
    return lengths;
}

// The units of bp7 and the libraries by target, read once for the tests that need them.
const tpuqtest::TargetUnits& TargetOf(const TargetCase& t) {
    static const std::vector<tpuqtest::TargetUnits> all = [] {
        std::vector<tpuqtest::TargetUnits> v;
        for (const tpuqtest::Target& k : tpuqtest::kTargets) v.push_back(tpuqtest::LoadTarget(k));
        return v;
    }();
    return all[static_cast<std::size_t>(t.index)];
}

class CompiledChecksum : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveCompiler()) GTEST_SKIP() << "the compiler cannot run here (" << testsupport::TpcMissing() << "), or the 7.0 units are not there";
    }
};

// With local symbols the unit keeps the names of the parameters of every routine with a
// body of its own; without them, none. Either way the checksum worked out with the
// source's name lengths is the one the unit holds, and one letter more in a name of a
// routine that another follows gives another.
TEST_F(CompiledChecksum, OwnSourceGivesItsChecksumWithItsNameLengths) {
    for (const TargetCase& t : {kReal, kDpmi, kWin})
        for (const bool local_symbols : {true, false}) {
            SCOPED_TRACE(std::string(t.name) + (local_symbols ? " with local symbols" : " without"));
            testsupport::Scratch dir;
            testsupport::WriteFile(dir.Path("UCK.PAS"), testsupport::CrLf(kSource));
            std::vector<std::string> options = t.options;
            options.push_back(local_symbols ? "/$L+" : "/$L-");
            options.push_back("/$D+");
            const testsupport::DosRun run = testsupport::TpcIn(dir.dir, "UCK.PAS", options);
            ASSERT_EQ(run.code, 0) << run.out;
            const tpuqwalk::Unit unit = CompiledUnit(dir.dir, "UCK", t);
            ASSERT_TRUE(Present(unit.image));
            const tpuqtest::TargetUnits& target = TargetOf(t);
            const auto layout = unitsrc::ReadInterfaceLayout(unit.image, unit.header, ResolverFor(unit, target.Finder()));
            ASSERT_TRUE(layout.has_value());
            EXPECT_EQ(layout->stored, StoredChecksum(unit));
            EXPECT_EQ(layout->unresolved_pointers, 0);
            std::vector<std::string> order;
            for (const auto& r : layout->routines) {
                order.push_back(AsciiUpper(r.name));
                const std::vector<std::string>& names = kSourceNames.at(AsciiUpper(r.name));
                EXPECT_EQ(r.param_count, names.size()) << r.name;
                const std::string name = AsciiUpper(r.name);
                const bool own_body = name != "SWAP2" && name != "BEEPER" && name != "NAMED";
                EXPECT_EQ(r.has_locals_word, AsciiUpper(r.name) != "SWAP2") << r.name;
                EXPECT_EQ(r.names_known, local_symbols && own_body) << r.name;
                if (r.names_known) {
                    std::vector<std::string> stored;
                    for (const std::string& n : r.stored_names) stored.push_back(AsciiUpper(n));
                    EXPECT_EQ(stored, names) << r.name;
                }
            }
            std::vector<std::string> expected = {"MAKE", "VISIT", "DEPTH", "STORE", "PLAIN", "COMPUTE", "SWAP2", "OPENARR", "ASMONE"};
            if (t.index != 0) expected.insert(expected.end(), {"BEEPER", "NAMED"});
            expected.push_back("LAST");
            EXPECT_EQ(order, expected);

            const unitsrc::NameLengths lengths = SourceLengths(*layout);
            EXPECT_EQ(unitsrc::InterfaceChecksum(*layout, lengths), layout->stored);
            for (const std::string name : {"MAKE", "COMPUTE", "SWAP2"}) {
                unitsrc::NameLengths longer = lengths;
                const auto at = std::find(order.begin(), order.end(), name) - order.begin();
                ++longer[static_cast<std::size_t>(at)][0];
                EXPECT_NE(unitsrc::InterfaceChecksum(*layout, longer), layout->stored) << name;
            }
            if (!local_symbols) continue;
            // The names the unit keeps, and the source's for the others, are what the
            // model would use: the unit's own figure.
            unitsrc::NameLengths kept = unitsrc::StoredNameLengths(*layout);
            for (std::size_t k = 0; k < layout->routines.size(); ++k)
                if (!layout->routines[k].names_known) kept[k] = lengths[k];
            EXPECT_EQ(unitsrc::InterfaceChecksum(*layout, kept), layout->stored);
            // The names to choose are those of the routines whose names the unit does
            // not keep: the inline routine's and the imports'.
            const unitsrc::ParameterNaming naming =
                unitsrc::ChooseParameterNames(unit.image, unit.header, ResolverFor(unit, target.Finder()));
            EXPECT_TRUE(naming.solved) << naming.note;
            std::vector<std::string> chosen;
            for (const auto& r : layout->routines)
                if (naming.by_routine.count(r.info)) chosen.push_back(AsciiUpper(r.name));
            std::vector<std::string> unkept = {"SWAP2"};
            if (t.index != 0) unkept.insert(unkept.end(), {"BEEPER", "NAMED"});
            EXPECT_EQ(chosen, unkept);
        }
}

// The distribution's sources compiled again with local symbols: the unit then keeps its
// parameter names, and the checksum worked out with them is the distributed unit's.
TEST_F(CompiledChecksum, DistributionSourcesGiveTheDistributedChecksum) {
    const struct {
        TargetCase target;
        std::vector<const char*> units;
    } cases[] = {
        {kReal, {"APP", "COLORSEL", "EDITORS", "MSGBOX", "OUTLINE", "STDDLG", "STRINGS", "VALIDATE", "WINDOS"}},
        {kDpmi, {"APP", "COLORSEL", "EDITORS", "MSGBOX", "OUTLINE", "STDDLG", "VALIDATE"}},
        {kWin, {"OPRINTER", "OSTDDLGS", "OSTDWNDS", "VALIDATE"}},
    };
    for (const auto& c : cases) {
        testsupport::Scratch dir;
        for (const auto& entry : fs::directory_iterator(tpuqtest::Bp7Dir())) {
            const std::string ext = AsciiUpper(entry.path().extension().string());
            if (ext == ".PAS" || ext == ".INC" || ext == ".RES") fs::copy_file(entry.path(), dir.Path(entry.path().filename().string()));
        }
        const tpuqtest::TargetUnits& target = TargetOf(c.target);
        for (const char* name : c.units) {
            SCOPED_TRACE(std::string(c.target.name) + " " + name);
            std::vector<std::string> options = c.target.options;
            options.insert(options.end(), {"/$D+", "/$L+"});
            const testsupport::DosRun run = testsupport::TpcIn(dir.dir, std::string(name) + ".PAS", options);
            ASSERT_EQ(run.code, 0) << run.out;
            const tpuqwalk::Unit unit = CompiledUnit(dir.dir, name, c.target);
            const tpuqwalk::Unit* shipped = target.Find(name);
            ASSERT_TRUE(Present(unit.image) && shipped);
            const auto layout = unitsrc::ReadInterfaceLayout(unit.image, unit.header, ResolverFor(unit, target.Finder()));
            ASSERT_TRUE(layout.has_value());
            EXPECT_EQ(layout->unresolved_pointers, 0);
            int known = 0;
            for (const auto& r : layout->routines) known += r.names_known;
            EXPECT_GT(known, 0);
            EXPECT_EQ(StoredChecksum(unit), StoredChecksum(*shipped));
            EXPECT_EQ(unitsrc::InterfaceChecksum(*layout, unitsrc::StoredNameLengths(*layout)), StoredChecksum(*shipped));
        }
    }
}

// ---- A source's interface with its parameters renamed, and empty bodies.

struct Token {
    std::size_t begin, end;
    bool ident;
    std::string upper;
};

// The tokens of Pascal text: identifiers, and the other symbols one character each;
// comments, strings and white space are left out.
std::vector<Token> Tokens(const std::string& s) {
    std::vector<Token> out;
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '{') {
            i = s.find('}', i);
            i = i == std::string::npos ? s.size() : i + 1;
        } else if (c == '(' && i + 1 < s.size() && s[i + 1] == '*') {
            i = s.find("*)", i + 2);
            i = i == std::string::npos ? s.size() : i + 2;
        } else if (c == '\'') {
            i = s.find('\'', i + 1);
            i = i == std::string::npos ? s.size() : i + 1;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t j = i;
            while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
            out.push_back({i, j, true, AsciiUpper(s.substr(i, j - i))});
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '$' || c == '#') {
            std::size_t j = i + 1;
            while (j < s.size() && std::isalnum(static_cast<unsigned char>(s[j]))) ++j;
            out.push_back({i, j, false, s.substr(i, j - i)});
            i = j;
        } else {
            out.push_back({i, i + 1, false, std::string(1, c)});
            ++i;
        }
    }
    return out;
}

struct Heading {
    std::string keyword, name, owner;
    std::vector<std::size_t> params;  // tokens of the parameter names
    bool is_inline = false;
};

// The routine headings of an interface in their order, with the object they belong to.
std::vector<Heading> Headings(const std::vector<Token>& t, const std::string& text) {
    std::vector<Heading> out;
    std::vector<std::string> owners;  // "" for a record
    for (std::size_t i = 0; i < t.size(); ++i) {
        const std::string& u = t[i].upper;
        if (!t[i].ident) continue;
        if (u == "RECORD") owners.push_back("");
        else if (u == "OBJECT") owners.push_back(i >= 2 && t[i - 1].upper == "=" ? text.substr(t[i - 2].begin, t[i - 2].end - t[i - 2].begin) : "");
        else if (u == "END" && !owners.empty()) owners.pop_back();
        else if ((u == "PROCEDURE" || u == "FUNCTION" || u == "CONSTRUCTOR" || u == "DESTRUCTOR") && i + 1 < t.size() &&
                 t[i + 1].ident) {
            Heading h{text.substr(t[i].begin, t[i].end - t[i].begin), text.substr(t[i + 1].begin, t[i + 1].end - t[i + 1].begin),
                      owners.empty() ? "" : owners.back(), {}, false};
            std::size_t j = i + 2;
            if (j < t.size() && t[j].upper == "(") {
                bool naming = true;
                for (++j; j < t.size() && t[j].upper != ")"; ++j) {
                    if (t[j].upper == ";") naming = true;
                    else if (t[j].upper == ":") naming = false;
                    else if (naming && t[j].ident && t[j].upper != "VAR" && t[j].upper != "CONST") h.params.push_back(j);
                }
            }
            while (j < t.size() && t[j].upper != ";") ++j;
            h.is_inline = j + 1 < t.size() && t[j + 1].upper == "INLINE";
            out.push_back(h);
            i = j;
        }
    }
    return out;
}

// The source with its interface's parameters named as names gives them, routine by
// routine (they must be the layout's routines, in order), and empty bodies.
std::string Renamed(const std::string& source, const unitsrc::InterfaceLayout& layout,
                    const std::vector<std::vector<std::string>>& names) {
    const std::vector<Token> t = Tokens(source);
    std::size_t from = 0, to = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].upper == "INTERFACE" && from == 0) from = i + 1;
        if (t[i].upper == "IMPLEMENTATION") {
            to = i;
            break;
        }
    }
    EXPECT_TRUE(from && to);
    const std::vector<Token> part(t.begin() + static_cast<std::ptrdiff_t>(from), t.begin() + static_cast<std::ptrdiff_t>(to));
    const std::vector<Heading> headings = Headings(part, source);
    EXPECT_EQ(headings.size(), layout.routines.size());
    if (headings.size() != layout.routines.size()) return "";
    std::vector<std::pair<std::size_t, std::string>> edits;  // token, new name
    std::string bodies;
    for (std::size_t k = 0; k < headings.size(); ++k) {
        const Heading& h = headings[k];
        EXPECT_EQ(AsciiUpper(h.name), AsciiUpper(layout.routines[k].name));
        EXPECT_EQ(h.params.size(), names[k].size()) << h.name;
        for (std::size_t p = 0; p < h.params.size() && p < names[k].size(); ++p) edits.emplace_back(h.params[p], names[k][p]);
        if (!h.is_inline) bodies += h.keyword + " " + (h.owner.empty() ? "" : h.owner + ".") + h.name + "; begin end;\r\n";
    }
    std::string out = source.substr(0, part.empty() ? 0 : t[to].begin);
    for (auto e = edits.rbegin(); e != edits.rend(); ++e) out.replace(part[e->first].begin, part[e->first].end - part[e->first].begin, e->second);
    return out + "implementation\r\n" + bodies + "end.\r\n";
}

// The names of the least lengths: every unknown name one letter.
std::vector<std::vector<std::string>> OneLetterNames(const unitsrc::InterfaceLayout& layout) {
    unitsrc::NameLengths ones;
    for (const auto& r : layout.routines) ones.emplace_back(r.param_count, 1);
    return unitsrc::ParameterNames(layout, ones);
}

// The proof by the compiler: a unit of bp7 with its parameters renamed to the search's
// names compiles to the distributed checksum, and a unit compiled against the
// distributed one is accepted beside it; with one-letter names it is not (Error 70).
TEST_F(CompiledChecksum, TheSearchsNamesGiveTheDistributedChecksum) {
    const struct {
        TargetCase target;
        const char* unit;
    } cases[] = {{kReal, "WINDOS"}, {kReal, "STRINGS"}, {kReal, "VALIDATE"}, {kDpmi, "VALIDATE"}, {kWin, "VALIDATE"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target.name) + " " + c.unit);
        const tpuqtest::TargetUnits& target = TargetOf(c.target);
        const tpuqwalk::Unit* shipped = target.Find(c.unit);
        ASSERT_TRUE(shipped);
        const auto layout = unitsrc::ReadInterfaceLayout(shipped->image, shipped->header, ResolverFor(*shipped, target.Finder()));
        ASSERT_TRUE(layout.has_value());
        const unitsrc::LengthSearch search = unitsrc::ParameterNameLengths(*layout);
        ASSERT_TRUE(search.found) << search.note;
        ASSERT_GT(search.free_routines, 0);  // one-letter names would not do
        const std::string source = testsupport::ReadFile(tpuqtest::Bp7Dir() + "/" + c.unit + ".PAS");
        const std::string ext = tpuqtest::kTargets[c.target.index].extension;

        // A unit compiled against the distributed one.
        testsupport::Scratch user;
        testsupport::WriteFile(user.Path("UB.PAS"), testsupport::CrLf({"unit UB;", "interface", std::string("uses ") + c.unit + ";",
                                                                       "implementation", "end."}));
        const testsupport::DosRun ub = testsupport::TpcIn(user.dir, "UB.PAS", c.target.options);
        ASSERT_EQ(ub.code, 0) << ub.out;
        fs::remove(user.Path("UB.PAS"));
        testsupport::WriteFile(user.Path("T.PAS"), testsupport::CrLf({"program T;", "uses UB;", "begin", "end."}));

        for (const bool searched : {true, false}) {
            SCOPED_TRACE(searched ? "the search's names" : "one-letter names");
            const std::string renamed =
                Renamed(source, *layout, searched ? unitsrc::ParameterNames(*layout, search.lengths) : OneLetterNames(*layout));
            ASSERT_FALSE(renamed.empty());
            testsupport::Scratch dir;
            testsupport::WriteFile(dir.Path(std::string(c.unit) + ".PAS"), renamed);
            const testsupport::DosRun run = testsupport::TpcIn(dir.dir, std::string(c.unit) + ".PAS", c.target.options);
            ASSERT_EQ(run.code, 0) << run.out << renamed;
            const tpuqwalk::Unit rebuilt = CompiledUnit(dir.dir, c.unit, c.target);
            ASSERT_TRUE(Present(rebuilt.image));
            if (searched) EXPECT_EQ(StoredChecksum(rebuilt), StoredChecksum(*shipped));
            else EXPECT_NE(StoredChecksum(rebuilt), StoredChecksum(*shipped));
            // What the checksum of the rebuilt unit is worked out to be, by its own bytes.
            const auto again = unitsrc::ReadInterfaceLayout(rebuilt.image, rebuilt.header, ResolverFor(rebuilt, target.Finder()));
            ASSERT_TRUE(again.has_value());
            EXPECT_EQ(unitsrc::InterfaceChecksum(*again, searched ? search.lengths : unitsrc::StoredNameLengths(*again)),
                      StoredChecksum(rebuilt));

            fs::copy_file(dir.Path(std::string(c.unit) + ext), user.Path(std::string(c.unit) + ext),
                          fs::copy_options::overwrite_existing);
            const testsupport::DosRun program = testsupport::TpcIn(user.dir, "T.PAS", c.target.options);
            if (searched) EXPECT_EQ(program.code, 0) << program.out;
            else EXPECT_NE(program.out.find("Error 70"), std::string::npos) << program.out;
        }
    }
}

}  // namespace
