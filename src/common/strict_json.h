// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QJsonObject>
#include <cstddef>
#include <string>

// The JSON grammar as written (RFC 8259), checked in one pass without recursion: the
// general reader forgives some text that is not JSON (an escape such as \x41 reads as
// "x41"), and what a device or a file sends must not pass for JSON when it is not.
// Leading and trailing blanks are allowed; bytes of 0x80 and up inside strings pass (their
// encoding is the code page's business).
bool is_strict_json(const char* p, size_t n);

// The end of the JSON number that starts at `p` (-?int frac? exp?), or nullptr when none
// does; `end` bounds the text.
const char* json_number_end(const char* p, const char* end);

// Parses UTF-8 text that must be one strict JSON object; false for anything else.
bool parse_json_object(const std::string& utf8, QJsonObject& out);
