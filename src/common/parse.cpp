// SPDX-License-Identifier: Apache-2.0
#include "common/parse.h"

#include <charconv>

namespace {

// True only for a non-empty range of ASCII digits. An empty range fails, so "" and a lone "-" are
// refused.
bool isDigits(const std::string& text, size_t from, size_t to) {
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// from_chars alone would accept a prefix and "-" before an unsigned type; the digit
// check makes the whole text count.
template <typename Int>
bool parseWhole(const std::string& text, Int& value) {
    // A leading minus is skipped for the digit check but left in place for from_chars. For "-12"
    // the check covers "12".
    const size_t digitsFrom = !text.empty() && text[0] == '-' ? 1 : 0;
    if (!isDigits(text, digitsFrom, text.size())) return false;
    Int v{};
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, v);
    // from_chars reports a value out of the type's range as an error, so "2147483648" fails for
    // int32.
    if (ec != std::errc() || p != end) return false;
    value = v;
    return true;
}

}  // namespace

bool parse_int32(const std::string& text, int32_t& value) {
    return parseWhole(text, value);
}

bool parse_int64(const std::string& text, int64_t& value) {
    return parseWhole(text, value);
}

bool parse_seconds(const std::string& text, double& seconds) {
    const size_t dot = text.find('.');
    // With no dot, the whole text must be digits. With a dot, both sides must be non-empty digit
    // runs, so ".5" and "3." fail.
    const size_t whole = dot == std::string::npos ? text.size() : dot;
    if (!isDigits(text, 0, whole)) return false;
    if (dot != std::string::npos && !isDigits(text, dot + 1, text.size())) return false;
    double v = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, v, std::chars_format::fixed);
    if (ec != std::errc() || p != end) return false;
    seconds = v;
    return true;
}

bool parse_host_port(const std::string& text, std::string& host, int& port, PortRule rule) {
    std::string h;
    size_t rest = 0;  // where ":PORT" may begin
    // For a bracketed host, the text between the brackets is the host. A ']' right after '['
    // fails, so "[]" is refused.
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close == 1) return false;
        h = text.substr(1, close - 1);
        rest = close + 1;
    } else {
        // An unbracketed host runs up to the first colon. For "fe80::1" the port text becomes
        // ":1", which fails the number check.
        rest = text.find(':');
        if (rest == std::string::npos) rest = text.size();
        h = text.substr(0, rest);
        if (h.empty()) return false;
    }
    if (rest == text.size()) {
        if (rule == PortRule::Required) return false;
        host = h;
        return true;
    }
    int32_t p = 0;
    // After a closing bracket, anything other than ':' fails, as in "[::1]x".
    if (text[rest] != ':' || !parse_int32(text.substr(rest + 1), p) || p < 1 || p > 65535) {
        return false;
    }
    host = h;
    port = p;
    return true;
}

std::string host_port_text(const std::string& host, int port) {
    // A host with any colon counts as IPv6 and is bracketed, so "::1" with port 80 gives
    // "[::1]:80".
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}
