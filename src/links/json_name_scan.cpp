// SPDX-License-Identifier: Apache-2.0
#include "links/json_name_scan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "common/strict_json.h"
#include "common/utf8.h"

namespace {

constexpr int kMaxDepth = 64;

// Printable ASCII other than the quote and the backslash: string bytes taken as they stand.
constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[static_cast<size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

class Scanner {
  public:
    Scanner(const char* p, size_t n) : p_(p), end_(p + n) {}

    NameScan run(std::string& name) {
        skipSpace();
        if (p_ < end_ && *p_ == '{') {
            if (!object(0, &name)) return failure();
        } else if (!value(0)) {
            return failure();
        } else {
            topIsObject_ = false;
        }
        skipSpace();
        if (p_ != end_ || unsure_) return NameScan::Unsure;
        if (!topIsObject_ || !nameIsString_) return NameScan::NoName;
        return NameScan::Name;
    }

  private:
    // Where the scan stops, the general reader decides: its rules for edge syntax (escapes,
    // number forms) are the ones that count.
    NameScan failure() const { return NameScan::Unsure; }

    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    bool hex4(uint32_t& v) {
        if (end_ - p_ < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // A string at p_ (on its opening quote); decoded into `out` when given.
    bool string(std::string* out) {
        ++p_;
        while (p_ < end_) {
            // A run of plain characters is taken (and copied) whole.
            const char* run = p_;
            const char* p = p_;
            while (p < end_ && kPlain[static_cast<unsigned char>(*p)]) ++p;
            p_ = p;
            if (out && p != run) out->append(run, static_cast<size_t>(p - run));
            if (p_ >= end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c != '\\') {
                // Printable ASCII is settled here; raw control characters (which some
                // readers allow) and other bytes go to the general reader.
                unsure_ = true;
                return false;
            }
            if (++p_ >= end_) return false;
            const char e = *p_++;
            char decoded = 0;
            switch (e) {
                case '"':
                    decoded = '"';
                    break;
                case '\\':
                    decoded = '\\';
                    break;
                case '/':
                    decoded = '/';
                    break;
                case 'b':
                    decoded = '\b';
                    break;
                case 'f':
                    decoded = '\f';
                    break;
                case 'n':
                    decoded = '\n';
                    break;
                case 'r':
                    decoded = '\r';
                    break;
                case 't':
                    decoded = '\t';
                    break;
                case 'u': {
                    uint32_t cp = 0;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xD800 && cp <= 0xDFFF) {
                        // Surrogates: leave their pairing rules to the general reader.
                        unsure_ = true;
                        return false;
                    }
                    if (out) append_utf8(*out, cp);
                    continue;
                }
                default:
                    return false;
            }
            if (out) *out += decoded;
        }
        return false;
    }

    bool literal(const char* word, size_t len) {
        if (static_cast<size_t>(end_ - p_) < len) return false;
        for (size_t i = 0; i < len; ++i) {
            if (p_[i] != word[i]) return false;
        }
        p_ += len;
        return true;
    }

    // A number; one with an exponent or many digits may lie beyond a double's range,
    // where the general reader's rule decides, so those leave the scan unsure.
    bool number() {
        const char* e = json_number_end(p_, end_);
        if (!e) return false;
        if (e - p_ > 15 || std::find_if(p_, e, [](char c) { return c == 'e' || c == 'E'; }) != e)
            unsure_ = true;
        p_ = e;
        return true;
    }

    bool array(int depth) {
        ++p_;
        skipSpace();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        while (true) {
            if (!value(depth + 1)) return false;
            skipSpace();
            if (p_ >= end_) return false;
            if (*p_ == ']') {
                ++p_;
                return true;
            }
            if (*p_++ != ',') return false;
        }
    }

    // Whether the key whose quoted text starts at `start` and ends before p_ is `name`.
    // Keys are compared as they stand; only one with an escape in it is decoded first.
    bool isNameKey(const char* start) const {
        const std::string_view raw(start + 1, static_cast<size_t>(p_ - start - 2));
        if (raw.find('\\') == std::string_view::npos) return raw == "name";
        Scanner again(start, static_cast<size_t>(p_ - start));
        std::string key;
        return again.string(&key) && key == "name";
    }

    // An object; at the top level (`name` given) its `name` member is picked up.
    bool object(int depth, std::string* name) {
        ++p_;
        skipSpace();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        while (true) {
            skipSpace();
            if (p_ >= end_ || *p_ != '"') return false;
            const char* const keyStart = p_;
            if (!string(nullptr)) return false;
            const bool isName = name && isNameKey(keyStart);
            skipSpace();
            if (p_ >= end_ || *p_++ != ':') return false;
            skipSpace();
            if (isName) {
                // The last `name` wins, as in the general reader.
                if (p_ < end_ && *p_ == '"') {
                    name->clear();
                    if (!string(name)) return false;
                    nameIsString_ = true;
                } else {
                    const char c = p_ < end_ ? *p_ : 0;
                    if (!value(depth + 1)) return false;
                    nameIsString_ = false;
                    // A number or boolean still names the device, in its text form.
                    if (c != '{' && c != '[' && c != 'n') unsure_ = true;
                }
            } else if (!value(depth + 1)) {
                return false;
            }
            skipSpace();
            if (p_ >= end_) return false;
            if (*p_ == '}') {
                ++p_;
                return true;
            }
            if (*p_++ != ',') return false;
        }
    }

    bool value(int depth) {
        if (depth > kMaxDepth) {
            unsure_ = true;
            return false;
        }
        skipSpace();
        if (p_ >= end_) return false;
        switch (*p_) {
            case '{':
                return object(depth, nullptr);
            case '[':
                return array(depth);
            case '"':
                return string(nullptr);
            case 't':
                return literal("true", 4);
            case 'f':
                return literal("false", 5);
            case 'n':
                return literal("null", 4);
            default:
                return number();
        }
    }

    const char* p_;
    const char* end_;
    bool unsure_ = false;
    bool topIsObject_ = true;
    bool nameIsString_ = false;
};

}  // namespace

NameScan scan_json_name(const char* p, size_t n, std::string& name) {
    name.clear();
    return Scanner(p, n).run(name);
}
