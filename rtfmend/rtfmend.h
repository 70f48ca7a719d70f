// rtfmend: points the Up-button footnotes of an RTF help source at the help file of the
// source's own name, in place.
//
// "rtfmend NAME" reads NAME.RTF (the name in upper case, whatever extension it was given
// replaced) and writes a copy, NAME.RT&, in which every line that begins with the
// footnote that enables the Up button and binds it to a JumpId macro names NAME.HLP as
// the macro's help file; then it erases NAME.RTF and gives the copy its name, the name
// the input has on disk. Every other byte is copied as it stands: lines of any length,
// Ctrl-Z and what follows it. A line ends at CR LF, at CR or at LF, and is written with
// the line end it had; a last line without one gets CR LF. The result keeps the input's
// permission bits. When NAME.RTF is a symbolic link, the file it names is rewritten
// and the link stays.
//
// A failure leaves the input as it was until the copy is complete and closed; a failure
// to erase leaves both files, a failure to rename leaves the copy under NAME.RT&. The
// I/O error report names the file that failed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace rtfmend {

// The names of one run, built from the source name given on the command line.
struct FixNames {
    std::string input;  // directory, base name and ".RTF"
    std::string temp;   // directory, base name and ".RT&"
    std::string base;   // the base name, at most 8 characters
};

// Upper-cases the source name and splits it: the directory is everything up to the
// last "\", ":" or "/", however long, the base name what follows, up to the first "."
// (at most 8 characters).
FixNames MakeNames(std::string_view source_name);

int RunRtfmend(const std::vector<std::string>& args, platform::Host& host);

}  // namespace rtfmend
