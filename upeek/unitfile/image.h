// The one bounded reader of unit bytes. Every byte that is taken from a unit image (or
// from the library image, or an area buffer) is read here: a read outside the bytes
// that are there gives 0. A walk through a record reads through a Cursor, which keeps
// its own failure: after the record, the walk asks its cursor whether the record ran
// past the image. No other file does arithmetic on pointers into a unit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace upeek {

using Bytes = std::vector<std::uint8_t>;

// A unit's bytes: a range of a buffer that it may share with other views (a unit found
// inside the library is a view into the library image). Offsets count from origin. The
// bytes are as they were read: no view writes into them.
struct ImageView {
    std::shared_ptr<const Bytes> storage;
    std::uint32_t origin = 0;
    std::uint32_t size = 0;  // bytes available from origin
};

ImageView WholeBuffer(std::shared_ptr<const Bytes> bytes);
// The view of the bytes of base from offset on (at most size of them).
ImageView SubView(const ImageView& base, std::uint32_t offset, std::uint32_t size);

inline bool Present(const ImageView& v) { return v.storage != nullptr; }

inline bool Contains(const ImageView& v, std::uint32_t ofs, std::uint32_t n = 1) {
    return v.storage && ofs <= v.size && n <= v.size - ofs;
}

inline std::uint8_t Byte(const ImageView& v, std::uint32_t ofs) {
    if (!Contains(v, ofs)) return 0;
    return (*v.storage)[v.origin + ofs];
}

// A word of which only the first byte is there reads as that byte.
inline std::uint16_t Word(const ImageView& v, std::uint32_t ofs) {
    if (!Contains(v, ofs, 2)) return static_cast<std::uint16_t>(Contains(v, ofs) ? (*v.storage)[v.origin + ofs] : 0);
    const std::uint8_t* p = v.storage->data() + v.origin + ofs;
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t Long(const ImageView& v, std::uint32_t ofs) {
    return Word(v, ofs) | (static_cast<std::uint32_t>(Word(v, ofs + 2)) << 16);
}

// The length-prefixed name at ofs: a length byte and that many characters. A name that
// runs past the view is cut where the view ends.
std::string_view Name(const ImageView& v, std::uint32_t ofs);
// Whether the length-prefixed name at ofs lies wholly inside the view.
inline bool NameFits(const ImageView& v, std::uint32_t ofs) {
    return Contains(v, ofs) && Contains(v, ofs + 1, Byte(v, ofs));
}

// The n bytes at ofs that lie inside the view (fewer when it ends before).
std::string_view BytesAt(const ImageView& v, std::uint32_t ofs, std::uint32_t n);

// Addresses of bytes in a buffer, for comparing places in different views of one
// buffer (a unit inside the library and the library itself).
struct ImageAddress {
    const Bytes* storage = nullptr;
    std::int64_t position = 0;
};

ImageAddress ImageAt(const ImageView& v, std::uint32_t ofs);
// a - b in bytes, for two addresses in one buffer.
std::int32_t ImageDistance(ImageAddress a, ImageAddress b);

// A walk through one record from at: each read takes its bytes and moves on. A read
// that goes beyond the view gives what the bounded reader gives and marks the cursor
// failed, and it stays failed: the walk looks once, after the record.
struct Cursor {
    const ImageView* view;
    std::uint32_t at = 0;
    bool failed = false;
};

inline Cursor CursorAt(const ImageView& v, std::uint32_t at) { return Cursor{&v, at, false}; }

inline void Skip(Cursor& c, std::uint32_t n) {
    if (!Contains(*c.view, c.at, n)) c.failed = true;
    c.at += n;
}
inline std::uint8_t TakeByte(Cursor& c) {
    const std::uint8_t b = Byte(*c.view, c.at);
    Skip(c, 1);
    return b;
}
inline std::uint16_t TakeWord(Cursor& c) {
    const std::uint16_t w = Word(*c.view, c.at);
    Skip(c, 2);
    return w;
}
inline std::uint32_t TakeLong(Cursor& c) {
    const std::uint32_t l = Long(*c.view, c.at);
    Skip(c, 4);
    return l;
}
// A length-prefixed name; one that runs past the view is cut there and fails the cursor.
std::string_view TakeName(Cursor& c);

}  // namespace upeek
