/*
 * Collects small writes in one buffer per Output and passes them to a created file or standard
 * output when room runs out or a flush is asked for. An error number from either route becomes an
 * IoError in WriteOut, which ReportIoError turns into the final message and exit code. Destroying
 * an Output does not flush it, so the last bytes need an explicit flush.
 */
#include "platform/output.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace platform {

namespace {

int WriteFd(int fd, const char* data, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        // write may take fewer bytes than asked, so each round resumes after those already
        // accepted.
        ssize_t w = write(fd, data + done, n - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return ErrorNumber(errno);
        }
        done += static_cast<std::size_t>(w);
    }
    return 0;
}

int WriteStdout(Host& host, const char* data, std::size_t n) {
    if (host.captured_out) {
        if (int e = host.fault ? host.fault(Op::Write, "") : 0) return e;
        host.captured_out->append(data, n);
        return 0;
    }
    // A closed pipe is a failed write like any other, not a signal.
    static const bool sigpipe_ignored = [] {
        std::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)sigpipe_ignored;
    return WriteFd(host.stdout_fd, data, n);
}

// The last resort of the I/O error report; what fails here is lost.
void WriteStderr(Host& host, const char* data, std::size_t n) {
    if (host.captured_err) {
        host.captured_err->append(data, n);
        return;
    }
    WriteFd(host.stderr_fd, data, n);
}

}  // namespace

Output StdOutput(Host& host) {
    Output out;
    out.host = &host;
    out.where = "standard output";
    return out;
}

// The Output borrows host and file, which must outlive it; the path is copied now, so the file
// must already be created.
Output FileOutput(Host& host, OutFile& file) {
    Output out;
    out.host = &host;
    out.file = &file;
    out.where = file.path;
    return out;
}

namespace {

void WriteOut(Output& out, const char* data, std::size_t n) {
    int e = out.file ? WriteAll(*out.host, *out.file, data, n) : WriteStdout(*out.host, data, n);
    if (e != 0) throw IoError{e, out.where};
}

}  // namespace

void FlushBuffer(Output& out) {
    if (out.used == 0) return;
    const std::size_t n = out.used;
    out.used = 0;  // a failed write drops what it was to write
    WriteOut(out, out.buffer.get(), n);
}

void WriteBeyondRoom(Output& out, std::string_view text) {
    // A limit of 0 leaves room at 0, so each text goes straight out.
    if (!out.buffer && out.limit > 0) {
        out.buffer.reset(new char[out.limit]);
        out.room = out.limit;
    }
    // With 65,536 bytes of room and 65,000 used, a 600-byte text flushes first and is then
    // buffered; one of 70,000 bytes bypasses the buffer after that flush.
    if (text.size() > out.room - out.used) {
        FlushBuffer(out);
        if (text.size() >= out.room) {
            WriteOut(out, text.data(), text.size());
            return;
        }
    }
    std::memcpy(out.buffer.get() + out.used, text.data(), text.size());
    out.used += text.size();
}

int ReportIoError(Host& host, Output* pending_stdout, const IoError& error) {
    // The report line bypasses the buffer, so pending text must go first to keep its order.
    if (pending_stdout && pending_stdout->used != 0) {
        try {
            FlushBuffer(*pending_stdout);
        } catch (const IoError&) {
            // Standard output itself failed; the report below may fail too.
        }
    }
    std::string line = "Runtime error " + std::to_string(error.code) + " at " + error.where + ".\r\n";
    if (WriteStdout(host, line.data(), line.size()) != 0) WriteStderr(host, line.data(), line.size());
    return error.code;
}

}  // namespace platform
