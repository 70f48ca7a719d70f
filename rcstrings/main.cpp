/*
 * Hands the arguments after the program name to RunRcstrings, whose result becomes the exit code.
 */
#include <string>
#include <vector>

#include "rcstrings/rcstrings.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    platform::Host host;
    return rcstrings::RunRcstrings(args, host);
}
