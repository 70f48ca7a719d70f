// The one bounded reader of unit bytes. Every byte that a listing takes from a unit
// image (or from the library image, or an area buffer) is read here: a read outside
// the bytes that are there gives 0 and sets the view's overrun mark, so that a walk
// can see at the end of a record that it ran past the image and stop. No other file
// of the program does arithmetic on pointers into a unit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace upeek {

using Bytes = std::vector<std::uint8_t>;

// A unit's bytes: a range of a buffer that it may share with other views (a unit found
// inside the library is a view into the library image). Offsets count from origin.
struct ImageView {
    std::shared_ptr<Bytes> storage;
    std::uint32_t origin = 0;
    std::uint32_t size = 0;  // bytes available from origin
    mutable bool overrun = false;
};

ImageView WholeBuffer(std::shared_ptr<Bytes> bytes);
// The view of the bytes of base from offset on (at most size of them).
ImageView SubView(const ImageView& base, std::uint32_t offset, std::uint32_t size);

inline bool Present(const ImageView& v) { return v.storage != nullptr; }

inline bool Contains(const ImageView& v, std::uint32_t ofs, std::uint32_t n = 1) {
    return v.storage && ofs <= v.size && n <= v.size - ofs;
}

inline std::uint8_t Byte(const ImageView& v, std::uint32_t ofs) {
    if (!Contains(v, ofs)) {
        v.overrun = true;
        return 0;
    }
    return (*v.storage)[v.origin + ofs];
}

inline std::uint16_t Word(const ImageView& v, std::uint32_t ofs) {
    if (!Contains(v, ofs, 2)) {
        v.overrun = true;
        return static_cast<std::uint16_t>(Contains(v, ofs) ? (*v.storage)[v.origin + ofs] : 0);
    }
    const std::uint8_t* p = v.storage->data() + v.origin + ofs;
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t Long(const ImageView& v, std::uint32_t ofs) {
    return Word(v, ofs) | (static_cast<std::uint32_t>(Word(v, ofs + 2)) << 16);
}

// The length-prefixed name at ofs: a length byte and that many characters. A name that
// runs past the view is cut where the view ends (and marks the overrun).
std::string_view Name(const ImageView& v, std::uint32_t ofs);

// The n bytes at ofs that lie inside the view (fewer when it ends before).
std::string_view BytesAt(const ImageView& v, std::uint32_t ofs, std::uint32_t n);

// The one write into an image: a unit entry's index word. Outside the view it does nothing.
void SetWord(ImageView& v, std::uint32_t ofs, std::uint16_t value);

// Addresses of bytes in a buffer, for comparing places in different views of one
// buffer (a unit inside the library and the library itself).
struct ImageAddress {
    const Bytes* storage = nullptr;
    std::int64_t position = 0;
};

ImageAddress ImageAt(const ImageView& v, std::uint32_t ofs);
// a - b in bytes, for two addresses in one buffer.
std::int32_t ImageDistance(ImageAddress a, ImageAddress b);

}  // namespace upeek
