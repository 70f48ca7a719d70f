// notehtml INPUT OUTPUT: turns the first block of a plain-text release-notes file into
// one HTML page with a linked index of its sections.
//
// A block begins with a title line, one that starts with "Quill " or "wQuill ". Under
// it, every line that is not empty and starts with neither a space nor a dash is a
// section heading; lines that start with a space are notes, bulleted with " * " or, one
// level deeper, "   * "; other lines (empty ones, dash underlines, text before the
// first heading) are never written.
//
// The input is read twice. The first pass finds the title and the headings of the
// first block and stops at the next title line; only then is the output created. The
// page has the head (the title and an h1 of it), the index (one link to each section,
// with the heading trimmed of blanks and colons), then the body from the second pass:
// each section as an anchor with its heading as it stands and a list of its notes, in
// which "<" and ">" are escaped and nothing else is; a fixed footer ends it. Headings
// and the title are written unescaped, so that markup and entities in them work. A
// section's list is closed before the next section and before the footer, and so is a
// nested list left open at its end. Lines end in CR LF. When the block has no headings, the input's first line opens the only
// section and the index stays empty.
//
// There is no limit on the number of headings or lines. The input is streamed: only
// the headings are kept in memory for the index, up to 256 KB of them; an index that
// needs more is written from a third reading of the input, so that memory stays small
// whatever the size of the notes. Standard input (an empty input name) cannot be read
// again, so its lines up to the end of the first block are kept for the later passes.
// An empty output name writes the page to standard output.
#pragma once

#include <string>
#include <vector>

#include "platform/host.h"

namespace notehtml {

// args: the input file name and the output file name; a missing one counts as empty.
int RunNotehtml(const std::vector<std::string>& args, platform::Host& host);

}  // namespace notehtml
