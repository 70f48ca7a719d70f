/*
 * Passes the arguments after the program name to RunUnitsrc and returns its exit code.
 */
#include <string>
#include <vector>

#include "unitsrc/frontend/run.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    platform::Host host;
    return unitsrc::RunUnitsrc(args, host);
}
