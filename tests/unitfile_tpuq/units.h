// The real TPUQ units the tests read: the units of ../shared/units/bp7 and the members of
// the three libraries of ../shared/tools/tp7, by target, each with the finder that
// follows type references into the other units of its target.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "tests/unitfile_tpuq/walk.h"

namespace tpuqtest {

struct Target {
    upeek::UnitTarget target;
    const char* extension;  // of its unit files
    const char* library;
};
extern const Target kTargets[3];

std::string ToolsDir();  // ../shared/tools
std::string Bp7Dir();    // ../shared/units/bp7
bool HaveTpuqUnits();    // bp7 and the three libraries are there

// A file's bytes as an image; an image without storage when it cannot be read.
upeek::ImageView ReadImage(const std::string& path);

// The members of a library: each a whole unit from its header, the next one at the
// previous one's extent. The walk stops at bytes that are no TPUQ header.
std::vector<upeek::ImageView> LibraryMembers(const upeek::ImageView& library);

struct TargetUnits {
    std::deque<tpuqwalk::Unit> files;  // the units of bp7 of the target, with their file names in paths
    std::vector<std::string> paths;
    std::deque<tpuqwalk::Unit> members;  // of the target's library
    upeek::ImageView library;
    // Units by name: the files first, then the library's members.
    const tpuqwalk::Unit* Find(const std::string& upper_name) const;
    tpuqwalk::Finder Finder() const {
        return [this](const std::string& name) { return Find(name); };
    }
};
TargetUnits LoadTarget(const Target& t);

}  // namespace tpuqtest

#define SKIP_WITHOUT_TPUQ_UNITS()                                                                             \
    do {                                                                                                      \
        if (!tpuqtest::HaveTpuqUnits())                                                                       \
            GTEST_SKIP() << "the 7.0 units are not there: " << tpuqtest::Bp7Dir() << " and the libraries of " \
                         << tpuqtest::ToolsDir() << "/tp7 (put the shared folder beside the project)";        \
    } while (false)
