#include "platform/textfile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

// Reads the next chunk of the source into the buffer, as many bytes as it holds; gives
// the count read, 0 at its end.
std::size_t ReadChunk(TextIn& in) {
    Host& host = *in.host;
    const std::size_t chunk = in.buffer.size();
    if (in.from_stdin) {
        if (int e = host.fault ? host.fault(Op::Read, "") : 0) throw IoError{e, in.where};
        if (host.fed_in) {
            const std::string& src = *host.fed_in;
            std::size_t left = src.size() - std::min(src.size(), host.fed_pos);
            std::size_t got = std::min(left, chunk);
            in.buffer.assign(src, host.fed_pos, got);
            host.fed_pos += got;
            return got;
        }
        for (;;) {
            ssize_t r = read(host.stdin_fd, in.buffer.data(), chunk);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) throw IoError{ErrorNumber(errno), in.where};
            return static_cast<std::size_t>(r);
        }
    }
    std::size_t got = ReadAt(host, in.file, in.file_pos, in.buffer.data(), chunk, in.where);
    in.file_pos += got;
    return got;
}

// Makes at least one unread byte available; gives false at the end of the source.
bool Fill(TextIn& in) {
    if (in.pos < in.buffer.size()) return true;
    if (in.at_end) return false;
    in.buffer.resize(std::max<std::size_t>(in.host->read_chunk, 1));  // the chunk to read
    in.pos = 0;
    std::size_t got = 0;
    try {
        got = ReadChunk(in);
    } catch (const IoError&) {
        // A failed read consumes nothing: a caller that goes on reads on from here.
        in.buffer.clear();
        throw;
    }
    in.buffer.resize(got);
    if (got == 0) {
        in.at_end = true;
        return false;
    }
    return true;
}

}  // namespace

int OpenText(Host& host, std::string_view dos_name, TextIn& in, TextRules rules, const char* where) {
    in = TextIn{};
    in.host = &host;
    in.rules = rules;
    in.where = where;
    if (dos_name.empty()) {
        in.from_stdin = true;
        return 0;
    }
    return OpenRead(host, dos_name, in.file);
}

TextIn StdinText(Host& host, TextRules rules) {
    TextIn in;
    in.host = &host;
    in.rules = rules;
    in.from_stdin = true;
    in.where = "standard input";
    return in;
}

bool ReadLine(TextIn& in, std::string& line, bool* ended_with_cr) {
    line.clear();
    if (ended_with_cr) *ended_with_cr = false;
    if (in.ended || !Fill(in)) {
        in.ended = true;
        return false;
    }
    if (in.rules.ctrl_z_ends && in.buffer[in.pos] == '\x1A') {
        in.ended = true;
        return false;
    }
    const std::size_t max = in.rules.max_line;
    for (;;) {
        if (!Fill(in)) {
            in.ended = true;
            return true;
        }
        // Take the run of ordinary characters in one step.
        std::size_t start = in.pos;
        std::size_t end = in.buffer.size();
        std::size_t stop = start;
        while (stop < end) {
            char c = in.buffer[stop];
            if (c == '\r' || (c == '\x1A' && in.rules.ctrl_z_ends)) break;
            ++stop;
        }
        std::size_t take = stop - start;
        bool cut = max != 0 && line.size() + take > max;
        if (cut) take = max - line.size();
        line.append(in.buffer, start, take);
        if (cut && in.rules.split_long) {
            // The rest of the line comes with the next read.
            in.pos = start + take;
            return true;
        }
        in.pos = stop;
        if (stop == end) continue;
        if (in.buffer[stop] == '\x1A') {
            // The Ctrl-Z stays unread: the next read finds the end.
            return true;
        }
        ++in.pos;  // the carriage return
        if (ended_with_cr) *ended_with_cr = true;
        if (Fill(in) && in.buffer[in.pos] == '\n') ++in.pos;
        return true;
    }
}

bool AtEnd(TextIn& in) {
    if (in.ended) return true;
    if (!Fill(in)) return true;
    return in.rules.ctrl_z_ends && in.buffer[in.pos] == '\x1A';
}

void CloseText(TextIn& in) { CloseIn(in.file); }

}  // namespace platform
