#include "platform/textfile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Reads the next chunk of the source into the buffer, as many bytes as it holds; gives
// the count read, 0 at its end.
std::size_t ReadChunk(TextIn& in, std::size_t chunk) {
    Host& host = *in.host;
    if (in.from_stdin) {
        if (int e = host.fault ? host.fault(Op::Read, "") : 0) throw IoError{e, in.where};
        if (host.fed_in) {
            const std::string& src = *host.fed_in;
            std::size_t left = src.size() - std::min(src.size(), host.fed_pos);
            std::size_t got = std::min(left, chunk);
            src.copy(in.buffer.data(), got, host.fed_pos);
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
    if (in.pos < in.filled) return true;
    if (in.at_end) return false;
    const std::size_t chunk = std::max<std::size_t>(in.host->read_chunk, 1);
    if (in.buffer.size() != chunk + kScanSlack) in.buffer.resize(chunk + kScanSlack);
    in.pos = 0;
    in.filled = 0;
    std::size_t got = 0;
    try {
        got = ReadChunk(in, chunk);
    } catch (const IoError&) {
        // A failed read consumes nothing: a caller that goes on reads on from here.
        in.data_end = 0;
        throw;
    }
    in.filled = got;
    in.data_end = got;
    if (in.rules.ctrl_z_ends)
        if (const void* z = std::memchr(in.buffer.data(), '\x1A', got))
            in.data_end = static_cast<std::size_t>(static_cast<const char*>(z) - in.buffer.data());
    if (got == 0) {
        in.at_end = true;
        return false;
    }
    return true;
}

// Whether the next Fill reads anew, so that the buffer's bytes change.
bool Exhausted(const TextIn& in) { return in.pos >= in.filled; }

}  // namespace

int OpenText(Host& host, std::string_view dos_name, TextIn& in, TextRules rules) {
    in = TextIn{};
    in.host = &host;
    in.rules = rules;
    if (dos_name.empty()) {
        in.from_stdin = true;
        return 0;
    }
    const int error = OpenRead(host, dos_name, in.file);
    in.where = in.file.path;
    return error;
}

TextIn StdinText(Host& host, TextRules rules) {
    TextIn in;
    in.host = &host;
    in.rules = rules;
    in.from_stdin = true;
    return in;
}

bool ReadLineAcross(TextIn& in, std::string_view& line, std::string& spill, LineEnd* end) {
    line = {};
    if (end) *end = LineEnd::None;
    if (in.ended || !Fill(in) || in.pos == in.data_end) {
        // The end of the source, or the Ctrl-Z that ends the text.
        in.ended = true;
        return false;
    }
    const std::size_t max = in.rules.max_line;
    const char* first = nullptr;  // the line's characters in the buffer, while they are there
    std::size_t kept = 0;
    bool spilled = false;
    // What the line holds of the buffer moves to spill before the buffer is read anew.
    auto keep_before_refill = [&] {
        if (spilled || !Exhausted(in)) return;
        spill.assign(first ? first : "", kept);
        spilled = true;
    };
    for (;;) {
        if (!Fill(in)) {
            in.ended = true;
            break;
        }
        const char* base = in.buffer.data();
        const std::size_t start = in.pos;
        const char* found = FindLineEnd(base + start, in.data_end - start);
        const std::size_t stop = found ? static_cast<std::size_t>(found - base) : in.data_end;
        std::size_t take = stop - start;
        const bool cut = max != 0 && kept + take > max;
        if (cut) take = max - kept;
        if (take > 0) {
            // A line continues into a later read only after the buffer was spilled.
            if (spilled)
                spill.append(base + start, take);
            else
                first = base + start;
            kept += take;
        }
        if (cut && in.rules.split_long) {
            // The rest of the line comes with the next read.
            in.pos = start + take;
            break;
        }
        in.pos = stop;
        if (stop == in.filled) {
            keep_before_refill();
            continue;
        }
        // The Ctrl-Z stays unread: the next read finds the end.
        if (!found) break;
        ++in.pos;  // the carriage return or the line feed
        if (*found == '\n') {
            if (end) *end = LineEnd::Lf;
            break;
        }
        keep_before_refill();
        const bool lf = Fill(in) && in.buffer[in.pos] == '\n';
        if (lf) ++in.pos;
        if (end) *end = lf ? LineEnd::CrLf : LineEnd::Cr;
        break;
    }
    line = spilled ? std::string_view(spill) : std::string_view(first ? first : "", kept);
    return true;
}

bool ReadLine(TextIn& in, std::string& line, LineEnd* end) {
    std::string_view view;
    const bool got = ReadLineView(in, view, line, end);
    if (view.data() != line.data()) line.assign(view);
    return got;
}

bool AtEndAcross(TextIn& in) {
    if (in.ended) return true;
    if (!Fill(in)) return true;
    return in.pos == in.data_end;
}

void CloseText(TextIn& in) { CloseIn(in.file); }

}  // namespace platform
