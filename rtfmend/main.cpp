/*
 * Passes the arguments after the program name to RunRtfmend and returns its exit code.
 */
#include <string>
#include <vector>

#include "rtfmend/rtfmend.h"

int main(int argc, char** argv) {
    std::vector<std::string> params(argv + 1, argv + argc);
    platform::Host host;
    return rtfmend::RunRtfmend(params, host);
}
