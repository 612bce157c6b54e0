// SPDX-License-Identifier: Apache-2.0
#include "links/json_name_scan.h"

#include <string_view>

#include "common/json_tokenizer.h"

namespace {

// The scan's rules on top of the tokenizer. Where it stops, the general reader decides:
// its rules for edge syntax (raw control characters, bytes beyond ASCII, lone surrogates,
// number forms) are the ones that count.
class Scanner : public json::Handler {
  public:
    static constexpr int kMaxDepth = 64;
    static constexpr json::Bytes kStringBytes = json::Bytes::Ascii;

    explicit Scanner(std::string& name) : name_(name) {}

    NameScan run(const char* p, size_t n) {
        if (json::walk(p, p + n, *this) != json::Walk::Json) return NameScan::Unsure;
        return topIsObject_ && nameIsString_ ? NameScan::Name : NameScan::NoName;
    }

    bool open(bool object, int depth) {
        if (depth == 1) topIsObject_ = object;
        if (depth == 2 && takeName()) nameIsString_ = false;
        return true;
    }

    // Keys are compared as they stand; only one with an escape in it is decoded first.
    bool key(const char* begin, const char* end, bool escaped, int depth) {
        if (depth != 1) return true;
        if (!escaped) {
            nameNext_ = std::string_view(begin, static_cast<size_t>(end - begin)) == "name";
            return true;
        }
        key_.clear();
        nameNext_ = json::append_string_utf8(begin, end, key_) && key_ == "name";
        return true;
    }

    // The last `name` wins, as in the general reader.
    bool string(const char* begin, const char* end, bool escaped, int depth) {
        if (depth != 1 || !takeName()) return true;
        name_.clear();
        nameIsString_ = true;
        if (!escaped) {
            name_.assign(begin, end);
            return true;
        }
        return json::append_string_utf8(begin, end, name_);
    }

    // A number with an exponent or many digits may lie beyond a double's range, where the
    // general reader's rule decides; a number or boolean `name` still names the device, in
    // the text form the general reader gives it.
    bool number(const char* begin, const json::Number& n, int depth) {
        return !n.exponent && n.end - begin <= 15 && !(depth == 1 && takeName());
    }

    bool literal(json::Literal l, int depth) {
        if (depth != 1 || !takeName()) return true;
        nameIsString_ = false;
        return l == json::Literal::Null;
    }

  private:
    // Whether the value met now is that of a top-level `name`.
    bool takeName() {
        const bool was = nameNext_;
        nameNext_ = false;
        return was;
    }

    std::string& name_;
    std::string key_;
    bool nameNext_ = false;
    bool topIsObject_ = false;
    bool nameIsString_ = false;
};

}  // namespace

NameScan scan_json_name(const char* p, size_t n, std::string& name) {
    name.clear();
    return Scanner(name).run(p, n);
}
