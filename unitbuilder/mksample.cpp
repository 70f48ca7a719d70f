// Writes the sample set into a folder: TURBO.TPL holding SYSTEM and DEMO.
#include <filesystem>
#include <iostream>

#include "unitbuilder/sample.h"
#include "unitbuilder/sample_tables.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: mksample FOLDER\n";
        return 2;
    }
    std::filesystem::create_directories(argv[1]);
    using namespace unitbuilder;
    UnitSpec system = SampleSystem(), demo = SampleDemo();
    AddSampleTables(system, demo);
    Bytes lib = BuildLibrary({BuildUnit(system), BuildUnit(demo)});
    WriteBytes(std::string(argv[1]) + "/TURBO.TPL", lib);
    return 0;
}
