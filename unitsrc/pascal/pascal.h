// The model of a unit written as Turbo Pascal source that compiles: a header comment,
// the interface with its uses and declarations in the unit's order, the
// implementation's own declarations, and one body for each routine and method, where
// its code will go (with a listing of the code, every byte of it once: see UnitCode). It is written as Turbo Pascal's compiler takes it (lines of at most
// 127 characters, a type identifier for every parameter and result, records whose
// variants are rebuilt from the fields' offsets). Where Free Pascal in its Turbo Pascal
// mode rejects a form, the Turbo form stays and Free Pascal's goes beside it under
// {$IFDEF FPC}, where directives also make it lay out records, enumerations and sets
// as Turbo Pascal does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "unitsrc/model/model.h"

namespace unitsrc {

// The whole source, lines ended with CR LF; cut says that the unit described more than
// its size can hold, so the source was cut short (with a comment where).
struct PascalText {
    std::string text;
    bool cut = false;
};
// The code of a routine, by its code block and offset: the lines of its assembly
// listing, which its body then holds in a comment, added to lines.text, each after
// lines.indent and ended by lines.eol; nothing when it has no listing.
struct CodeLines {
    std::string& text;
    std::string_view indent;
    std::string_view eol;
};
using RoutineCode = std::function<void(std::uint16_t block, std::uint16_t offset, const CodeLines& lines)>;
PascalText WritePascal(const Unit& unit, const RoutineCode& code = {});

// The unit's code as its listing has it, so that every byte of every block stands in
// the source once: each block's number and size, how many of its bytes the unit holds,
// who its code is of (the routine that its line-number record names, by symbol entry
// and name, and those that it is declared inside, innermost first), the offsets that
// entry records give in it and where the initialization code starts when it is there.
// lines adds the listing's lines of a block from one offset up to another, as
// RoutineCode does.
struct CodeBlock {
    std::uint16_t number = 0, size = 0, present = 0;
    std::uint16_t routine = 0;
    std::string owner;
    std::vector<std::uint16_t> enclosing;
    std::vector<std::uint16_t> entries;
    std::optional<std::uint16_t> initialization;
};
struct UnitCode {
    std::vector<CodeBlock> blocks;
    std::function<void(std::uint16_t block, std::uint16_t from, std::uint32_t end, const CodeLines& lines)> lines;
};
// The source with the code: each routine's body holds the code from its entry point up
// to the next one of its block (and the bytes before the first one, which only it
// reaches) and the code of the routines declared inside it; the initialization part
// holds the initialization code; code that no routine of the source names stands in a
// comment at the end of the implementation part; every listing is headed by its block
// and range, and bytes that the unit does not hold are named where they would stand.
PascalText WritePascal(const Unit& unit, const UnitCode& code);

// Text in code page 437 as a Pascal string: printable ASCII between quotes (a quote
// doubled), every other byte as #nnn; '' when empty.
std::string PascalString(std::string_view bytes);

}  // namespace unitsrc
