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
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9"
         "c",
         "a\\u2028b\\u2029c"},  // line separators
        {"x\xE2\x80\xAA\xE2\x80\xAE"
         "y",
         "x\\u202a\\u202ey"},                            // embedding, override
        {"\xE2\x81\xA6\xE2\x81\xA9", "\\u2066\\u2069"},  // isolates
        {"\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
         "\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},  // neighbours pass
        {"\xE2\x80", "\xE2\x80"},                              // cut short
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(escape_for_terminal(in), out) << in;
}
