// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

// A JSON string literal of UTF-8 text (invalid bytes become U+FFFD).
std::string json_string(const std::string& utf8);
