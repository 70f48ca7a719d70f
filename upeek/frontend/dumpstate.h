// The state of one upeek run: its options, the listing it writes and the loader of the
// units it lists.
#pragma once

#include <string>

#include "platform/host.h"
#include "upeek/frontend/options.h"
#include "upeek/loader/loader.h"
#include "upeek/output/listing.h"

namespace upeek {

// Ends the run: thrown by the syntax help, caught by RunDump.
struct Halt {
    int exit_code;
};

struct DumpState {
    platform::Host* host = nullptr;
    Listing listing;
    DisplayOptions options = kDefaultOptions;
    std::string unit_name;
    Loader loader;  // its turbo_dir is set by the command line
};

}  // namespace upeek
