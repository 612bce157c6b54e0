// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <cstdint>

// A whole number written in decimal: an optional sign ('+' or '-') and one or more digits,
// nothing before or after them, within the 32-bit signed range. False, and `value` left as
// it was, for any other text. Typed numbers and numbers sent as JSON text follow it.
bool parseDecimalInt32(const QString& text, int32_t& value);
