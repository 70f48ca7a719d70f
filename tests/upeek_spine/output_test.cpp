/*
 * Checks the listing helpers and the hex dump against their exact text, blanks and line breaks
 * included. Written runs a callback on a Listing whose output goes to a string, and returns that
 * string for comparison. The dump tests take their input from Counting, whose bytes equal their
 * own offsets unless changed, so a wrong offset shows in the digits.
 */
#include "upeek/output/listing.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <numeric>
#include <utility>

#include "textutil/hex.h"
#include "upeek/unitfile/image.h"

namespace {

using upeek::Bytes;
using upeek::Listing;

std::string Written(const std::function<void(Listing&)>& write) {
    std::string out;
    platform::Host host;
    host.captured_out = &out;
    Listing l{platform::StdOutput(host)};
    write(l);
    // Flushed before the return, so that text l.out may still hold reaches out.
    platform::Flush(l.out);
    return out;
}

TEST(ListingHelpers, HexShapes) {
    EXPECT_EQ(Written([](Listing& l) { upeek::Hex2(l, 0); }), "00");
    EXPECT_EQ(Written([](Listing& l) { upeek::Hex2(l, 171); }), "AB");
    EXPECT_EQ(Written([](Listing& l) { upeek::Hex4(l, 0); }), "0000");
    EXPECT_EQ(Written([](Listing& l) { upeek::Hex4(l, 0xBEEF); }), "BEEF");
    EXPECT_EQ(textutil::Hex4Text(0x0A0B), "0A0B");
    struct Case {
        std::uint16_t value;
        const char* text;
    } cases[] = {{0, "   0"}, {0x10, "  10"}, {0xA0, "  A0"}, {0x100, " 100"}, {0x1000, "1000"}, {0xFFFF, "FFFF"}, {0x0101, " 101"}};
    // Only leading zeros turn blank: 0x0101 keeps its inner zero, and 0 keeps its last digit.
    for (const auto& c : cases) {
        EXPECT_EQ(Written([&](Listing& l) { upeek::Hex4Blank(l, c.value); }), c.text);
    }
}

TEST(ListingHelpers, PrintableAndFields) {
    EXPECT_EQ(upeek::Printable(0x1F), '.');
    EXPECT_EQ(upeek::Printable(0x20), ' ');
    EXPECT_EQ(upeek::Printable(0x7F), '\x7F');
    EXPECT_EQ(upeek::Printable(0xE9), '\xE9');
    // The width is a minimum: shorter text is padded on the left, longer text is not cut.
    EXPECT_EQ(Written([](Listing& l) { upeek::Field(l, "ab", 5); }), "   ab");
    EXPECT_EQ(Written([](Listing& l) { upeek::Field(l, "abcdef", 3); }), "abcdef");
    EXPECT_EQ(Written([](Listing& l) { upeek::Field(l, "x", 0); }), "x");
    EXPECT_EQ(Written([](Listing& l) { upeek::Decimal(l, -4, 4); }), "  -4");
    // Two blanks a level, so level 3 gives six.
    EXPECT_EQ(Written([](Listing& l) { upeek::WriteIndent(l, 3); }), "      ");
    EXPECT_EQ(Written([](Listing& l) { upeek::WriteIndent(l, 0); }), "");
}

// Bytes 0, 1, 2, ..., but for those that changed gives.
upeek::ImageView Counting(std::size_t n, std::initializer_list<std::pair<std::size_t, std::uint8_t>> changed = {}) {
    auto bytes = std::make_shared<Bytes>(n);
    std::iota(bytes->begin(), bytes->end(), 0);
    for (const auto& [at, value] : changed) (*bytes)[at] = value;
    return upeek::WholeBuffer(bytes);
}

// The dump of count bytes of buf from start, as the listings dump areas and the header.
void Dump(Listing& l, const upeek::ImageView& buf, std::uint16_t start, std::uint16_t count) {
    upeek::HexDump(l, upeek::BytesAt(buf, start, count), start);
}

TEST(HexDump, Shapes) {
    const upeek::ImageView buf = Counting(80, {{0x30, 'A'}, {0x31, 0x7F}});
    EXPECT_EQ(Written([&](Listing& l) { Dump(l, buf, 0, 0); }), "");
    // A full line: no blank positions, the characters at column 57.
    EXPECT_EQ(Written([&](Listing& l) { Dump(l, buf, 0x20, 16); }),
              "\r\n0020: 20 21 22 23 24 25 26 27  28 29 2A 2B 2C 2D 2E 2F   !\"#$%&'()*+,-./\r\n");
    // 17 bytes: the second line holds one byte, 15 padded positions and the extra blank.
    EXPECT_EQ(Written([&](Listing& l) { Dump(l, buf, 0x20, 17); }),
              "\r\n0020: 20 21 22 23 24 25 26 27  28 29 2A 2B 2C 2D 2E 2F   !\"#$%&'()*+,-./"
              "\r\n0030: 41" + std::string(15 * 3 + 1, ' ') + "  A\r\n");
    // 20 bytes from 44: lines 002C and 003C, offsets counted from the buffer's start.
    std::string line2 = "\r\n003C: 3C 3D 3E 3F" + std::string(12 * 3 + 1, ' ') + "  <=>?";
    // Lines start at the given offset, not at a multiple of 16. The literal is split after \x7F
    // because the digits that follow would otherwise be read as part of the escape.
    EXPECT_EQ(Written([&](Listing& l) { Dump(l, buf, 44, 20); }),
              "\r\n002C: 2C 2D 2E 2F 41 7F 32 33  34 35 36 37 38 39 3A 3B  ,-./A\x7F" "23456789:;" + line2 + "\r\n");
    std::string dumped = Written([&](Listing& l) { Dump(l, buf, 44, 20); });
    // Six characters of offset, 16 * 3 - 1 of digits, one extra blank and two more blanks make 56.
    EXPECT_EQ(dumped.find("<=>?") - dumped.find("003C"), 56u);  // characters at column 57
}

TEST(HexDump, StopsWhereTheBufferEnds) {
    upeek::ImageView buf = Counting(18);
    // Of the 100 bytes asked for only 2 remain from offset 16, so 14 positions are padded; a start
    // past the end prints nothing at all.
    EXPECT_EQ(Written([&](Listing& l) { Dump(l, buf, 16, 100); }),
              "\r\n0010: 10 11" + std::string(14 * 3 + 1, ' ') + "  ..\r\n");
    EXPECT_EQ(Written([&](Listing& l) { Dump(l, buf, 40, 4); }), "");
}

}  // namespace
