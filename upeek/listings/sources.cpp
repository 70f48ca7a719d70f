// Source file records (option S) and the line-number map (option M).
#include "upeek/listings/sections.h"
#include "upeek/listings/tables.h"

namespace upeek {

namespace {

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

// Kinds 3 to 6 pick the label at index kind - 3, so 4 gives "Main src "; other kinds show their
// number. Both forms end in a blank because the file name follows directly.
void WriteKind(Listing& l, std::uint8_t kind) {
    static const char* const kKinds[] = {"Includes ", "Main src ", "Links to ", "Resource "};
    if (kind >= 3 && kind <= 6) {
        Text(l, kKinds[kind - 3]);
        return;
    }
    Text(l, "Unknown file type ");
    Decimal(l, kind);
    Char(l, ' ');
}

// A DOS packed date and time: 09:05:08 March 3, 1992. A month without a name is
// written as "month" and its number.
void WriteTime(Listing& l, std::uint32_t time) {
    // The low word is the time, the high word the date. 0x186348A4 splits into 0x48A4, giving 9, 5
    // and 4 (seconds count in twos, so 8), and 0x1863, giving year 12 after 1980, month 3, day 3.
    const unsigned t = time & 0xFFFF, d = time >> 16;
    Text(l, TwoDigits(t >> 11));
    Char(l, ':');
    Text(l, TwoDigits((t >> 5) & 63));
    Char(l, ':');
    Text(l, TwoDigits((t & 31) * 2));
    Char(l, ' ');
    const unsigned month = (d >> 5) & 15;
    // Four bits can also hold 0 and 13 to 15, which would index outside kMonths.
    if (month >= 1 && month <= 12) {
        Text(l, kMonths[month - 1]);
    } else {
        Text(l, "month ");
        Decimal(l, month);
    }
    Char(l, ' ');
    Decimal(l, d & 31);
    Text(l, ", ");
    Decimal(l, 1980 + (d >> 9));
}

}  // namespace

std::string TwoDigits(unsigned value) {
    std::string text = DecimalText(value);
    return text.size() == 1 ? "0" + text : text;
}

void ListSourceFiles(Listing& l, const Loader& loader) {
    const ImageView area = SymbolArea(loader);
    // No column line and no "(none)": an empty table gives the title alone.
    SectionStart(l, "Source File Records", false);
    TableCursor c = OpenTable(area, loader.header.ofs_src_name, loader.header.ofs_line_lengths);
    while (!AtEnd(c)) {
        const std::uint32_t size = NameRecordSize(c, kSourceHead);
        if (size == 0) {
            Line(l, kDamaged);
            return;
        }
        const NameRecord record = ReadSourceRecord(area, c.at);
        const std::uint8_t kind = record.kind;
        const std::uint16_t w1 = record.w1;
        const std::uint32_t time = record.time;
        const std::string_view name = record.name;
        WriteKind(l, kind);
        Text(l, name);
        if (time != 0) {
            // Pads the name to 15 columns so that the times line up: 8 characters get 7 blanks. A
            // name of 15 or more gets one blank and pushes its time right.
            Blanks(l, name.size() < 14 ? 15 - name.size() : 1);
            WriteTime(l, time);
        }
        if (w1 != 0) {
            Text(l, " w1 = ");
            Decimal(l, w1);
        }
        Line(l);
        c.at += size;
    }
    EndOfTable(l, c);
}

void ListLineNumbers(Listing& l, const Loader& loader) {
    const UnitHeader& h = loader.header;
    const ImageView area = SymbolArea(loader);
    // Only a table that starts at its end is "(none)"; one that starts beyond it lists
    // no record after the empty line.
    if (!SectionStart(l, "Source Line Numbers", h.ofs_line_lengths == h.sym_size)) return;
    Line(l);
    // Source file names are looked up by the offset of their record.
    const RecordStarts sources = NameRecordStarts(area, h.ofs_src_name, h.ofs_line_lengths, kSourceHead);
    TableCursor c = OpenTable(area, h.ofs_line_lengths, h.sym_size);
    while (!AtEnd(c)) {
        if (!Fits(c, kLineHead)) {
            Line(l, kDamaged);
            return;
        }
        const LineRecordHead head = ReadLineRecordHead(area, c.at);
        const std::uint16_t routine = head.routine;
        const std::uint16_t src_file = head.src_file;
        std::uint16_t offset = head.start;
        const std::uint16_t first_line = head.first_line;
        const std::uint16_t line_count = head.line_count;
        Text(l, "Line number offsets for ");
        Text(l, routine == 0 ? std::string_view("initialization code") : NameOrDamaged(area, routine + kEntryNameAt));
        Text(l, " in ");
        // src_file counts from the start of the source table and must hit the start of a record;
        // otherwise bytes inside a record would be taken for a name.
        Text(l, StartsRecord(sources, src_file) ? Name(area, std::uint32_t{h.ofs_src_name} + src_file + kSourceHead)
                                                : kDamaged);
        Line(l);
        c.at += kLineHead;
        unsigned column = 0;
        for (std::uint32_t j = 0; j < line_count; ++j) {
            // The first test guards the byte that the second one reads. An unfinished row is ended
            // first so that the marker gets its own line.
            if (!Fits(c, 1) || (Byte(area, c.at) >= 0x80 && !Fits(c, 2))) {
                if (column != 0) Line(l);
                Line(l, kDamaged);
                return;
            }
            std::uint16_t length = Byte(area, c.at);
            if (length >= 0x80) {
                // Lengths from 0x80 up take two bytes, high part first: 0x81 0x05 gives 1 * 256 +
                // 5 = 261.
                length = static_cast<std::uint16_t>((length - 0x80) * 256 + Byte(area, c.at + 1));
                c.at += 2;
            } else {
                c.at += 1;
            }
            // A line with length 0 is not listed, yet j still advances, so later lines keep their
            // numbers.
            if (length == 0) continue;
            Decimal(l, static_cast<std::uint16_t>(first_line + j), 6);
            Char(l, ':');
            Hex4(l, offset);
            if (++column == 7) {
                Line(l);
                column = 0;
            }
            // Added only after the line is written, because the offset shown is where its code
            // begins.
            offset = static_cast<std::uint16_t>(offset + length);
        }
        if (column != 0) Line(l);
    }
    EndOfTable(l, c);
}

}  // namespace upeek
