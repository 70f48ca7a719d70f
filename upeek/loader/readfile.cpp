/*
 * Reads byte ranges of files into new buffers. Both public functions go through ReadRange, each
 * with its own upper limit. The range is cut to what the file holds before it is measured against
 * that limit, and the file is closed on every way out once it is open.
 */
#include "upeek/loader/readfile.h"

#include <algorithm>
#include <new>

#include "platform/files.h"

namespace upeek {

namespace {

std::shared_ptr<Bytes> ReadRange(Loader& loader, const std::string& file_name, std::uint32_t offset,
                                 std::uint32_t size, std::uint32_t most) {
    platform::InFile file;
    if (platform::OpenRead(*loader.host, file_name, file) != 0) return nullptr;
    loader.last_file_size = file.size;
    std::uint64_t wanted = size;
    // An offset at or past the end leaves 0 bytes, which gives an empty buffer and not a null one.
    // Asking for 64 bytes of a 40-byte file gives 40.
    std::uint64_t left = file.size > offset ? file.size - offset : 0;
    if (left < wanted) wanted = left;
    if (wanted > most) {
        platform::CloseIn(file);
        Note(loader, "File size too large.  File not read.");
        return nullptr;
    }
    std::shared_ptr<Bytes> bytes;
    try {
        bytes = std::make_shared<Bytes>(static_cast<std::size_t>(wanted));
    } catch (const std::bad_alloc&) {
        platform::CloseIn(file);
        Note(loader, "Out of memory.  File " + file_name + " not read.");
        return nullptr;
    }
    std::size_t got = platform::ReadAt(*loader.host, file, offset, bytes->data(), bytes->size(), file.path);
    platform::CloseIn(file);
    // A file that shrank while it was read gives what was there.
    bytes->resize(got);
    loader.sink.bytes_read(got);
    return bytes;
}

}  // namespace

std::shared_ptr<Bytes> ReadFilePart(Loader& loader, const std::string& file_name, std::uint32_t offset,
                                    std::uint16_t size) {
    // A 16-bit size can reach 65535, so the limit refuses 65522 and above, but only when the file
    // has that many bytes to give.
    return ReadRange(loader, file_name, offset, size, kMaxBuffer);
}

std::shared_ptr<Bytes> ReadFileStart(Loader& loader, const std::string& file_name, std::uint32_t size) {
    // Cutting size to the limit first means a larger library is read in part and not refused;
    // last_file_size still tells its full size.
    return ReadRange(loader, file_name, 0, std::min(size, kMaxLibraryBuffer), kMaxLibraryBuffer);
}

}  // namespace upeek
