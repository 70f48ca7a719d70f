// Type identifiers, type references and type descriptors.
#include <string>

#include "upeek/loader/typenames.h"
#include "upeek/symbols/walk.h"
#include "upeek/loader/units.h"
#include "upeek/unitfile/records.h"

namespace upeek {

namespace {

struct StandardType {
    std::uint16_t id;
    const char* name;
};

constexpr StandardType kStandardTypes[] = {
    {1, "untyped"},   {2, "shortint"}, {4, "integer"},   {6, "longint"},   {8, "byte"},
    {10, "word"},     {14, "single"},  {15, "double"},   {16, "extended"}, {17, "real"},
    {18, "boolean"},  {19, "char"},    {21, "comp"},     {24, "text"},     {26, "pointer"},
    {27, "string"},   {33, "wordbool"}, {34, "longbool"}, {35, "pchar"},
};

bool KnownLowByte(std::uint16_t id) {
    for (const StandardType& t : kStandardTypes)
        if (t.id == (id & 0xFF)) return true;
    return false;
}

// The name of the id as a whole word; none for an id whose high byte is not 0.
const char* StandardName(std::uint16_t id) {
    for (const StandardType& t : kStandardTypes)
        if (t.id == id) return t.name;
    return "";
}

// The offset of d in the dumped unit's image, when d lies in it.
bool IsDumpedOffset(const Loader& loader, const ImageView& image, std::uint16_t d, std::uint16_t offset) {
    if (image.storage != loader.dumped.storage) return false;
    std::int32_t distance = ImageDistance(ImageAt(image, d), ImageAt(loader.dumped, 0));
    return static_cast<std::uint16_t>(distance) == offset;
}

// Whether a constant entry, name and all, stands at p.
bool IsConstant(const ImageView& image, std::uint32_t p) {
    const SymbolEntry e = ReadSymbolEntry(image, p);
    return e.complete && IsKind(e, EntryKind::Const);
}

// The constants of an enumeration stand one after the other, each entry followed by
// its info record of 8 bytes (type, unit, value).
constexpr std::uint32_t kConstInfoSize = 8;

// The next constant after the one at p; false, with the marker written, when none
// stands there. Each step is a unit of work: a walk to a far bound, made again for each
// place that names the type, must not run on where the writing does not.
bool NextConstant(NameWalk& w, const ImageView& image, std::uint32_t& p) {
    Spend(w);
    const std::uint32_t next = InfoOffset(image, p) + kConstInfoSize;
    if (!IsConstant(image, next)) {
        Text(w.listing, kPastImage);
        return false;
    }
    p = next;
    return true;
}

bool WriteConstantName(NameWalk& w, const ImageView& image, std::uint32_t p) {
    Spend(w);
    if (!IsConstant(image, p)) {
        Text(w.listing, kPastImage);
        return false;
    }
    Text(w.listing, Name(image, p + kEntryNameAt));
    return true;
}

void WriteEnumeration(NameWalk& w, const ImageView& image, std::uint16_t d) {
        const std::int32_t low = static_cast<std::int32_t>(Long(image, d + 6u));
    const std::int32_t high = static_cast<std::int32_t>(Long(image, d + 10u));
    const std::uint16_t host_type = Word(image, d + 14u);
    const std::uint16_t host_ref = Word(image, d + 16u);
    if (host_ref == DumpedUnit(w.loader).own_data_offset && IsDumpedOffset(w.loader, image, d, host_type)) {
        // The enumeration itself: its constants follow its descriptor and its set type.
        Text(w.listing, "(");
        std::uint32_t p = d + 30u;
        for (std::int64_t v = low; v < high; ++v) {
            if (!WriteConstantName(w, image, p)) return;
            Text(w.listing, ",");
            if (!NextConstant(w, image, p)) return;
        }
        if (!WriteConstantName(w, image, p)) return;
        Text(w.listing, ")");
        return;
    }
    // A subrange of an enumeration, or an enumeration of another unit: the names of its
    // bounds among the host's constants.
    LoadedUnit* host = UnitOfReference(w.loader, host_ref);
    if (!host) {
        Text(w.listing, "type_unit not found");
        return;
    }
    if (!Present(host->image)) {
        Text(w.listing, host->name + ".ofs" + DecimalText(host_type));
        return;
    }
    const ImageView host_image = host->image;
    std::uint32_t p = host_type + 30u;
    std::int64_t i = 0;
    for (; i < low; ++i)
        if (!NextConstant(w, host_image, p)) return;
    if (!WriteConstantName(w, host_image, p)) return;
    for (; i < high; ++i)
        if (!NextConstant(w, host_image, p)) return;
    Text(w.listing, "..");
    WriteConstantName(w, host_image, p);
}

// Fields and methods of a record or object type, two steps deeper, and "end".
void WriteFields(NameWalk& w, std::uint16_t fields_hash) {
        Line(w.listing);
    // Every bucket read is work, and a field table can be shared by any number of types.
    Spend(w, TableBuckets(w.loader.dumped, fields_hash));
    EntryOrderList fields = BuildEntryOrder(w.loader.dumped, fields_hash);
    w.indent_level = static_cast<std::uint16_t>(w.indent_level + 2);
    for (const EntryOrderNode& node : fields.nodes) {
        if (node.offset == kSentinelOffset) break;
        WriteSymbol(w, node.offset);
    }
    WriteIfCut(w, fields);
    w.indent_level = static_cast<std::uint16_t>(w.indent_level - 1);
    WriteIndent(w.listing, w.indent_level);
    w.indent_level = static_cast<std::uint16_t>(w.indent_level - 1);
    Text(w.listing, "end");
}

void WriteFallback(NameWalk& w, const ImageView& image, std::uint16_t d) {
    Listing& l = w.listing;
    Text(l, "Type definition of type ");
    Text(l, DecimalText(Byte(image, d)));
    Text(l, "otherbyte=");
    Text(l, DecimalText(Byte(image, d + 1u)));
    Text(l, "size=");
    Line(l, DecimalText(Word(image, d + 2u)));
    WriteIndent(l, w.indent_level);
    Text(l, " junk=");
    for (std::uint32_t k = 6; k <= 16; k += 2) Decimal(l, Word(image, d + k), 6);
    Line(l);
}

void WriteKind(NameWalk& w, const ImageView& image, std::uint16_t d) {
        Listing& l = w.listing;
    const TypeHead head = ReadTypeHead(image, d);
    const std::uint16_t size = head.size;
    switch (head.kind) {
        case 0:
            Text(l, "untyped");
            break;
        case 1:
            Text(l, "array[");
            WriteTypeRef(w, Word(image, d + 12u), Word(image, d + 10u));
            Text(l, "] of ");
            WriteTypeRef(w, Word(image, d + 8u), Word(image, d + 6u));
            break;
        case 2: {
            const std::uint8_t saved = w.current_section;
            w.current_section = kSectionRecord;
            Text(l, "Record ");
            WriteFields(w, Word(image, d + 6u));
            w.current_section = saved;
            break;
        }
        case 3: {
            const std::uint8_t saved = w.current_section;
            w.current_section = kSectionObject;
            Text(l, "Object");
            if (Word(image, d + 12u) != 0) {
                Text(l, "(");
                WriteTypeRef(w, Word(image, d + 12u), Word(image, d + 10u));
                Text(l, ")");
            }
            Text(l, "\t{ vmt block ");
            Hex4(l, Word(image, d + 16u));
            if (std::uint16_t w10 = Word(image, d + 18u); w10 != 0) {
                Text(l, " w10=");
                Hex4(l, w10);
            }
            Text(l, "}");
            WriteFields(w, Word(image, d + 6u));
            w.current_section = saved;
            break;
        }
        case 4:
            Text(l, "file");
            if (Word(image, d + 8u) != 0) {
                Text(l, " of ");
                WriteTypeRef(w, Word(image, d + 8u), Word(image, d + 6u));
            }
            break;
        case 5:
            Text(l, "built-in text type");
            break;
        case 6:
            WriteRoutineHeader(w, "", 0, image, d + 6u);
            Line(l);
            break;
        case 7:
            Text(l, "set of ");
            WriteTypeRef(w, Word(image, d + 8u), Word(image, d + 6u));
            break;
        case 8:
            Text(l, "^");
            WriteTypeRef(w, Word(image, d + 8u), Word(image, d + 6u));
            break;
        case 9:
            Text(l, "string[");
            Text(l, DecimalText(static_cast<std::uint16_t>(size - 1)));
            Text(l, "]");
            break;
        case 10:
            Text(l, "built-in ");
            Text(l, DecimalText(size));
            Text(l, " byte 8087 type");
            break;
        case 11:
            Text(l, "built-in 6-byte real");
            break;
        case 12:
            Text(l, DecimalText(static_cast<std::int32_t>(Long(image, d + 6u))));
            Text(l, "..");
            Text(l, DecimalText(static_cast<std::int32_t>(Long(image, d + 10u))));
            break;
        case 13:
            Text(l, "built-in boolean");
            break;
        case 14:
            Text(l, "built-in char type");
            break;
        case 15:
            WriteEnumeration(w, image, d);
            break;
        default:
            WriteFallback(w, image, d);
            break;
    }
}

}  // namespace

void WriteTypeEntry(NameWalk& w, std::string_view name, std::uint16_t entry, std::uint32_t info) {
        WriteIndent(w.listing, w.indent_level);
    if (w.current_section != kSectionRecord && w.current_section != kSectionType) {
        Line(w.listing, "type");
        WriteIndent(w.listing, w.indent_level);
        w.current_section = kSectionType;
    }
    Text(w.listing, "  ");
    Text(w.listing, name);
    Text(w.listing, "=  ");
    const std::uint16_t type_offset = Word(w.loader.dumped, info);
    const std::uint16_t unit_ref = Word(w.loader.dumped, info + 2);
    LoadedUnit* u = UnitOfReference(w.loader, unit_ref);
    // The type's first name spells it out; any later name is an alias of the first.
    if (u == &DumpedUnit(w.loader) && FindTypeName(*u, type_offset) == entry)
        WriteTypeDescriptor(w, w.loader.dumped, type_offset);
    else
        WriteTypeRef(w, unit_ref, type_offset);
    Line(w.listing, ";");
}

void WriteTypeRef(NameWalk& w, std::uint16_t unit_ref, std::uint16_t type_offset) {
    Spend(w);
        LoadedUnit* u = unit_ref == 0 ? nullptr : UnitOfReference(w.loader, unit_ref);
    if (!u) {
        Text(w.listing, "type_unit not found");
        return;
    }
    if (!Present(u->image)) {
        Text(w.listing, u->name + ".ofs" + DecimalText(type_offset));
        return;
    }
    const bool indexed = u->entry_order != nullptr;
    const std::optional<std::uint16_t> found = FindTypeName(*u, type_offset);
    // A unit's type names are indexed on first need, from every bucket and entry of its
    // hash table: that is work too, and a library can hold 250 units that share one
    // table of thousands of buckets.
    if (!indexed && u->entry_order)
        Spend(w, TableBuckets(u->image, ReadHeader(u->image).ofs_hashtable) + u->entry_order->nodes.size());
    if (found) {
        Text(w.listing, Name(u->image, *found + kEntryNameAt));
        return;
    }
    const ImageView image = u->image;  // kept alive even if the unit is dropped meanwhile
    WriteTypeDescriptor(w, image, type_offset);
}

void WriteTypeDescriptor(NameWalk& w, const ImageView& image, std::uint16_t d) {
        const TypeHead head = ReadTypeHead(image, d);
    const std::uint16_t id = head.id;
    if (KnownLowByte(id)) {
        Text(w.listing, StandardName(id));
        return;
    }
    if (id != 0) {
        Text(w.listing, "{ unrecognized base type ");
        Hex2(w.listing, static_cast<std::uint8_t>(id));
        Text(w.listing, "}");
    }
    if (!head.complete) {
        Text(w.listing, kPastImage);
        return;
    }
    if (w.depth >= kMaxDepth) {
        Text(w.listing, kTooDeep);
        return;
    }
    ++w.depth;
    WriteKind(w, image, d);
    --w.depth;
}

}  // namespace upeek
