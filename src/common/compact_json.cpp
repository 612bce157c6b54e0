// SPDX-License-Identifier: Apache-2.0
#include "common/compact_json.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/utf8.h"

namespace {

// Beyond this depth, and beyond these digits, the general reader decides.
constexpr int kMaxDepth = 64;
constexpr size_t kMaxDigits = 18;  // every such integer is an int64, written back as read

char hexDigit(unsigned v) {
    return static_cast<char>(v < 10 ? '0' + v : 'a' + v - 10);
}

void appendEscape(std::string& out, char16_t u) {
    out += "\\u";
    out += hexDigit(u >> 12 & 0xF);
    out += hexDigit(u >> 8 & 0xF);
    out += hexDigit(u >> 4 & 0xF);
    out += hexDigit(u & 0xF);
}

bool isHigh(char16_t u) {
    return u >= 0xD800 && u < 0xDC00;
}

bool isLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

char32_t pair(char16_t high, char16_t low) {
    return 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (low - 0xDC00);
}

// UTF-16 as UTF-8; false at a surrogate without its partner.
bool toUtf8(std::u16string_view s, std::string& out) {
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t u = s[i];
        if (isHigh(u) && i + 1 < s.size() && isLow(s[i + 1])) {
            append_utf8(out, pair(u, s[++i]));
        } else if (isHigh(u) || isLow(u)) {
            return false;
        } else {
            append_utf8(out, u);
        }
    }
    return true;
}

class Reader {
  public:
    explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    std::optional<PlainJsonObject> run() {
        skipSpace();
        if (p_ == end_ || *p_ != '{' || !object(1)) return std::nullopt;
        skipSpace();
        if (p_ != end_) return std::nullopt;
        return std::move(result_);
    }

  private:
    struct Member {
        std::string_view key;
        size_t begin;  // of `"key":value` in the output
        size_t end;
    };

    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    bool at(char c) const { return p_ != end_ && *p_ == c; }

    bool value(int depth) {
        if (p_ == end_) return false;
        switch (*p_) {
            case '{':
                return object(depth + 1);
            case '[':
                return array(depth + 1);
            case '"':
                return string();
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return integer();
        }
    }

    bool literal(std::string_view word) {
        if (static_cast<size_t>(end_ - p_) < word.size() ||
            std::string_view(p_, word.size()) != word) {
            return false;
        }
        out().append(word);
        p_ += word.size();
        return true;
    }

    // -?(0|[1-9][0-9]*) and no fraction or exponent; -0 is written as Qt writes it.
    bool integer() {
        const char* start = p_;
        if (at('-')) ++p_;
        const char* digits = p_;
        if (at('0')) {
            ++p_;
        } else {
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        const auto count = static_cast<size_t>(p_ - digits);
        if (count == 0 || count > kMaxDigits || at('.') || at('e') || at('E')) return false;
        if (count == 1 && *digits == '0') {
            out() += '0';
        } else {
            out().append(start, p_);
        }
        return true;
    }

    // A string at its opening quote. Without escapes it is written as it stands; with
    // them it is decoded and written again, as the general reader and writer would.
    bool string() {
        const char* start = ++p_;
        while (p_ != end_) {
            const auto c = static_cast<uint8_t>(*p_);
            if (c == '"') {
                out() += '"';
                out().append(start, p_);
                out() += '"';
                ++p_;
                escaped_ = false;
                return true;
            }
            if (c < 0x20 || c >= 0x80) return false;
            if (c == '\\') break;
            ++p_;
        }
        units_.assign(start, p_);
        while (p_ != end_) {
            const auto c = static_cast<uint8_t>(*p_++);
            if (c == '"') {
                append_json_string(out(), units_);
                escaped_ = true;
                return true;
            }
            if (c < 0x20 || c >= 0x80) return false;
            if (c != '\\') {
                units_ += static_cast<char16_t>(c);
                continue;
            }
            if (p_ == end_) return false;
            switch (*p_++) {
                case '"':
                    units_ += u'"';
                    break;
                case '\\':
                    units_ += u'\\';
                    break;
                case '/':
                    units_ += u'/';
                    break;
                case 'b':
                    units_ += u'\b';
                    break;
                case 'f':
                    units_ += u'\f';
                    break;
                case 'n':
                    units_ += u'\n';
                    break;
                case 'r':
                    units_ += u'\r';
                    break;
                case 't':
                    units_ += u'\t';
                    break;
                case 'u': {
                    char16_t u = 0;
                    for (int i = 0; i < 4; ++i, ++p_) {
                        if (p_ == end_) return false;
                        const char h = *p_;
                        const int v = h >= '0' && h <= '9'   ? h - '0'
                                      : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                      : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                             : -1;
                        if (v < 0) return false;
                        u = static_cast<char16_t>(u << 4 | v);
                    }
                    units_ += u;
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }

    bool array(int depth) {
        if (depth > kMaxDepth) return false;
        ++p_;
        out() += '[';
        skipSpace();
        if (at(']')) {
            ++p_;
            out() += ']';
            return true;
        }
        while (true) {
            if (!value(depth)) return false;
            skipSpace();
            if (at(']')) {
                ++p_;
                out() += ']';
                return true;
            }
            if (!at(',')) return false;
            ++p_;
            out() += ',';
            skipSpace();
        }
    }

    // A key without escapes: its text is its value, and bytes order it as code units do.
    bool plainKey(std::string_view& key) {
        if (!at('"')) return false;
        const char* start = ++p_;
        while (p_ != end_ && *p_ != '"') {
            const auto c = static_cast<uint8_t>(*p_);
            if (c < 0x20 || c >= 0x80 || c == '\\') return false;
            ++p_;
        }
        if (p_ == end_) return false;
        key = std::string_view(start, static_cast<size_t>(p_ - start));
        ++p_;
        return true;
    }

    bool object(int depth) {
        if (depth > kMaxDepth) return false;
        ++p_;
        std::string& o = out();
        const size_t open = o.size();
        o += '{';
        skipSpace();
        if (at('}')) {
            ++p_;
            o += '}';
            return true;
        }
        const size_t first = members_.size();
        while (true) {
            std::string_view key;
            if (!plainKey(key)) return false;
            skipSpace();
            if (!at(':')) return false;
            ++p_;
            skipSpace();
            const size_t begin = o.size();
            o += '"';
            o.append(key);
            o += "\":";
            const size_t valueBegin = o.size();
            if (!value(depth)) return false;
            if (depth == 1 && !judge(key, valueBegin)) return false;
            members_.push_back({key, begin, o.size()});
            skipSpace();
            if (at('}')) break;
            if (!at(',')) return false;
            ++p_;
            o += ',';
            skipSpace();
        }
        ++p_;
        const auto from = members_.begin() + static_cast<std::ptrdiff_t>(first);
        const auto byKey = [](const Member& a, const Member& b) { return a.key < b.key; };
        if (!std::is_sorted(from, members_.end(), byKey)) {
            // Written again in the order of the keys, from a copy of the members as read.
            std::sort(from, members_.end(), byKey);
            const std::string read = o.substr(open);
            o.resize(open + 1);
            for (auto m = from; m != members_.end(); ++m) {
                if (m != from) o += ',';
                o.append(read, m->begin - open, m->end - m->begin);
            }
        }
        const bool unique = std::adjacent_find(from, members_.end(), [](auto& a, auto& b) {
                                return a.key == b.key;
                            }) == members_.end();
        members_.erase(from, members_.end());
        o += '}';
        return unique;
    }

    // The members of the outermost object a reply is judged by, from their written form.
    bool judge(std::string_view key, size_t valueBegin) {
        const std::string_view value = std::string_view(out()).substr(valueBegin);
        if (key == "result") {
            result_.result = value == "0" || value == "\"0\"" ? PlainJsonObject::Result::Zero
                                                              : PlainJsonObject::Result::Other;
        } else if (key == "error") {
            if (value.empty() || value.front() != '"') return false;
            if (!escaped_) {
                result_.error.assign(value.substr(1, value.size() - 2));
            } else {
                result_.error.clear();
                return toUtf8(units_, result_.error);
            }
        }
        return true;
    }

    std::string& out() { return result_.compact; }

    const char* p_;
    const char* end_;
    PlainJsonObject result_;
    std::vector<Member> members_;  // of the objects open on the way, innermost last
    std::u16string units_;         // the last string read with escapes, decoded
    bool escaped_ = false;         // the last string read had escapes
};

}  // namespace

void append_json_string(std::string& out, std::u16string_view text) {
    out += '"';
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u < 0x80) {
            if (u >= 0x20 && u != '"' && u != '\\') {
                out += static_cast<char>(u);
                continue;
            }
            out += '\\';
            switch (u) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '\b':
                    out += 'b';
                    break;
                case '\f':
                    out += 'f';
                    break;
                case '\n':
                    out += 'n';
                    break;
                case '\r':
                    out += 'r';
                    break;
                case '\t':
                    out += 't';
                    break;
                default:
                    out += "u00";
                    out += hexDigit(u >> 4);
                    out += hexDigit(u & 0xF);
            }
        } else if (isHigh(u) && i + 1 < text.size() && isLow(text[i + 1])) {
            append_utf8(out, pair(u, text[++i]));
        } else if (isHigh(u) || isLow(u)) {
            appendEscape(out, u);
        } else {
            append_utf8(out, u);
        }
    }
    out += '"';
}

std::optional<PlainJsonObject> read_plain_json_object(std::string_view text) {
    return Reader(text).run();
}
