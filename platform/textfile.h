// Reading text files line by line, as DOS text files are read: a line ends at a
// carriage return, a line feed right after it belongs to the line end, and a Ctrl-Z
// (1Ah) ends the file. A line is taken as at most 255 characters; the rest of a longer
// line is skipped. A last line without a line end is still a line; an empty file has
// none. An empty file name stands for standard input.
//
// The rules can be relaxed for a program that must keep every byte: lines of any
// length, and Ctrl-Z read as ordinary data. Such a program can also take a long line in
// pieces of at most max_line characters, so that no line needs to be held whole.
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
    // reads, each piece but the last with ended_with_cr false.
    bool split_long = false;
};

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
    const char* where = "read";
};

// Opens a text file for reading; gives the error number of the open (0 on success).
int OpenText(Host& host, std::string_view dos_name, TextIn& in, TextRules rules = {},
             const char* where = "read");
TextIn StdinText(Host& host, TextRules rules = {});

// Reads the next line into line, without its line end. Gives false at the end of the
// text. With ctrl_z_ends off, ended_with_cr tells whether the line had a line end.
// A failed read throws IoError; the line read so far is dropped, and a later call
// reads on from where the failure struck.
bool ReadLine(TextIn& in, std::string& line, bool* ended_with_cr = nullptr);

// ReadLine without a copy: line views the characters where they lie in the read buffer,
// or in spill when the line runs across two reads. The view is valid until the next
// ReadLine, ReadLineView or AtEnd on in, and until spill changes.
bool ReadLineView(TextIn& in, std::string_view& line, std::string& spill, bool* ended_with_cr = nullptr);

// Whether the next ReadLine gives false.
bool AtEnd(TextIn& in);

// The lines that lie whole in the buffer, with the byte after their carriage return,
// are most lines; ReadLineView and AtEnd take them here, and the rest out of line.
bool ReadLineAcross(TextIn& in, std::string_view& line, std::string& spill, bool* ended_with_cr);
bool AtEndAcross(TextIn& in);

// Bytes of the read buffer past the room for one read, so that line ends can be looked
// for 64 bytes at a time.
constexpr std::size_t kScanSlack = 64;

// Bit i set: the byte at p + i is a carriage return, for i from 0 to 63.
inline std::uint64_t CarriageReturns64(const char* p) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    auto bits = [&](int k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr))));
    };
    return bits(0) | bits(1) << 16 | bits(2) << 32 | bits(3) << 48;
#else
    std::uint64_t bits = 0;
    for (int i = 0; i < 64; ++i) bits |= static_cast<std::uint64_t>(p[i] == '\r') << i;
    return bits;
#endif
}

inline bool ReadLineView(TextIn& in, std::string_view& line, std::string& spill, bool* ended_with_cr) {
    if (!in.ended && in.pos < in.data_end) {
        const char* start = in.buffer.data() + in.pos;
        if (const void* cr = std::memchr(start, '\r', in.data_end - in.pos)) {
            const auto n = static_cast<std::size_t>(static_cast<const char*>(cr) - start);
            const std::size_t after = in.pos + n + 1;
            if ((in.rules.max_line == 0 || n <= in.rules.max_line) && after < in.filled) {
                line = std::string_view(start, n);
                in.pos = after + (in.buffer[after] == '\n' ? 1 : 0);
                if (ended_with_cr) *ended_with_cr = true;
                return true;
            }
        }
    }
    return ReadLineAcross(in, line, spill, ended_with_cr);
}

inline bool AtEnd(TextIn& in) { return (in.ended || in.pos >= in.data_end) && AtEndAcross(in); }

// Reads lines as ReadLineView does, while the text has more and on(line) gives true;
// gives true when on gave false (that line was the last read), false when the text
// ended first. on must not read from in. Long texts are read fastest this way.
template <typename On>
bool ReadLinesWhile(TextIn& in, std::string& spill, On on) {
    for (;;) {
        if (!in.ended && in.pos < in.data_end) {
            // The lines that lie whole in the buffer, with the byte after their carriage
            // return, found through a mask of the carriage returns of 64 bytes at a time.
            const char* const base = in.buffer.data();
            const std::size_t data_end = in.data_end, last = in.filled - 1;
            const std::size_t max = in.rules.max_line != 0 ? in.rules.max_line : SIZE_MAX;
            std::size_t pos = in.pos, window = pos;
            std::uint64_t crs = CarriageReturns64(base + window);
            for (;;) {
                while (crs == 0 && window + 64 < data_end) {
                    window += 64;
                    crs = CarriageReturns64(base + window);
                }
                if (crs == 0) break;
                const std::size_t cr = window + static_cast<std::size_t>(std::countr_zero(crs));
                crs &= crs - 1;
                // Beyond the text, a line too long, or a line end that the next read completes.
                if (cr >= data_end || cr - pos > max || cr >= last) break;
                const std::string_view line(base + pos, cr - pos);
                pos = cr + 1 + (base[cr + 1] == '\n' ? 1 : 0);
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
