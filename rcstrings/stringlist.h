// The string list: texts under 16-bit numbers, as one block of string data and index
// records that each cover a group of up to 16 strings with consecutive numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rcstrings/resfile.h"

namespace rcstrings {

// The record type under which a string list is stored in a resource file.
constexpr std::uint16_t kStringListRecordType = 52;

struct StringIndexRecord {
    std::uint16_t key;     // number of the group's first string
    std::uint16_t count;   // strings in the group, 1 to 16
    std::uint16_t offset;  // of the group's first string in the string data
};

struct StringListBuilder {
    std::string data;                      // each text as a length byte and its characters
    std::vector<StringIndexRecord> index;  // closed groups, in the order closed
    std::uint16_t current_key = 0;
    std::uint16_t current_count = 0;  // 0: no open group
    std::uint16_t current_offset = 0;
};

// Adds a text of at most 255 characters under number; the caller keeps the string data
// within 65,535 bytes. A number that does not follow the open group's last one (after
// 65,535 comes 0), or a group that is full, starts a new group.
void PutString(StringListBuilder& list, std::uint16_t number, std::string_view text);
void CloseCurrentGroup(StringListBuilder& list);
// Writes the list's own data: closes the current group, then writes the data length, the
// string data, the number of index records and the records, each as one write.
void StoreStringList(StringListBuilder& list, FileStream& stream);

}  // namespace rcstrings
