// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/reply_verdict.h"

// A JSON string literal of UTF-16 text, as Qt's compact writer gives it: quote, backslash
// and control characters escaped (\b \f \n \r \t, else \u00xx), the rest as UTF-8, a
// surrogate without its partner as \u escape.
void append_json_string(std::string& out, std::u16string_view text);

// A JSON object text read without the general reader: its compact form, and the members a
// device's reply is judged by.
struct PlainJsonObject {
    // What Qt's reader and compact writer make of the text: no blanks, the members of each
    // object in the order of their keys' code units.
    std::string compact;
    // NoResult, Refused (`result` the text "0" or the number 0) or Accepted.
    ReplyVerdict verdict = ReplyVerdict::NoResult;
    std::string error;  // the `error` member's text (UTF-8), empty when absent
};

// Reads `text` when it is the plain common case of a reply: one strict JSON object, all
// ASCII, keys without escapes and unique within their object, integers of at most 18
// digits (no fraction or exponent), nesting at most 64 deep, and an `error` member, if
// any, that is a string without lone surrogates. Anything else, JSON or not, gives
// nullopt, and the general reader must judge it.
std::optional<PlainJsonObject> read_plain_json_object(std::string_view text);
