// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "cli/terminal_text.h"

TEST(TerminalText, ControlCharactersAndBackslashAreEscapedTheRestPasses) {
    const std::pair<std::string, std::string> cases[] = {
        {"Front desk", "Front desk"},
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"\x1b[2J\x07\x7f", "\\x1b[2J\\x07\\x7f"},
        {"back\\slash", "back\\\\slash"},
        {"\xC2\x9B"
         "31m",
         "\\u009b31m"},                                            // C1 CSI in UTF-8
        {"caf\xC3\xA9 \xE6\x89\x93", "caf\xC3\xA9 \xE6\x89\x93"},  // other UTF-8 as is
        {"\xC2", "\xC2"},                                          // a lone lead byte at the end
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(escape_for_terminal(in), out) << in;
}
