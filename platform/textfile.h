// Reading text files line by line, as DOS text files are read, and as today's hosts
// write them: a line ends at a carriage return (a line feed right after it belongs to
// the line end) or at a line feed alone, and a Ctrl-Z (1Ah) ends the file. A line is
// taken as at most 255 characters; the rest of a longer line is skipped. A last line
// without a line end is still a line; an empty file has none. An empty file name stands
// for standard input.
//
// The rules can be relaxed for a program that must keep every byte: lines of any
// length, and Ctrl-Z read as ordinary data. Such a program can also take a long line in
// pieces of at most max_line characters, so that no line needs to be held whole, and
// learn which line end each line had.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/host.h"

namespace platform {

struct TextRules {
    std::size_t max_line = 255;  // 0: no limit
    bool ctrl_z_ends = true;
    // With max_line: the rest of a longer line is not skipped but given by the following
    // reads, each piece but the last without a line end.
    bool split_long = false;
};

// How a line ended.
enum class LineEnd { None, CrLf, Cr, Lf };

// The bytes of a line end (none for None).
inline std::string_view LineEndText(LineEnd end) {
    switch (end) {
        case LineEnd::CrLf: return "\r\n";
        case LineEnd::Cr: return "\r";
        case LineEnd::Lf: return "\n";
        case LineEnd::None: break;
    }
    return {};
}

struct TextIn {
    Host* host = nullptr;
    InFile file;  // fd < 0 with from_stdin: standard input
    bool from_stdin = false;
    TextRules rules;
    std::string buffer;          // room for one read
    std::size_t filled = 0;      // the bytes of the last read
    std::size_t pos = 0;         // the next byte to take
    std::size_t data_end = 0;    // where the text ends in the buffer: filled, or a Ctrl-Z that ends it
    std::uint64_t file_pos = 0;
    bool at_end = false;  // nothing more to read from the source
    bool ended = false;   // a Ctrl-Z was met, or the end of the source
    std::string where = "standard input";  // what a failed read reports: the stream, or the file's path
};

// Opens a text file for reading; gives the error number of the open (0 on success).
// The file's host path (in.file.path, set also when the open fails) is what a failed
// read reports.
int OpenText(Host& host, std::string_view dos_name, TextIn& in, TextRules rules = {});
TextIn StdinText(Host& host, TextRules rules = {});

// Reads the next line into line, without its line end. Gives false at the end of the
// text. When end is given, it tells how the line ended (None for the last line without
// one, and for a piece of a long line but its last).
// A failed read throws IoError; the line read so far is dropped, and a later call
// reads on from where the failure struck.
bool ReadLine(TextIn& in, std::string& line, LineEnd* end = nullptr);

// ReadLine without a copy: line views the characters where they lie in the read buffer,
// or in spill when the line runs across two reads. The view is valid until the next
// ReadLine, ReadLineView or AtEnd on in, and until spill changes.
bool ReadLineView(TextIn& in, std::string_view& line, std::string& spill, LineEnd* end = nullptr);

// Whether the next ReadLine gives false.
bool AtEnd(TextIn& in);

// The lines that lie whole in the buffer, with the byte after their line end, are most
// lines; ReadLineView and AtEnd take them here, and the rest out of line.
bool ReadLineAcross(TextIn& in, std::string_view& line, std::string& spill, LineEnd* end);
bool AtEndAcross(TextIn& in);

// Bytes of the read buffer past the room for one read, so that line ends can be looked
// for 64 bytes at a time.
constexpr std::size_t kScanSlack = 64;

// Bit i set: the byte at p + i ends a line (a carriage return or a line feed), for i
// from 0 to 63.
inline std::uint64_t LineEnds64(const char* p) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    auto bits = [&](int k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf));
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(ends)));
    };
    return bits(0) | bits(1) << 16 | bits(2) << 32 | bits(3) << 48;
#else
    std::uint64_t bits = 0;
    for (int i = 0; i < 64; ++i) bits |= static_cast<std::uint64_t>(p[i] == '\r' || p[i] == '\n') << i;
    return bits;
#endif
}

// The first carriage return or line feed of the n bytes at p, or null. Reads up to 63
// bytes past them, which the read buffer's slack holds.
inline const char* FindLineEnd(const char* p, std::size_t n) {
    for (std::size_t window = 0; window < n; window += 64) {
        if (const std::uint64_t ends = LineEnds64(p + window)) {
            const std::size_t at = window + static_cast<std::size_t>(std::countr_zero(ends));
            return at < n ? p + at : nullptr;
        }
    }
    return nullptr;
}

inline bool ReadLineView(TextIn& in, std::string_view& line, std::string& spill, LineEnd* end) {
    if (!in.ended && in.pos < in.data_end) {
        const char* start = in.buffer.data() + in.pos;
        if (const char* at = FindLineEnd(start, in.data_end - in.pos)) {
            const auto n = static_cast<std::size_t>(at - start);
            const std::size_t after = in.pos + n + 1;
            if (in.rules.max_line == 0 || n <= in.rules.max_line) {
                if (*at == '\n') {
                    line = std::string_view(start, n);
                    in.pos = after;
                    if (end) *end = LineEnd::Lf;
                    return true;
                }
                if (after < in.filled) {
                    line = std::string_view(start, n);
                    const bool lf = in.buffer[after] == '\n';
                    in.pos = after + (lf ? 1 : 0);
                    if (end) *end = lf ? LineEnd::CrLf : LineEnd::Cr;
                    return true;
                }
            }
        }
    }
    return ReadLineAcross(in, line, spill, end);
}

inline bool AtEnd(TextIn& in) { return (in.ended || in.pos >= in.data_end) && AtEndAcross(in); }

// Reads lines as ReadLineView does, while the text has more and on(line) gives true;
// gives true when on gave false (that line was the last read), false when the text
// ended first. on must not read from in. Long texts are read fastest this way.
template <typename On>
bool ReadLinesWhile(TextIn& in, std::string& spill, On on) {
    for (;;) {
        if (!in.ended && in.pos < in.data_end) {
            // The lines that lie whole in the buffer, with the byte after their line end,
            // found through a mask of the line ends of 64 bytes at a time.
            const char* const base = in.buffer.data();
            const std::size_t data_end = in.data_end, last = in.filled - 1;
            const std::size_t max = in.rules.max_line != 0 ? in.rules.max_line : SIZE_MAX;
            // A line end at the last byte read, or beyond the text, is left to the reading
            // of one line (a CR there may be the first half of a CR LF).
            const std::size_t stop = data_end < last ? data_end : last;
            std::size_t pos = in.pos, window = pos;
            std::uint64_t ends = LineEnds64(base + window);
            for (;;) {
                while (ends == 0 && window + 64 < data_end) {
                    window += 64;
                    ends = LineEnds64(base + window);
                    // The line feed of a CR LF whose carriage return ended the window before.
                    if (window < pos) ends &= ends - 1;
                }
                if (ends == 0) break;
                const std::size_t at = window + static_cast<std::size_t>(std::countr_zero(ends));
                ends &= ends - 1;
                if (at >= stop || at - pos > max) break;
                const std::string_view line(base + pos, at - pos);
                pos = at + 1;
                if (base[at] == '\r' && base[pos] == '\n') {
                    ++pos;
                    ends &= ends - 1;  // the line feed's bit, when it lies in this window
                }
                if (!on(line)) {
                    in.pos = pos;
                    return true;
                }
            }
            in.pos = pos;
        }
        if (AtEnd(in)) return false;
        std::string_view line;
        ReadLineView(in, line, spill);
        if (!on(line)) return true;
    }
}

void CloseText(TextIn& in);

}  // namespace platform
