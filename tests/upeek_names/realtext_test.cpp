// The exponent form of 10-byte reals.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <random>

#include "upeek/symbols/realtext.h"

namespace {

// Lays the value out as the 8087 does: bytes 0 to 7 hold the mantissa, lowest byte first, with its
// integer bit explicit in bit 63; bytes 8 and 9 hold the sign in bit 15 above an exponent biased
// by 16383. So 3.5 = 1.75 * 2^1 has mantissa E000000000000000h and exponent 4000h.
std::string Of(std::uint64_t mantissa, unsigned sign_exponent) {
    std::uint8_t b[10];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(mantissa >> (8 * i));
    b[8] = static_cast<std::uint8_t>(sign_exponent);
    b[9] = static_cast<std::uint8_t>(sign_exponent >> 8);
    return upeek::ExtendedText(b);
}

// An integer below 2^64 as an extended real.
std::string OfInteger(std::uint64_t v, bool negative = false) {
    // v must not be zero, or no shift would ever bring a one to bit 63. Unshifted, that bit weighs
    // 2^63, and each shift lowers the exponent by one: v = 1 takes 63 shifts and gets the bare
    // bias, 16383.
    int shift = 0;
    while (!(v >> 63)) v <<= 1, ++shift;
    return Of(v, (negative ? 0x8000u : 0u) | static_cast<unsigned>(16383 + 63 - shift));
}

TEST(RealText, ExponentFormRoundedToFifteenDigits) {
    // In the tie cases 1000000000000025 has 16 digits, so the last 5 is exactly half a unit of the
    // fifteenth and 2 becomes 3; rounding to even would leave 2. Exponent field 0 scales like
    // field 1, which is why the pseudo-denormal gives the same text as the smallest normal value.
    struct Case {
        const char* what;
        std::string text;
        const char* expected;
    } cases[] = {
        {"3.5", Of(0xE000000000000000u, 0x4000), " 3.50000000000000E+0000"},
        {"-3.5", Of(0xE000000000000000u, 0xC000), "-3.50000000000000E+0000"},
        {"zero", Of(0, 0), " 0.00000000000000E+0000"},
        {"negative zero", Of(0, 0x8000), "-0.00000000000000E+0000"},
        {"one tenth", Of(0xCCCCCCCCCCCCCCCDu, 0x3FFB), " 1.00000000000000E-0001"},
        {"one third, rounded down", Of(0xAAAAAAAAAAAAAAABu, 0x3FFD), " 3.33333333333333E-0001"},
        {"two thirds, rounded up", Of(0xAAAAAAAAAAAAAAABu, 0x3FFE), " 6.66666666666667E-0001"},
        {"a tie goes away from zero", OfInteger(1000000000000025u), " 1.00000000000003E+0015"},
        {"a negative tie goes away from zero", OfInteger(1000000000000025u, true), "-1.00000000000003E+0015"},
        {"just below a tie", OfInteger(1000000000000024u), " 1.00000000000002E+0015"},
        {"rounding carries into the exponent", OfInteger(9999999999999995u), " 1.00000000000000E+0016"},
        {"exact with 15 digits", OfInteger(123456789012345u), " 1.23456789012345E+0014"},
        {"the largest value", Of(0xFFFFFFFFFFFFFFFFu, 0x7FFE), " 1.18973149535723E+4932"},
        {"the smallest normal value", Of(0x8000000000000000u, 0x0001), " 3.36210314311209E-4932"},
        {"the smallest denormal", Of(1, 0), " 3.64519953188247E-4951"},
        {"the largest denormal", Of(0x7FFFFFFFFFFFFFFFu, 0), " 3.36210314311209E-4932"},
        {"a pseudo-denormal counts as the value it holds", Of(0x8000000000000000u, 0), " 3.36210314311209E-4932"},
        {"an unnormal is written by its value", Of(0x4000000000000000u, 0x4000), " 1.00000000000000E+0000"},
        {"an unnormal with a zero mantissa is zero", Of(0, 0x4000), " 0.00000000000000E+0000"},
        {"infinity", Of(0x8000000000000000u, 0x7FFF), " INF"},
        {"negative infinity", Of(0x8000000000000000u, 0xFFFF), "-INF"},
        {"a NaN", Of(0xC000000000000000u, 0x7FFF), " NAN"},
        {"a pseudo-NaN", Of(0x0000000000000001u, 0xFFFF), "-NAN"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected) << c.what;
}

// On hosts whose long double is the 8087 format, the C library's conversion (which
// rounds the exact value to nearest) agrees with ours wherever the value is no tie.
TEST(RealText, AgreesWithTheHostOnRandomValues) {
    if (LDBL_MANT_DIG != 64 || sizeof(long double) < 10) GTEST_SKIP() << "long double is not the 8087 format";
    // A fixed seed, so a mismatch comes back on the next run.
    std::mt19937_64 random(12345);
    for (int i = 0; i < 3000; ++i) {
        // Bit 63 set and an exponent from 1 to 7FFEh keep every value normal and finite.
        std::uint64_t mantissa = random() | (std::uint64_t{1} << 63);
        unsigned exponent = 1 + static_cast<unsigned>(random() % 0x7FFE);
        if (i % 3 == 0) exponent = 16383 - 200 + static_cast<unsigned>(random() % 400);  // everyday sizes
        unsigned sign = (random() & 1) ? 0x8000u : 0u;
        std::uint8_t b[10];
        for (int k = 0; k < 8; ++k) b[k] = static_cast<std::uint8_t>(mantissa >> (8 * k));
        b[8] = static_cast<std::uint8_t>(exponent | sign);
        b[9] = static_cast<std::uint8_t>((exponent | sign) >> 8);
        long double value;
        // A long double may be wider than the ten bytes copied below; clearing it first leaves no
        // stray padding.
        std::memset(&value, 0, sizeof value);
        std::memcpy(&value, b, 10);
        char host[64];
        std::snprintf(host, sizeof host, "%.14Le", value);  // d.ddddddddddddddde±x
        std::string h = host;
        std::size_t e = h.find('e');
        // The host writes the exponent with at least two digits, as e+05, so it is rebuilt with
        // four: E+0005. The largest, 4932, just fits, so the subtraction from 4 cannot wrap.
        int x = std::atoi(h.c_str() + e + 1);
        std::string expected = (sign ? "" : " ") + h.substr(0, e) + "E" + (x < 0 ? "-" : "+");
        std::string digits = std::to_string(x < 0 ? -x : x);
        expected += std::string(4 - digits.size(), '0') + digits;
        ASSERT_EQ(upeek::ExtendedText(b), expected) << std::hex << mantissa << " " << exponent;
    }
}

}  // namespace
