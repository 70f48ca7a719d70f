// asmdump [-T DIR] UNIT: the assembly listing of a unit's code, for trying the
// disassembler until the program that holds it calls it.
#include <string>
#include <vector>

#include "unitsrc/asm/dump.h"

int main(int argc, char** argv) {
    std::vector<std::string> params(argv + 1, argv + argc);
    platform::Host host;
    return unitsrc::disasm::RunAsmDump(params, host);
}
