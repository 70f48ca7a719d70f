#include "unitsrc/json/writer.h"

#include <charconv>
#include <cstring>

#include "textutil/hex.h"

namespace unitsrc::json {

// clang-format off
const std::uint16_t kCp437[256] = {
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

namespace {

void Separate(Writer& w) {
    if (w.comma) w.out += ',';
}

// The bytes of one small piece of the document (a member, a number), gathered and
// appended at once: most of the document is such pieces. Keys and the names of
// enumerated fields are short ASCII words of this writer; a longer one goes on its own.
struct Piece {
    char text[192];
    std::size_t n = 0;
};

constexpr std::size_t kShort = 48;

void Add(Piece& p, char c) { p.text[p.n++] = c; }
void Add(Piece& p, std::string_view s) {
    std::memcpy(p.text + p.n, s.data(), s.size());
    p.n += s.size();
}
void AddNumber(Piece& p, std::int64_t value) { p.n = static_cast<std::size_t>(std::to_chars(p.text + p.n, p.text + sizeof p.text, value).ptr - p.text); }
// The comma a value needs, and "key":.
void AddKey(Piece& p, const Writer& w, std::string_view key) {
    if (w.comma) Add(p, ',');
    Add(p, '"');
    Add(p, key);
    Add(p, "\":");
}
void Flush(Writer& w, const Piece& p, bool comma) {
    w.out.append(p.text, p.n);
    w.comma = comma;
}

// A code point of the basic plane in UTF-8.
void Utf8(std::string& out, std::uint16_t c) {
    if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (c & 0x3F));
}

}  // namespace

void Open(Writer& w, char bracket) {
    Separate(w);
    w.out += bracket;
    w.comma = false;
}

void Close(Writer& w, char bracket) {
    w.out += bracket;
    w.comma = true;
}

void Key(Writer& w, std::string_view key) {
    if (key.size() > kShort) {
        Separate(w);
        w.out += '"';
        w.out += key;
        w.out += "\":";
        w.comma = false;
        return;
    }
    Piece p;
    AddKey(p, w, key);
    Flush(w, p, false);
}

void Number(Writer& w, std::int64_t value) {
    Piece p;
    if (w.comma) Add(p, ',');
    AddNumber(p, value);
    Flush(w, p, true);
}

void Bool(Writer& w, bool value) {
    Separate(w);
    w.out += value ? "true" : "false";
    w.comma = true;
}

void Null(Writer& w) {
    Separate(w);
    w.out += "null";
    w.comma = true;
}

void Member(Writer& w, std::string_view key, std::int64_t value) {
    if (key.size() > kShort) {
        Key(w, key);
        Number(w, value);
        return;
    }
    Piece p;
    AddKey(p, w, key);
    AddNumber(p, value);
    Flush(w, p, true);
}

void MemberBool(Writer& w, std::string_view key, bool value) {
    Key(w, key);
    Bool(w, value);
}

void Text(Writer& w, std::string_view cp437) {
    Separate(w);
    std::string& out = w.out;
    out += '"';
    std::size_t plain = 0;  // where the run of bytes that stand as they are began
    for (std::size_t i = 0; i < cp437.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(cp437[i]);
        if (b >= 0x20 && b < 0x80 && b != '"' && b != '\\') continue;
        out.append(cp437.data() + plain, i - plain);
        plain = i + 1;
        if (b >= 0x80) {
            Utf8(out, kCp437[b]);
        } else if (b == '"' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
        } else {
            char escape[6] = {'\\', 'u', '0', '0', 0, 0};
            textutil::PutHex2(escape + 4, b);
            out.append(escape, 6);
        }
    }
    out.append(cp437.data() + plain, cp437.size() - plain);
    out += '"';
    w.comma = true;
}

void Hex(Writer& w, std::string_view bytes) {
    Separate(w);
    std::string& out = w.out;
    out += '"';
    const std::size_t at = out.size();
    out.resize(at + 2 * bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) textutil::PutHex2(&out[at + 2 * i], static_cast<std::uint8_t>(bytes[i]));
    out += '"';
    w.comma = true;
}

void MemberTextOrNull(Writer& w, std::string_view key, std::string_view cp437) {
    Key(w, key);
    if (cp437.empty())
        Null(w);
    else
        Text(w, cp437);
}

void MemberEnum(Writer& w, std::string_view key, std::string_view name, std::int64_t raw) {
    if (key.size() > kShort || name.size() > kShort) {
        Key(w, key);
        BeginObject(w);
        MemberText(w, "name", name);
        Member(w, "value", raw);
        EndObject(w);
        return;
    }
    Piece p;
    AddKey(p, w, key);
    Add(p, "{\"name\":\"");
    Add(p, name);
    Add(p, "\",\"value\":");
    AddNumber(p, raw);
    Add(p, '}');
    Flush(w, p, true);
}

}  // namespace unitsrc::json
