/*
 * Builds the inputs and the exact bytes expected from them for the four text tools. Inputs and
 * results come in pairs, so a change to one needs the matching change in the other: the help
 * source with its fixed form, the listing with its sum, the notes with their page, the string
 * sources with their resource file. The texts are put together on each call, while the marker and
 * the sum are constants set up at program start, so code that runs during static initialisation
 * elsewhere must not count on them.
 */
#include "tests/robustness/programs.h"

#include <filesystem>

namespace robustness {

using testsupport::CrLf;

const std::string kMarker = std::string("!{\\footnote EnableButton(") + '"' + "Up" + '"' + ");ChangeButtonBinding(" +
                            '"' + "Up" + '"' + ", " + '"' + "JumpId(`";

// The "\x1A" pieces are kept apart from a following "b", since a hex escape would take that letter
// as another digit.
std::string HelpSource() {
    return "{\\rtf1\r\n" + kMarker + "OLD.HLP'contents')\")}\r\n" + kMarker + "NOQUOTE)\r\n" +
           std::string(300, 'x') + "\r\n" + "a\x1A" + "b\r\n" + "\x1A\r\n" + "lf\n" + kMarker + "LF'x'\n" + "alone\r\n" +
           "cr alone\r" + "  " + kMarker + "OLD'x'\r\n" + kMarker + "LAST'end'";
}

// HELP.HLP comes from the base name, so the source must be run under the name help. The line
// without an apostrophe loses its ")" too, the marker after two spaces stays as it was, and the
// last line gains CR LF.
std::string FixedHelpSource() {
    return "{\\rtf1\r\n" + kMarker + "HELP.HLP'contents')\")}\r\n" + kMarker + "HELP.HLP\r\n" +
           std::string(300, 'x') + "\r\n" + "a\x1A" + "b\r\n" + "\x1A\r\n" + "lf\n" + kMarker + "HELP.HLP'x'\n" +
           "alone\r\n" + "cr alone\r" + "  " + kMarker + "OLD'x'\r\n" + kMarker + "HELP.HLP'end'\r\n";
}

std::string Listing() {
    const std::string columns = "Blocknum   Bytes  Relocrecs   Owner";
    // 255 characters; what follows on its line is skipped, and would add FF if it were
    // read as a line of its own.
    const std::string long_block = "       8      10       0       0 " + std::string(222, 'o') + "   1  FF   0  0";
    return CrLf({std::string(300, 'b'), "Dump of file DEMO.TPU", "", "Code blocks", columns,
                 "       0      8E      28       0 Startup code", "", "Const blocks", columns,
                 "       0      3A       0       0 ", long_block, "", "Var blocks", columns,
                 "       0     100       0       0 ", "", "Const blocks", columns, "       0       1       0       0 "});
}

// Hex 3A + 10 + 100 is 58 + 16 + 256 = 330. The code block of 8E and the second const list after
// the var blocks are not in the sum.
const std::string kListingSum = "330;  \t% DEMO.TPU\r\n";

std::string Notes() {
    return CrLf({"Quill 2.0 :", "Fixes:", "------", " * One <b>", "   * Nested & more", "     continued", "", "News",
                 " * " + std::string(300, 'w'), "wQuill 1.0", "Old", " * gone"}) +
           "\x1A" + CrLf({"Quill 0.9", "Older"});
}

// The contents list drops the colon of "Fixes:" while the heading keeps it. Nothing from "wQuill
// 1.0" on reaches the page.
std::string NotesPage() {
    return CrLf({"<BODY BGCOLOR=\"#ffffff\">", "<title>Quill 2.0</title>", "<h1>Quill 2.0</h1>", "<ul>",
                 "<li><a href=\"#Sec1\">Fixes</a>", "<li><a href=\"#Sec2\">News</a>", "</ul>", "", "<hr>", "",
                 "<a name=Sec1><h2>Fixes:</h2>", "", "<ul>", "<li>One &lt;b&gt;", "<ul>", "<li>Nested & more",
                 "     continued", "</ul>", "</ul>", "", "<a name=Sec2><h2>News</h2>", "", "<ul>",
                 "<li>" + std::string(251, 'w'), "</ul>", "", "<P>", "<HR>",
                 "Return to the <A HREF=\"../quill.html\">Quill Home Page</A>.", "</P>"});
}

void WriteStringSources(const testsupport::Scratch& scratch) {
    std::filesystem::create_directory(scratch.Path("both"));
    std::filesystem::create_directory(scratch.Path("work"));
    testsupport::WriteFile(scratch.Path("both/rc_strng.pas"),
                           CrLf({"const", "  msg_hi = 1;", "  msg_yo = 2;", "implementation"}));
    testsupport::WriteFile(scratch.Path("both/rc_params.pas"), "");
    testsupport::WriteFile(scratch.Path("both/strings.rc"),
                           CrLf({"STRINGTABLE", "BEGIN", "  msg_hi, \"Hi\"", "  msg_yo, \"Yo\"", "END"}));
    testsupport::WriteFile(scratch.Path("both/params.rc"), "");
}

std::string StringResources() {
    // Low byte first: word(52) gives the bytes 34 00. The value must fit 16 bits. dword puts the
    // low word first in the same way.
    auto word = [](unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    auto dword = [&word](unsigned v) { return word(v & 0xFFFF) + word(v >> 16); };
    // S = 6 bytes of string data, N = 1 index record: 56 bytes in all.
    return "FBPR" + dword(48) + dword(30) + word(52) + word(6) + "\x02Hi\x02Yo" + word(1) + word(1) + word(2) + word(0) +
           word(1) + word(8) + word(8) + dword(12) + dword(18) + "\x0AStringList" + std::string(1, '\0');
}

}  // namespace robustness
