// Writes the text inputs of the benchmarks, the same bytes on every run:
//
//   mktexts notes MB FILE     release notes for notehtml: one release block, thousands
//                             of sections, notes and nested notes with markup to escape
//   mktexts listing MB FILE   an upeek listing for blocksum, made of many listings'
//                             sections, whose var blocks hold 0 bytes, so that blocksum
//                             reads it to the end
//   mktexts rtf MB FILE       an RTF help source for rtfmend: topics with Up-button
//                             footnotes, paragraphs, some lines far longer than 255
//   mktexts rcstrings DIR     the four sources of rcstrings in DIR/both: 10,000
//                             identifiers and 10,000 strings with 60,000 bytes of string
//                             data, escapes among them
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A linear congruential generator modulo 2^32. It drops the lowest 8 bits, whose periods are
// short, before taking the remainder. n must not be 0.
struct Draw {
    std::uint32_t state = 2024;
    std::uint32_t Below(std::uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    }
};

struct Writer {
    std::FILE* f = nullptr;
    std::string buffer;
    // Counts the bytes handed to Line, including those still in buffer, so the generators can
    // compare it with the size they aim for.
    std::uint64_t written = 0;

    // Opens in binary mode, so the CR LF of Line reaches the file as it is. A failed open ends the
    // program, so the other methods can rely on f being open.
    explicit Writer(const std::string& path) : f(std::fopen(path.c_str(), "wb")) {
        if (!f) {
            std::perror(path.c_str());
            std::exit(1);
        }
    }
    // What is left in buffer reaches the file only here, so a Writer must go out of scope before
    // its file is complete.
    ~Writer() {
        Flush();
        std::fclose(f);
    }
    void Flush() {
        std::fwrite(buffer.data(), 1, buffer.size(), f);
        buffer.clear();
    }
    void Line(const std::string& text) {
        buffer += text;
        buffer += "\r\n";
        written += text.size() + 2;
        if (buffer.size() > (1u << 20)) Flush();
    }
};

const char* const kWords[] = {"the", "printer", "driver", "now", "handles", "fonts", "of", "every", "size",
                              "window", "scrolls", "faster", "when", "a", "file", "is", "opened", "from",
                              "network", "drive", "spelling", "checker", "accepts", "words", "with",
                              "apostrophes", "import", "filter", "keeps", "tables", "and", "margins"};

// Adds whole words until length is reached, so the result can run over by up to 11 characters, the
// length of the longest word. A length of 0 gives an empty string.
std::string Words(Draw& d, std::size_t length) {
    std::string s;
    while (s.size() < length) {
        if (!s.empty()) s += ' ';
        s += kWords[d.Below(sizeof kWords / sizeof kWords[0])];
    }
    return s;
}

// Four columns of hexadecimal with leading zeros as blanks; the last digit stays even when it is
// 0. So 0 gives three blanks and 0, and 0x1A0 gives one blank and 1A0. Bits above the lowest 16
// are lost.
std::string Hex4Blank(unsigned v) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s = {kDigits[(v >> 12) & 15], kDigits[(v >> 8) & 15], kDigits[(v >> 4) & 15], kDigits[v & 15]};
    for (int i = 0; i < 3 && s[i] == '0'; ++i) s[i] = ' ';
    return s;
}

std::string BlockLine(unsigned number, unsigned bytes, unsigned relocs, unsigned owner, const std::string& name) {
    std::string s;
    for (unsigned v : {number, bytes, relocs, owner}) s += "    " + Hex4Blank(v);
    return s + " " + name;
}

void Notes(std::uint64_t size, const std::string& path) {
    Writer w(path);
    Draw d;
    w.Line("Quill 4.1 release notes");
    w.Line("");
    w.Line("These notes list what changed since version 4.0.");
    w.Line("");
    // The size is tested only between sections, so the last section is written whole and the file
    // ends somewhat past the size asked for.
    for (unsigned section = 1; w.written < size; ++section) {
        const std::string heading = "Changes in area " + std::to_string(section) + ": " + Words(d, 10 + d.Below(30));
        w.Line(heading + (d.Below(3) == 0 ? " ::" : ""));
        // The underline is as long as the heading without the " ::" that about one heading in
        // three carries.
        w.Line(std::string(heading.size(), '-'));
        w.Line("");
        const unsigned notes = 10 + d.Below(40);
        for (unsigned n = 0; n < notes; ++n) {
            std::string note = Words(d, 20 + d.Below(90));
            if (d.Below(8) == 0) note += " (press <Ctrl> and <Enter> & see the menu)";
            // About three lines in five are notes with the star after one blank, one is a nested
            // note with the star after three, and one is text without a star.
            switch (d.Below(5)) {
                case 0:
                    w.Line("   * " + note);
                    break;
                case 1:
                    w.Line("     " + note);
                    break;
                default:
                    w.Line(" * " + note);
                    break;
            }
        }
        w.Line("");
    }
}

void Listing(std::uint64_t size, const std::string& path) {
    Writer w(path);
    Draw d;
    w.Line("UPEEK version 1.32.  Written by Q.Z. Wendrick.");
    w.Line("Dump of file BIG.TPU");
    while (w.written < size) {
        w.Line("Unit  BIG;\t{ checksum = 5A5A}");
        w.Line("Uses  SYSTEM\t{ checksum = 9373}");
        w.Line("var");
        // n is drawn once, in the loop's initialisation; drawn in the condition it would change on
        // each pass. The offsets step by 2, the size of an INTEGER.
        for (unsigned k = 0, n = 20 + d.Below(60); k < n; ++k)
            w.Line("  V" + std::to_string(k) + ":  INTEGER;\t{ofs " + Hex4Blank(2 * k) + " in block    0}");
        w.Line("");
        w.Line("Code blocks");
        w.Line("Blocknum   Bytes  Relocrecs   Owner");
        for (unsigned k = 0, n = 10 + d.Below(40); k < n; ++k)
            w.Line(BlockLine(8 * k, d.Below(0x400), 8 * d.Below(6), 12 * k, std::string(1, 'P') += std::to_string(k)));
        // The blank line matters after the const and var lists below: blocksum adds up block lines
        // until it meets one.
        w.Line("");
        w.Line("Const blocks");
        w.Line("Blocknum   Bytes  Relocrecs   Owner");
        // Each const block has at least 1 byte, so the first list already makes blocksum's const
        // total non-zero and only the var total keeps it reading.
        for (unsigned k = 0, n = 1 + d.Below(4); k < n; ++k) w.Line(BlockLine(8 * k, 1 + d.Below(0x40), 0, 0, ""));
        w.Line("");
        w.Line("Var blocks");
        w.Line("Blocknum   Bytes  Relocrecs   Owner");
        for (unsigned k = 0, n = 1 + d.Below(4); k < n; ++k) w.Line(BlockLine(8 * k, 0, 0, 0, ""));
        w.Line("");
        w.Line("Emitted code");
        w.Line("---P0---(block    0)");
        for (unsigned k = 0, n = 10 + d.Below(40); k < n; ++k) {
            std::string line = Hex4Blank(16 * k) + ":";
            // Hex4Blank of a byte starts with two blanks, which substr drops: 5 becomes a blank
            // and 5, 0xA3 becomes A3. A wider gap splits the row into two groups of eight.
            for (int j = 0; j < 16; ++j) line += (j == 8 ? "  " : " ") + Hex4Blank(d.Below(256)).substr(2);
            w.Line(line + "  ................");
        }
        w.Line("");
    }
}

void Rtf(std::uint64_t size, const std::string& path) {
    Writer w(path);
    Draw d;
    // The first brace stays open over all topics; the last line of the file closes it.
    w.Line("{\\rtf1\\ansi \\deff0{\\fonttbl{\\f0\\fswiss Helv;}{\\f1\\froman Tms Rmn;}}");
    for (unsigned topic = 1; w.written < size; ++topic) {
        const std::string id = "topic_" + std::to_string(topic);
        w.Line("#{\\footnote " + id + "}");
        w.Line("${\\footnote " + Words(d, 10 + d.Below(30)) + "}");
        // The target file cycles through OLDHELP0 to OLDHELP6, and the contents number rises every
        // 20 topics: topic 45 jumps to contents_2 in OLDHELP3.HLP.
        w.Line("!{\\footnote EnableButton(\"Up\");ChangeButtonBinding(\"Up\", \"JumpId(`OLDHELP" +
               std::to_string(topic % 7) + ".HLP',`contents_" + std::to_string(topic / 20) + "')\")}");
        for (unsigned k = 0, n = 3 + d.Below(12); k < n; ++k) {
            // About one paragraph in twenty asks for 300 to 1499 characters. The others ask for 30
            // to 179, which stays below 255 even with the control words and the overrun of Words.
            const std::size_t length = d.Below(20) == 0 ? 300 + d.Below(1200) : 30 + d.Below(150);
            w.Line("\\pard\\plain\\f0\\fs20 " + Words(d, length) + "\\par");
        }
        w.Line("\\page");
    }
    w.Line("}");
}

// A text of the given length for the string list, and how the resource script spells
// it: a double quote doubled or written as \042, a backslash doubled.
std::string Spelled(Draw& d, std::size_t length) {
    // length counts the characters of the text, not of its spelling: a, quote, b has length 3 but
    // is spelled with 4 or 6 characters.
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string spelled;
    char previous = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint32_t pick = d.Below(40);
        char c = kLetters[d.Below(sizeof kLetters - 1)];
        if (pick == 0) c = '"';
        if (pick == 1) c = '\\';
        // A quote right after a backslash is always doubled, and no draw is spent on the choice;
        // elsewhere one draw decides between the two spellings.
        if (c == '"')
            spelled += previous == '\\' || d.Below(2) ? "\"\"" : "\\042";
        else if (c == '\\')
            spelled += "\\\\";
        else
            spelled += c;
        // Keeps the plain character, not its spelling, for the test on the next quote.
        previous = c;
    }
    return spelled;
}

void RcStrings(const std::string& dir) {
    const std::string both = dir + "/both";
    std::filesystem::create_directories(both);
    // One generator serves the numbers first and the texts later, so an added or removed draw
    // changes everything that follows it.
    Draw d;
    constexpr unsigned kStrings = 10000;
    constexpr unsigned kFirstFile = 8000;
    // The numbers: runs that rise by one, with a gap now and then.
    unsigned numbers[kStrings];
    // n rises on each pass and a gap only adds to it, so no number occurs twice. Numbers must fit
    // in 16 bits, because Hex4Blank writes some of them.
    for (unsigned i = 0, n = 100; i < kStrings; ++i, ++n) {
        if (d.Below(20) == 0) n += 1 + d.Below(50);
        numbers[i] = n;
    }
    // Every third identifier has a capital M. The units and the scripts both take names from here,
    // so their spellings agree.
    auto name = [](unsigned i) { return (i % 3 == 0 ? "Msg_" : "msg_") + std::to_string(i); };
    for (int file = 0; file < 2; ++file) {
        Writer w(both + (file == 0 ? "/rc_strng.pas" : "/rc_params.pas"));
        w.Line(file == 0 ? "unit rc_strng;" : "unit rc_params;");
        w.Line("");
        w.Line("interface");
        w.Line("");
        w.Line("const");
        // Identifiers 0 to 7999 go to the first file and 8000 to 9999 to the second. The scripts
        // below split at the same place, so each one matches its unit.
        const unsigned first = file == 0 ? 0 : kFirstFile, last = file == 0 ? kFirstFile : kStrings;
        for (unsigned i = first; i < last; ++i) {
            // Every tenth value in hexadecimal.
            std::string value = std::to_string(numbers[i]);
            // The leading blanks of Hex4Blank are left out after the Pascal prefix: 100 becomes
            // $64.
            if (i % 10 == 0) {
                value = "$";
                for (char c : Hex4Blank(numbers[i]))
                    if (c != ' ') value += c;
            }
            w.Line("  " + name(i) + " = " + value + ";");
        }
        w.Line("");
        w.Line("implementation");
        w.Line("");
        w.Line("end.");
    }
    // Lengths in pairs that add up to 10: 10,000 texts of 5 characters on average and
    // their length bytes make 60,000 bytes of string data.
    for (int file = 0; file < 2; ++file) {
        Writer w(both + (file == 0 ? "/strings.rc" : "/params.rc"));
        w.Line("STRINGTABLE");
        w.Line("BEGIN");
        const unsigned first = file == 0 ? 0 : kFirstFile, last = file == 0 ? kFirstFile : kStrings;
        for (unsigned i = first; i < last; ++i) {
            // spread runs from 0 to 4, so no text is empty: strings 8 and 9 have spread 4 and
            // lengths 1 and 9. kFirstFile is even, which keeps each pair in one file.
            const unsigned spread = (i / 2) % 5;
            const std::size_t length = i % 2 == 0 ? 5 - spread : 5 + spread;
            w.Line("  " + name(i) + ", \"" + Spelled(d, length) + "\"");
        }
        w.Line("END");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "rcstrings" && argc == 3) {
        RcStrings(argv[2]);
        return 0;
    }
    if (argc == 4) {
        // Megabytes to bytes: 2 becomes 2097152.
        const std::uint64_t size = std::stoull(argv[2]) << 20;
        // The comma runs the generator, which returns nothing, and then yields exit code 0. An
        // unknown word falls through to the usage text and exit code 2.
        if (what == "notes") return Notes(size, argv[3]), 0;
        if (what == "listing") return Listing(size, argv[3]), 0;
        if (what == "rtf") return Rtf(size, argv[3]), 0;
    }
    std::fprintf(stderr, "usage: mktexts notes|listing|rtf MB FILE, or mktexts rcstrings DIR\n");
    return 2;
}
