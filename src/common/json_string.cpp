// SPDX-License-Identifier: Apache-2.0
#include "common/json_string.h"

#include <QString>

#include "common/compact_json.h"
#include "common/utf8_text.h"

std::string json_string(const std::string& utf8) {
    // Decoded as Qt decodes (invalid bytes become U+FFFD), written as Qt's JSON writer
    // writes a string, without building a document for it.
    const QString text = text_from_utf8(utf8);
    std::string out;
    out.reserve(utf8.size() + 2);
    append_json_string(out, std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                static_cast<size_t>(text.size())));
    return out;
}
