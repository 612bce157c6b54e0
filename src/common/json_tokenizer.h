// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf8.h"

// The lexing of JSON text (RFC 8259) that every reader of outside text shares: the strict
// check, the compact reply reader and the announcement name scan. walk() reads the text
// once, without recursion or allocation, and tells a handler what it meets; the handler
// says what it takes (which strings, numbers, how deep) and makes of it what it needs.
// All of it is inline, so that each reader's walk is compiled with its handler in it.
namespace json {

inline bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

inline const char* skip_space(const char* p, const char* end) {
    while (p != end && is_space(*p)) ++p;
    return p;
}

// The value of a hex digit, or -1.
inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The number that starts at `p`: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
struct Number {
    const char* end = nullptr;  // past the number; nullptr when no number starts at p
    bool negative = false;
    size_t digits = 0;  // of the integer part
    bool fraction = false;
    bool exponent = false;
};

inline Number scan_number(const char* p, const char* end) {
    Number n;
    const auto digits = [&] {
        const char* start = p;
        while (p != end && *p >= '0' && *p <= '9') ++p;
        return static_cast<size_t>(p - start);
    };
    if (p != end && *p == '-') {
        n.negative = true;
        ++p;
    }
    if (p != end && *p == '0') {
        ++p;
        n.digits = 1;
    } else if ((n.digits = digits()) == 0) {
        return n;
    }
    if (p != end && *p == '.') {
        ++p;
        if (digits() == 0) return n;
        n.fraction = true;
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-')) ++p;
        if (digits() == 0) return n;
        n.exponent = true;
    }
    n.end = p;
    return n;
}

// Which bytes a string holds as they stand besides printable ASCII: none, or every byte of
// 0x80 and up as well (whose encoding is then the code page's business, not the grammar's).
enum class Bytes { Ascii, Any };

namespace detail {

template <Bytes kBytes>
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    const int last = kBytes == Bytes::Any ? 0xFF : 0x7F;
    for (int c = 0x20; c <= last; ++c) plain[static_cast<size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

inline char32_t hex4(const char* p) {
    return static_cast<char32_t>(hex_value(p[0]) << 12 | hex_value(p[1]) << 8 |
                                 hex_value(p[2]) << 4 | hex_value(p[3]));
}

}  // namespace detail

struct String {
    const char* end = nullptr;  // past the closing quote; nullptr when the string is broken
    bool escaped = false;       // it holds an escape
};

// The string whose text begins at `p` (just past its opening quote): plain bytes, and the
// escapes \" \\ \/ \b \f \n \r \t \uXXXX. A control character, a byte kBytes does not
// take or any other escape breaks it.
template <Bytes kBytes>
inline String scan_string(const char* p, const char* end) {
    String s;
    while (true) {
        while (p != end && detail::kPlain<kBytes>[static_cast<uint8_t>(*p)]) ++p;
        if (p == end) return s;
        if (*p == '"') {
            s.end = p + 1;
            return s;
        }
        if (*p != '\\' || ++p == end) return s;
        switch (*p++) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                break;
            case 'u':
                if (end - p < 4) return s;
                for (int i = 0; i < 4; ++i, ++p) {
                    if (hex_value(*p) < 0) return s;
                }
                break;
            default:
                return s;
        }
        s.escaped = true;
    }
}

// Decodes the text of a string that scan_string took (between its quotes, end excluded):
// each run of bytes that stand as they are goes to out.bytes(begin, end), each escape to
// out.code_point(c): a \u escape of a high surrogate followed by one of a low surrogate as
// the code point of the pair, any other surrogate as it stands. false from `out` stops the
// decoding and is returned.
template <class Out>
inline bool decode_string(const char* p, const char* end, Out& out) {
    while (p != end) {
        const char* run = p;
        while (p != end && *p != '\\') ++p;
        if (p != run && !out.bytes(run, p)) return false;
        if (p == end) return true;
        const char e = p[1];
        p += 2;
        char32_t c = static_cast<unsigned char>(e);
        switch (e) {
            case 'b':
                c = '\b';
                break;
            case 'f':
                c = '\f';
                break;
            case 'n':
                c = '\n';
                break;
            case 'r':
                c = '\r';
                break;
            case 't':
                c = '\t';
                break;
            case 'u':
                c = detail::hex4(p);
                p += 4;
                if (c >= 0xD800 && c < 0xDC00 && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                    const char32_t low = detail::hex4(p + 2);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                        p += 6;
                    }
                }
                break;
            default:  // " \ /
                break;
        }
        if (!out.code_point(c)) return false;
    }
    return true;
}

inline bool is_surrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// The text of a string that scan_string took, decoded and appended to `out` as UTF-8;
// false at a surrogate without its partner, which UTF-8 cannot hold.
inline bool append_string_utf8(const char* p, const char* end, std::string& out) {
    struct Utf8 {
        std::string& out;
        bool bytes(const char* b, const char* e) {
            out.append(b, e);
            return true;
        }
        bool code_point(char32_t c) {
            if (is_surrogate(c)) return false;
            append_utf8(out, c);
            return true;
        }
    } sink{out};
    return decode_string(p, end, sink);
}

enum class Literal { True, False, Null };

inline std::string_view literal_text(Literal l) {
    switch (l) {
        case Literal::True:
            return "true";
        case Literal::False:
            return "false";
        case Literal::Null:
            break;
    }
    return "null";
}

// What walk() meets, each with the depth it is met at: the number of containers open
// around it, a container counting itself from its opening to its close. Strings come as
// their text between the quotes, not decoded (decode_string does that when wanted). Any
// hook that returns false stops the walk. A handler derives from this one and hides the
// hooks it wants; it also says how deep containers nest (kMaxDepth) and which bytes
// strings hold (kStringBytes).
struct Handler {
    bool open(bool /*object*/, int /*depth*/) { return true; }
    bool close(bool /*object*/, int /*depth*/) { return true; }
    bool key(const char* /*begin*/, const char* /*end*/, bool /*escaped*/, int /*depth*/) {
        return true;
    }
    // After the value of each member of an object.
    bool member_end(int /*depth*/) { return true; }
    // Between two members or two elements.
    bool comma(int /*depth*/) { return true; }
    bool string(const char* /*begin*/, const char* /*end*/, bool /*escaped*/, int /*depth*/) {
        return true;
    }
    bool number(const char* /*begin*/, const Number& /*n*/, int /*depth*/) { return true; }
    bool literal(Literal /*l*/, int /*depth*/) { return true; }
};

enum class Walk {
    Json,     // one JSON value with blanks around it, the handler took all of it
    NotJson,  // the grammar is broken
    TooDeep,  // containers nest deeper than the handler's kMaxDepth
    Stopped,  // the handler said no
};

namespace detail {

// A member's key and its colon at `p` (after blanks), and the blanks after the colon;
// nullptr with `fault` set when they are not there or the handler stops.
template <class H>
[[gnu::always_inline]] inline const char* key(const char* p, const char* end, H& h, int depth,
                                              Walk& fault) {
    fault = Walk::NotJson;
    if (p == end || *p != '"') return nullptr;
    const String k = scan_string<H::kStringBytes>(p + 1, end);
    if (!k.end) return nullptr;
    if (!h.key(p + 1, k.end - 1, k.escaped, depth)) {
        fault = Walk::Stopped;
        return nullptr;
    }
    p = skip_space(k.end, end);
    if (p == end || *p != ':') return nullptr;
    return skip_space(p + 1, end);
}

inline bool match(const char*& p, const char* end, std::string_view word) {
    if (static_cast<size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word)
        return false;
    p += word.size();
    return true;
}

}  // namespace detail

// Walks the JSON text from `p` to `end` with handler `h`, one value at a time and then
// whatever closes or continues the containers around it.
template <class H>
inline Walk walk(const char* p, const char* end, H& h) {
    constexpr int kMaxDepth = H::kMaxDepth;
    // Bit d - 1 set: the container at depth d is an object.
    std::array<uint64_t, (kMaxDepth + 63) / 64> objects{};
    const auto isObject = [&objects](int d) {
        return (objects[static_cast<size_t>(d - 1) / 64] >> ((d - 1) % 64) & 1) != 0;
    };
    int depth = 0;
    Walk fault = Walk::NotJson;
    p = skip_space(p, end);
    while (true) {
        if (p == end) return Walk::NotJson;
        switch (*p) {
            case '{':
            case '[': {
                const bool object = *p == '{';
                if (depth == kMaxDepth) return Walk::TooDeep;
                ++depth;
                uint64_t& word = objects[static_cast<size_t>(depth - 1) / 64];
                const uint64_t bit = uint64_t{1} << ((depth - 1) % 64);
                word = object ? word | bit : word & ~bit;
                if (!h.open(object, depth)) return Walk::Stopped;
                p = skip_space(p + 1, end);
                if (p == end || *p != (object ? '}' : ']')) {
                    if (object && !(p = detail::key(p, end, h, depth, fault))) return fault;
                    continue;
                }
                ++p;
                if (!h.close(object, depth)) return Walk::Stopped;
                --depth;
                break;
            }
            case '"': {
                const String s = scan_string<H::kStringBytes>(p + 1, end);
                if (!s.end) return Walk::NotJson;
                if (!h.string(p + 1, s.end - 1, s.escaped, depth)) return Walk::Stopped;
                p = s.end;
                break;
            }
            case 't':
            case 'f':
            case 'n': {
                const Literal l = *p == 't'   ? Literal::True
                                  : *p == 'f' ? Literal::False
                                              : Literal::Null;
                if (!detail::match(p, end, literal_text(l))) return Walk::NotJson;
                if (!h.literal(l, depth)) return Walk::Stopped;
                break;
            }
            default: {
                const Number n = scan_number(p, end);
                if (!n.end) return Walk::NotJson;
                if (!h.number(p, n, depth)) return Walk::Stopped;
                p = n.end;
            }
        }
        // After a value: close containers, or go on to the next member or element.
        while (true) {
            p = skip_space(p, end);
            if (depth == 0) return p == end ? Walk::Json : Walk::NotJson;
            if (p == end) return Walk::NotJson;
            const bool object = isObject(depth);
            if (object && !h.member_end(depth)) return Walk::Stopped;
            if (*p == (object ? '}' : ']')) {
                ++p;
                if (!h.close(object, depth)) return Walk::Stopped;
                --depth;
                continue;
            }
            if (*p != ',') return Walk::NotJson;
            if (!h.comma(depth)) return Walk::Stopped;
            p = skip_space(p + 1, end);
            if (object && !(p = detail::key(p, end, h, depth, fault))) return fault;
            break;
        }
    }
}

}  // namespace json
