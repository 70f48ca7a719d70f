/*
 * Hands the command-line arguments to notehtml::RunNotehtml and exits with its code.
 */
#include <string>
#include <vector>

#include "notehtml/notehtml.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    platform::Host host;
    return notehtml::RunNotehtml(args, host);
}
