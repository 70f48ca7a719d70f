/*
 * Gathers numbered texts into one data block, indexes them by runs of consecutive numbers, and
 * writes both to a stream. PutString extends the open group or starts another. A group gets its
 * index record only when it is closed, so StoreStringList closes the last one before writing.
 */
#include "rcstrings/stringlist.h"

namespace rcstrings {

namespace {

constexpr std::uint16_t kGroupSize = 16;

}  // namespace

void PutString(StringListBuilder& list, std::uint16_t number, std::string_view text) {
    // Numbers 5, 6, 9: 6 equals 5 + 1 and joins the group; 9 is not 7, so the group is closed with
    // key 5 and count 2. With no group open, the close does nothing.
    if (list.current_count == kGroupSize ||
        number != static_cast<std::uint16_t>(list.current_key + list.current_count))
        CloseCurrentGroup(list);
    if (list.current_count == 0) {
        list.current_key = number;
        list.current_offset = static_cast<std::uint16_t>(list.data.size());
    }
    ++list.current_count;
    list.data.push_back(static_cast<char>(text.size()));
    list.data.append(text);
}

void CloseCurrentGroup(StringListBuilder& list) {
    if (list.current_count == 0) return;
    list.index.push_back(StringIndexRecord{list.current_key, list.current_count, list.current_offset});
    list.current_count = 0;
}

void StoreStringList(StringListBuilder& list, FileStream& stream) {
    CloseCurrentGroup(list);
    std::string word;
    AppendWord(word, static_cast<std::uint16_t>(list.data.size()));
    StreamWrite(stream, word);
    StreamWrite(stream, list.data);
    word.clear();
    AppendWord(word, static_cast<std::uint16_t>(list.index.size()));
    StreamWrite(stream, word);
    std::string records;
    for (const StringIndexRecord& r : list.index) {
        AppendWord(records, r.key);
        AppendWord(records, r.count);
        AppendWord(records, r.offset);
    }
    StreamWrite(stream, records);
}

}  // namespace rcstrings
