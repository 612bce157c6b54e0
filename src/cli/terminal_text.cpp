// SPDX-License-Identifier: Apache-2.0
#include "cli/terminal_text.h"

#include <cstdint>
#include <cstdio>

namespace {

// U+2028, U+2029 (line and paragraph separators) and the bidirectional embeddings,
// overrides and isolates (U+202A..U+202E, U+2066..U+2069) at byte `i` of UTF-8 text: they
// break a line or reorder what follows on it. 0 for anything else.
uint32_t direction_control(const std::string& text, size_t i) {
    if (i + 2 >= text.size() || static_cast<unsigned char>(text[i]) != 0xE2) return 0;
    const auto b1 = static_cast<unsigned char>(text[i + 1]);
    const auto b2 = static_cast<unsigned char>(text[i + 2]);
    if (b2 < 0x80 || b2 > 0xBF) return 0;
    const uint32_t cp = 0x2000 | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
    if (b1 == 0x80 && cp >= 0x2028 && cp <= 0x202E) return cp;
    if (b1 == 0x81 && cp >= 0x2066 && cp <= 0x2069) return cp;
    return 0;
}

}  // namespace

std::string escape_for_terminal(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    char hex[16];
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\n':
                out += "\\n";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            default:
                break;
        }
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080..U+009F: terminals take some of these (CSI) as commands.
            std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
            out += hex;
            ++i;
        } else if (const uint32_t cp = direction_control(text, i)) {
            std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(cp));
            out += hex;
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
