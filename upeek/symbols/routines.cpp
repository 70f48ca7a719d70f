// Procedures, functions, constructors, destructors and methods.
#include <string>

#include "upeek/symbols/walk.h"
#include "upeek/unitfile/records.h"

namespace upeek {

namespace {

// Each parameter record holds the type's offset (word), its unit reference (word) and a flag byte.
constexpr std::uint32_t kParamRecordSize = 5;

// The image is passed in because a procedural type's signature may lie in another unit's image
// than the dumped one. The list is closed with ")" even when it is broken off at the image's end.
void WriteParameters(NameWalk& w, std::uint16_t count, const ImageView& image, std::uint32_t first) {
        Listing& l = w.listing;
    Line(l, "(");
    ++w.indent_level;
    for (std::uint32_t i = 1; i <= count; ++i) {
        const std::uint32_t p = first + (i - 1) * kParamRecordSize;
        WriteIndent(l, w.indent_level);
        // A count that runs past the image ends the list there.
        if (!Contains(image, p, kParamRecordSize)) {
            Line(l, kPastImage);
            break;
        }
        // The count is a word from the file, up to 65535, so each parameter is charged against the
        // work budget.
        Spend(w);
        const std::uint8_t flags = Byte(image, p + 4);
        Text(l, (flags & 0x04) ? "var " : "    ");
        // Bit 0x04 is already shown as "var"; of the rest only 0x02 is expected. Flags 0x02 and
        // 0x06 print no note, while 0x0A prints its flags and moves the argument to a new line.
        if ((flags & ~0x04) != 0x02) {
            Text(l, "{ flags =");
            Hex2(l, flags);
            Line(l, " }");
            WriteIndent(l, w.indent_level);
        }
        Text(l, "arg");
        Text(l, DecimalText(i));
        Text(l, ":  ");
        WriteTypeRef(w, Word(image, p + 2), Word(image, p));
        Line(l, ";");
    }
    WriteIndent(l, w.indent_level);
    Text(l, ")");
    --w.indent_level;
}

// Size is in bytes and each item is a word whose high byte is the code byte; an item 0x9000 is
// written as $90. A non-zero low byte is reported in the listing, not dropped silently. An odd
// last byte is ignored: size 5 gives 2 items, and size 0 or 1 an empty list.
void WriteInline(NameWalk& w, std::uint32_t items, std::uint16_t size) {
        Listing& l = w.listing;
    const ImageView& image = w.loader.dumped;
    Line(l);
    WriteIndent(l, w.indent_level);
    Text(l, " Inline(");
    const std::uint32_t count = size >> 1;
    if (count == 0) {
        Line(l, ");");
        return;
    }
    for (std::uint32_t j = 0; j < count; ++j) {
        const std::uint32_t at = items + 2 * j;
        if (!Contains(image, at, 2)) {
            Line(l, kPastImage);
            return;
        }
        Spend(w);
        const std::uint16_t item = Word(image, at);
        Text(l, "$");
        Hex2(l, static_cast<std::uint8_t>(item >> 8));
        if (j + 1 < count) {
            Text(l, "/");
            if (item & 0xFF) Line(l, "Low byte not zero!");
        } else {
            Line(l, ");");
            if (item & 0xFF) Line(l, "Low byte not zero!");
        }
    }
}

}  // namespace

// The signature is a result type word, a result unit word and a parameter count word, followed by
// the parameter records. Both result words being 0 marks a procedure. WriteKind also calls this
// for procedural types, with an empty name and no flags. The line is left open after the ";" so
// that the caller can add directives.
void WriteRoutineHeader(NameWalk& w, std::string_view name, std::uint8_t code_flags, const ImageView& image,
                        std::uint32_t signature) {
    Listing& l = w.listing;
    const std::uint16_t result_type = Word(image, signature);
    const std::uint16_t result_unit = Word(image, signature + 2);
    const bool procedure = result_type == 0 && result_unit == 0;
    if (code_flags & 0x20)
        Text(l, "constructor");
    else if (code_flags & 0x40)
        Text(l, "destructor");
    else
        Text(l, procedure ? "procedure" : "function");
    Text(l, "  ");
    Text(l, name);
    const std::uint16_t count = Word(image, signature + 4);
    if (count > 0) WriteParameters(w, count, image, signature + 6);
    if (!procedure) {
        Text(l, ":  ");
        WriteTypeRef(w, result_unit, result_type);
    }
    Text(l, ";");
}

// Writes the heading, then the directives its flag bits call for, then either the inline code or a
// comment with the code's place. The info record has the two flag bytes at 0 and 1, and words at
// 2, 6 and 8; the signature starts at 16.
void WriteRoutineEntry(NameWalk& w, std::string_view name, std::uint32_t info) {
        Listing& l = w.listing;
    const ImageView& image = w.loader.dumped;
    const std::uint8_t code_flags = Byte(image, info);
    const std::uint8_t object_flags = Byte(image, info + 1);
    const std::uint16_t entry = Word(image, info + 2);
    const std::uint16_t locals = Word(image, info + 6);
    const std::uint16_t virtual_number = Word(image, info + 8);
    const std::uint32_t signature = info + 16;

    WriteIndent(l, w.indent_level);
    WriteRoutineHeader(w, name, code_flags, image, signature);
    const EntryRecord e = ReadEntryRecord(image, w.loader.header, entry);
    if (virtual_number > 0) {
        Text(l, " virtual");
        // The number follows "virtual" only when this bit is set; without it the method is written
        // as plain "virtual;".
        if (object_flags & 0x10) {
            Text(l, " ");
            Text(l, DecimalText(virtual_number));
        }
        Text(l, ";");
    }
    if (code_flags & 0x08) Text(l, " external;");
    if (code_flags & 0x80) Text(l, " assembler;");
    if (object_flags & 0x01) Text(l, " export;");
    if (object_flags & 0x02) Text(l, " W+;");
    // For a routine imported from a DLL the entry record is read differently: code_block locates
    // the DLL's name, and code_offset is either the place of the routine's name (bit 0x08) or its
    // index number.
    if (object_flags & 0x04) {
        Text(l, " external '");
        Text(l, DllListName(image, w.loader.header, e.code_block));
        Text(l, "'");
        if (object_flags & 0x08) {
            Text(l, " name '");
            Text(l, DllListName(image, w.loader.header, e.code_offset));
            Text(l, "'");
        } else {
            Text(l, " index ");
            Text(l, DecimalText(e.code_offset));
        }
        Text(l, ";");
    } else if (object_flags & 0x08) {
        Text(l, " Unexpected by_name flag!");
    }
    if (object_flags & 0x20) Text(l, " local code;");
    if (code_flags & 0x04) {
        Text(l, " Unrecognized code flags: ");
        // The complement of 0xFB leaves just bit 0x04 of the flag byte, the one code flag not
        // handled elsewhere here.
        Hex2(l, code_flags & ~0xFBu);
    }
    if (object_flags & 0xC0) {
        Text(l, " Unrecognized object flags: ");
        Hex2(l, object_flags & 0xC0);
    }
    if (code_flags & 0x02) {
        const std::uint16_t count = Word(image, signature + 4);
        // For an inline routine the word at info + 2 is the byte size of the code, not an entry
        // offset. The code follows the parameter records: with two parameters it starts at
        // signature + 6 + 10.
        WriteInline(w, signature + 6 + kParamRecordSize * count, entry);
    } else {
        Text(l, "\t{ Proc ");
        Hex4Blank(l, entry);
        // An import's block and offset were already written as DLL name and index or name, so they
        // are not repeated as a code address.
        if (!(object_flags & 0x04)) {
            Text(l, " Entry ");
            Hex4Blank(l, e.code_block);
            Text(l, ":");
            Hex4(l, e.code_offset);
        }
        Line(l, "}");
    }
    if (code_flags & 0x04) Line(l, "Unknown flag f4 in code_type");
    // Both branches above have ended their line, so the locals start on a fresh one.
    if (w.show_locals) WriteLocals(w, name, locals);
}

}  // namespace upeek
