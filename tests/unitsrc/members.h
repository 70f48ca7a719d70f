// The members of a library as the unit format's readers find them, each with its bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "upeek/unitfile/header.h"
#include "upeek/unitfile/image.h"
#include "upeek/unitfile/records.h"

namespace judge {

struct LibraryMember {
    std::string name;
    upeek::ImageView image;
};

inline std::vector<LibraryMember> LibraryMembers(const std::string& library_bytes) {
    auto storage = std::make_shared<upeek::Bytes>(library_bytes.begin(), library_bytes.end());
    const upeek::ImageView lib = upeek::WholeBuffer(storage);
    std::vector<LibraryMember> members;
    std::uint32_t at = 0;
    while (at < lib.size) {
        upeek::ImageView m = upeek::SubView(lib, at, lib.size - at);
        if (!upeek::HasUnitMark(m)) break;
        const upeek::UnitHeader h = upeek::ReadHeader(m);
        members.push_back({std::string(upeek::Name(m, std::uint32_t{h.ofs_this_unit} + upeek::kEntryNameAt)), m});
        if (upeek::UnitExtent(h) == 0) break;
        at += upeek::UnitExtent(h);
    }
    return members;
}

}  // namespace judge
