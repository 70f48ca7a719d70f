// Variables, typed constants, fields, locals and constants.
#include <string>

#include "upeek/symbols/realtext.h"
#include "upeek/symbols/walk.h"
#include "upeek/loader/units.h"
#include "upeek/unitfile/records.h"

namespace upeek {

namespace {

// The built-in types of SYSTEM whose constants show their values, by type offset.
constexpr std::uint16_t kSystemString = 0x00A0;
constexpr std::uint16_t kSystemReal = 0x00C0;
constexpr std::uint16_t kSystemInteger = 0x0114;
constexpr std::uint16_t kSystemBoolean = 0x0130;
constexpr std::uint16_t kSystemChar = 0x014C;

// Here value is the offset in the dumped image at which the constant's data starts, not the data
// itself. The type is told by its offset alone, so the caller must first make sure that the type
// belongs to SYSTEM.
void WriteConstValue(NameWalk& w, std::uint16_t type_offset, std::uint32_t value) {
    Listing& l = w.listing;
    const ImageView& image = w.loader.dumped;
    switch (type_offset) {
        case kSystemString:
            // The length byte counts too: a string of length 5 needs 6 bytes inside the image.
            if (!Contains(image, value, 1u + Byte(image, value))) {
                Text(l, kPastImage);
                return;
            }
            Text(l, "'");
            Text(l, Name(image, value));
            Text(l, "'");
            return;
        case kSystemReal: {
            std::string_view bytes = BytesAt(image, value, 10);
            // ExtendedText gets a bare pointer with no length, so all 10 bytes must be there
            // before it is called.
            if (bytes.size() < 10) {
                Text(l, kPastImage);
                return;
            }
            // The exact value's digits take time that grows with the exponent's distance
            // from 0 (a value near 2^16383 or 2^-16445 has some 5000 digits), and so does
            // the work that writing it counts.
            const unsigned biased = (static_cast<std::uint8_t>(bytes[8]) | static_cast<std::uint8_t>(bytes[9]) << 8) & 0x7FFF;
            // Counted before the digits are worked out. The mask has dropped the sign bit; an
            // exponent field of 16383 costs 1, and one of 0 costs 1 + 16383 / 32 = 512.
            Spend(w, 1 + (biased > 16383 ? biased - 16383 : 16383 - biased) / 32);
            Field(l, ExtendedText(reinterpret_cast<const std::uint8_t*>(bytes.data())), 23);
            return;
        }
        case kSystemInteger:
            Text(l, DecimalText(static_cast<std::int32_t>(Long(image, value))));
            return;
        case kSystemBoolean:
            Text(l, Byte(image, value) != 0 ? "TRUE" : "FALSE");
            return;
        case kSystemChar:
            Text(l, "'");
            Char(l, static_cast<char>(Byte(image, value)));
            Text(l, "'");
            return;
        default:
            Text(l, "?");
            return;
    }
}

struct VarSort {
    std::uint8_t code;
    const char* header;
};

// The section of a variable by bits 0-2 of its flags; code 0 for none.
VarSort SortOf(std::uint8_t flags) {
    // The higher bits are tested apart from these: flags 0x11 falls under "const" here, and its
    // bit 0x10 makes WriteVarEntry write "absolute".
    switch (flags & 7) {
        case 0:
            return {kSectionVar, "var"};
        case 1:
            return {kSectionConst, "const"};
        case 2:
            return {0x82, "local var"};
        case 6:
            return {0x83, "referenced var"};
        // The values 3, 4, 5 and 7 have no section; code 0 makes the caller show the raw flags.
        default:
            return {0, ""};
    }
}

}  // namespace

// The info record holds the flags byte, then words at 1, 3, 5 and 7. What the first two words mean
// depends on the flags: a place in a block, or, with bit 0x10, another symbol.
void WriteVarEntry(NameWalk& w, std::string_view name, std::uint32_t info) {
        Listing& l = w.listing;
    const ImageView& image = w.loader.dumped;
    const std::uint8_t flags = Byte(image, info);
    const std::uint16_t offset = Word(image, info + 1);
    const std::uint16_t block = Word(image, info + 3);
    WriteIndent(l, w.indent_level);
    // Fields skip the section line, whatever their flags say.
    if (InFieldList(w)) {
        Text(l, name);
        Text(l, ":  ");
    } else if (VarSort sort = SortOf(flags); sort.code != 0) {
        WriteSectionLine(w, sort.code, sort.header, name, ":  ");
    } else {
        Text(l, " var flags = ");
        Hex2(l, flags);
        Text(l, "  ");
    }
    WriteTypeRef(w, Word(image, info + 7), Word(image, info + 5));
    if (flags & 0x10) {
        Text(l, " absolute ");
        // For an absolute variable, block is a unit reference and offset is where the target's
        // info record starts in that unit. The lookup may load the unit and fill in its index
        // word.
        LoadedUnit* u = UnitOfReference(w.loader, block);
        if (!u) {
            Line(l, "?????;");
            return;
        }
        // A target in another unit is qualified, as in SYSTEM.X; one in the dumped unit stands
        // alone.
        if (u != &DumpedUnit(w.loader)) {
            Text(l, u->name);
            Text(l, ".");
        }
        // The name is empty when that unit has no image, and then nothing follows the dot.
        Text(l, NameBeforeOffset(*u, offset));
        Line(l, ";");
        return;
    }
    // The initial value of a typed constant is not looked up, so a question mark stands for it.
    if (flags & 0x01) Text(l, "=  ?");
    if (w.locals_mode) {
        Text(l, ";\t{BP ofs ");
        // Offsets from BP are signed: the word 0xFFFC shows as -4.
        Text(l, DecimalText(static_cast<std::int16_t>(offset)));
    } else {
        Text(l, ";\t{ofs ");
        Hex4Blank(l, offset);
        if (!InFieldList(w)) {
            Text(l, " in block ");
            Hex4Blank(l, block);
        }
    }
    Line(l, "}");
}

// The info record holds the type's offset, then the unit reference at 2 and the value from 4 on.
void WriteConstEntry(NameWalk& w, std::string_view name, std::uint32_t info) {
        Listing& l = w.listing;
    WriteIndent(l, w.indent_level);
    // The heading is written once for a run of constants, as current_section remembers it, and not
    // at all inside a record. It uses up the indent already written, so a second one follows for
    // the entry.
    if (w.current_section != kSectionRecord && w.current_section != kSectionConst) {
        Line(l, "Const");
        WriteIndent(l, w.indent_level);
        w.current_section = kSectionConst;
    }
    Text(l, "  ");
    Text(l, name);
    Text(l, "=  ");
    LoadedUnit* u = UnitOfReference(w.loader, Word(w.loader.dumped, info + 2));
    // The type offsets that WriteConstValue knows hold only in SYSTEM; the same offset in another
    // unit is another type, so its value shows as a question mark.
    if (u && u->name == "SYSTEM")
        WriteConstValue(w, Word(w.loader.dumped, info), info + 4);
    else
        Text(l, "?");
    Line(l, ";");
}

void WriteLocals(NameWalk& w, std::string_view name, std::uint16_t locals_table) {
    if (locals_table == 0) return;
        Listing& l = w.listing;
    // Returns before any state of the walk is changed, so there is nothing to put back.
    if (w.depth >= kMaxDepth) {
        Line(l, kTooDeep);
        return;
    }
    // Every bucket read is work, and a locals table can be shared by any number of routines.
    Spend(w, TableBuckets(w.loader.dumped, locals_table));
    // The old value is kept, not assumed false: a call made while locals are being listed must
    // leave the mode on for the rest of the outer list.
    const bool saved = w.locals_mode;
    w.locals_mode = true;
    EntryOrderList locals = BuildEntryOrder(w.loader.dumped, locals_table);
    ++w.indent_level;
    WriteIndent(l, w.indent_level);
    Text(l, "{ ");
    Text(l, name);
    Line(l, " locals begin...}");
    // Raised only around the inner listing, so that tables nested through it count towards
    // kMaxDepth while tables side by side do not.
    ++w.depth;
    ListNamesIn(w, locals);
    --w.depth;
    WriteIndent(l, w.indent_level);
    Text(l, "{ ...");
    Text(l, name);
    Line(l, " locals end.}");
    Line(l);
    --w.indent_level;
    w.locals_mode = saved;
}

}  // namespace upeek
