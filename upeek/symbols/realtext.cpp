/*
 * Turns the ten bytes of an extended real into decimal text with integer arithmetic, so the digits
 * carry no floating-point error. ExtendedText splits off sign, exponent and mantissa and settles
 * the largest exponent itself. LeadingDigits scales any other non-zero value to an integer, using
 * Big where 64 bits are too few, and returns cut digits with their decimal exponent. ExtendedText
 * then rounds these and lays out the text.
 */
#include "upeek/symbols/realtext.h"

#include <cmath>
#include <vector>

namespace upeek {

namespace {

// A non-negative integer of any size: 32-bit limbs, least significant first.
using Big = std::vector<std::uint32_t>;

// The largest product plus carry, (2^32-1)^2 + (2^32-1), still fits in 64 bits, so no step
// overflows.
void MultiplySmall(Big& b, std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : b) {
        std::uint64_t v = std::uint64_t{limb} * factor + carry;
        limb = static_cast<std::uint32_t>(v);
        carry = v >> 32;
    }
    if (carry) b.push_back(static_cast<std::uint32_t>(carry));
}

// Divides in place; gives the remainder.
std::uint32_t DivideSmall(Big& b, std::uint32_t divisor) {
    // The remainder stays below the divisor, so each quotient fits one limb. Zero limbs are then
    // stripped from the top, which makes an empty vector mean zero and lets DecimalDigits end its
    // loop.
    std::uint64_t rest = 0;
    for (std::size_t i = b.size(); i-- > 0;) {
        std::uint64_t v = (rest << 32) | b[i];
        b[i] = static_cast<std::uint32_t>(v / divisor);
        rest = v % divisor;
    }
    while (!b.empty() && b.back() == 0) b.pop_back();
    return static_cast<std::uint32_t>(rest);
}

Big FromU64(std::uint64_t v) { return Big{static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)}; }

void ShiftLeft(Big& b, unsigned bits) {
    b.insert(b.begin(), bits / 32, 0);
    // Whole limbs are already in place; a remaining shift of 0 must be skipped, because limb >> 32
    // is undefined.
    if (unsigned r = bits % 32) {
        std::uint32_t carry = 0;
        for (std::uint32_t& limb : b) {
            std::uint32_t next = limb >> (32 - r);
            limb = (limb << r) | carry;
            carry = next;
        }
        if (carry) b.push_back(carry);
    }
}

// The low 64 bits of b shifted right by bits.
std::uint64_t ShiftRightLow64(const Big& b, unsigned bits) {
    std::uint64_t result = 0;
    for (unsigned k = 0; k < 64; ++k) {
        unsigned bit = bits + k;
        std::size_t limb = bit / 32;
        // Bits above the top limb read as 0, so a shift past the whole number gives 0.
        if (limb < b.size() && ((b[limb] >> (bit % 32)) & 1u)) result |= std::uint64_t{1} << k;
    }
    return result;
}

std::string DecimalDigits(Big b) {
    std::vector<std::uint32_t> chunks;  // of 9 digits, least significant first
    while (!b.empty()) chunks.push_back(DivideSmall(b, 1000000000u));
    std::string digits;
    for (std::size_t i = chunks.size(); i-- > 0;) {
        char nine[9];
        // Each chunk keeps its leading zeros: 1000000005 gives chunks 5 and 1, joined as 000000001
        // 000000005. Only the zeros at the very front are dropped afterwards.
        for (int k = 8; k >= 0; --k, chunks[i] /= 10) nine[k] = static_cast<char>('0' + chunks[i] % 10);
        digits.append(nine, 9);
    }
    std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

std::string DecimalDigits(std::uint64_t v) {
    std::string digits;
    // The body runs once even for 0, which gives "0" and not an empty string.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + v % 10));
        v /= 10;
    } while (v != 0);
    return digits;
}

// The leading digits (at least 16 of them) of mantissa * 2^exponent, and the decimal
// exponent of the first digit. The digits are cut, not rounded: rounding half away
// from zero to 15 digits needs only the 16th.
void LeadingDigits(std::uint64_t mantissa, int exponent, std::string& digits, int& decimal_exponent) {
    if (exponent >= 0) {
        Big b = FromU64(mantissa);
        ShiftLeft(b, static_cast<unsigned>(exponent));
        digits = DecimalDigits(b);
        decimal_exponent = static_cast<int>(digits.size()) - 1;
        return;
    }
    // mantissa * 2^exponent * 10^k has 17 to 19 digits, so its integer part fits in 64 bits.
    int bits = 64;
    while (!((mantissa >> (bits - 1)) & 1u)) --bits;
    // The bit length gives the power of two, and log10(2) turns it into a decimal exponent. For
    // 1.0 the mantissa is 2^63 and the exponent -63, so k is 17, q is 10^17 with 18 digits, and
    // the decimal exponent comes out as 18 - 1 - 17 = 0.
    int k = 17 - static_cast<int>(std::floor((bits - 1 + exponent) * 0.30102999566398120));
    const unsigned shift = static_cast<unsigned>(-exponent);
    std::uint64_t q;
    if (k >= 0) {
        Big b = FromU64(mantissa);
        int left = k;
        for (; left >= 9; left -= 9) MultiplySmall(b, 1000000000u);
        for (; left > 0; --left) MultiplySmall(b, 10);
        q = ShiftRightLow64(b, shift);
    } else {
        q = shift >= 64 ? 0 : mantissa >> shift;
        for (int j = 0; j < -k; ++j) q /= 10;
    }
    digits = DecimalDigits(q);
    decimal_exponent = static_cast<int>(digits.size()) - 1 - k;
}

}  // namespace

std::string ExtendedText(const std::uint8_t bytes[10]) {
    std::uint64_t mantissa = 0;
    for (int i = 7; i >= 0; --i) mantissa = (mantissa << 8) | bytes[i];
    const unsigned sign_exponent = bytes[8] | (bytes[9] << 8);
    const unsigned biased = sign_exponent & 0x7FFF;
    const std::string sign = (sign_exponent & 0x8000) ? "-" : " ";
    if (biased == 0x7FFF) return sign + ((mantissa << 1) == 0 ? "INF" : "NAN");
    std::string digits = "0";
    int decimal_exponent = 0;
    // 16446 is the bias 16383 plus the 63 fraction bits, which makes the mantissa an integer. A
    // biased exponent of 0 has the same scale as 1.
    if (mantissa != 0) LeadingDigits(mantissa, (biased == 0 ? 1 : static_cast<int>(biased)) - 16446, digits, decimal_exponent);
    // Longer digit strings are cut to 16; shorter ones are whole integers, so added zeros are
    // exact.
    digits.resize(16, '0');
    // Round half away from zero to 15 digits.
    if (digits[15] >= '5') {
        int i = 14;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            // All 15 digits were nines and are now zeros: 9.99... becomes 1.00... with the
            // exponent one higher.
            digits.insert(digits.begin(), '1');
            ++decimal_exponent;
        }
    }
    std::string text = sign;
    text += digits[0];
    text += '.';
    text.append(digits, 1, 14);
    text += 'E';
    text += decimal_exponent < 0 ? '-' : '+';
    std::string e = DecimalDigits(static_cast<std::uint64_t>(decimal_exponent < 0 ? -decimal_exponent : decimal_exponent));
    // Exponents of this format have at most 4 decimal digits, so the subtraction cannot wrap.
    text += std::string(4 - e.size(), '0') + e;
    return text;
}

}  // namespace upeek
