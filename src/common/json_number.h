// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// JSON numbers arrive as doubles (the JSON reader keeps no integer type). These turn them
// into integers and text without ever casting a value that does not fit.

// The value as an integer when it is whole and inside the int64 range; nothing otherwise
// (fractions, 1e300, infinities, NaN).
std::optional<int64_t> json_whole_number(double value);

// The text a number shows as: whole numbers inside the int64 range in plain digits
// ("12", "9007199254740992"; -0 is "0"), every other value in the shortest text that
// reads back to the same double ("1.5", "1e+300"); infinities "inf" and "-inf", NaN "nan".
std::string json_number_text(double value);
