// SPDX-License-Identifier: Apache-2.0
#include "common/byte_order_mark.h"

std::string_view without_byte_order_mark(std::string_view text) {
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    // At most one leading mark is removed; text shorter than the mark compares unequal and passes
    // unchanged.
    if (text.substr(0, mark.size()) == mark) text.remove_prefix(mark.size());
    return text;
}
