// One buffered writer per output: standard output or a created file. Everything a
// program writes to standard output (messages and listing alike) goes through one
// Output, so that it comes out in the order it was written. A failed write throws
// IoError with the host's error number (101 for a full disk, 32 for a closed pipe).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/host.h"

namespace platform {

struct Output {
    Host* host = nullptr;
    OutFile* file = nullptr;  // none: standard output
    std::string buffer;
    std::size_t limit = 1 << 16;  // buffered bytes before a flush
    const char* where = "write";
};

Output StdOutput(Host& host);
Output FileOutput(Host& host, OutFile& file, const char* where);

// Writes out what is buffered; throws IoError when that fails.
void FlushBuffer(Output& out);

inline void Write(Output& out, std::string_view text) {
    out.buffer.append(text.data(), text.size());
    if (out.buffer.size() >= out.limit) FlushBuffer(out);
}

inline void Write(Output& out, char c) {
    out.buffer.push_back(c);
    if (out.buffer.size() >= out.limit) FlushBuffer(out);
}

inline void Flush(Output& out) { FlushBuffer(out); }

// Writes the line "Runtime error N at L." on standard output, after whatever the
// output had buffered (unless writing that failed), and gives N as the exit code.
int ReportIoError(Host& host, Output* pending_stdout, const IoError& error);

}  // namespace platform
