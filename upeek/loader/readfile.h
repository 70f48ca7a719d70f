// Reading a byte range of a named file into a new buffer: every byte that is taken from
// a unit file or a library comes through here. No buffer holds more than 65521 bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "upeek/loader/loader.h"
#include "upeek/unitfile/image.h"

namespace upeek {

constexpr std::uint32_t kMaxBuffer = 65521;

// The bytes, or none when the file cannot be opened (no message) or the range is too
// large ("File size too large.  File not read."). Keeps the size of the file that was
// opened in loader.last_file_size.
std::shared_ptr<Bytes> ReadFilePart(Loader& loader, const std::string& file_name, std::uint32_t offset,
                                    std::uint16_t size);

// A 7.0 library may be larger than a buffer of ReadFilePart: TPW.TPL takes 164,208
// bytes. Its bytes are read whole, up to this many.
constexpr std::uint32_t kMaxLibraryBuffer = 4u << 20;
// The first bytes of the file, at most size (up to kMaxLibraryBuffer), as ReadFilePart
// reads them.
std::shared_ptr<Bytes> ReadFileStart(Loader& loader, const std::string& file_name, std::uint32_t size);

}  // namespace upeek
