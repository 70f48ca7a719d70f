// upeek over a fuzzed unit DEMO.TPU that uses units of a fuzzed library TURBO.TPL and of
// further fuzzed unit files. The input is split at the separator into the option
// letters, DEMO.TPU, TURBO.TPL and up to five unit files, each of which is named after
// the unit that its header names (the name of its own unit entry), so that DEMO can
// find it.
#include <string>
#include <string_view>

#include "fuzz/upeek_run.h"
#include "upeek/unitfile/header.h"
#include "upeek/unitfile/records.h"

namespace {

constexpr std::size_t kMaxParts = 8;

// The file name of a unit file: its own unit's name, when that is a plain name.
std::string UnitFileName(const std::string& bytes, std::size_t index) {
    upeek::ImageView image = upeek::WholeBuffer(std::make_shared<upeek::Bytes>(bytes.begin(), bytes.end()));
    const std::uint32_t name_at = upeek::ReadHeader(image).ofs_this_unit + upeek::kEntryNameAt;
    std::string name(upeek::Name(image, name_at));
    // The header's fields (its first 44 bytes) and the name are all there.
    bool plain = !name.empty() && name.size() <= 8 && upeek::Contains(image, 0, 44) && upeek::NameFits(image, name_at);
    for (char c : name) plain = plain && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
    return (plain ? name : "UNIT" + std::to_string(index)) + ".TPU";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view data(reinterpret_cast<const char*>(bytes), size);
    std::vector<std::string> parts = fuzzsupport::SplitParts(data, upeekfuzz::kSeparator, kMaxParts);
    upeekfuzz::Files files;
    if (parts.size() > 1) files["DEMO.TPU"] = parts[1];
    if (parts.size() > 2) files["TURBO.TPL"] = parts[2];
    for (std::size_t i = 3; i < parts.size(); ++i) files.emplace(UnitFileName(parts[i], i), parts[i]);
    upeekfuzz::RunTwice(files, {upeekfuzz::OptionGroup(parts[0]), "demo"}, data);
    return 0;
}
