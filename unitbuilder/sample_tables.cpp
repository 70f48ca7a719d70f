#include "unitbuilder/sample_tables.h"

#include <stdexcept>

#include "unitbuilder/listings_kit.h"
#include "unitbuilder/symbols_kit.h"

namespace unitbuilder {

namespace {

constexpr unsigned kRelative = 0, kOffset = 1, kSegment = 2, kPointer = 3;
constexpr unsigned kCode = 0, kVar = 2, kDsConst = 3;
constexpr unsigned kFwait = 6, kStandard = 5;

// Sets the entry record offset (the word at 2 of its RoutineInfo) of a routine entry.
void SetEntryOffset(UnitSpec& spec, const std::string& label, unsigned entry_offset) {
    for (Item& item : spec.symbols) {
        if (item.kind == Item::kEntry && item.entry.label == label && item.entry.info.bytes.size() >= 4) {
            item.entry.info.bytes[2] = static_cast<std::uint8_t>(entry_offset & 0xFF);
            item.entry.info.bytes[3] = static_cast<std::uint8_t>(entry_offset >> 8);
            return;
        }
    }
    throw std::invalid_argument("sample has no routine " + label);
}

void Append(Bytes& area, const Bytes& bytes) { area.insert(area.end(), bytes.begin(), bytes.end()); }

// SYSTEM: its startup code and two linked object files, whose entries DEMO calls.
void AddSystemTables(UnitSpec& s) {
    if (s.unit_list.bytes.empty()) UnitListRecord(s.unit_list, "SYSTEM");
    s.code.clear();
    SourceFileRecord(s.src_names, 4, "SYSTEM.PAS", DosTime(1990, 10, 23, 6, 0, 0));
    SourceFileRecord(s.src_names, 5, "MAIN.OBJ");
    SourceFileRecord(s.src_names, 5, "HEAP.OBJ");
    const unsigned init = LineNumberRecord(s.line_lengths, LineRecord{"", 0, 0, 120, {0, 5, 3}});
    for (auto [block, offset] : {std::pair{0u, 0u}, {0u, 0x10u}, {8u, 0u}, {8u, 6u}}) EntryRecordOf(s.entry_pts, 0, 0, block, offset);
    BlockRecordOf(s.code_blocks, 0x18, 3 * 8, 0xFFFF);
    BlockRecordOf(s.code_blocks, 0x0C, 1 * 8, 0xFFFF);
    BlockRecordOf(s.code_blocks, 0x08, 1 * 8, init);
    BlockRecordOf(s.const_blocks, 0x32, 0, 0);
    BlockRecordOf(s.var_blocks, 0x200, 0, 0);
    // MAIN.OBJ: entries 0 and 8.
    Append(s.code, {0x55, 0x89, 0xE5, 0xB8, 0x00, 0x00, 0x8E, 0xD8, 0xA1, 0x30, 0x00, 0x5D, 0xCB, 0x90, 0x90, 0x90,  //
                    0xB8, 0x00, 0x00, 0xCB, 0x90, 0x90, 0x90, 0x90});
    // HEAP.OBJ: entries 10 and 18.
    Append(s.code, {0x8B, 0x1E, 0x00, 0x02, 0xCB, 0x90, 0xB4, 0x4C, 0xCD, 0x21, 0xCB, 0x90});
    // The startup code.
    Append(s.code, {0x9A, 0x00, 0x00, 0x00, 0x00, 0xB0, 0x00, 0xCB});
    Append(s.constants, {'T', 'P', 'K', 'I', 'T', ' ', 'S', 'Y', 'S', 'T', 'E', 'M'});
    s.constants.resize(0x32, 0);
    RelocRecordOf(s.code_relocs, 0, FixupType(kSegment, kVar), 0, 0, 0x04);
    RelocRecordOf(s.code_relocs, 0, FixupType(kOffset, kDsConst), 0, 0x30, 0x09);
    RelocRecordOf(s.code_relocs, 0, FixupType(kSegment, kVar), 0, 0, 0x11);
    RelocRecordOf(s.code_relocs, 0, FixupType(kOffset, kVar), 0, 0x100, 0x02);
    RelocRecordOf(s.code_relocs, 0, FixupType(kPointer, kCode), 0x08, 0, 0x01);
}

// DEMO: startup code, MOVETO, MAXOF, the methods of SHAPE and CIRCLE, a method of an
// object type that no identifier names, and a linked object file; the VMTs of the
// three object types in its const blocks.
void AddDemoTables(UnitSpec& d) {
    d.symbols.push_back(HashItem(HashTable{"anon.fields", 0, {}}));
    d.symbols.push_back(BlobItem("t.anon", ObjectType(4, "anon.fields", TypeName{"", ""}, 0x18)));
    RoutineSpec reset;
    reset.owner = "t.anon";
    d.symbols.push_back(EntryItem(RoutineEntry("anon.reset", "RESET", reset)));

    SourceFileRecord(d.src_names, 4, "DEMO.PAS", DosTime(1992, 3, 3, 9, 5, 8));
    const unsigned shapes = 0x10;
    SourceFileRecord(d.src_names, 3, "SHAPES.INC", DosTime(1992, 2, 29, 17, 44, 30));
    SourceFileRecord(d.src_names, 5, "FASTMATH.OBJ", DosTime(1991, 12, 1, 12, 0, 0));

    // Routine, source file, first line, line lengths, code bytes, relocation records.
    struct Block {
        std::string routine;
        unsigned src;
        unsigned first_line;
        std::vector<unsigned> lengths;
        Bytes code;
        unsigned relocs;
    };
    const std::vector<Block> blocks = {
        {"", 0, 120, {0, 5, 3, 6, 3, 0, 6},
         {0x9A, 0, 0, 0, 0, 0x55, 0x89, 0xE5, 0xC7, 0x06, 0x04, 0x00, 0x05, 0x00, 0xB8, 0x00, 0x00, 0x0E, 0xE8, 0x00, 0x00,
          0x5D, 0xCB},
         4},
        {"MOVETO", 0, 60, {3, 3, 3, 3, 3, 6},
         {0x55, 0x89, 0xE5, 0x83, 0xEC, 0x02, 0x8B, 0x46, 0x0A, 0xC4, 0x7E, 0x06, 0x26, 0x89, 0x05, 0x89, 0xEC, 0x5D,
          0xCA, 0x08, 0x00},
         0},
        {"MAXOF", 0, 70, {3, 3, 3, 3, 2, 3, 3, 1, 3},
         {0x55, 0x89, 0xE5, 0x8B, 0x46, 0x0A, 0x8B, 0x56, 0x0C, 0x3B, 0x56, 0x08, 0x7F, 0x06, 0x8B, 0x46, 0x06, 0x8B,
          0x56, 0x08, 0x5D, 0xCA, 0x08, 0x00},
         0},
        {"shape.init", shapes, 10, {8, 0, 12, 4},
         {0x55, 0x89, 0xE5, 0x9A, 0, 0, 0, 0, 0x74, 0x0A, 0xC4, 0x7E, 0x06, 0x8B, 0x46, 0x0C, 0x26, 0x89, 0x45, 0x02,
          0x5D, 0xCA, 0x08, 0x00},
         1},
        {"shape.draw", shapes, 20, {3, 8, 5, 3},
         {0x55, 0x89, 0xE5, 0x9B, 0xD9, 0x46, 0x06, 0x9B, 0xDE, 0xC9, 0x9A, 0, 0, 0, 0, 0x5D, 0xCA, 0x04, 0x00},
         5},
        {"shape.area", shapes, 30, {3, 4, 4}, {0x55, 0x89, 0xE5, 0x31, 0xC0, 0x31, 0xD2, 0x5D, 0xCA, 0x04, 0x00}, 0},
        {"circle.area", shapes, 40, {3, 9, 4},
         {0x55, 0x89, 0xE5, 0xC4, 0x7E, 0x06, 0x26, 0x8B, 0x45, 0x07, 0xF7, 0xE0, 0x5D, 0xCA, 0x04, 0x00},
         0},
        {"shape.hide", shapes, 50, {3, 8, 4},
         {0x55, 0x89, 0xE5, 0xC4, 0x7E, 0x06, 0x26, 0xC6, 0x45, 0x06, 0x00, 0x5D, 0xCA, 0x04, 0x00},
         0},
        {"anon.reset", shapes, 60, {3, 4}, {0x55, 0x89, 0xE5, 0x5D, 0xCA, 0x04, 0x00}, 0},
    };
    d.code.clear();  // the code area holds the blocks' bytes and nothing else
    unsigned entry = 0;
    for (const Block& b : blocks) {
        const unsigned line = LineNumberRecord(d.line_lengths, LineRecord{b.routine, b.src, 0, b.first_line, b.lengths});
        const unsigned number = static_cast<unsigned>(d.code_blocks.bytes.size());
        BlockRecordOf(d.code_blocks, static_cast<unsigned>(b.code.size()), 8 * b.relocs, line);
        Append(d.code, b.code);
        if (b.routine.empty()) continue;
        EntryRecordOf(d.entry_pts, 0, 0, number, 0);
        SetEntryOffset(d, b.routine, entry);
        entry += 8;
    }
    // FASTMATH.OBJ, linked in: its code block has no line-number record. SHUTDOWN, an
    // external routine, starts at 6 in it.
    const unsigned linked = static_cast<unsigned>(d.code_blocks.bytes.size());
    BlockRecordOf(d.code_blocks, 12, 2 * 8, 0xFFFF);
    Append(d.code, {0xB8, 0x00, 0x00, 0x8E, 0xD8, 0xCB, 0x9A, 0, 0, 0, 0, 0xCB});
    EntryRecordOf(d.entry_pts, 0, 0, linked, 6);
    SetEntryOffset(d, "SHUTDOWN", entry);

    const unsigned self = 0, system = 7;  // offsets in the unit list: DEMO, SYSTEM
    const unsigned draw = 0x18, area = 0x20, circle_area = 0x28, reset_entry = 0x38;  // DEMO's entries
    Bytes& r = d.code_relocs;
    // The startup code: SYSTEM's initialization, COUNTER := 5, GREETING, MOVETO.
    RelocRecordOf(r, system, FixupType(kPointer, kCode), 0x08, 0, 0x01);
    RelocRecordOf(r, self, FixupType(kOffset, kVar), 8, 4, 0x0A);
    RelocRecordOf(r, self, FixupType(kOffset, kDsConst), 0, 0, 0x0F);
    RelocRecordOf(r, self, FixupType(kRelative, kCode), 0, 0, 0x13);
    // SHAPE.INIT: SYSTEM's constructor helper.
    RelocRecordOf(r, system, FixupType(kPointer, kCode), 0x10, 0, 0x04);
    // SHAPE.DRAW: coprocessor instructions and a call into SYSTEM.
    CoprocRecordOf(r, kFwait, 0, 0x03);
    CoprocRecordOf(r, kStandard, 0, 0x04);
    CoprocRecordOf(r, kFwait, 0, 0x07);
    CoprocRecordOf(r, kStandard, 0x0002, 0x08);
    RelocRecordOf(r, system, FixupType(kPointer, kCode), 0x18, 0, 0x0B);
    // FASTMATH.OBJ: the data segment, and SYSTEM's exit.
    RelocRecordOf(r, self, FixupType(kSegment, kVar), 0, 0, 0x01);
    RelocRecordOf(r, system, FixupType(kPointer, kCode), 0x18, 0, 0x07);

    // Const blocks: STARTCOLOR, then the VMTs of SHAPE, CIRCLE and the unnamed type:
    // the instance size, its negation and the virtual methods.
    BlockRecordOf(d.const_blocks, 2, 0, 0);
    ConstBlockOf(d.const_blocks, 12, 2 * 8, "t.shape");
    ConstBlockOf(d.const_blocks, 12, 2 * 8, "t.circle");
    ConstBlockOf(d.const_blocks, 8, 1 * 8, "t.anon");
    Append(d.constants, {0x00, 0x00});
    Append(d.constants, {0x07, 0x00, 0xF9, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0});
    Append(d.constants, {0x09, 0x00, 0xF7, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0});
    Append(d.constants, {0x04, 0x00, 0xFC, 0xFF, 0, 0, 0, 0});
    Bytes& v = d.const_relocs;
    RelocRecordOf(v, self, FixupType(kPointer, kCode), draw, 0, 0x04);
    RelocRecordOf(v, self, FixupType(kPointer, kCode), area, 0, 0x08);
    RelocRecordOf(v, self, FixupType(kPointer, kCode), draw, 0, 0x04);
    RelocRecordOf(v, self, FixupType(kPointer, kCode), circle_area, 0, 0x08);
    RelocRecordOf(v, self, FixupType(kPointer, kCode), reset_entry, 0, 0x04);

    BlockRecordOf(d.var_blocks, 0x20, 0, 0);
    BlockRecordOf(d.var_blocks, 0x06, 0, 0);
}

}  // namespace

void AddSampleTables(UnitSpec& system, UnitSpec& demo) {
    AddSystemTables(system);
    AddDemoTables(demo);
}

}  // namespace unitbuilder
