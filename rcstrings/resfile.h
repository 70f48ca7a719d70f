// The resource stream that "rc_strng.drs" is written through.
//
// A FileStream writes a created file at a position of its own and keeps a status code.
// Every failed operation sets the status and calls the stream's error callback; while
// the status is not cleared, later operations do nothing, so a callback that clears it
// has every operation attempted and every failure reported, in the order they happen.
// A failed operation has no effect: a failed write stores nothing and leaves the
// position where it was, a failed query gives -1.
//
// A ResourceFile keeps named records in a stream: the header "FBPR" with the size of
// what follows it and the position of the index; the records; the index, sorted by key
// with no duplicate keys, at the end. All numbers are little-endian.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/host.h"

namespace rcstrings {

constexpr int kStreamOk = 0;
constexpr int kStreamError = -1;       // the host refused a move, query or write
constexpr int kStreamInitError = -2;   // the file cannot be created
constexpr int kStreamWriteError = -4;  // a write stored fewer bytes than asked: disk full

struct FileStream;
using StreamErrorProc = std::function<void(FileStream&)>;

struct FileStream {
    platform::Host* host = nullptr;
    platform::OutFile file;
    bool open = false;  // not open: every operation fails
    int status = kStreamOk;
    std::int32_t position = 0;
    std::int32_t size = 0;
    StreamErrorProc on_error;  // called with the status set to the failure's code
};

// Creates (or truncates) the file; when that fails the stream stays closed.
void CreateStream(FileStream& stream, platform::Host& host, std::string_view dos_name,
                  StreamErrorProc on_error);
std::int32_t StreamPosition(FileStream& stream);
std::int32_t StreamSize(FileStream& stream);
void StreamSeek(FileStream& stream, std::int32_t position);
// One write of all the bytes at the current position.
void StreamWrite(FileStream& stream, std::string_view bytes);
// Closes the file; a failure to close is not reported.
void CloseStream(FileStream& stream);

void AppendWord(std::string& bytes, std::uint16_t value);
void AppendLong(std::string& bytes, std::int32_t value);

struct ResourceItem {
    std::int32_t position;  // of the record, counted from the resource file's start
    std::int32_t size;      // of the record in bytes
    std::string key;        // at most 255 characters
};

struct ResourceFile {
    FileStream* stream = nullptr;
    std::int32_t base = 0;            // where the resource file starts in the stream
    std::int32_t index_position = 0;  // from base: the end of the records
    std::vector<ResourceItem> index;  // sorted by key
    std::uint16_t index_capacity = 0;
    bool modified = false;
};

// Starts a resource file at the stream's position. The stream is a created one, which
// holds nothing yet: the index starts empty and the first record follows the header.
void OpenResourceFile(ResourceFile& resources, FileStream& stream);
// Writes a record (its type, then what write_data writes) after the records before it
// and indexes it under key, in place of a record stored under that key before.
void PutResource(ResourceFile& resources, std::string_view key, std::uint16_t record_type,
                 const std::function<void(FileStream&)>& write_data);
// Writes the index and the header when a record was put, then closes the stream.
void CloseResourceFile(ResourceFile& resources);

}  // namespace rcstrings
