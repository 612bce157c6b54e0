// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

// Says `text` on stderr as ondractl's one line: "ondractl: text". Every message of a run,
// one device or many, goes through here.
void print_error(const std::string& text);
