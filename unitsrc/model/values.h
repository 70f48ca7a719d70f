// Values of constants and typed constants, decoded from their bytes by their types:
// integers, chars, booleans, enumerations by name, the five kinds of real, strings,
// sets, arrays and records of them, pointers and procedure values (nil, or the target
// that a relocation record names).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "unitsrc/model/model.h"
#include "upeek/unitfile/image.h"

namespace unitsrc {

struct ValueSource {
    const std::vector<Type>* types = nullptr;
    std::function<void(std::uint64_t)> spend;  // takes work; throws when there is none left
    // The target named by a relocation record at that position of the value's block;
    // empty when none. Not set for values outside the const area.
    std::function<std::string(std::uint32_t)> address_at;
    // What a relocation record of a word's offset alone at that position names: a
    // variable, typed constant or routine (vmt false), or the object type whose VMT it
    // is (vmt true); an empty name when none. Not set outside the const area.
    struct OffsetTarget {
        std::string name;
        bool vmt = false;
    };
    std::function<OffsetTarget(std::uint32_t)> offset_at;
    // Whether values of object types are read (their fields, as a record's): for the
    // 7.0 units, which the rebuilt sources must give their blocks as the compiler did.
    bool objects = false;
};

// The value of type at `at` of bytes; position is at's offset in the value's block. An
// untyped constant holds ordinal values other than booleans and chars in four bytes.
Value DecodeValue(ValueSource& source, int type, const upeek::ImageView& bytes, std::uint32_t at,
                  std::uint32_t position, bool untyped);

// The shortest decimal texts that read back as the same value.
std::string Real48Text(const std::uint8_t bytes[6]);
std::string SingleText(const std::uint8_t bytes[4]);
std::string DoubleText(const std::uint8_t bytes[8]);
std::string ExtendedValueText(const std::uint8_t bytes[10]);

}  // namespace unitsrc
