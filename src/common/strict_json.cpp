// SPDX-License-Identifier: Apache-2.0
#include "common/strict_json.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Deeper nesting than the general reader takes is no JSON we accept either.
constexpr size_t kMaxDepth = 1024;

class Checker {
  public:
    Checker(const char* p, size_t n) : p_(reinterpret_cast<const uint8_t*>(p)), end_(p_ + n) {}

    bool run() {
        // Containers open on the way; true for an object. The loop reads one value at a
        // time and then whatever closes or continues the containers around it.
        std::vector<bool> open;
        skipSpace();
        while (true) {
            if (p_ >= end_) return false;
            if (*p_ == '{' || *p_ == '[') {
                const bool object = *p_ == '{';
                if (open.size() >= kMaxDepth) return false;
                ++p_;
                skipSpace();
                if (p_ < end_ && *p_ == (object ? '}' : ']')) {
                    ++p_;
                } else {
                    open.push_back(object);
                    if (object && !key()) return false;
                    continue;
                }
            } else if (!scalar()) {
                return false;
            }
            // After a value: close containers, or go on to the next member or element.
            while (true) {
                skipSpace();
                if (open.empty()) return p_ == end_;
                if (p_ >= end_) return false;
                const bool object = open.back();
                if (*p_ == (object ? '}' : ']')) {
                    ++p_;
                    open.pop_back();
                    continue;
                }
                if (*p_ != ',') return false;
                ++p_;
                skipSpace();
                if (object && !key()) return false;
                break;
            }
        }
    }

  private:
    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    // A member's key and its colon; leaves p_ on the value.
    bool key() {
        skipSpace();
        if (p_ >= end_ || *p_ != '"' || !string()) return false;
        skipSpace();
        if (p_ >= end_ || *p_ != ':') return false;
        ++p_;
        skipSpace();
        return true;
    }

    bool scalar() {
        switch (*p_) {
            case '"':
                return string();
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return number();
        }
    }

    bool literal(const char* word) {
        for (; *word; ++word, ++p_) {
            if (p_ >= end_ || *p_ != static_cast<uint8_t>(*word)) return false;
        }
        return true;
    }

    bool number() {
        const char* e =
            json_number_end(reinterpret_cast<const char*>(p_), reinterpret_cast<const char*>(end_));
        if (!e) return false;
        p_ = reinterpret_cast<const uint8_t*>(e);
        return true;
    }

    static bool hex(uint8_t c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    // A string at p_ (on its opening quote).
    bool string() {
        ++p_;
        while (p_ < end_) {
            const uint8_t c = *p_;
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) return false;
            if (c >= 0x80) {
                // Bytes beyond ASCII are the code page's to read, not the grammar's.
                ++p_;
                continue;
            }
            ++p_;
            if (c != '\\') continue;
            if (p_ >= end_) return false;
            const uint8_t e = *p_++;
            switch (e) {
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
                    for (int i = 0; i < 4; ++i, ++p_) {
                        if (p_ >= end_ || !hex(*p_)) return false;
                    }
                    break;
                default:
                    return false;
            }
        }
        return false;
    }

    const uint8_t* p_;
    const uint8_t* end_;
};

}  // namespace

const char* json_number_end(const char* p, const char* end) {
    const auto digits = [&] {
        const char* start = p;
        while (p < end && *p >= '0' && *p <= '9') ++p;
        return p > start;
    };
    if (p < end && *p == '-') ++p;
    if (p < end && *p == '0') {
        ++p;
    } else if (!digits()) {
        return nullptr;
    }
    if (p < end && *p == '.') {
        ++p;
        if (!digits()) return nullptr;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        if (!digits()) return nullptr;
    }
    return p;
}

bool is_strict_json(const char* p, size_t n) {
    return Checker(p, n).run();
}

bool parse_json_object(const std::string& utf8, QJsonObject& out) {
    if (!is_strict_json(utf8.data(), utf8.size())) return false;
    QJsonParseError error{};
    const auto size = static_cast<qsizetype>(utf8.size());
    // Bytes that are no UTF-8 are read as U+FFFD, as the rest of the program shows them; text
    // that is all ASCII (nearly every reply) is valid as it stands and is read in place.
    const bool ascii = std::all_of(utf8.begin(), utf8.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const QJsonDocument doc =
        QJsonDocument::fromJson(ascii ? QByteArray::fromRawData(utf8.data(), size)
                                      : QString::fromUtf8(utf8.data(), size).toUtf8(),
                                &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    out = doc.object();
    return true;
}
