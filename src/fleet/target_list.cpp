// SPDX-License-Identifier: Apache-2.0
#include "fleet/target_list.h"

#include <arpa/inet.h>

#include <functional>
#include <unordered_set>

#include "common/byte_order_mark.h"
#include "common/parse.h"
#include "common/sfunc.h"
#include "links/mqtt_client.h"

namespace {

// Only ASCII '0' to '9' count, whatever the locale says.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Four decimal numbers 0-255 without leading zeros: the system's resolver reads "010" as
// octal, so a list showing 010.0.0.1 would reach 8.0.0.1.
bool is_dotted_ipv4(const std::string& text) {
    int parts = 0;
    size_t i = 0;
    while (i <= text.size()) {
        const size_t dot = text.find('.', i);
        const size_t end = dot == std::string::npos ? text.size() : dot;
        const std::string part = text.substr(i, end - i);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
        for (char c : part) {
            if (!is_digit(c)) return false;
        }
        int32_t value = 0;
        if (!parse_int32(part, value) || value > 255) return false;
        ++parts;
        if (dot == std::string::npos) break;
        i = dot + 1;
    }
    return parts == 4;
}

bool is_dns_name(const std::string& text) {
    // 253 bytes is the whole-name limit. An empty label ("a..b", ".a") and a trailing dot both
    // fail, because label is 0 there. A hyphen may neither start a label (label > 0 is required)
    // nor end one (checked at each dot and at the end). An underscore is refused.
    if (text.empty() || text.size() > 253) return false;
    size_t label = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            if (label == 0 || text[i - 1] == '-') return false;
            label = 0;
            continue;
        }
        const bool ok = is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c == '-' && label > 0);
        if (!ok || ++label > 63) return false;
    }
    return label > 0 && text.back() != '-';
}

// The line without its comment and surrounding blanks.
std::string content(const std::string& line) {
    // A '#' anywhere starts the comment, not only at the line start. Stripping '\r' lets lists
    // with CRLF endings read like LF ones.
    std::string s = line.substr(0, line.find('#'));
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v'; };
    size_t b = 0;
    size_t e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Printable form of a bad line for a message: control bytes as "?", at most 60 bytes.
std::string shown(const std::string& text) {
    // A 70-byte line shows as its first 60 bytes plus "...".
    std::string out = text.substr(0, 60);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return text.size() > 60 ? out + "..." : out;
}

// Longest line taken: a file of binary garbage without line breaks must not be read into
// memory whole.
constexpr size_t kMaxLineLength = 1024;

// The next line, at most kMaxLineLength bytes of it (`cut` when it was longer); false at
// the end of the input.
bool next_line(std::istream& in, std::string& line, bool& cut) {
    // Reads byte by byte. Bytes past kMaxLineLength are read and dropped, so the next call starts
    // on the next line. A last line without '\n' still returns true through `any`. Empty input
    // returns false, and a lone "\n" gives true with an empty line.
    line.clear();
    cut = false;
    bool any = false;
    for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
        any = true;
        if (c == '\n') return true;
        if (line.size() < kMaxLineLength) {
            line += static_cast<char>(c);
        } else {
            cut = true;
        }
    }
    return any;
}

using LineParser =
    std::function<bool(const std::string& text, FleetTarget& target, std::string& why)>;

bool read_list(std::istream& in, const std::string& source, const LineParser& parse,
               std::vector<FleetTarget>& out, std::string& error) {
    // Keys already taken; the first mention of a target wins and keeps its place in `out`.
    std::unordered_set<std::string> seen;
    std::string line;
    bool cut = false;
    long number = 0;
    while (next_line(in, line, cut)) {
        ++number;
        // A byte order mark can only lead the first line.
        if (number == 1) line = without_byte_order_mark(line);
        const std::string text = content(line);
        // A cut line is taken only when its '#' lies within the kept bytes: then everything
        // dropped was comment text, and `text` holds only what came before the '#'.
        if (cut && line.find('#') == std::string::npos) {
            error = source + ":" + std::to_string(number) + ": longer than " +
                    std::to_string(kMaxLineLength) + " bytes: \"" + shown(text) + "\"";
            return false;
        }
        // Blank and comment-only lines are skipped but still counted, so the numbers in messages
        // match the file's lines.
        if (text.empty()) continue;
        FleetTarget target;
        std::string why;
        if (!parse(text, target, why)) {
            error =
                source + ":" + std::to_string(number) + ": " + why + ": \"" + shown(text) + "\"";
            return false;
        }
        // The port is part of the key, so "a.example" (port 0) and "a.example:80" are two targets.
        const std::string key = target.label() + ":" + std::to_string(target.port);
        if (seen.insert(key).second) out.push_back(std::move(target));
    }
    // End of input ends the loop normally; only a stream error is reported.
    if (in.bad()) {
        error = "cannot read " + source;
        return false;
    }
    return true;
}

bool parse_host_line(const std::string& text, FleetTarget& t, std::string& why) {
    // Host lines allow neither "usb" nor "mqtt:", and take addresses by is_host_text.
    return parse_target(text, kHostListTargets, t, why);
}

bool parse_device_no_line(const std::string& text, FleetTarget& t, std::string& why) {
    // A device-number line is the number itself, with no "mqtt:" prefix.
    if (!is_device_no_text(text)) {
        why = "cannot be used as an MQTT topic";
        return false;
    }
    t = FleetTarget{Way::Mqtt, {}, 0, text};
    return true;
}

// ':' and '%' let bracketless IPv6 text with a zone pass the character test; only the characters
// are checked here.
bool host_char(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '.' ||
           c == '-' || c == '_' || c == ':' || c == '%';
}

bool address_ok(const std::string& host, AddressRule rule, std::string& why) {
    switch (rule) {
        case AddressRule::Legal:
            if (IsLegalIP(QString::fromStdString(host))) return true;
            why = "not an IPv4 address";
            return false;
        case AddressRule::Host:
            if (is_host_text(host)) return true;
            why = "not an IPv4 address or host name";
            return false;
        case AddressRule::Any:
            for (char c : host) {
                if (!host_char(c)) {
                    why = "'" + host + "' is no host name or address";
                    return false;
                }
            }
            return true;
    }
    // Reached only for a value outside the three rules.
    return false;
}

// Refuses the MQTT wildcards, the level separator, and blanks and control bytes (≤ ' '); bytes
// from 0x80 up pass.
bool one_topic_level(const std::string& number) {
    for (char c : number) {
        if (c == '+' || c == '#' || c == '/' || static_cast<unsigned char>(c) <= ' ') return false;
    }
    return true;
}

}  // namespace

bool is_host_text(const std::string& text) {
    // Text of digits and dots alone must be a strict dotted address, so "1.2.3" is refused rather
    // than taken as a name.
    const bool numeric =
        !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos;
    if (numeric) return is_dotted_ipv4(text);
    // A name the resolver would read as an address in another form ("0x7f.1") is not
    // what the list appears to say.
    in_addr a{};
    // inet_aton returns nonzero when it can parse the text as an address, so only names it rejects
    // are kept.
    return is_dns_name(text) && inet_aton(text.c_str(), &a) == 0;
}

bool is_device_no_text(const std::string& text) {
    return MqttClient::topicUsable(text);
}

bool parse_target(const std::string& text, const TargetRule& rule, ConnectionTarget& out,
                  std::string& why) {
    if (text.empty()) {
        why = "an empty device";
        return false;
    }
    // "usb" must match exactly; "USB" falls through to the address path.
    if (rule.usbAndMqtt && text == "usb") {
        out = ConnectionTarget{Way::Usb, {}, 0, {}};
        return true;
    }
    if (rule.usbAndMqtt && (text == "mqtt" || text.rfind("mqtt:", 0) == 0)) {
        // Both "mqtt" and "mqtt:" leave the number empty and fail. "mqttx" matches neither test
        // and is read as an address.
        const std::string number = text.size() > 5 ? text.substr(5) : std::string();
        if (number.empty()) {
            why = "mqtt needs a device number: mqtt:DEVICE_NO";
            return false;
        }
        // numberOneLevel picks the narrower one-level test instead of the full topic check.
        if (rule.numberOneLevel ? !one_topic_level(number) : !is_device_no_text(number)) {
            why = rule.numberOneLevel ? "a device number has no blanks and none of + # /"
                                      : "a device number cannot be used as an MQTT topic";
            return false;
        }
        out = ConnectionTarget{Way::Mqtt, {}, 0, number};
        return true;
    }
    std::string host = text;
    int port = 0;
    if (rule.address == AddressRule::Any) {
        // Brackets around an IPv6 address keep its colons apart from the port's.
        if (!parse_host_port(text, host, port, PortRule::Optional)) {
            why = "expected HOST[:PORT] with a port from 1 to 65535, usb or mqtt:DEVICE_NO";
            return false;
        }
    } else if (const auto colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        int32_t p = 0;
        if (!parse_int32(text.substr(colon + 1), p) || p < 1 || p > 65535) {
            why = "the port must be a number from 1 to 65535";
            return false;
        }
        port = p;
    }
    // `out` is written only after every check passes, so a failure leaves it untouched.
    if (!address_ok(host, rule.address, why)) return false;
    out = ConnectionTarget{Way::Net, host, port, {}};
    return true;
}

std::string target_string(const ConnectionTarget& target) {
    switch (target.way) {
        case Way::Usb:
            return "usb";
        case Way::Mqtt:
            return "mqtt:" + target.deviceNo;
        case Way::Net:
            break;
    }
    // Port 0 stands for the usual port and is printed as the bare address.
    return target.port == 0 ? target.address : host_port_text(target.address, target.port);
}

bool read_host_list(std::istream& in, const std::string& source, std::vector<FleetTarget>& out,
                    std::string& error) {
    return read_list(in, source, parse_host_line, out, error);
}

bool read_device_no_list(std::istream& in, const std::string& source, std::vector<FleetTarget>& out,
                         std::string& error) {
    return read_list(in, source, parse_device_no_line, out, error);
}
