// Upper-case hexadecimal digits without a prefix, as every listing and message of the
// kit writes them: the one table of digits and the few ways a value is spelled.
#pragma once

#include <cstdint>
#include <string>

namespace textutil {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// The two hexadecimal digits of value at p.
inline void PutHex2(char* p, std::uint8_t value) {
    p[0] = kHexDigits[value >> 4];
    p[1] = kHexDigits[value & 15];
}

// The four hexadecimal digits of value at p.
inline void PutHex4(char* p, std::uint16_t value) {
    p[0] = kHexDigits[value >> 12];
    p[1] = kHexDigits[(value >> 8) & 15];
    p[2] = kHexDigits[(value >> 4) & 15];
    p[3] = kHexDigits[value & 15];
}

// Blanks in place of the leading zeros of four digits, the last digit kept.
inline void BlankLeadingZeros(char* p) {
    for (int i = 0; i < 3 && p[i] == '0'; ++i) p[i] = ' ';
}

// The four digits of value as a text, for messages.
inline std::string Hex4Text(std::uint16_t value) {
    std::string s(4, '0');
    PutHex4(s.data(), value);
    return s;
}

}  // namespace textutil
