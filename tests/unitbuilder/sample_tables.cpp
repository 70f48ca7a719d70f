/*
 * Fills two unit specs with source files, line numbers, entry points, blocks, code, constants and
 * relocations. The tables refer to each other by literal byte offsets, so a record's place and
 * length matter as much as its content. DEMO's relocations also use offsets into SYSTEM's entry
 * points, which ties the two functions together.
 */
#include "tests/unitbuilder/sample_tables.h"

#include "tests/unitbuilder/listings_kit.h"

namespace unitbuilder {

namespace {

constexpr unsigned kRelative = 0, kOffset = 1, kSegment = 2, kPointer = 3;
constexpr unsigned kCode = 0, kCsConst = 1, kVar = 2, kDsConst = 3;

void AddSystemTables(UnitSpec& s) {
    SourceFileRecord(s.src_names, 4, "SYSTEM.PAS", DosTime(1990, 10, 23, 6, 0, 0));
    SourceFileRecord(s.src_names, 5, "MAIN.OBJ");
    SourceFileRecord(s.src_names, 5, "HEAP.OBJ");
    // The returned value goes into the third code block's record below, so this must run first.
    unsigned init = LineNumberRecord(s.line_lengths, LineRecord{"", 0, 0, 120, {0, 3, 5}});
    // Entries: 0 and 8 in block 0 (from MAIN.OBJ), 10 and 18 in block 8 (HEAP.OBJ).
    for (auto [block, offset] : {std::pair{0u, 0u}, {0u, 0x10u}, {8u, 0u}, {8u, 6u}})
        s.entry_pts.U16(0).U8(0).U8(0).U16(block).U16(offset);
    // The first numbers of the three records, 0x18 + 0x0C + 0x08, add up to the 44 bytes of
    // s.code. Keep them in step when the code changes.
    BlockRecordOf(s.code_blocks, 0x18, 0x10, 0xFFFF);
    BlockRecordOf(s.code_blocks, 0x0C, 0x08, 0xFFFF);
    BlockRecordOf(s.code_blocks, 0x08, 0x00, init);
    BlockRecordOf(s.const_blocks, 0x06, 0, 0);
    BlockRecordOf(s.var_blocks, 0x24, 0, 0);
    s.code = {0x55, 0x89, 0xE5, 0x8E, 0x1E, 0x00, 0x00, 0x5D, 0xCB, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,  //
              0xB8, 0x00, 0x00, 0xCB, 0x90, 0x90, 0x90, 0x90,                                                  //
              0x8B, 0x1E, 0x00, 0x00, 0xCB, 0x90, 0xA1, 0x02, 0x00, 0xCB, 0x90, 0x90,                          //
              0x9A, 0x00, 0x00, 0x00, 0x00, 0xC3, 0x90, 0x90};
    s.constants = {'T', 'P', '6', 0, 0x01, 0x00};
    // The last arguments, 0x05, 0x11, 0x1A and 0x25, are offsets of zero bytes in s.code.
    // Inserting code before one of them means moving it.
    RelocRecordOf(s.code_relocs, 0, FixupType(kSegment, kVar), 0, 0, 0x05);
    RelocRecordOf(s.code_relocs, 0, FixupType(kOffset, kDsConst), 0, 0, 0x11);
    RelocRecordOf(s.code_relocs, 0, FixupType(kOffset, kVar), 0, 0x10, 0x1A);
    RelocRecordOf(s.code_relocs, 0, FixupType(kPointer, kCode), 0x8, 0, 0x25);
}

void AddDemoTables(UnitSpec& d) {
    SourceFileRecord(d.src_names, 4, "DEMO.PAS", DosTime(1992, 3, 3, 9, 5, 8));
    SourceFileRecord(d.src_names, 3, "SHAPES.INC", DosTime(1992, 2, 29, 17, 44, 30));  // at 11h
    SourceFileRecord(d.src_names, 5, "FASTMATH.OBJ", DosTime(1991, 12, 1, 12, 0, 0));
    unsigned init = LineNumberRecord(d.line_lengths, LineRecord{"", 0, 0, 40, {0, 6, 0, 5, 0x83, 1}});
    // An entry takes eight bytes (2 + 1 + 1 + 2 + 2), so the second one is at offset 8.
    d.entry_pts.U16(0).U8(0).U8(0).U16(0).U16(0);
    d.entry_pts.U16(0).U8(0).U8(0).U16(8).U16(0);
    BlockRecordOf(d.code_blocks, 0x8E, 0x28, init);
    BlockRecordOf(d.code_blocks, 0x11, 0x10, 0xFFFF);
    BlockRecordOf(d.const_blocks, 0x0A, 0x08, 0);
    BlockRecordOf(d.var_blocks, 0x02, 0, 0);
    BlockRecordOf(d.var_blocks, 0x100, 0, 0);
    // One filled stretch covers both code blocks, 142 + 17 = 159 bytes; the real bytes are then
    // laid over it.
    d.code.assign(0x8E + 0x11, 0x90);
    const Bytes prologue = {0x55, 0x89, 0xE5, 0x9A, 0x00, 0x00, 0x00, 0x00, 0xB8, 0x00, 0x00, 0xA3, 0x00, 0x00};
    std::copy(prologue.begin(), prologue.end(), d.code.begin());
    // The last byte of the first block; the next line sets the last byte of the second, at 0x9E.
    d.code[0x8D] = 0xCB;
    d.code[0x8E + 0x10] = 0xC3;
    d.constants = {5, 'H', 'e', 'l', 'l', 'o', 0, 0, 0, 0};
    // True for a unit list as SampleDemo writes it, with DEMO first. Another order or a longer
    // first name would change the 7.
    const unsigned self = 0, system = 7;  // offsets in the unit list: DEMO, SYSTEM
    Bytes& r = d.code_relocs;
    // 0x8 here and 0x18 on the next line are the second and fourth entries written by
    // AddSystemTables.
    RelocRecordOf(r, system, FixupType(kPointer, kCode), 0x8, 0, 0x04);
    RelocRecordOf(r, system, FixupType(kPointer, kCode), 0x18, 0, 0x20);
    RelocRecordOf(r, self, FixupType(kOffset, kDsConst), 0, 1, 0x09);
    RelocRecordOf(r, self, FixupType(kOffset, kVar), 8, 0, 0x0C);
    RelocRecordOf(r, self, FixupType(kRelative, kCode), 8, 0, 0x30);
    CoprocRecordOf(r, 5, 0, 0x40);
    CoprocRecordOf(r, 6, 0x12, 0x44);
    // Offset 6 is where the four zero bytes at the end of d.constants begin.
    RelocRecordOf(d.const_relocs, self, FixupType(kPointer, kCode), 8, 0, 6);
}

}  // namespace

// The offsets shared between the units are literals, so neither call depends on the other having
// run.
void AddSampleTables(UnitSpec& system, UnitSpec& demo) {
    AddSystemTables(system);
    AddDemoTables(demo);
}

}  // namespace unitbuilder
