/*
 * Turns the bytes of a constant or typed constant into a Value tree, guided by its type.
 * DecodeValue sets up a Reading, which goes through the whole descent, and Decode picks a reader
 * by the type's standard first and by its kind when it has none. Arrays, records and objects come
 * back to Decode for their parts, so `at` (the place in the bytes) and `position` (the place in
 * the block, which relocation lookups take) must move by the same amounts. What cannot be decoded
 * becomes an Unknown value with a note, while running out of work leaves through the exception
 * that spend throws. The real-to-text functions at the end serve RealValue and outside callers
 * alike.
 */
#include "unitsrc/model/values.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "textutil/hex.h"

namespace unitsrc {

using upeek::ImageView;

namespace {

// Without a precision, to_chars gives the fewest digits that read back as the same T, so the
// argument's type matters: a float nearest to 0.1 gives "0.1", the same value passed as a double
// 0.10000000149011612. An infinity or a NaN gives an empty text, which RealValue turns into an
// Unknown value.
template <typename T>
std::string Shortest(T value) {
    if (!std::isfinite(value)) return "";
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    if (result.ec != std::errc()) return "";
    return std::string(text, result.ptr);
}

// Two hex digits a byte in storage order with blanks between, for the notes that show bytes as
// they stand.
std::string RawBytes(const ImageView& bytes, std::uint32_t at, std::uint32_t n) {
    std::string raw;
    for (std::uint32_t i = 0; i < n; ++i) {
        char hex[3] = {0, 0, 0};
        textutil::PutHex2(hex, upeek::Byte(bytes, at + i));
        if (i) raw += ' ';
        raw += hex;
    }
    return raw;
}

// Sizes 1 and 2 are read as such and every other size as four bytes. The sign matters when
// widening to 64 bits: the single byte FFh gives -1 when signed and 255 when not.
std::int64_t Ordinal(const ImageView& bytes, std::uint32_t at, std::uint32_t size, bool is_signed) {
    switch (size) {
        case 1: {
            const std::uint8_t b = upeek::Byte(bytes, at);
            return is_signed ? static_cast<std::int8_t>(b) : b;
        }
        case 2: {
            const std::uint16_t w = upeek::Word(bytes, at);
            return is_signed ? static_cast<std::int16_t>(w) : w;
        }
        default: {
            const std::uint32_t l = upeek::Long(bytes, at);
            // Both arms as 64 bits: a signed and an unsigned 32-bit arm would meet as unsigned.
            return is_signed ? std::int64_t{static_cast<std::int32_t>(l)} : std::int64_t{l};
        }
    }
}

// The state of one DecodeValue call. depth counts the Decode calls open at the moment, not those
// made, so whoever raises it must lower it again before returning.
struct Reading {
    ValueSource& source;
    const ImageView& bytes;
    bool untyped;
    int depth = 0;
};

Value Decode(Reading& r, int type, std::uint32_t at, std::uint32_t position);

// An Unknown may also stand as an item inside an array or a record, whose other items are still
// decoded; the Pascal writer therefore searches the whole tree before it writes a value.
Value Unknown(const std::string& note) {
    Value v;
    v.kind = Value::Kind::Unknown;
    v.note = note;
    return v;
}

// An ordinal value of a type whose values are numbers, chars, booleans or names.
Value OrdinalValue(const Type& t, std::int64_t n) {
    // The number is kept for every kind, also beside an enumeration's name: the Pascal writer
    // compares the numbers of neighbouring set items to join them into ranges.
    Value v;
    v.integer = n;
    if (t.kind == TypeKind::Char || t.standard == Standard::Char) {
        v.kind = Value::Kind::Char;
    } else if (t.kind == TypeKind::Boolean || t.standard == Standard::Boolean || t.standard == Standard::WordBool ||
               t.standard == Standard::LongBool) {
        v.kind = Value::Kind::Boolean;
    } else if (t.kind == TypeKind::Enum) {
        // Names are indexed from constants_low: with constants_low 1, the value 3 takes
        // constants[2]. A value outside the names stays a plain number.
        const std::int64_t i = n - t.constants_low;
        if (i >= 0 && i < static_cast<std::int64_t>(t.constants.size())) {
            v.kind = Value::Kind::EnumName;
            v.text = t.constants[static_cast<std::size_t>(i)];
        } else {
            v.kind = Value::Kind::Integer;
        }
    } else {
        v.kind = Value::Kind::Integer;
    }
    return v;
}

bool IsOrdinal(const Type& t) {
    switch (t.kind) {
        case TypeKind::Range:
        case TypeKind::Boolean:
        case TypeKind::Char:
        case TypeKind::Enum:
            return true;
        default:
            return false;
    }
}

// Gives the decimal text of a real, with one exception, Comp, which comes out as an Integer value.
Value RealValue(const Type& t, const ImageView& bytes, std::uint32_t at) {
    std::uint8_t b[10] = {};
    const std::uint32_t n = std::min<std::uint32_t>(t.size, 10);
    for (std::uint32_t i = 0; i < n; ++i) b[i] = upeek::Byte(bytes, at + i);
    Value v;
    v.kind = Value::Kind::Real;
    // A Comp is the 8087's 64-bit integer, so its eight bytes are copied as they are. As an
    // integer it keeps all its digits, which a double would not beyond 2^53.
    if (t.standard == Standard::Comp) {
        std::int64_t c;
        std::memcpy(&c, b, 8);
        v.kind = Value::Kind::Integer;
        v.integer = c;
        return v;
    }
    if (t.kind == TypeKind::Real48)
        v.text = Real48Text(b);
    else if (t.size == 4)
        v.text = SingleText(b);
    else if (t.size == 8)
        v.text = DoubleText(b);
    else if (t.size == 10)
        v.text = ExtendedValueText(b);
    // The text is empty for an infinity or a NaN, and also when the size fits none of the real
    // formats above.
    if (v.text.empty()) return Unknown("a real that is no finite number: " + RawBytes(bytes, at, n));
    return v;
}

Value StringValue(const Type& t, const ImageView& bytes, std::uint32_t at, bool untyped) {
    std::uint32_t length = upeek::Byte(bytes, at);
    // The first byte of a string is its length. A typed string cannot hold more than its size less
    // that byte: a string[10] takes 11 bytes, so a length byte of 200 is cut to 10. For an untyped
    // constant the length byte alone counts.
    if (!untyped && t.size > 0 && length > t.size - 1u) length = t.size - 1u;
    Value v;
    v.kind = Value::Kind::String;
    v.text = std::string(upeek::BytesAt(bytes, at + 1, length));
    return v;
}

Value SetValue(Reading& r, const Type& t, std::uint32_t at) {
    Value v;
    v.kind = Value::Kind::Set;
    if (t.element == kNoType) return Unknown("a set of an unknown base type");
    const Type& base = (*r.source.types)[static_cast<std::size_t>(t.element)];
    // A base type that is no ordinal gives no usable low bound, so its elements are counted from
    // 0.
    std::int64_t low = IsOrdinal(base) ? base.low : 0;
    // A set's first byte starts at a multiple of 8, so low is rounded down to one: 10 gives 8, and
    // element 10 is bit 2 of the first byte. Division in C++ rounds toward zero, hence the -7 for
    // negative bounds: -3 gives -10 / 8 = -1, so -8.
    const std::int64_t first = (low >= 0 ? low / 8 : (low - 7) / 8) * 8;
    for (std::uint32_t i = 0; i < t.size; ++i) {
        const std::uint8_t b = upeek::Byte(r.bytes, at + i);
        if (b == 0) continue;
        // Work is taken for bytes that hold elements. Going up through bytes and bits leaves the
        // items in ascending order, which the writer's joining of ranges relies on.
        r.source.spend(1);
        for (int bit = 0; bit < 8; ++bit)
            if (b & (1 << bit)) v.items.push_back(OrdinalValue(base, first + 8 * i + bit));
    }
    return v;
}

Value ArrayValue(Reading& r, const Type& t, std::uint32_t at, std::uint32_t position) {
    if (t.element == kNoType) return Unknown("an array of an unknown element type");
    const Type& element = (*r.source.types)[static_cast<std::size_t>(t.element)];
    // Keeps the division below from dividing by zero. A remainder smaller than one element is left
    // out.
    if (element.size == 0) return Unknown("an array of elements without size");
    const std::uint32_t count = t.size / element.size;
    Value v;
    v.kind = Value::Kind::Array;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Taken per element, so that a huge count from a damaged unit runs out of work instead of
        // filling memory.
        r.source.spend(1);
        v.items.push_back(Decode(r, t.element, at + i * element.size, position + i * element.size));
    }
    return v;
}

// A record's fields in offset order, as far as they do not overlay one another: of a
// record with variants, the fixed part and the first variant.
// The fields in order, up to the first that goes back inside one before it (a
// variant's).
Value FieldsValue(Reading& r, const std::vector<Field>& fields, std::uint32_t at, std::uint32_t position) {
    Value v;
    v.kind = Value::Kind::Record;
    std::uint32_t end = 0;
    for (const Field& f : fields) {
        // With fields at 0 (2 bytes), 2 (4 bytes) and 2 again, end is 6 at the third, which is
        // lower, so reading stops there. Gaps between fields are accepted. A field of unknown type
        // also ends the list, as its size, and so the next end, is not known.
        if (f.offset < end || f.type == kNoType) break;
        r.source.spend(1);
        v.fields.push_back(f.name);
        v.items.push_back(Decode(r, f.type, at + f.offset, position + f.offset));
        end = f.offset + (*r.source.types)[static_cast<std::size_t>(f.type)].size;
    }
    return v;
}

// An object's value names its fields as a record's does, its ancestors' first; the
// compiler fills in the link to the VMT, which is no field.
Value ObjectValue(Reading& r, const Type& t, std::uint32_t at, std::uint32_t position) {
    std::vector<const Type*> chain{&t};
    // The bound on the chain ends the walk when a damaged unit's types are each other's ancestors;
    // a parent still left after it means the chain was not followed to its root.
    while (chain.back()->parent != kNoType && chain.size() <= 32) {
        r.source.spend(1);
        chain.push_back(&(*r.source.types)[static_cast<std::size_t>(chain.back()->parent)]);
    }
    if (chain.back()->parent != kNoType) return Unknown("objects nest too deep");
    std::vector<Field> fields;
    // From the root ancestor down to the type itself. One ancestor whose members were not read
    // makes the whole value Unknown, since its fields would be missing from the front. All offsets
    // are taken from the same start of the object.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if ((*it)->kind != TypeKind::Object || !(*it)->members_read) return Unknown("a value of a type that holds no constant");
        fields.insert(fields.end(), (*it)->fields.begin(), (*it)->fields.end());
    }
    return FieldsValue(r, fields, at, position);
}

Value AddressValue(Reading& r, const Type& t, std::uint32_t at, std::uint32_t position) {
    Value v;
    // A relocation is asked for before the bytes are looked at: where one names a target, the
    // target is the value, whatever the bytes hold.
    if (r.source.address_at) {
        std::string target = r.source.address_at(position);
        if (!target.empty()) {
            v.kind = Value::Kind::Address;
            v.text = std::move(target);
            // For an address, integer says how it is to be written: a routine by its bare name,
            // anything else with "@" before it.
            v.integer = t.kind == TypeKind::Procedural ? kAddressRoutine : kAddressOf;
            return v;
        }
    }
    v.kind = Value::Kind::Nil;
    const std::uint32_t n = t.size < 4 ? t.size : 4;
    bool zero = true;
    for (std::uint32_t i = 0; i < n; ++i) zero = zero && upeek::Byte(r.bytes, at + i) == 0;
    if (zero) return v;
    // A pointer that holds an address of its own (a screen's, $A000:0000): its segment
    // and offset. A routine's address always has a relocation.
    if (t.kind != TypeKind::Procedural && n == 4) {
        v.kind = Value::Kind::Pointer;
        // The offset word comes first in memory: the bytes 00 00 00 A0 are $A000:0000 and give
        // A0000000h, which stays positive because the sum is made in 64 bits.
        v.integer = std::int64_t{upeek::Word(r.bytes, at + 2)} * 65536 + upeek::Word(r.bytes, at);
        return v;
    }
    // The kind is still Nil here, but with a note, which the writer puts in a comment beside
    // "nil".
    v.note = "the unit holds " + RawBytes(r.bytes, at, n) + " and names no target";
    return v;
}

Value Decode(Reading& r, int type, std::uint32_t at, std::uint32_t position) {
    r.source.spend(1);
    if (type == kNoType) return Unknown("a value of an unknown type");
    if (r.depth > 32) return Unknown("types nest too deep");
    const Type& t = (*r.source.types)[static_cast<std::size_t>(type)];
    // A type of size 0 must still have one byte in place.
    if (!upeek::Contains(r.bytes, at, r.untyped ? 1 : std::max<std::uint32_t>(t.size, 1)))
        return Unknown("its bytes are not there");
    ++r.depth;
    Value v;
    // A word that a relocation fills in with an offset: Ofs(X), or Ofs(TypeOf(T)^).
    if (!r.untyped && t.size == 2 && r.source.offset_at &&
        (t.standard == Standard::Word || t.standard == Standard::Integer ||
         (t.standard == Standard::None && t.kind == TypeKind::Range))) {
        ValueSource::OffsetTarget target = r.source.offset_at(position);
        if (!target.name.empty()) {
            // This return passes by the decrement at the end, so it lowers the depth itself;
            // otherwise a long array of relocated words would soon count as nested too deep.
            --r.depth;
            v.kind = Value::Kind::Address;
            v.text = std::move(target.name);
            v.integer = target.vmt ? kAddressVmtOffset : kAddressOffset;
            return v;
        }
    }
    switch (t.standard) {
        case Standard::ShortInt: v = OrdinalValue(t, Ordinal(r.bytes, at, r.untyped ? 4 : 1, true)); break;
        case Standard::Integer: v = OrdinalValue(t, Ordinal(r.bytes, at, r.untyped ? 4 : 2, true)); break;
        case Standard::LongInt: v = OrdinalValue(t, Ordinal(r.bytes, at, 4, true)); break;
        // Here untyped chooses both width and sign: a typed Byte of FFh is 255, while an untyped
        // constant is read as four signed bytes and can be negative.
        case Standard::Byte: v = OrdinalValue(t, Ordinal(r.bytes, at, r.untyped ? 4 : 1, r.untyped)); break;
        case Standard::Word: v = OrdinalValue(t, Ordinal(r.bytes, at, r.untyped ? 4 : 2, r.untyped)); break;
        case Standard::Boolean:
        case Standard::Char: v = OrdinalValue(t, upeek::Byte(r.bytes, at)); break;
        // Any word other than zero becomes 1, so TRUE has one number whatever bits were stored.
        case Standard::WordBool: v = OrdinalValue(t, upeek::Word(r.bytes, at) != 0); break;
        case Standard::LongBool: v = OrdinalValue(t, upeek::Long(r.bytes, at) != 0); break;
        case Standard::Single:
        case Standard::Double:
        case Standard::Extended:
        case Standard::Real:
        case Standard::Comp: v = RealValue(t, r.bytes, at); break;
        case Standard::String: v = StringValue(t, r.bytes, at, r.untyped); break;
        case Standard::Pointer:
        case Standard::PChar: v = AddressValue(r, t, at, position); break;
        case Standard::Untyped:
        case Standard::Text: v = Unknown("a value of a type without constants"); break;
        case Standard::None:
            switch (t.kind) {
                case TypeKind::Range:
                case TypeKind::Enum:
                    // The range's low bound decides the sign: the byte F6h is -10 in -10..10 but
                    // 246 in 0..255.
                    v = OrdinalValue(t, Ordinal(r.bytes, at, r.untyped ? 4 : t.size, r.untyped || t.low < 0));
                    break;
                case TypeKind::Boolean:
                case TypeKind::Char: v = OrdinalValue(t, upeek::Byte(r.bytes, at)); break;
                case TypeKind::Real8087:
                case TypeKind::Real48: v = RealValue(t, r.bytes, at); break;
                case TypeKind::String: v = StringValue(t, r.bytes, at, r.untyped); break;
                case TypeKind::Set: v = SetValue(r, t, at); break;
                case TypeKind::Array: v = ArrayValue(r, t, at, position); break;
                case TypeKind::Record: v = FieldsValue(r, t.fields, at, position); break;
                case TypeKind::Object:
                    v = r.source.objects ? ObjectValue(r, t, at, position) : Unknown("a value of a type that holds no constant");
                    break;
                case TypeKind::Pointer:
                case TypeKind::Procedural: v = AddressValue(r, t, at, position); break;
                default: v = Unknown("a value of a type that holds no constant"); break;
            }
            break;
    }
    --r.depth;
    return v;
}

}  // namespace

Value DecodeValue(ValueSource& source, int type, const ImageView& bytes, std::uint32_t at, std::uint32_t position,
                  bool untyped) {
    Reading r{source, bytes, untyped};
    return Decode(r, type, at, position);
}

std::string Real48Text(const std::uint8_t b[6]) {
    // An exponent byte of 0 means zero, whatever the other bytes hold.
    if (b[0] == 0) return "0.0";
    std::uint64_t mantissa = 0;
    // The bytes after the exponent run from the least significant to the most, so b[5] goes in
    // first. Its top bit is the sign, which the mask removes to leave 39 bits of fraction.
    for (int i = 5; i >= 1; --i) mantissa = mantissa << 8 | b[i];
    const bool negative = (b[5] & 0x80) != 0;
    mantissa &= (std::uint64_t{1} << 39) - 1;
    // The leading 1 is not stored and the exponent is biased by 129. For 82 00 00 00 00 A0 the
    // sign is set, the fraction is 0.25 and the exponent 130 - 129 = 1, so the value is -2.5. A
    // double holds every such real exactly.
    const double value = std::ldexp(1.0 + static_cast<double>(mantissa) / static_cast<double>(std::uint64_t{1} << 39),
                                    static_cast<int>(b[0]) - 129);
    return Shortest(negative ? -value : value);
}

std::string SingleText(const std::uint8_t b[4]) {
    float f;
    std::memcpy(&f, b, 4);
    return Shortest(f);
}

std::string DoubleText(const std::uint8_t b[8]) {
    double f;
    std::memcpy(&f, b, 8);
    return Shortest(f);
}

std::string ExtendedValueText(const std::uint8_t b[10]) {
    // The host's long double is the 8087's extended on x86; elsewhere, a double is near.
    if constexpr (sizeof(long double) >= 10 && std::numeric_limits<long double>::digits == 64) {
        long double f = 0;
        std::memcpy(&f, b, 10);
        return Shortest(f);
    } else {
        std::uint64_t mantissa;
        std::memcpy(&mantissa, b, 8);
        // The extended format stores its leading 1, so the mantissa is taken as a 64-bit integer
        // and 63 more comes off the exponent. For 1.0 that is 2^63 times 2^-63. Rounding to a
        // double can lose digits, and a value beyond a double's range becomes infinite and gives
        // an empty text.
        const int exponent = ((b[8] | b[9] << 8) & 0x7FFF) - 16383 - 63;
        const double value = std::ldexp(static_cast<double>(mantissa), exponent);
        return Shortest((b[9] & 0x80) ? -value : value);
    }
}

}  // namespace unitsrc
