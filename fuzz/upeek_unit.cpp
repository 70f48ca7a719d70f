// upeek over one fuzzed unit file, SYSTEM.TPU, with fuzzed option letters and no
// library: the input is the option letters, the separator and the file's bytes (or the
// file's bytes alone, under the default options). The unit is named SYSTEM so that its
// own constants show their values.
#include <string>
#include <string_view>

#include "fuzz/upeek_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view data(reinterpret_cast<const char*>(bytes), size);
    std::vector<std::string> parts = fuzzsupport::SplitParts(data, upeekfuzz::kSeparator, 2);
    std::vector<std::string> params;
    if (parts.size() == 2) params.push_back(upeekfuzz::OptionGroup(parts[0]));
    params.push_back("system");
    upeekfuzz::RunTwice({{"SYSTEM.TPU", parts.back()}}, params, data);
    return 0;
}
