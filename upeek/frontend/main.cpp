/*
 * Runs RunDump on the arguments after argv[0] and returns its exit code.
 */
#include <string>
#include <vector>

#include "upeek/frontend/driver.h"

int main(int argc, char** argv) {
    std::vector<std::string> params(argv + 1, argv + argc);
    platform::Host host;
    return upeek::RunDump(params, host);
}
