/*
 * Checks a JSON text by recursive descent, without building values. Value looks at the first
 * character after blanks and hands over to Container, String, Word or Number; Container calls
 * Value again for what it holds. They share one Checker, whose position moves on as text is
 * accepted. A false return ends the descent at once, and the first failure's message is what
 * CheckJson returns.
 */
#include "unitsrc/json/check.h"

#include <set>

namespace unitsrc::json {

namespace {

// Bounds the recursion, since Value and Container call each other once per level and deep nesting
// would otherwise use up the stack. The 256th bracket inside the others is met at depth 255 and
// passes; the 257th fails.
constexpr int kMaxDepth = 256;

struct Checker {
    std::string_view text;
    std::size_t at = 0;
    std::string error;
};

// Returns false so that a caller can return the call itself. The message takes c.at as it stands,
// so the position must be on the offending place before the call.
bool Fail(Checker& c, const char* what) {
    if (c.error.empty()) c.error = std::string(what) + " at byte " + std::to_string(c.at);
    return false;
}

void Blanks(Checker& c) {
    while (c.at < c.text.size() &&
           (c.text[c.at] == ' ' || c.text[c.at] == '\t' || c.text[c.at] == '\n' || c.text[c.at] == '\r'))
        ++c.at;
}

bool Peek(const Checker& c, char ch) { return c.at < c.text.size() && c.text[c.at] == ch; }

// Past the end this gives 0, which is no hexadecimal digit, continuation byte or known escape, so
// look-ahead near the end fails without bounds tests of its own.
std::uint8_t ByteAt(const Checker& c, std::size_t at) {
    return at < c.text.size() ? static_cast<std::uint8_t>(c.text[at]) : 0;
}

bool IsHex(std::uint8_t b) { return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F'); }

// One UTF-8 sequence of two to four bytes, at its shortest form, no surrogate.
bool Utf8Sequence(Checker& c) {
    const std::uint8_t b = ByteAt(c, c.at);
    int more = 0;
    std::uint32_t cp = 0;
    // 0xC0 and 0xC1 could begin only overlong forms, and leads above 0xF4 would pass 0x10FFFF, so
    // neither is taken as a lead.
    if (b >= 0xC2 && b <= 0xDF) {
        more = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        more = 2;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        more = 3;
        cp = b & 0x07;
    } else {
        return Fail(c, "a byte that starts no UTF-8 character");
    }
    for (int i = 1; i <= more; ++i) {
        const std::uint8_t n = ByteAt(c, c.at + i);
        if ((n & 0xC0) != 0x80) return Fail(c, "a UTF-8 character cut short");
        // Six bits join at each step: E2 82 AC gives 2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (n & 0x3F);
    }
    // Two-byte forms need no length test, as the lead 0xC2 already gives at least 0x80. E0 80 80
    // gives 0 and fails as overlong; ED A0 80 gives 0xD800 and fails as a surrogate.
    if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return Fail(c, "a UTF-8 character in a longer form than it needs, or a surrogate");
    c.at += more + 1;
    return true;
}

// Expects c.at on the opening quote and leaves it after the closing one. When value is given it
// collects the text between the quotes, with escapes copied as spelled.
bool String(Checker& c, std::string* value) {
    ++c.at;  // the opening quote
    for (;;) {
        if (c.at >= c.text.size()) return Fail(c, "a string without its closing quote");
        const std::uint8_t b = ByteAt(c, c.at);
        if (b == '"') {
            ++c.at;
            return true;
        }
        if (b < 0x20) return Fail(c, "a control character in a string");
        if (b == '\\') {
            const std::uint8_t e = ByteAt(c, c.at + 1);
            if (e == 'u') {
                for (int i = 2; i < 6; ++i)
                    if (!IsHex(ByteAt(c, c.at + i))) return Fail(c, "a \\u escape without four hexadecimal digits");
                if (value) value->append(c.text.substr(c.at, 6));
                c.at += 6;
                continue;
            }
            if (std::string_view("\"\\/bfnrt").find(static_cast<char>(e)) == std::string_view::npos || e == 0)
                return Fail(c, "an unknown escape");
            if (value) value->append(c.text.substr(c.at, 2));
            c.at += 2;
            continue;
        }
        const std::size_t start = c.at;
        if (b < 0x80)
            ++c.at;
        else if (!Utf8Sequence(c))
            return false;
        if (value) value->append(c.text.substr(start, c.at - start));
    }
}

bool Digits(Checker& c) {
    const std::size_t start = c.at;
    while (c.at < c.text.size() && c.text[c.at] >= '0' && c.text[c.at] <= '9') ++c.at;
    return c.at > start;
}

bool Number(Checker& c) {
    if (Peek(c, '-')) ++c.at;
    // A leading zero ends the integer part: of "01" the 0 is accepted here and the 1 is left for
    // the caller, which refuses it.
    if (Peek(c, '0')) {
        ++c.at;
    } else if (!Digits(c)) {
        return Fail(c, "a number without digits");
    }
    if (Peek(c, '.')) {
        ++c.at;
        if (!Digits(c)) return Fail(c, "a fraction without digits");
    }
    if (Peek(c, 'e') || Peek(c, 'E')) {
        ++c.at;
        if (Peek(c, '+') || Peek(c, '-')) ++c.at;
        if (!Digits(c)) return Fail(c, "an exponent without digits");
    }
    return true;
}

bool Word(Checker& c, std::string_view word) {
    if (c.text.substr(c.at, word.size()) != word) return Fail(c, "an unknown word");
    c.at += word.size();
    return true;
}

bool Value(Checker& c, int depth);

// An object (keys set) or an array, from its opening bracket: members or elements
// apart by commas up to the closing bracket.
bool Container(Checker& c, int depth, std::set<std::string>* keys) {
    const char close = keys ? '}' : ']';
    ++c.at;
    Blanks(c);
    if (Peek(c, close)) {
        ++c.at;
        return true;
    }
    for (;;) {
        if (keys) {
            Blanks(c);
            if (!Peek(c, '"')) return Fail(c, "an object member without a string key");
            std::string key;
            const std::size_t key_at = c.at;
            if (!String(c, &key)) return false;
            if (!keys->insert(key).second) {
                // Back to the start of the repeated key, so that the message points there and not
                // after it.
                c.at = key_at;
                return Fail(c, "a key that the object holds already");
            }
            Blanks(c);
            if (!Peek(c, ':')) return Fail(c, "a key without its colon");
            ++c.at;
        }
        if (!Value(c, depth)) return false;
        Blanks(c);
        if (Peek(c, close)) {
            ++c.at;
            return true;
        }
        if (!Peek(c, ',')) return Fail(c, keys ? "neither a comma nor the end of the object"
                                                : "neither a comma nor the end of the array");
        // After a comma another item must follow: "[1,]" goes on to Value, which meets the bracket
        // and fails as a number without digits.
        ++c.at;
    }
}

bool Value(Checker& c, int depth) {
    Blanks(c);
    if (c.at >= c.text.size()) return Fail(c, "the text ends where a value should be");
    switch (c.text[c.at]) {
        case '{': {
            std::set<std::string> keys;
            return depth < kMaxDepth ? Container(c, depth + 1, &keys) : Fail(c, "nesting too deep");
        }
        case '[': return depth < kMaxDepth ? Container(c, depth + 1, nullptr) : Fail(c, "nesting too deep");
        case '"': return String(c, nullptr);
        case 't': return Word(c, "true");
        case 'f': return Word(c, "false");
        case 'n': return Word(c, "null");
        // Other characters are tried as a number, so a stray letter is reported as a number
        // without digits.
        default: return Number(c);
    }
}

}  // namespace

std::string CheckJson(std::string_view text) {
    Checker c{text, 0, {}};
    if (!Value(c, 0)) return c.error;
    Blanks(c);
    if (c.at != text.size()) Fail(c, "more after the value");
    return c.error;
}

}  // namespace unitsrc::json
