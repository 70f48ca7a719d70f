// The host a program runs on: its standard streams, and the hook through which tests
// make a chosen file operation fail. Every program takes one Host in its run state;
// the real programs use the defaults, tests capture output and feed input in memory.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>

namespace platform {

// A failed open, read, write, erase or rename that the program does not handle.
// Thrown from the platform layer and caught at the top of a run, which reports it
// as "Runtime error <code> at <where>." and ends with exit code <code>. Where a file
// is involved, <where> is its host path; otherwise the stream ("standard output",
// "standard input") or the step of the program that failed.
struct IoError {
    int code;
    std::string where;
};

enum class Op { Open, Create, Read, Write, Erase, Rename };

struct Host {
    int stdin_fd = 0;
    int stdout_fd = 1;
    int stderr_fd = 2;
    // When set, standard output is appended here instead of written to stdout_fd.
    std::string* captured_out = nullptr;
    // When set, standard error is appended here instead of written to stderr_fd.
    std::string* captured_err = nullptr;
    // When set, standard input is read from here instead of stdin_fd.
    const std::string* fed_in = nullptr;
    std::size_t fed_pos = 0;
    // Test hook: gives a host error number to make the operation on that path fail,
    // or 0 to let it run. Paths are host paths, after the DOS name mapping; standard
    // output (when captured) and standard input have the empty path.
    std::function<int(Op, const std::string&)> fault;
    // When set, every file is served from here instead of the disk (fuzzing): the key is
    // the file's name with "/" for "\\", found by the same DOS rules as on a disk.
    std::map<std::string, std::string>* memory_files = nullptr;
    // Bytes taken by one read of a text file or of standard input. Tests and fuzzers
    // make it small, so that line ends and Ctrl-Z fall across reads.
    std::size_t read_chunk = 1 << 16;
};

// Error numbers as the programs report them.
constexpr int kErrNotFound = 2;
constexpr int kErrDenied = 13;
constexpr int kErrExists = 17;
constexpr int kErrIsDirectory = 21;
constexpr int kErrBrokenPipe = 32;
constexpr int kErrDiskFull = 101;

// Turns a host errno into the number that the I/O error report shows.
int ErrorNumber(int host_errno);

}  // namespace platform
