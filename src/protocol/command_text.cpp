// SPDX-License-Identifier: Apache-2.0
#include "protocol/command_text.h"

#include <cstdio>

std::string json_escape(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    return out;
}

void CommandText::key(const char* k) {
    if (text_.size() > 1) text_ += ',';
    text_ += '"';
    text_ += k;
    text_ += "\":";
}

CommandText& CommandText::add(const char* k, const std::string& value) {
    key(k);
    text_ += '"';
    text_ += json_escape(value);
    text_ += '"';
    return *this;
}

CommandText& CommandText::add(const char* k, int32_t value) {
    return add(k, std::to_string(value));
}

CommandText& CommandText::addObject(const char* k, const CommandText& object) {
    key(k);
    text_ += object.str();
    return *this;
}
