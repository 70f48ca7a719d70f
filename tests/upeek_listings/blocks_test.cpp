// The code, const and var block lists (D, C, V) and the naming of block owners.
#include "unitbuilder/symbols_kit.h"
#include "tests/upeek_listings/listings_support.h"

namespace {

using namespace listingtest;

// Takes the low 16 bits one nibble at a time, highest first, so the result has four digits for
// every value and higher bits are dropped: 0x55 gives 0055.
std::string Hex4(unsigned v) {
    static const char* d = "0123456789ABCDEF";
    return {d[(v >> 12) & 15], d[(v >> 8) & 15], d[(v >> 4) & 15], d[v & 15]};
}

// Builds the owner column: leading zeros become spaces so the width stays four. The loop stops
// before the last digit, so 0 still shows as three spaces and a 0, and 0xB0 as two spaces and B0.
std::string Hex4Blank(unsigned v) {
    std::string s = Hex4(v);
    for (int i = 0; i < 3 && s[i] == '0'; ++i) s[i] = ' ';
    return s;
}

TEST(BlockLists, EmptyTablesGiveNone) {
    EXPECT_EQ(ListUnit(BareUnit("NOBLK"), "/NDCV"),
              CrLf({"", "Code blocks", "(none)", "", "Const blocks", "(none)", "", "Var blocks", "(none)"}));
    // The unit does hold one code block record, but the const table is made to start 8 bytes
    // before the code table. The distance between the two offsets is then negative, and the list
    // must come out as (none).
    UnitSpec back = BareUnit("BACKB");
    BlockRecordOf(back.code_blocks, 1, 0, 0xFFFF);
    back.header_overrides["ofs_const_blocks"] = LayoutOf(back).at("ofs_code_blocks") - 8;
    EXPECT_EQ(ListUnit(back, "/ND"), CrLf({"", "Code blocks", "(none)"}));
}

TEST(BlockLists, ColumnsOfVarBlocks) {
    UnitSpec s = BareUnit("VARS");
    BlockRecordOf(s.var_blocks, 0x24C, 0, 0);
    BlockRecordOf(s.var_blocks, 0, 0x10, 0x1234);  // the owner of a var block is not named
    // A nonzero last word adds the w1 text to the row; the rows above leave it at zero and show
    // none. Block numbers are byte offsets in hex, 8 a record, so this third row is 10.
    BlockRecordOf(s.var_blocks, 0xFFFF, 8, 0, 0xBEEF);
    EXPECT_EQ(ListUnit(s, "/NV"), CrLf({"", "Var blocks", "Blocknum   Bytes  Relocrecs   Owner",  //
                                        "       0     24C       0       0 ",
                                        "       8       0      10    1234 ",
                                        "      10    FFFF       8       0  w1 = BEEF"}));
}

// A unit with an object type Shape (named by a type identifier), a second object type
// that no identifier names, and routines: a plain one, methods of both types, a private
// method and a variable that a line-number record names.
struct OwnerUnit {
    // The numbers below are offsets into this unit's own tables, so they hold only while records
    // are appended after those already there.
    UnitSpec spec;
    unsigned init_line, draw_line, shape_draw_line, anon_move_line, private_line, var_line;
    unsigned anon_type;
    unsigned shape_type;
};

OwnerUnit MakeOwnerUnit() {
    OwnerUnit u;
    UnitSpec& s = u.spec;
    s = BareUnit("OWN");
    s.symbols.push_back(HashItem(HashTable{"shape.fields", 0, {}}));
    s.symbols.push_back(BlobItem("shape.type", ObjectType(4, "shape.fields", TypeName{"", ""}, 0)));
    s.symbols.push_back(BlobItem("anon.type", ObjectType(4, "shape.fields", TypeName{"", ""}, 8)));
    s.symbols.push_back(EntryItem(TypeIdent("shape", "Shape", TypeName{"shape.type"})));
    // A type identifier that names the anonymous type but carries the private mark, and
    // one whose unit reference is not this unit's: neither names it.
    s.symbols.push_back(EntryItem(TypeIdent("hidden", "Hidden", TypeName{"anon.type"}, 0xD1)));
    s.symbols.push_back(EntryItem(TypeIdent("alien", "Alien", TypeName{"anon.type", ""})));
    s.symbols.push_back(EntryItem(RoutineEntry("draw", "DRAW", RoutineSpec{})));
    RoutineSpec method;
    method.owner = "shape.type";
    s.symbols.push_back(EntryItem(RoutineEntry("shape.draw", "Draw", method)));
    RoutineSpec anon;
    anon.owner = "anon.type";
    s.symbols.push_back(EntryItem(RoutineEntry("anon.move", "Move", anon)));
    s.symbols.push_back(EntryItem(RoutineEntry("shape.hide", "Hide", method, 0xD3)));
    s.symbols.push_back(EntryItem(PlainEntry("count", "Count", 'R', Blob().Zeros(9))));
    // Slot 0 is overwritten, not appended to, so the unit keeps one main hash table. The methods
    // and Count are left out of it: the listing has to reach them through their line-number
    // records.
    s.symbols[0] = HashItem(HashTable{"hash", 2, {{"unit", "shape", "hidden", "alien", "draw"}}});
    // Record order fixes the offsets. A record with one length takes 10 + 1 bytes, so the six
    // start at 0, B, 16, 21, 2C and 37.
    u.init_line = LineNumberRecord(s.line_lengths, LineRecord{"", 0, 0, 1, {1}});
    u.draw_line = LineNumberRecord(s.line_lengths, LineRecord{"draw", 0, 0, 5, {1}});
    u.shape_draw_line = LineNumberRecord(s.line_lengths, LineRecord{"shape.draw", 0, 0, 9, {1}});
    u.anon_move_line = LineNumberRecord(s.line_lengths, LineRecord{"anon.move", 0, 0, 13, {1}});
    u.private_line = LineNumberRecord(s.line_lengths, LineRecord{"shape.hide", 0, 0, 17, {1}});
    u.var_line = LineNumberRecord(s.line_lengths, LineRecord{"count", 0, 0, 21, {1}});
    SourceFileRecord(s.src_names, 4, "OWN.PAS");
    // Read once the symbols are complete, because the two type offsets are plain copies. The tests
    // append block records later and rely on that not moving the symbols.
    auto layout = LayoutOf(s);
    u.anon_type = layout.at("anon.type");
    u.shape_type = layout.at("shape.type");
    return u;
}

// A code block's owner word is the offset of a line-number record, which leads to the symbol and,
// for a method, to its object type. FFFF means no owner, since 0 is a valid offset: that of the
// startup code's record.
TEST(BlockLists, CodeBlockOwners) {
    OwnerUnit u = MakeOwnerUnit();
    Blob& t = u.spec.code_blocks;
    BlockRecordOf(t, 0x10, 0, 0xFFFF);
    BlockRecordOf(t, 0x11, 8, 0xFFFF, 0x55);
    BlockRecordOf(t, 0x12, 0, u.init_line);
    BlockRecordOf(t, 0x13, 0, u.draw_line);
    BlockRecordOf(t, 0x14, 0, u.shape_draw_line, 1);
    BlockRecordOf(t, 0x15, 0, u.anon_move_line);
    // Hide has the same owner type as Draw, yet its row shows the bare name without the Shape
    // prefix.
    BlockRecordOf(t, 0x16, 0, u.private_line);
    BlockRecordOf(t, 0x17, 0, u.var_line);
    EXPECT_EQ(ListUnit(u.spec, "/ND"),
              CrLf({"", "Code blocks", "Blocknum   Bytes  Relocrecs   Owner",  //
                    "       0      10       0    FFFF ",
                    "       8      11       8    FFFF  w1 = 0055",
                    "      10      12       0    " + Hex4Blank(u.init_line) + " Startup code",
                    "      18      13       0    " + Hex4Blank(u.draw_line) + " DRAW",
                    "      20      14       0    " + Hex4Blank(u.shape_draw_line) + " Shape.Draw w1 = 0001",
                    "      28      15       0    " + Hex4Blank(u.anon_move_line) + " obj" + Hex4(u.anon_type) + ".Move",
                    "      30      16       0    " + Hex4Blank(u.private_line) + " Hide",
                    "      38      17       0    " + Hex4Blank(u.var_line) + " Count"}));
}

// Here the owner word is the offset of an object type in the symbols, with no line-number record
// between, and 0 stands for no owner.
TEST(BlockLists, ConstBlockOwners) {
    OwnerUnit u = MakeOwnerUnit();
    Blob& t = u.spec.const_blocks;
    BlockRecordOf(t, 0x20, 0, 0);
    BlockRecordOf(t, 0x8, 8, u.shape_type);
    // A block of size 0 still gets its row. With no usable identifier the type is shown as obj and
    // its offset, there with the leading zeros kept: B0 would read obj00B0.
    BlockRecordOf(t, 0x0, 8, u.anon_type, 0xA);
    EXPECT_EQ(ListUnit(u.spec, "/NC"),
              CrLf({"", "Const blocks", "Blocknum   Bytes  Relocrecs   Owner",  //
                    "       0      20       0       0 ",
                    "       8       8       8    " + Hex4Blank(u.shape_type) + " Shape",
                    "      10       0       8    " + Hex4Blank(u.anon_type) + " obj" + Hex4(u.anon_type) +
                        " w1 = 000A"}));
}

}  // namespace
