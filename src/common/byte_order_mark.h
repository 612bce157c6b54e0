// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string_view>

// Files people edit by hand (a backup, a list of hosts) may begin with a UTF-8 byte-order
// mark: Windows editors write one. Their readers skip one leading mark; what a device sends
// has none and stays as it came.
std::string_view without_byte_order_mark(std::string_view text);
