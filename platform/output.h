// One buffered writer per output: standard output or a created file. Everything a
// program writes to standard output (messages and listing alike) goes through one
// Output, so that it comes out in the order it was written. A failed write throws
// IoError with the host's error number (101 for a full disk, 32 for a closed pipe).
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/host.h"

namespace platform {

struct Output {
    Host* host = nullptr;
    OutFile* file = nullptr;  // none: standard output
    std::unique_ptr<char[]> buffer;  // room for limit bytes, made by the first write
    std::size_t room = 0;            // the size of buffer
    std::size_t used = 0;            // the bytes of buffer that wait to be written
    std::size_t limit = 1 << 16;  // bytes buffered at most
    std::string where = "standard output";  // what a failed write reports: the stream, or the file's path
};

Output StdOutput(Host& host);
// The output into a created file; a failed write reports the file's host path.
Output FileOutput(Host& host, OutFile& file);

// Writes out what is buffered; throws IoError when that fails.
void FlushBuffer(Output& out);

// Write for a text that does not fit in the room left: what is buffered is written
// first; a text as large as the buffer is written at once.
void WriteBeyondRoom(Output& out, std::string_view text);

inline void Write(Output& out, std::string_view text) {
    if (text.empty()) return;
    if (text.size() > out.room - out.used) return WriteBeyondRoom(out, text);
    std::memcpy(out.buffer.get() + out.used, text.data(), text.size());
    out.used += text.size();
}

inline void Write(Output& out, char c) {
    if (out.used == out.room) return WriteBeyondRoom(out, std::string_view(&c, 1));
    out.buffer[out.used++] = c;
}

inline void Flush(Output& out) { FlushBuffer(out); }

// Writes the line "Runtime error N at L." on standard output, after whatever the
// output had buffered (unless writing that failed), and gives N as the exit code.
// When the line cannot be written to standard output, it goes to standard error.
int ReportIoError(Host& host, Output* pending_stdout, const IoError& error);

}  // namespace platform
