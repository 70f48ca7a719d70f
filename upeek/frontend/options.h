// The display options of upeek: one flag per section, toggled by its letter. One table
// gives each letter its flag and its line of the syntax help; the command line, the
// syntax help and the fuzz targets all read it.
#pragma once

#include <cstdint>
#include <string>

namespace upeek {

// Display flags, bit n for flag n.
enum Flag : int {
    kShowHeader = 0,        // H
    kShowSources = 1,       // S
    kShowLineMap = 2,       // M
    kShowNames = 3,         // N
    kShowImpl = 4,          // I
    kShowEntries = 5,       // E
    kShowCodeBlocks = 6,    // D
    kShowConstBlocks = 7,   // C
    kShowDlls = 8,          // W
    kShowVarBlocks = 9,     // V
    kShowUnits = 10,        // U
    kShowCodeBytes = 11,    // B
    kShowConstBytes = 12,   // G
    kShowCodeRelocs = 13,   // R
    kShowConstRelocs = 14,  // O
    kShowLocals = 15,       // L
};

using DisplayOptions = std::uint16_t;
constexpr DisplayOptions kDefaultOptions = 1u << kShowNames;
constexpr DisplayOptions kAllOptions = 0xFFFF;  // option A

inline bool IsOn(DisplayOptions options, int flag) { return (options >> flag) & 1u; }

struct OptionLetter {
    char letter;
    Flag flag;
    const char* help;  // its line of the syntax help
};

// In the order of the syntax help.
inline constexpr OptionLetter kOptionLetters[] = {
    {'B', kShowCodeBytes, "B - emitted code bytes"},
    {'C', kShowConstBlocks, "C - initialized constant blocks"},
    {'D', kShowCodeBlocks, "D - code blocks"},
    {'E', kShowEntries, "E - routine entry records"},
    {'G', kShowConstBytes, "G - emitted global const bytes"},
    {'H', kShowHeader, "H - TPU header"},
    {'I', kShowImpl, "I - implementation section (if $D was used in compilation)"},
    {'L', kShowLocals, "L - proc/fn locals (if $L was used in compilation)"},
    {'M', kShowLineMap, "M - source line number map"},
    {'N', kShowNames, "N - names in interface"},
    {'O', kShowConstRelocs, "O - object VMT records"},
    {'R', kShowCodeRelocs, "R - relocation records"},
    {'S', kShowSources, "S - source file records"},
    {'U', kShowUnits, "U - unit list"},
    {'V', kShowVarBlocks, "V - var blocks"},
    {'W', kShowDlls, "W - windows DLL list"},
};

// The letter of an upper-case option character; none when no option has it.
inline const OptionLetter* FindOptionLetter(char c) {
    for (const OptionLetter& o : kOptionLetters)
        if (o.letter == c) return &o;
    return nullptr;
}

// The sixteen letters in flag order (H first, L last).
inline std::string LettersInFlagOrder() {
    std::string letters(sizeof kOptionLetters / sizeof kOptionLetters[0], ' ');
    for (const OptionLetter& o : kOptionLetters) letters[o.flag] = o.letter;
    return letters;
}

}  // namespace upeek
