// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <string>

// A fast look at an announcement payload: validates that the bytes are one JSON value and,
// when it is an object whose `name` is a string, hands back that string as UTF-8. Used
// ahead of the general JSON reader so that thousands of announcements a second cost
// little; anything it cannot settle exactly (a number or boolean `name`, bytes beyond
// ASCII or raw control characters in a string, a surrogate escape without its partner in
// the name, numbers with an exponent or many digits, nesting over 64 deep, any syntax it
// does not accept) is left to the general reader, so that both always agree.
enum class NameScan {
    Name,    // `name` is a string; `name` holds it, decoded, as UTF-8 (read it with
             // text_from_utf8, which keeps a leading U+FEFF)
    NoName,  // valid JSON, but no object or no usable `name`
    Unsure,  // ask the general JSON reader
};

NameScan scan_json_name(const char* p, size_t n, std::string& name);
