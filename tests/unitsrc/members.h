// The members of a library as the unit format's readers find them, each with its bytes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "upeek/loader/members.h"
#include "upeek/unitfile/image.h"

namespace judge {

struct LibraryMember {
    std::string name;
    upeek::ImageView image;
};

inline std::vector<LibraryMember> LibraryMembers(const std::string& library_bytes) {
    auto storage = std::make_shared<upeek::Bytes>(library_bytes.begin(), library_bytes.end());
    const upeek::ImageView lib = upeek::WholeBuffer(storage);
    std::vector<LibraryMember> members;
    for (const upeek::LibraryMember& m : upeek::ListLibraryMembers(lib))
        members.push_back({m.name, upeek::SubView(lib, m.offset, lib.size - m.offset)});
    return members;
}

}  // namespace judge
