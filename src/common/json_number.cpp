// SPDX-License-Identifier: Apache-2.0
#include "common/json_number.h"

#include <charconv>

namespace {
// 2^63: the first double past the int64 range; every double below it converts exactly.
constexpr double kInt64End = 9223372036854775808.0;
}  // namespace

std::optional<int64_t> json_whole_number(double value) {
    // NaN fails both comparisons; the range test comes before the cast so that the cast
    // is always defined.
    if (!(value >= -kInt64End && value < kInt64End)) return std::nullopt;
    const auto whole = static_cast<int64_t>(value);
    if (static_cast<double>(whole) != value) return std::nullopt;
    return whole;
}

std::string json_number_text(double value) {
    if (const auto whole = json_whole_number(value)) return std::to_string(*whole);
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::string();
}
