/*
 * Makes views of a shared buffer and takes names and byte runs out of them without copying.
 * SubView adds its offset to the origin of its base, so nested views still count from the start of
 * one buffer, which lets ImageAt and ImageDistance compare places in different views.
 */
#include "upeek/unitfile/image.h"

#include <algorithm>

namespace upeek {

ImageView WholeBuffer(std::shared_ptr<const Bytes> bytes) {
    ImageView v;
    v.size = bytes ? static_cast<std::uint32_t>(bytes->size()) : 0;
    v.storage = std::move(bytes);
    return v;
}

ImageView SubView(const ImageView& base, std::uint32_t offset, std::uint32_t size) {
    ImageView v;
    // An offset past the end gives an empty view that keeps the storage, so Present still holds
    // for it.
    if (!base.storage || offset > base.size) {
        v.storage = base.storage;
        v.origin = base.origin + std::min(offset, base.size);
        v.size = 0;
        return v;
    }
    v.storage = base.storage;
    v.origin = base.origin + offset;
    v.size = std::min(size, base.size - offset);
    return v;
}

std::string_view Name(const ImageView& v, std::uint32_t ofs) {
    std::uint8_t n = Byte(v, ofs);
    return BytesAt(v, ofs + 1, n);
}

std::string_view BytesAt(const ImageView& v, std::uint32_t ofs, std::uint32_t n) {
    if (n == 0 || !v.storage || ofs >= v.size) return {};
    std::uint32_t have = std::min(n, v.size - ofs);
    // Points into the buffer, so it is valid only while the storage lives.
    return std::string_view(reinterpret_cast<const char*>(v.storage->data() + v.origin + ofs), have);
}

std::string_view TakeName(Cursor& c) {
    const std::uint8_t n = TakeByte(c);
    const std::string_view name = BytesAt(*c.view, c.at, n);
    Skip(c, n);
    return name;
}

ImageAddress ImageAt(const ImageView& v, std::uint32_t ofs) {
    return ImageAddress{v.storage.get(), static_cast<std::int64_t>(v.origin) + ofs};
}

std::int32_t ImageDistance(ImageAddress a, ImageAddress b) {
    return static_cast<std::int32_t>(a.position - b.position);
}

}  // namespace upeek
