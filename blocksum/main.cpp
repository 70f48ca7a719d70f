/*
 * Runs blocksum on the process's arguments and returns its exit code.
 */
#include <string>
#include <vector>

#include "blocksum/blocksum.h"

int main(int argc, char** argv) {
    std::vector<std::string> params(argv + 1, argv + argc);
    platform::Host host;
    return blocksum::RunBlocksum(params, host);
}
