// The assembly listing of a unit's code: per code block its heading (number, owner,
// size, source file and line) and its bytes as lines of 16-bit instructions in Intel
// syntax, data (db) and comments. Every operand that a relocation record patches is
// written as the name of its target, through a Namer that the caller gives.
//
// The listing is data first (AsmUnit), so that a text writer and other writers can
// emit it; WriteAsmText and AsmText give the text form.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/output.h"
#include "upeek/loader/loader.h"

namespace unitsrc::disasm {

// What a relocation record patches: bits 4-5 and 6-7 of its fixup type.
enum class FixupKind : std::uint8_t { Relative, Offset, Segment, Pointer };
enum class TargetArea : std::uint8_t { Code, CsConst, Var, DsConst };

// A place that a fixup refers to, in the unit named. For code, block and offset are
// those of the target's entry record when the unit is loaded; entry is the offset of
// that record in the unit's entry table (code_known false: the unit was not loaded and
// only entry is known).
struct Place {
    std::string unit;
    TargetArea area = TargetArea::Code;
    std::uint16_t block = 0;
    std::uint16_t offset = 0;
    std::uint16_t entry = 0;
    bool code_known = true;
};

// A name for a place: the name of the routine, variable or typed constant that holds
// it, and where that one starts (at or below the place's offset, in the same block).
struct Naming {
    std::string name;  // qualified by its unit: "CRT.CLRSCR"
    std::uint16_t start = 0;
};

// How a listing names places. A front end with a model of its units gives its own.
struct Namer {
    std::function<std::optional<Naming>(const Place&)> name;
};

// Names from the units of a loader: routines through their entry records (and methods
// qualified by their object type), variables and typed constants through the symbol
// entries of each unit's full table of names and of its routines' locals, read from
// each unit's index of places. The loader must outlive the namer.
Namer LoaderNamer(upeek::Loader& loader);

// Where in an instruction a fixup lands.
enum class FixupField : std::uint8_t { None, Displacement, Immediate, Pointer, Relative };

struct AsmFixup {
    std::uint16_t position = 0;  // in the block
    bool coprocessor = false;    // a coprocessor record: coproc_kind says which
    std::uint16_t coproc_kind = 0;
    FixupKind kind = FixupKind::Offset;
    Place target;
    std::string text;  // the target as written: its name, or unit, area, block and offset
    FixupField field = FixupField::None;  // filled in when it is placed on an operand
};

enum class LineKind : std::uint8_t { Instruction, Emulated, Data, Comment };

// A line's text and its fixups stand in its block (LineText, LineFixups), so that a
// line is a small record that copies as it is.
struct AsmLine {
    LineKind kind = LineKind::Instruction;
    std::uint16_t offset = 0;  // in the block
    std::uint16_t length = 0;  // bytes; 0 for a comment
    std::uint32_t text_at = 0, text_size = 0;       // in the block's texts
    std::uint32_t fixups_at = 0, fixup_count = 0;  // in the block's line_fixups
};

struct AsmBlock {
    std::uint16_t number = 0;
    std::uint16_t size = 0;
    std::string owner;        // empty when the unit names none
    std::string source_file;  // empty when the unit records none
    std::uint16_t line = 0;   // the first source line, when source_file is not empty
    // Who the block's code is of, so that a source can place each of its bytes: the
    // symbol entry of the routine its line-number record names (0: none), those of the
    // routines that it is declared inside, innermost first (empty: it is declared in the
    // unit or an object type), the offsets that the unit's entry records give in the
    // block (sorted), and where the initialization code starts when it is here.
    std::uint16_t routine = 0;
    std::vector<std::uint16_t> enclosing;
    std::vector<std::uint16_t> entries;
    std::optional<std::uint16_t> initialization;
    std::string bytes;        // the bytes there are (fewer than size in a damaged unit)
    std::vector<AsmFixup> fixups;
    std::vector<AsmLine> lines;
    std::string texts;                        // the lines' texts, one after the other
    std::vector<std::uint32_t> line_fixups;  // the lines' fixups: indices into fixups
};

inline std::string_view LineText(const AsmBlock& block, const AsmLine& line) {
    return std::string_view(block.texts).substr(line.text_at, line.text_size);
}
inline std::span<const std::uint32_t> LineFixups(const AsmBlock& block, const AsmLine& line) {
    return std::span<const std::uint32_t>(block.line_fixups).subspan(line.fixups_at, line.fixup_count);
}

struct AsmUnit {
    std::string name;
    std::vector<AsmBlock> blocks;
    std::vector<std::string> notes;  // where the unit's bytes end or do not fit
};

// The input of one block: its bytes, the offsets where code starts (with the label
// written in front of each), its fixups (text filled in) and how near branch targets
// inside the unit are named.
struct EntryPoint {
    std::uint16_t offset;
    std::string label;
};
struct BlockInput {
    std::uint16_t number = 0;
    std::uint16_t size = 0;
    std::string_view bytes;
    std::vector<EntryPoint> entries;
    std::vector<AsmFixup> fixups;
    // References inside the block to constants in code: from the position of the
    // fixup, to the place it refers to. Bytes that no entry point reaches are decoded
    // from such places too where the unit reaches them some other way: the words of a
    // table that an indirect branch goes through (a table of branch targets), and
    // places from which bytes that hold fixups follow (an interrupt handler whose
    // address the code installs).
    struct CodeRef {
        std::uint16_t from, to;
    };
    std::vector<CodeRef> code_refs;
    // The text of a near branch target at an offset of the block, when it lies in
    // another routine than the branch; none: the address as it stands.
    std::function<std::optional<std::string>(std::uint16_t from, std::uint16_t to)> branch_name;
};

// The instructions decoded in a unit's earlier blocks, kept for its later ones
// (decoding depends on an instruction's bytes alone).
struct DecodeMemo;
struct DecodeMemoDeleter {
    void operator()(DecodeMemo* memo) const;
};
using DecodeMemoPtr = std::unique_ptr<DecodeMemo, DecodeMemoDeleter>;
DecodeMemoPtr NewDecodeMemo();
// Makes room in the memo for the instructions of code_bytes bytes of code at once, so
// that it need not grow step by step.
void ReserveDecodeMemo(DecodeMemo& memo, std::size_t code_bytes);

// Decodes one block from its entry points; the lines hold its bytes in order. memo,
// when given, holds the instructions decoded before and keeps those decoded here.
void DisassembleBlock(BlockInput input, AsmBlock& block, DecodeMemo* memo = nullptr);

// The listing of the loader's dumped unit (loaded with its referenced units); memo,
// when given, is shared with the listings of other units.
AsmUnit DisassembleUnit(upeek::Loader& loader, const Namer& namer, DecodeMemo* memo = nullptr);

void WriteAsmText(platform::Output& out, const AsmUnit& unit);
std::string AsmText(const AsmUnit& unit);
// The lines of a block whose offsets lie from from up to end, as the listing writes
// them, added to out, each after indent and ended by eol; a line feed inside a line's
// text ends a line there too, and the rest of the text stands after indent again.
void AppendLines(std::string& out, const AsmBlock& block, std::uint16_t from, std::uint32_t end,
                 std::string_view indent = {}, std::string_view eol = "\n");

}  // namespace unitsrc::disasm
