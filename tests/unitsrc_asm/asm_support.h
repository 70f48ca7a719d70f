// Loading a unit in-process and disassembling it, for the tests of the listing.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace asmtest
