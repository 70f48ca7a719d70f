/*
 * Holds the slower paths of the JSON writer: building the table that turns a code page 437 byte
 * into its JSON form, enlarging the buffer, writing long numbers and texts that need escapes, and
 * the calls for single values. The table is built at compile time and read by both the sizing and
 * the writing of escaped text, so the two agree. A value call measures itself, gets its room,
 * which may move the buffer, and only then writes. No pointer into the buffer may therefore be
 * kept across a call.
 */
#include "unitsrc/json/writer.h"

#include <algorithm>
#include <array>

#include "textutil/hex.h"

namespace unitsrc::json {

namespace {

// clang-format off
// The Unicode code point of each byte of code page 437: ASCII for the lower half.
constexpr std::uint16_t kCp437[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F,
    0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017, 0x0018, 0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

// How each byte of a text is written: the byte itself, its escape, or the UTF-8 form
// of its character.
struct Escape {
    char bytes[6];
    std::uint8_t length;
};

constexpr std::array<Escape, 256> MakeEscapes() {
    std::array<Escape, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        Escape& e = table[b];
        const unsigned c = kCp437[b];
        // Tested first, so the branches below see only bytes that cannot stand as they are. Byte
        // 0x7F passes here and is written raw.
        if (!NeedsEscape(static_cast<unsigned char>(b))) {
            e = {{static_cast<char>(b)}, 1};
        } else if (b == '"' || b == '\\') {
            e = {{'\\', static_cast<char>(b)}, 2};
        } else if (b < 0x20) {
            e = {{'\\', 'u', '0', '0', textutil::kHexDigits[b >> 4], textutil::kHexDigits[b & 15]}, 6};
        } else if (c < 0x800) {
            // Two bytes carry 11 bits. Byte 0x80 is U+00C7, written as C3 87.
            e = {{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))}, 2};
        } else {
            // Three bytes carry 16 bits, enough for the whole table. Byte 0xB0 is U+2591, written
            // as E2 96 91.
            e = {{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                  static_cast<char>(0x80 | (c & 0x3F))},
                 3};
        }
    }
    return table;
}
constexpr std::array<Escape, 256> kEscapes = MakeEscapes();
static_assert(TextRoom(1) - 2 == sizeof kEscapes[0].bytes, "TextRoom holds the longest escape of a byte");

// Under AddressSanitizer, the buffer past the document is poisoned until a piece asks
// for room in it.
void Reallocate(Writer& w, std::size_t capacity) {
    // The buffer is not cleared: every byte before size is written before it is read.
    std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(capacity);
    // A new writer has a null buffer and size 0, so there is nothing to copy.
    if (w.size) std::memcpy(buffer.get(), w.buffer.get(), w.size);
    // This frees the old buffer, which is why the copy comes before it.
    w.buffer = std::move(buffer);
    w.capacity = capacity;
#ifdef TPKIT_JSON_ASAN
    ASAN_POISON_MEMORY_REGION(w.buffer.get() + w.size, capacity - w.size);
#endif
}

}  // namespace

// With size 4000, capacity 4096 and n 5000, 8192 leaves only 4192 bytes, so the capacity becomes
// 16384.
void Grow(Writer& w, std::size_t n) {
    std::size_t capacity = w.capacity < 4096 ? 4096 : w.capacity;
    while (capacity - w.size < n) capacity *= 2;
    if (capacity != w.capacity) Reallocate(w, capacity);
}

// With size 4000 and capacity 4096, n 200 gives 8192 and n 10000 gives 14000. Unlike Grow it has
// no least capacity.
void Reserve(Writer& w, std::size_t n) {
    // At least double, so that a document of many units is not copied once for each.
    if (w.capacity - w.size < n) Reallocate(w, std::max(w.size + n, 2 * w.capacity));
}

// The count starts at 1 so that 0 has one digit.
std::size_t DigitCount(std::uint64_t u) {
    std::size_t digits = 1;
    for (; u >= 10; u /= 10) ++digits;
    return digits;
}

// Fills from the end backwards, so digits must equal DigitCount(u): a larger count leaves leading
// bytes unwritten, a smaller one writes before to. For 12345 it writes 45, then 23, then 1.
void PutDigits(char* to, std::uint64_t u, std::size_t digits) {
    char* p = to + digits;
    for (; u >= 100; u /= 100) {
        p -= 2;
        std::memcpy(p, &kDecimalPairs[2 * (u % 100)], 2);
    }
    if (u >= 10)
        std::memcpy(p - 2, &kDecimalPairs[2 * u], 2);
    else
        p[-1] = static_cast<char>('0' + u);
}

std::size_t EscapedSize(std::string_view cp437) {
    std::size_t size = 0;
    for (const char c : cp437) size += kEscapes[static_cast<unsigned char>(c)].length;
    return size;
}

// Needs EscapedSize(cp437) bytes at to and checks nothing itself. Just the used length of each
// entry is copied, since copying all six bytes could run past the room at the last character.
void PutEscaped(char* to, std::string_view cp437) {
    for (const char c : cp437) {
        const Escape& e = kEscapes[static_cast<unsigned char>(c)];
        std::memcpy(to, e.bytes, e.length);
        to += e.length;
    }
}

void Number(Writer& w, std::int64_t value) {
    WritePart(w, [&](auto& out) { out.Comma(); out.Number(value); }, true);
}

void Bool(Writer& w, bool value) {
    WritePart(w, [&](auto& out) { out.Comma(); out.Put(value ? std::string_view("true") : "false"); }, true);
}

void Null(Writer& w) {
    WritePart(w, [&](auto& out) { out.Comma(); out.Put("null"); }, true);
}

// An empty text is written as an empty string, not null. The text must not lie in the writer's own
// buffer, which may be freed before the text is read.
void Text(Writer& w, std::string_view cp437) {
    WritePart(w, [&](auto& out) { out.Comma(); out.Text(cp437); }, true);
}

void Hex(Writer& w, std::string_view bytes) {
    WritePart(w, [&](auto& out) { out.Comma(); out.Hex(bytes); }, true);
}

}  // namespace unitsrc::json
