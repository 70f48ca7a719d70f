// blocksum: reads a unit listing of upeek on standard input and writes one line, the
// total size of the unit's const and var blocks, ";  \t% " and the name of the dumped
// file.
//
// The listing's first line (the banner) is skipped; the second is "Dump of file "
// followed by the file's name. The program then looks for lines that read exactly
// "Const blocks" or "Var blocks" (trailing spaces aside), skips the line after such a
// heading (the column line, or "(none)"), and adds the second column of each block line
// after it, read as hexadecimal, to the const or the var total. A list ends at a line
// that is empty once its first column is gone, or at the end of the input. Reading
// stops after a list once both totals are non-zero; a total that stays 0 lets reading go
// on to the end, so a later list of the same kind adds to it. The totals are 32-bit and
// wrap. Nothing is written before reading has stopped.
#pragma once

#include <string>
#include <vector>

#include "platform/host.h"

namespace blocksum {

// Parameters are ignored, but for "--help" and "--version" as the first.
int RunBlocksum(const std::vector<std::string>& args, platform::Host& host);

}  // namespace blocksum
