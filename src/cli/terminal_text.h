// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

// `text` made safe for one line of a terminal: control characters (C0, DEL and the C1
// range of UTF-8) and the backslash are written as escapes (\n, \t, \r, \\, \x1b, \u009b),
// and so are the line and paragraph separators and the bidirectional controls (\u2028,
// \u202e, \u2066 ...), so that a name cannot start a new line, move the cursor, change
// colours or turn the rest of the line around. Other bytes,
// valid UTF-8 or not, pass as they are.
std::string escape_for_terminal(const std::string& text);
