/*
 * Writes keyed records to a newly created file through a stream that keeps its own position and
 * status. CreateStream comes first, then OpenResourceFile, PutResource for each record, and
 * CloseResourceFile. Records are laid one after another behind a gap left for the header; closing
 * appends the index and then goes back to fill the gap, because the sizes and the index position
 * are known only then. Queries, seeks and writes pass through Ready, so after a failure they do
 * nothing until the error callback resets the status.
 */
#include "rcstrings/resfile.h"

#include <algorithm>
#include <utility>

namespace rcstrings {

namespace {

constexpr std::string_view kSignature = "FBPR";
constexpr std::int32_t kHeaderSize = 12;  // signature, resource size, index position
constexpr std::uint16_t kIndexGrowth = 8;

void Fail(FileStream& stream, int code) {
    // Set before the callback runs, because the callback may read the code and reset it to
    // kStreamOk.
    stream.status = code;
    if (stream.on_error) stream.on_error(stream);
}

// Whether an operation may run: the status is clear and the file is open. A closed
// file makes the operation fail.
bool Ready(FileStream& stream) {
    // The failure that set the status has already been reported, so the callback is not called
    // again.
    if (stream.status != kStreamOk) return false;
    if (stream.open) return true;
    Fail(stream, kStreamError);
    return false;
}

}  // namespace

void CreateStream(FileStream& stream, platform::Host& host, std::string_view dos_name,
                  StreamErrorProc on_error) {
    stream = FileStream{};
    stream.host = &host;
    stream.on_error = std::move(on_error);
    stream.open = platform::Create(host, dos_name, stream.file) == 0;
    if (!stream.open) Fail(stream, kStreamInitError);
}

std::int32_t StreamPosition(FileStream& stream) { return Ready(stream) ? stream.position : -1; }

std::int32_t StreamSize(FileStream& stream) { return Ready(stream) ? stream.size : -1; }

// Only the stored position changes; the file is not touched until the next write, so a position
// past the end is accepted.
void StreamSeek(FileStream& stream, std::int32_t position) {
    if (!Ready(stream)) return;
    if (position < 0) return Fail(stream, kStreamError);
    stream.position = position;
}

void StreamWrite(FileStream& stream, std::string_view bytes) {
    if (!Ready(stream)) return;
    int error = platform::WriteAt(*stream.host, stream.file, static_cast<std::uint64_t>(stream.position),
                                  bytes.data(), bytes.size());
    if (error != 0) return Fail(stream, error == platform::kErrDiskFull ? kStreamWriteError : kStreamError);
    stream.position += static_cast<std::int32_t>(bytes.size());
    // Rewriting the header at the start moves the position back but must not shrink the size.
    stream.size = std::max(stream.size, stream.position);
}

// A second call does nothing, so a caller's clean-up may run after CloseResourceFile has closed
// the stream.
void CloseStream(FileStream& stream) {
    if (stream.open) platform::CloseOut(stream.file);
    stream.open = false;
}

void AppendWord(std::string& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
}

void AppendLong(std::string& bytes, std::int32_t value) {
    auto u = static_cast<std::uint32_t>(value);
    AppendWord(bytes, static_cast<std::uint16_t>(u & 0xFFFF));
    AppendWord(bytes, static_cast<std::uint16_t>(u >> 16));
}

void OpenResourceFile(ResourceFile& resources, FileStream& stream) {
    resources = ResourceFile{};
    resources.stream = &stream;
    resources.base = StreamPosition(stream);
    // Resources stored before would stand between base and the stream's end; a created
    // stream has none, and the stream cannot read them anyway.
    StreamSize(stream);
    resources.index_position = kHeaderSize;
}

void PutResource(ResourceFile& resources, std::string_view key, std::uint16_t record_type,
                 const std::function<void(FileStream&)>& write_data) {
    FileStream& stream = *resources.stream;
    // Finds the first item whose key is not less than key: either the item to replace or the place
    // where an insertion keeps the index sorted.
    auto at = std::lower_bound(resources.index.begin(), resources.index.end(), key,
                               [](const ResourceItem& item, std::string_view k) { return item.key < k; });
    if (at == resources.index.end() || at->key != key) {
        if (resources.index.size() == resources.index_capacity) resources.index_capacity += kIndexGrowth;
        at = resources.index.insert(at, ResourceItem{0, 0, std::string(key)});
    }
    // A replaced record's old bytes stay in the file, but the index no longer points to them. The
    // iterator is used again after write_data, which therefore must not change the index.
    at->position = resources.index_position;
    StreamSeek(stream, resources.base + resources.index_position);
    std::string type;
    AppendWord(type, record_type);
    StreamWrite(stream, type);
    write_data(stream);
    // The end is taken from the stream, so the size includes the two type bytes: a first record
    // with 100 bytes of data starts at 12, ends at 114 and has size 102.
    resources.index_position = StreamPosition(stream) - resources.base;
    at->size = resources.index_position - at->position;
    resources.modified = true;
}

void CloseResourceFile(ResourceFile& resources) {
    FileStream& stream = *resources.stream;
    if (resources.modified) {
        StreamSeek(stream, resources.base + resources.index_position);
        std::string head;
        AppendWord(head, static_cast<std::uint16_t>(resources.index.size()));
        AppendWord(head, resources.index_capacity);
        AppendWord(head, kIndexGrowth);
        StreamWrite(stream, head);
        for (const ResourceItem& item : resources.index) {
            std::string bytes;
            AppendLong(bytes, item.position);
            AppendLong(bytes, item.size);
            bytes.push_back(static_cast<char>(item.key.size()));
            bytes += item.key;
            StreamWrite(stream, bytes);
        }
        StreamWrite(stream, std::string(1, '\0'));  // the index allows no duplicate keys
        // Taken while the position is still at the end of the index. The signature and the size
        // field itself, 8 bytes, are not counted: an end at 150 from base gives 142.
        std::int32_t resource_size = StreamPosition(stream) - resources.base - 8;
        StreamSeek(stream, resources.base);
        StreamWrite(stream, kSignature);
        std::string size;
        AppendLong(size, resource_size);
        StreamWrite(stream, size);
        std::string index_position;
        AppendLong(index_position, resources.index_position);
        StreamWrite(stream, index_position);
    }
    CloseStream(stream);
}

}  // namespace rcstrings
