// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Builds a command text: one JSON object without whitespace whose values are all strings
// (numbers in decimal), keys in the order given. Text values are escaped only where JSON
// requires it (quote, backslash, control characters); every other byte goes out as is.
class CommandText {
  public:
    CommandText& add(const char* key, const std::string& value);
    CommandText& add(const char* key, int32_t value);
    // A nested object in place of a value.
    CommandText& addObject(const char* key, const CommandText& object);
    std::string str() const { return text_ + '}'; }

  private:
    void key(const char* k);
    std::string text_ = "{";
};

// `value` with JSON's required escapes applied.
std::string json_escape(const std::string& value);
