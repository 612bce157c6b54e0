// SPDX-License-Identifier: Apache-2.0
#include "cli/print_error.h"

#include <cstdio>

void print_error(const std::string& text) {
    // One newline-terminated line per message.
    std::fprintf(stderr, "ondractl: %s\n", text.c_str());
}
