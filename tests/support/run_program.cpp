/*
 * Runs a program function against the caller's copy of the host, after pointing its output, error
 * and input at the result and the options.
 */
#include "tests/support/run_program.h"

namespace testsupport {

ProgramRun RunProgram(const Program& program, const std::vector<std::string>& args, platform::Host host,
                      RunOptions options) {
    ProgramRun run;
    if (options.capture) host.captured_out = &run.out;
    if (!host.captured_err) host.captured_err = &run.err;  // unless the test looks at it itself
    if (options.input) host.fed_in = options.input;
    run.code = program(args, host);
    // Known only after the call, as the program works on this host by reference.
    run.input_read = host.fed_pos;
    return run;
}

}  // namespace testsupport
