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

#include <cstdint>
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
    std::string buffer;
    std::size_t pos = 0;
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

// Whether the next ReadLine gives false.
bool AtEnd(TextIn& in);

void CloseText(TextIn& in);

}  // namespace platform
