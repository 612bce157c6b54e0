// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

// Appends the UTF-8 of one code point (below 0x110000, not a surrogate).
void append_utf8(std::string& out, char32_t codePoint);
