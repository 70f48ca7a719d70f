/*
 * Loads the real units into memory for the tests, one target at a time. LoadTarget picks the unit
 * files with the target's extension, parses each with MakeUnit, then cuts the target's library
 * into members and parses those in the same way. Find then serves as the lookup by which a walk
 * follows a reference from one unit into another.
 */
#include "tests/unitfile_tpuq/units.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "upeek/loader/members.h"

namespace tpuqtest {

namespace fs = std::filesystem;
using namespace upeek;

const Target kTargets[3] = {{UnitTarget::Dos, ".TPU", "TURBO.TPL"},
                            {UnitTarget::Protected, ".TPP", "TPP.TPL"},
                            {UnitTarget::Windows, ".TPW", "TPW.TPL"}};

std::string ToolsDir() { return std::string(TPKIT_SOURCE_DIR) + "/../shared/tools"; }
std::string Bp7Dir() { return std::string(TPKIT_SHARED_UNITS) + "/bp7"; }

bool HaveTpuqUnits() {
    if (!fs::is_directory(Bp7Dir())) return false;
    return std::all_of(std::begin(kTargets), std::end(kTargets),
                       [](const Target& t) { return fs::exists(ToolsDir() + "/tp7/" + t.library); });
}

ImageView ReadImage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return ImageView{};
    // Stream buffer iterators take the bytes as they are; formatted reading would skip those that
    // look like white space.
    auto bytes = std::make_shared<Bytes>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WholeBuffer(bytes);
}

std::vector<ImageView> LibraryMembers(const ImageView& library) {
    std::vector<ImageView> members;
    if (FormatOf(library) != FormatVersion::Tpuq) return members;
    for (const upeek::LibraryMember& m : upeek::ListLibraryMembers(library)) {
        if (m.extent == 0) break;
        members.push_back(SubView(library, m.offset, m.extent));
    }
    return members;
}

const tpuqwalk::Unit* TargetUnits::Find(const std::string& upper_name) const {
    // The stored name is raised to upper case but upper_name is not, so callers must pass it in
    // upper case.
    for (const auto* units : {&files, &members})
        for (const tpuqwalk::Unit& u : *units)
            if (tpuqwalk::Upper(u.name) == upper_name) return &u;
    return nullptr;
}

TargetUnits LoadTarget(const Target& t) {
    TargetUnits units;
    std::vector<std::string> paths;
    for (const auto& entry : fs::directory_iterator(Bp7Dir()))
        if (entry.path().extension() == t.extension) paths.push_back(entry.path().string());
    // Directory iteration has no set order; sorting gives each run the same one. The loop below
    // fills files and paths in step, so one index serves both.
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        units.files.push_back(tpuqwalk::MakeUnit(ReadImage(path)));
        units.paths.push_back(path);
    }
    units.library = ReadImage(ToolsDir() + "/tp7/" + t.library);
    for (const ImageView& m : LibraryMembers(units.library)) units.members.push_back(tpuqwalk::MakeUnit(m));
    return units;
}

}  // namespace tpuqtest
