// SPDX-License-Identifier: Apache-2.0
#include "common/compact_json.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/json_tokenizer.h"
#include "common/utf8.h"

namespace {

char hexDigit(unsigned v) {
    return static_cast<char>(v < 10 ? '0' + v : 'a' + v - 10);
}

// One character of a JSON string as Qt's compact writer writes it: a surrogate here is one
// without its partner.
void appendJsonChar(std::string& out, char32_t c) {
    if (c >= 0x80) {
        if (!json::is_surrogate(c)) {
            append_utf8(out, c);
            return;
        }
        out += "\\u";
        out += hexDigit(c >> 12 & 0xF);
        out += hexDigit(c >> 8 & 0xF);
        out += hexDigit(c >> 4 & 0xF);
        out += hexDigit(c & 0xF);
        return;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
        out += static_cast<char>(c);
        return;
    }
    out += '\\';
    switch (c) {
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
            out += hexDigit(c >> 4);
            out += hexDigit(c & 0xF);
    }
}

// The reader's rules on top of the tokenizer: what it takes, and the compact form it
// writes as it goes.
class Reader : public json::Handler {
  public:
    // Beyond this depth, and beyond these digits, the general reader decides.
    static constexpr int kMaxDepth = 64;
    static constexpr json::Bytes kStringBytes = json::Bytes::Ascii;
    static constexpr size_t kMaxDigits = 18;  // every such integer is an int64, written back

    std::optional<PlainJsonObject> run(std::string_view text) {
        const char* p = json::skip_space(text.data(), text.data() + text.size());
        if (p == text.data() + text.size() || *p != '{') return std::nullopt;
        if (json::walk(p, text.data() + text.size(), *this) != json::Walk::Json)
            return std::nullopt;
        return std::move(result_);
    }

    bool open(bool object, int depth) {
        if (!object) {
            out() += '[';
            return true;
        }
        const auto d = static_cast<size_t>(depth - 1);
        objectAt_[d] = out().size();
        firstMember_[d] = members_.size();
        out() += '{';
        return true;
    }

    bool close(bool object, int depth) {
        if (!object) {
            out() += ']';
            return true;
        }
        std::string& o = out();
        const auto d = static_cast<size_t>(depth - 1);
        const size_t open = objectAt_[d];
        const auto from = members_.begin() + static_cast<std::ptrdiff_t>(firstMember_[d]);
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

    // A key without escapes: its text is its value, and bytes order it as code units do.
    bool key(const char* begin, const char* end, bool escaped, int /*depth*/) {
        if (escaped) return false;
        std::string& o = out();
        const size_t at = o.size();
        o += '"';
        o.append(begin, end);
        o += "\":";
        members_.push_back(
            {std::string_view(begin, static_cast<size_t>(end - begin)), at, o.size(), 0});
        return true;
    }

    bool member_end(int depth) {
        Member& m = members_.back();
        m.end = out().size();
        return depth != 1 || judge(m);
    }

    bool comma(int /*depth*/) {
        out() += ',';
        return true;
    }

    // Without escapes a string is written as it stands; with them it is decoded and
    // written again, as the general reader and writer would.
    bool string(const char* begin, const char* end, bool escaped, int /*depth*/) {
        std::string& o = out();
        o += '"';
        if (!escaped) {
            o.append(begin, end);
        } else {
            struct Writer {
                std::string& out;
                bool bytes(const char* b, const char* e) {
                    out.append(b, e);  // printable ASCII but for quote and backslash
                    return true;
                }
                bool code_point(char32_t c) {
                    appendJsonChar(out, c);
                    return true;
                }
            } writer{o};
            json::decode_string(begin, end, writer);
        }
        o += '"';
        lastString_ = {begin, end, escaped};
        return true;
    }

    // -?(0|[1-9][0-9]*) and no fraction or exponent; -0 is written as Qt writes it.
    bool number(const char* begin, const json::Number& n, int /*depth*/) {
        if (n.fraction || n.exponent || n.digits > kMaxDigits) return false;
        if (n.digits == 1 && begin[n.negative] == '0') {
            out() += '0';
        } else {
            out().append(begin, n.end);
        }
        return true;
    }

    bool literal(json::Literal l, int /*depth*/) {
        out().append(json::literal_text(l));
        return true;
    }

  private:
    struct Member {
        std::string_view key;
        size_t begin;       // of `"key":value` in the output
        size_t valueBegin;  // of its value
        size_t end;
    };

    // The members of the outermost object a reply is judged by, from their written form.
    bool judge(const Member& m) {
        const std::string_view value = std::string_view(out()).substr(m.valueBegin);
        if (m.key == "result") {
            result_.verdict =
                value == "0" || value == "\"0\"" ? ReplyVerdict::Refused : ReplyVerdict::Accepted;
        } else if (m.key == "error") {
            if (value.empty() || value.front() != '"') return false;
            result_.error.clear();
            if (!lastString_.escaped) {
                result_.error.assign(lastString_.begin, lastString_.end);
            } else {
                return json::append_string_utf8(lastString_.begin, lastString_.end, result_.error);
            }
        }
        return true;
    }

    std::string& out() { return result_.compact; }

    PlainJsonObject result_;
    std::vector<Member> members_;  // of the objects open on the way, innermost last
    // Of each object open on the way, by depth: where it starts in the output, and its
    // first member in members_.
    size_t objectAt_[kMaxDepth];
    size_t firstMember_[kMaxDepth];
    struct {
        const char* begin = nullptr;
        const char* end = nullptr;
        bool escaped = false;
    } lastString_;  // the text of the last string read, between its quotes
};

}  // namespace

void append_json_string(std::string& out, std::u16string_view text) {
    out += '"';
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        appendJsonChar(out, c);
    }
    out += '"';
}

std::optional<PlainJsonObject> read_plain_json_object(std::string_view text) {
    Reader reader;  // not Reader(): that would clear its depth tables first
    return reader.run(text);
}
