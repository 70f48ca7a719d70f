// Writes the sample set into a folder: TURBO.TPL holding SYSTEM and DEMO.
#include <filesystem>
#include <iostream>

#include "tests/unitbuilder/sample.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: mksample FOLDER\n";
        return 2;
    }
    std::filesystem::create_directories(argv[1]);
    using namespace unitbuilder;
    Bytes lib = BuildLibrary({BuildUnit(SampleSystem()), BuildUnit(SampleDemo())});
    WriteBytes(std::string(argv[1]) + "/TURBO.TPL", lib);
    return 0;
}
