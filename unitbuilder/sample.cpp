/*
 * Builds in memory the symbols of two units: SYSTEM, and DEMO, which uses its types and one of its
 * variables. Each function wraps its spec in an Interface, which appends items to the symbols and
 * notes the labels meant for the hash table; Close writes that table, so it comes after the last
 * Add. Entries refer to each other by label. AddSampleTables later adds code, blocks and
 * relocations to both specs, and relies on labels, sizes and the unit list order set here.
 */
#include "unitbuilder/sample.h"

#include "unitbuilder/symbols_kit.h"

namespace unitbuilder {

namespace {

using namespace system_types;

// An interface entry of a sample unit: placed, and chained into its hash table.
struct Interface {
    UnitSpec& spec;
    std::vector<std::string> hashed;
    void Add(const Entry& e) {
        spec.symbols.push_back(EntryItem(e));
        hashed.push_back(e.label);
    }
    // Places an entry without hashing it, for names listed in another table, such as fields and
    // locals.
    void Put(const Entry& e) { spec.symbols.push_back(EntryItem(e)); }
    void Type(const std::string& label, const Blob& b) { spec.symbols.push_back(BlobItem(label, b)); }
    void Table(const std::string& label, const std::vector<std::string>& entries) {
        spec.symbols.push_back(HashItem(HashTable{label, 0, {entries}}));
    }
    // The interface table, in eight buckets.
    void Close() {
        HashTable h{"hash", 14, std::vector<std::vector<std::string>>(8)};
        // 5 and 8 share no factor, so eight labels in a row fall into eight different buckets: 0,
        // 5, 2, 7, 4, 1, 6, 3.
        for (std::size_t i = 0; i < hashed.size(); ++i) h.buckets[(i * 5) % 8].push_back(hashed[i]);
        spec.symbols.push_back(HashItem(h));
    }
};

// Usable only in a unit that has an entry labelled uses.system, as DEMO does; SYSTEM names its own
// types through Own.
TypeName Sys(std::uint16_t offset) { return Foreign(offset, "uses.system.info"); }
TypeName Own(const std::string& label) { return TypeName{label, "unit.info"}; }

Entry Var(const std::string& name, unsigned flags, unsigned offset, unsigned block, const TypeName& type) {
    return VarEntry(name, name, VarSpec{flags, offset, block, type, "", ""});
}

Entry Field(const std::string& label, const std::string& name, unsigned offset, const TypeName& type, unsigned kind = 'R') {
    return VarEntry(label, name, VarSpec{0, offset, 0, type, "", ""}, kind);
}

}  // namespace

UnitSpec SampleSystem() {
    UnitSpec s;
    s.name = "SYSTEM";
    s.checksum = 0x9373;
    Interface in{s, AddSystemTypes(s)};
    // At the front, so that unit falls into bucket 0 here as it does in DEMO.
    in.hashed.insert(in.hashed.begin(), "unit");
    // A constant of each built-in type whose values the listing shows.
    in.Add(ConstEntry("c.maxint", "MAXINT", Own("sys.longint"), Blob{}.U32(32767)));
    in.Add(ConstEntry("c.maxlong", "MAXLONGINT", Own("sys.longint"), Blob{}.U32(0x7FFFFFFF)));
    in.Add(ConstEntry("c.false", "FALSE", Own("sys.boolean"), Blob{}.U8(0)));
    in.Add(ConstEntry("c.true", "TRUE", Own("sys.boolean"), Blob{}.U8(1)));
    in.Add(ConstEntry("c.pi", "PI_VALUE", Own("sys.extended"), Extended(0xC90FDAA22168C235u, 0x4000)));
    in.Add(ConstEntry("c.version", "VERSION", Own("sys.string"), Blob{}.Str("6.0")));
    in.Add(ConstEntry("c.letter", "LETTERA", Own("sys.char"), Blob{}.U8('A')));
    // INPUT and OUTPUT take 0x100 bytes each and fill the 0x200-byte var block; EXITCODE is the
    // last word of the 0x32-byte const block. AddSystemTables sets both block sizes.
    in.Add(Var("INPUT", 0, 0x0000, 0, Own("sys.text")));
    in.Add(Var("OUTPUT", 0, 0x0100, 0, Own("sys.text")));
    in.Add(Var("EXITCODE", 1, 0x0030, 0, Own("sys.integer")));
    in.Add(SpecialEntry("sp.writeln", "WRITELN", 'T', 0x08, 0));
    in.Add(SpecialEntry("sp.sizeof", "SIZEOF", 'U', 0x58, 0xC0));
    in.Add(PlainEntry("sp.new", "NEW", 'V'));
    in.Add(PlainEntry("sp.port", "PORT", 'W'));
    in.Add(PlainEntry("sp.portw", "PORTW", 'W'));
    in.Add(PlainEntry("sp.mem", "MEM", 'X'));
    in.Close();
    return s;
}

UnitSpec SampleDemo() {
    UnitSpec s;
    s.name = "DEMO";
    s.checksum = 0x4D2A;
    Interface in{s, {"unit"}};
    // The checksum repeats the one SampleSystem sets, so the two change together.
    in.Add(UnitEntry("uses.system", "SYSTEM", 0x9373));

    in.Add(ConstEntry("c.size", "MAXSIZE", Sys(kLongint), Blob{}.U32(100)));
    in.Add(ConstEntry("c.hello", "GREETING", Sys(kString), Blob{}.Str("Hello, world")));
    // This is 2.5: the mantissa 0xA000... stands for 1.25, and the exponent 0x4000 less the bias
    // 0x3FFF is 1, which doubles it.
    in.Add(ConstEntry("c.ratio", "RATIO", Sys(kExtended), Extended(0xA000000000000000u, 0x4000)));
    in.Add(ConstEntry("c.debug", "DEBUG", Sys(kBoolean), Blob{}.U8(0)));
    in.Add(ConstEntry("c.bell", "BELL", Sys(kChar), Blob{}.U8('*')));

    // COLOR = (RED, GREEN, BLUE): its descriptor, its set type, its constants.
    in.Type("t.color", EnumType(0, 2, Own("t.color")));
    in.Type("t.colorset", SetType(Own("t.color")).U16(0));
    for (const Entry& e : EnumConstants("color", {"RED", "GREEN", "BLUE"}, Own("t.color"))) in.Put(e);
    in.Type("t.primary", EnumType(0, 1, Own("t.color")));
    in.Type("t.index", RangeType(1, 10, 1));
    // 20 bytes are ten two-byte integers, for the index range 1 to 10.
    in.Type("t.vector", ArrayType(20, Sys(kInteger), Own("t.index")));
    in.Type("t.name", StringType(20));
    in.Type("t.charset", SetType(Sys(kChar)));
    in.Type("t.pint", PointerType(Sys(kInteger)));
    in.Type("t.datafile", FileType(Own("t.vector")));
    in.Type("t.log", FileType(TypeName{"", ""}));
    in.Put(Field("point.x", "X", 0, Sys(kInteger)));
    in.Put(Field("point.y", "Y", 2, Sys(kInteger)));
    // The entry placed last comes first, as in the other field and local tables here.
    in.Table("point.fields", {"point.y", "point.x"});
    in.Type("t.point", RecordType(4, "point.fields"));
    Signature handler;
    handler.params = {Param{Own("t.point"), 0x06}};
    in.Type("t.handler", ProcType(handler));

    // SHAPE: fields, a private field, a constructor, virtual methods, a private method.
    in.Put(Field("shape.x", "X", 0, Sys(kInteger)));
    in.Put(Field("shape.y", "Y", 2, Sys(kInteger)));
    RoutineSpec init;
    init.code_flags = 0x20;
    init.owner = "t.shape";
    init.signature.params = {Param{Sys(kInteger), 0x02}, Param{Sys(kInteger), 0x02}};
    in.Put(RoutineEntry("shape.init", "INIT", init));
    RoutineSpec draw;
    draw.entry = 8;
    draw.owner = "t.shape";
    // Method n has its pointer at 4 * n in the VMTs that AddDemoTables writes, after two words of
    // size: DRAW at 4, AREA at 8.
    draw.virtual_number = 1;
    draw.object_flags = 0x10;
    in.Put(RoutineEntry("shape.draw", "DRAW", draw));
    RoutineSpec area;
    area.entry = 8;
    area.owner = "t.shape";
    area.virtual_number = 2;
    area.signature.result = Sys(kLongint);
    in.Put(RoutineEntry("shape.area", "AREA", area));
    // 0xD2 is 'R' (0x52) with the high bit set, which marks a private member; HIDE's 0xD3 has that
    // bit too.
    in.Put(Field("shape.visible", "VISIBLE", 4, Sys(kBoolean), 0xD2));
    RoutineSpec hide;
    hide.owner = "t.shape";
    in.Put(RoutineEntry("shape.hide", "HIDE", hide, 0xD3));
    in.Table("shape.fields", {"shape.hide", "shape.visible", "shape.area", "shape.draw", "shape.init", "shape.y", "shape.x"});
    in.Type("t.shape", ObjectType(7, "shape.fields", TypeName{"", ""}, 0x0000));
    in.Put(Field("circle.radius", "RADIUS", 7, Sys(kWord)));
    // The copy keeps virtual number 2, so CIRCLE's AREA takes the same VMT slot as SHAPE's and
    // overrides it.
    RoutineSpec circle_area = area;
    circle_area.owner = "t.circle";
    in.Put(RoutineEntry("circle.area", "AREA", circle_area));
    in.Table("circle.fields", {"circle.area", "circle.radius"});
    // RADIUS starts where SHAPE's 7 bytes end and takes 2, which gives 9. The sizes 7 and 9 also
    // open the VMTs in AddDemoTables, so they change together.
    in.Type("t.circle", ObjectType(9, "circle.fields", Own("t.shape"), 0x0008, 0x000A));

    for (const auto& [label, name] : std::vector<std::pair<std::string, std::string>>{
             {"t.color", "COLOR"}, {"t.primary", "PRIMARY"}, {"t.index", "INDEX"}, {"t.vector", "VECTOR"},
             {"t.name", "NAME"}, {"t.charset", "CHARSET"}, {"t.pint", "PINT"}, {"t.datafile", "DATAFILE"},
             {"t.log", "LOG"}, {"t.point", "POINT"}, {"t.handler", "HANDLER"}, {"t.shape", "SHAPE"},
             {"t.circle", "CIRCLE"}})
        in.Add(TypeIdent("type." + name, name, Own(label)));
    in.Add(TypeIdent("type.hue", "HUE", Own("t.color")));  // a second name: an alias

    // Block 8 is the second var block, its record being 8 bytes into the table: ORIGIN's 4 bytes
    // and COUNTER's 2 fill its 6.
    in.Add(Var("ORIGIN", 0, 0x0000, 8, Own("t.point")));
    in.Add(Var("COUNTER", 0, 0x0004, 8, Sys(kWord)));
    in.Add(VarEntry("LIMIT", "LIMIT", VarSpec{0x10, 0, 0, Sys(kWord), "COUNTER.info", ""}));
    in.Add(Var("STARTCOLOR", 1, 0x0000, 0, Own("t.color")));
    // EXITVALUE refers to a variable of another unit, whose labels DEMO cannot use, so SYSTEM is
    // built once more to find the offset of EXITCODE's info.
    const unsigned exit_code = LayoutOf(SampleSystem()).at("EXITCODE.info");
    in.Add(VarEntry("EXITVALUE", "EXITVALUE", VarSpec{0x10, exit_code, 0, Sys(kInteger), "", "uses.system.info"}));

    // MOVETO(X, Y: INTEGER; var P: POINT), with its locals.
    in.Put(VarEntry("moveto.p", "P", VarSpec{6, 0x0006, 0, Own("t.point"), "", ""}));
    in.Put(VarEntry("moveto.temp", "TEMP", VarSpec{2, 0xFFFE, 0, Sys(kInteger), "", ""}));
    in.Table("moveto.locals", {"moveto.temp", "moveto.p"});
    RoutineSpec moveto;
    moveto.locals = "moveto.locals";
    moveto.signature.params = {Param{Sys(kInteger), 0x02}, Param{Sys(kInteger), 0x02}, Param{Own("t.point"), 0x06}};
    in.Add(RoutineEntry("MOVETO", "MOVETO", moveto));
    RoutineSpec maxof;
    maxof.entry = 8;
    maxof.code_flags = 0x80;
    maxof.signature.params = {Param{Sys(kLongint), 0x02}, Param{Sys(kLongint), 0x02}};
    maxof.signature.result = Sys(kLongint);
    in.Add(RoutineEntry("MAXOF", "MAXOF", maxof));
    RoutineSpec beep;
    beep.code_flags = 0x02;
    beep.entry = 6;
    beep.inline_items = {0xB000, 0x0700, 0xCD00};
    in.Add(RoutineEntry("BEEP", "BEEP", beep));
    RoutineSpec shutdown;
    shutdown.code_flags = 0x08;
    in.Add(RoutineEntry("SHUTDOWN", "SHUTDOWN", shutdown));
    in.Close();

    // DEMO must come first: AddDemoTables counts on the list offsets 0 for DEMO and 7 for SYSTEM.
    UnitListRecord(s.unit_list, "DEMO");
    UnitListRecord(s.unit_list, "SYSTEM");
    s.code = {0x55, 0x89, 0xE5, 0x5D, 0xC3};
    return s;
}

}  // namespace unitbuilder
