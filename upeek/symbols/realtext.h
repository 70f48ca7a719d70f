// The exponent form of an 8087 extended real (10 bytes: a 64-bit mantissa whose top
// bit is the integer bit, then a word of sign and 15-bit biased exponent): a blank or
// "-", one digit, ".", 14 digits, "E", the exponent's sign and 4 digits; 23 characters.
// The value is rounded to 15 significant digits, ties away from zero, exactly for every
// finite value. An infinity is written "INF" and any other value of the largest
// exponent "NAN", each after its sign (a blank or "-"); an unnormal (integer bit clear
// with a non-zero exponent) is written by its value, as the 8087 takes it.
#pragma once

#include <cstdint>
#include <string>

namespace upeek {

std::string ExtendedText(const std::uint8_t bytes[10]);

}  // namespace upeek
