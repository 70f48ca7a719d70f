// The unit builder: assembles unit images and libraries from a short description and
// computes every offset in them. Tests, fuzz seeds and the sample set are made with it.
//
// A unit is described as the items of its symbol area in the order in which they are
// to stand (symbol entries, hash tables and raw blobs), the tables that the header
// locates, and the bytes of its four other areas. Items carry labels; a blob can hold
// references to labels (a 16-bit offset from the unit's first byte, plus an addend),
// which are filled in once every item has its place. The hash tables write the chain
// words of their entries.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace unitbuilder {

using Bytes = std::vector<std::uint8_t>;

struct Ref {
    std::string label;
    int addend = 0;
};

// Bytes with references to labels and labels of their own.
struct Blob {
    Bytes bytes;
    std::vector<std::pair<std::size_t, Ref>> refs;     // 16-bit offsets to fill in
    std::vector<std::pair<std::string, std::size_t>> labels;  // labels inside the blob

    Blob& U8(unsigned value);
    Blob& U16(unsigned value);
    Blob& U32(std::uint32_t value);
    Blob& Raw(const std::string& bytes);
    Blob& Raw(const Bytes& bytes);
    Blob& Str(const std::string& text);  // a length byte and the characters
    Blob& At(const std::string& label, int addend = 0);  // a word: the label's offset
    Blob& Label(const std::string& label);  // names the current position
    Blob& Zeros(std::size_t n);
    Blob& Append(const Blob& other);  // the other blob's bytes, references and labels
};

// A symbol entry: chain word (written by its hash table), kind, name, info record.
// The entry's label names its first byte; label + ".info" names its info record.
struct Entry {
    std::string label;
    std::uint8_t kind = 0;
    std::string name;
    Blob info;
};

// A hash table: W (its word 0; buckets = W / 2 + 1) and the entries of each bucket in
// chain order. Entries named here get their chain words from it.
struct HashTable {
    std::string label;
    std::uint16_t w = 0;
    std::vector<std::vector<std::string>> buckets;  // entry labels per bucket
};

struct Item {
    enum Kind { kEntry, kHash, kBlob } kind = kBlob;
    Entry entry;
    HashTable hash;
    Blob blob;  // for kBlob; its labels name places inside it
    std::string label;  // of a blob
};

Item EntryItem(Entry e);
Item HashItem(HashTable h);
Item BlobItem(const std::string& label, Blob b);

struct UnitSpec {
    std::string name = "DEMO";
    std::uint16_t checksum = 0x1234;
    std::uint16_t flags = 0;
    std::uint16_t i4 = 0, i6 = 0, var_size = 0;
    Bytes other;  // the 20 bytes at offset 44 (zeros when shorter)

    // The unit's own unit entry is made from name and checksum and stands first, with
    // the label "unit", unless own_entry_label names an entry of symbols instead.
    std::string own_entry_label;
    std::vector<Item> symbols;
    std::string interface_hash = "hash";  // labels of the two hash tables
    std::string full_hash;                // empty: the interface table

    // The tables, in header order; each follows the one before.
    Blob entry_pts, code_blocks, const_blocks, var_blocks, dll_list, unit_list, src_names, line_lengths;

    Bytes code, constants, code_relocs, const_relocs;

    // Header words to set after layout, by their listing names ("sym_size", ...).
    std::map<std::string, std::uint16_t> header_overrides;
};

// The whole unit as a file holds it: the symbol area and the four areas, each padded
// to a multiple of 16 bytes.
Bytes BuildUnit(const UnitSpec& spec);
// The offsets of the labels of the unit, as BuildUnit placed them.
std::map<std::string, std::uint16_t> LayoutOf(const UnitSpec& spec);
// Units laid end to end, as a library holds them.
Bytes BuildLibrary(const std::vector<Bytes>& units);

// Common pieces.
Entry UnitEntry(const std::string& label, const std::string& name, std::uint16_t checksum);
// A unit-list record: a word and the name.
Blob& UnitListRecord(Blob& list, const std::string& name, std::uint16_t word = 0);

// Helpers for tests and tools.
std::string AsString(const Bytes& b);
void WriteBytes(const std::string& path, const Bytes& b);

}  // namespace unitbuilder
