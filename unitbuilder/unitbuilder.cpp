/*
 * Lays out a unit's symbol area in a growing byte buffer, then patches the 16-bit words that
 * depend on final positions. Lay puts down 64 header bytes, the entries, hash tables and blobs in
 * order, then the eight tables, collecting label offsets in a Layout. BuildUnit runs that pass,
 * resolves references, links the hash chains, writes the header words and appends the four padded
 * areas. Placement must finish before patching, since a reference may name a label that stands
 * later. The header is part of the buffer, so a buffer position is also an offset from the unit's
 * first byte.
 */
#include "unitbuilder/unitbuilder.h"

#include <fstream>
#include <stdexcept>

namespace unitbuilder {

Blob& Blob::U8(unsigned value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    return *this;
}

// Low byte first; bits above the sixteenth are dropped, so 0x12345 gives 45 23.
Blob& Blob::U16(unsigned value) {
    U8(value & 0xFF);
    return U8((value >> 8) & 0xFF);
}

Blob& Blob::U32(std::uint32_t value) {
    U16(value & 0xFFFF);
    return U16(value >> 16);
}

Blob& Blob::Raw(const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
}

Blob& Blob::Raw(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
}

// The length has to fit its single byte. The check comes before any write, so a 256-character text
// throws and leaves the blob unchanged.
Blob& Blob::Str(const std::string& text) {
    if (text.size() > 255) throw std::invalid_argument("name longer than 255: " + text);
    U8(static_cast<unsigned>(text.size()));
    return Raw(text);
}

Blob& Blob::At(const std::string& label, int addend) {
    // Recorded before U16 grows the buffer, so the reference points at the low byte of its zero
    // placeholder.
    refs.push_back({bytes.size(), Ref{label, addend}});
    return U16(0);
}

Blob& Blob::Label(const std::string& label) {
    labels.push_back({label, bytes.size()});
    return *this;
}

Blob& Blob::Zeros(std::size_t n) {
    bytes.insert(bytes.end(), n, 0);
    return *this;
}

Blob& Blob::Append(const Blob& other) {
    // Taken before Raw adds bytes: the other blob's positions count from its own start and must be
    // shifted by the old size.
    std::size_t base = bytes.size();
    Raw(other.bytes);
    for (const auto& [pos, ref] : other.refs) refs.push_back({base + pos, ref});
    for (const auto& [name, pos] : other.labels) labels.push_back({name, base + pos});
    return *this;
}

Item EntryItem(Entry e) {
    Item i;
    i.kind = Item::kEntry;
    i.entry = std::move(e);
    return i;
}

Item HashItem(HashTable h) {
    Item i;
    i.kind = Item::kHash;
    i.hash = std::move(h);
    return i;
}

Item BlobItem(const std::string& label, Blob b) {
    Item i;
    i.kind = Item::kBlob;
    i.label = label;
    i.blob = std::move(b);
    return i;
}

Entry UnitEntry(const std::string& label, const std::string& name, std::uint16_t checksum) {
    Entry e;
    e.label = label;
    e.kind = 'Y';
    e.name = name;
    e.info.U16(0).U16(checksum);
    return e;
}

Blob& UnitListRecord(Blob& list, const std::string& name, std::uint16_t word) { return list.U16(word).Str(name); }

namespace {

struct Layout {
    Blob area;  // the symbol area, header included
    std::map<std::string, std::uint16_t> labels;
    // The pointers lead into the caller's UnitSpec, which must outlive the Layout.
    std::vector<std::pair<std::size_t, const HashTable*>> hashes;  // position of each table
    std::map<std::string, std::size_t> entry_pos;
};

// An empty label means the place is unnamed and is skipped; a repeated one throws, as references
// could not tell the two places apart.
void Define(Layout& lay, const std::string& label, std::size_t pos) {
    if (label.empty()) return;
    if (lay.labels.count(label)) throw std::invalid_argument("label defined twice: " + label);
    lay.labels[label] = static_cast<std::uint16_t>(pos);
}

// Inner labels are defined here against the current end of the area, then cleared from the copy so
// that they live only in the label map. Append shifts the references by the same base.
void PlaceBlob(Layout& lay, const std::string& label, const Blob& b) {
    Define(lay, label, lay.area.bytes.size());
    for (const auto& [name, pos] : b.labels) Define(lay, name, lay.area.bytes.size() + pos);
    Blob copy = b;
    copy.labels.clear();
    lay.area.Append(copy);
}

// The chain word starts as 0 and BuildUnit fills it in. For the name DEMO at 64, the kind is at
// 66, the length byte at 67 and the info record at 72.
void PlaceEntry(Layout& lay, const Entry& e) {
    std::size_t pos = lay.area.bytes.size();
    Define(lay, e.label, pos);
    lay.entry_pos[e.label] = pos;
    lay.area.U16(0).U8(e.kind).Str(e.name);
    // Defined even when the entry's label is empty, so a second unlabelled entry throws on the
    // repeated ".info".
    Define(lay, e.label + ".info", lay.area.bytes.size());
    PlaceBlob(lay, "", e.info);
}

void Poke16(Bytes& b, std::size_t pos, unsigned value) {
    if (pos + 1 >= b.size()) throw std::out_of_range("poke outside the unit");
    b[pos] = static_cast<std::uint8_t>(value & 0xFF);
    b[pos + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// Rounds up to a multiple of 16: 76 becomes 80, while 80 and 0 stay as they are.
std::uint16_t Round16(std::size_t n) { return static_cast<std::uint16_t>((n + 15) / 16 * 16); }

Layout Lay(const UnitSpec& spec) {
    Layout lay;
    lay.area.Zeros(64);
    if (spec.own_entry_label.empty()) PlaceEntry(lay, UnitEntry("unit", spec.name, spec.checksum));
    for (const Item& item : spec.symbols) {
        switch (item.kind) {
            case Item::kEntry:
                PlaceEntry(lay, item.entry);
                break;
            case Item::kHash: {
                std::size_t pos = lay.area.bytes.size();
                Define(lay, item.hash.label, pos);
                lay.hashes.push_back({pos, &item.hash});
                // Reserves the word w and w / 2 + 1 empty bucket words; w = 6 takes 2 + 8 bytes.
                lay.area.U16(item.hash.w).Zeros(2 * (item.hash.w / 2 + 1));
                break;
            }
            case Item::kBlob:
                PlaceBlob(lay, item.label, item.blob);
                break;
        }
    }
    // These names with "ofs_" in front are the labels that BuildUnit looks up for the header. An
    // empty table still gets its label, at the same offset as whatever follows it.
    const std::pair<const char*, const Blob*> tables[] = {
        {"entry_pts", &spec.entry_pts},     {"code_blocks", &spec.code_blocks}, {"const_blocks", &spec.const_blocks},
        {"var_blocks", &spec.var_blocks},   {"dll_list", &spec.dll_list},       {"unit_list", &spec.unit_list},
        {"src_name", &spec.src_names},      {"line_lengths", &spec.line_lengths}};
    for (const auto& [name, blob] : tables) PlaceBlob(lay, std::string("ofs_") + name, *blob);
    Define(lay, "sym_size", lay.area.bytes.size());
    return lay;
}

}  // namespace

// Only places the items, so a reference to an unknown label throws in BuildUnit but not here.
std::map<std::string, std::uint16_t> LayoutOf(const UnitSpec& spec) { return Lay(spec).labels; }

Bytes BuildUnit(const UnitSpec& spec) {
    Layout lay = Lay(spec);
    Bytes& sym = lay.area.bytes;
    auto offset_of = [&](const std::string& label) -> std::uint16_t {
        auto it = lay.labels.find(label);
        if (it == lay.labels.end()) throw std::invalid_argument("unknown label: " + label);
        return it->second;
    };
    // The sum is cut to 16 bits, so a negative result wraps: offset 64 with addend -70 is written
    // as 0xFFFA.
    for (const auto& [pos, ref] : lay.area.refs) Poke16(sym, pos, static_cast<unsigned>(offset_of(ref.label) + ref.addend));
    for (const auto& [table_pos, hash] : lay.hashes) {
        for (std::size_t b = 0; b < hash->buckets.size(); ++b) {
            const auto& chain = hash->buckets[b];
            if (chain.empty()) continue;
            // Tested after the empty check, so surplus buckets are accepted while they are empty.
            // With w = 6 the last usable index is 3.
            if (b > hash->w / 2u) throw std::invalid_argument("bucket beyond table " + hash->label);
            Poke16(sym, table_pos + 2 + 2 * b, offset_of(chain[0]));
            // Each entry's first word gets the offset of the next in the chain, and the last gets
            // 0. An entry listed in more than one chain keeps the word written last.
            for (std::size_t k = 0; k < chain.size(); ++k) {
                std::size_t at = lay.entry_pos.at(chain[k]);
                Poke16(sym, at, k + 1 < chain.size() ? offset_of(chain[k + 1]) : 0);
            }
        }
    }
    const std::string own = spec.own_entry_label.empty() ? "unit" : spec.own_entry_label;
    const std::string full = spec.full_hash.empty() ? spec.interface_hash : spec.full_hash;
    std::map<std::string, std::uint16_t> header = {
        {"i4", spec.i4},
        {"i6", spec.i6},
        {"ofs_this_unit", offset_of(own)},
        {"ofs_hashtable", lay.labels.count(spec.interface_hash) ? offset_of(spec.interface_hash) : 0},
        {"ofs_entry_pts", offset_of("ofs_entry_pts")},
        {"ofs_code_blocks", offset_of("ofs_code_blocks")},
        {"ofs_const_blocks", offset_of("ofs_const_blocks")},
        {"ofs_var_blocks", offset_of("ofs_var_blocks")},
        {"ofs_dll_list", offset_of("ofs_dll_list")},
        {"ofs_unit_list", offset_of("ofs_unit_list")},
        {"ofs_src_name", offset_of("ofs_src_name")},
        {"ofs_line_lengths", offset_of("ofs_line_lengths")},
        {"sym_size", offset_of("sym_size")},
        {"code_size", static_cast<std::uint16_t>(spec.code.size())},
        {"const_size", static_cast<std::uint16_t>(spec.constants.size())},
        {"reloc_size", static_cast<std::uint16_t>(spec.code_relocs.size())},
        {"vmt_size", static_cast<std::uint16_t>(spec.const_relocs.size())},
        {"var_size", spec.var_size},
        {"ofs_full_hash", lay.labels.count(full) ? offset_of(full) : 0},
        {"flags", spec.flags},
    };
    // Overrides change only the words written to the header; placement and padding keep using the
    // real sizes.
    for (const auto& [name, value] : spec.header_overrides) {
        if (!header.count(name)) throw std::invalid_argument("no header field " + name);
        header[name] = value;
    }
    // The map sorts by name, so this array sets the order in the file: word i stands at 4 + 2 * i,
    // which puts sym_size (i = 12) at 28.
    const char* order[] = {"i4",           "i6",           "ofs_this_unit", "ofs_hashtable",    "ofs_entry_pts",
                           "ofs_code_blocks", "ofs_const_blocks", "ofs_var_blocks", "ofs_dll_list", "ofs_unit_list",
                           "ofs_src_name", "ofs_line_lengths", "sym_size",   "code_size",        "const_size",
                           "reloc_size",   "vmt_size",     "var_size",      "ofs_full_hash",    "flags"};
    sym[0] = 'T', sym[1] = 'P', sym[2] = 'U', sym[3] = '9';
    for (std::size_t i = 0; i < 20; ++i) Poke16(sym, 4 + 2 * i, header[order[i]]);
    // Bytes past the twentieth are ignored, as they would run over the symbols that start at 64.
    for (std::size_t i = 0; i < 20 && i < spec.other.size(); ++i) sym[44 + i] = spec.other[i];

    // The header keeps unpadded sizes, so a reader must round them up to find the next area: with
    // sym_size 76 the code starts at 80.
    Bytes unit = sym;
    unit.resize(Round16(sym.size()), 0);
    for (const Bytes* area : {&spec.code, &spec.constants, &spec.code_relocs, &spec.const_relocs}) {
        Bytes padded = *area;
        padded.resize(Round16(area->size()), 0);
        unit.insert(unit.end(), padded.begin(), padded.end());
    }
    return unit;
}

Bytes BuildLibrary(const std::vector<Bytes>& units) {
    Bytes lib;
    for (const Bytes& u : units) lib.insert(lib.end(), u.begin(), u.end());
    return lib;
}

std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }

void WriteBytes(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    // A failed open also leaves the stream in a failed state, so this one test covers opening and
    // writing.
    if (!f) throw std::runtime_error("cannot write " + path);
}

}  // namespace unitbuilder
