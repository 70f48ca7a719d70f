// Loading a unit in-process and disassembling it, for the tests of the listing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "unitsrc/asm/dump.h"
#include "unitsrc/asm/listing.h"
#include "upeek/loader/loader.h"

namespace asmtest {

struct Listed {
    platform::Host host;
    upeek::Loader loader;
    std::vector<std::string> notes;  // the loader's lines
    unitsrc::disasm::AsmUnit unit;
    bool found = false;
};

// Loads unit (looked up in the current folder, then in dir) and disassembles it.
inline std::unique_ptr<Listed> ListUnit(const std::string& dir, const std::string& unit) {
    auto l = std::make_unique<Listed>();
    l->loader.host = &l->host;
    l->loader.turbo_dir = dir + "/";
    Listed* p = l.get();
    l->loader.sink.line = [p](std::string_view line) { p->notes.emplace_back(line); };
    l->loader.sink.bytes_read = [](std::uint64_t) {};
    l->found = unitsrc::disasm::LoadUnit(l->loader, unit);
    if (l->found) l->unit = unitsrc::disasm::DisassembleUnit(l->loader, unitsrc::disasm::LoaderNamer(l->loader));
    return l;
}

// Every block's lines, comments aside, follow each other without gap or overlap and
// end with its bytes.
inline void ExpectLinesHoldBytes(const unitsrc::disasm::AsmUnit& unit) {
    for (const unitsrc::disasm::AsmBlock& b : unit.blocks) {
        std::size_t at = 0;
        for (const unitsrc::disasm::AsmLine& line : b.lines) {
            if (line.kind == unitsrc::disasm::LineKind::Comment) continue;
            ASSERT_EQ(line.offset, at) << unit.name << " block " << b.number << ": " << LineText(b, line);
            ASSERT_GT(line.length, 0u);
            at += line.length;
        }
        EXPECT_EQ(at, b.bytes.size()) << unit.name << " block " << b.number;
    }
}

// Byte strings made up to reach every instruction form: the tails after an opcode and
// its ModRM (zero, all ones, small and sign-changing numbers, each long enough for a
// SIB, a 32-bit displacement and a 32-bit immediate), and the prefixes that 16-bit code
// meets, alone and in pairs.
inline const std::vector<std::vector<std::uint8_t>> kTails = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22},
    {0x80, 0x7F, 0x01, 0x80, 0xFE, 0x00, 0x80, 0x00, 0x7F, 0x01},
    {0x24, 0x05, 0x00, 0x81, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00},
    {0x7F, 0x80, 0xFF, 0x7F, 0x01, 0x80, 0x00, 0xFF, 0x80, 0x7F},
};
inline const std::vector<std::vector<std::uint8_t>> kPrefixes = {
    {},           {0x26},       {0x2E},       {0x36},       {0x3E},       {0xF0},       {0xF2},
    {0xF3},       {0x64},       {0x65},       {0x66},       {0x67},       {0xF3, 0x2E}, {0x2E, 0xF3},
    {0xF2, 0x26}, {0xF0, 0x36}, {0xF0, 0xF3}, {0xF0, 0xF2}, {0x66, 0x67}, {0x3E, 0x66},
};

// Every opcode, alone and after 0F, with every ModRM, after each set of prefixes and
// followed by tails: every tail without a prefix, tails_with_prefix of them in turn
// (from the ModRM's number on) with one. f(bytes, modrm) for each string.
template <typename F>
void ForEachOpcodeForm(std::size_t tails_with_prefix, F&& f) {
    std::vector<std::uint8_t> bytes;
    for (const auto& prefix : kPrefixes)
        for (const std::vector<std::uint8_t>& escape : std::vector<std::vector<std::uint8_t>>{{}, {0x0F}})
            for (unsigned op = 0; op < 256; ++op)
                for (unsigned modrm = 0; modrm < 256; ++modrm)
                    for (std::size_t t = 0; t < kTails.size(); ++t) {
                        if (!prefix.empty() && (t + kTails.size() - modrm % kTails.size()) % kTails.size() >= tails_with_prefix)
                            continue;
                        bytes = prefix;
                        bytes.insert(bytes.end(), escape.begin(), escape.end());
                        bytes.push_back(static_cast<std::uint8_t>(op));
                        bytes.push_back(static_cast<std::uint8_t>(modrm));
                        bytes.insert(bytes.end(), kTails[t].begin(), kTails[t].end());
                        f(bytes, modrm);
                    }
}

}  // namespace asmtest
