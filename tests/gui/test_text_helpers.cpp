// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "common/sfunc.h"

// Address texts the network page checks before it sends them: the sockets parser's
// notation (octal, hexadecimal) is legal, everything beside an address is not.
TEST(TextHelpers, IsLegalIPTable) {
    const struct {
        const char* ip;
        bool legal;
    } cases[] = {
        {"192.168.1.10", true},
        {"0377.0.0.1", true},   // octal 255
        {"0400.0.0.1", false},  // octal 256
        {"0xff.0xFF.0Xff.0xfe", true},
        {"0x100.1.1.1", false},
        {"255.255.255.254", true},
        {"255.255.255.255", false},  // the parser's "no address"
        {"1.2.3", false},
        {"1.2.3.4.", false},
        {"1.2.3.4 junk", false},  // the parser would stop at the blank
        {"1.2.3.4 ", false},
        {"1.2.3.4\t", false},
        {"+1.2.3.4", false},
        {"1.2.3.-1", false},
        {"１.2.3.4", false},  // full-width digit
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsLegalIP(QString::fromUtf8(c.ip)), c.legal) << c.ip;
    }
}

TEST(TextHelpers, GetSubStrCountTable) {
    const struct {
        const char* sub;
        const char* text;
        int count;
    } cases[] = {
        {".", "a.b.c", 2}, {".", "abc", 0},    {"aa", "aaaa", 3},  // overlaps count
        {"A", "aAa", 3},   {"ab", "xAbAB", 2}, {"", "abc", 0},    {"abc", "ab", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetSubStrCount(QString::fromUtf8(c.sub), QString::fromUtf8(c.text)), c.count)
            << c.sub << " in " << c.text;
    }
}

TEST(TextHelpers, ComboItemSplittingTable) {
    const struct {
        const char* value;
        QStringList items;
    } cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"a#b#c", {"a", "b", "c"}},
        {" a # b", {" a ", " b"}},  // spaces belong to the items
        {"a#b#", {"a", "b", ""}},   // a trailing '#' adds an empty item
        {"##", {"", "", ""}},
        {"\"x#y\"#z", {"x#y", "z"}},  // quoted items may hold '#'
        {"\"He said \"\"go\"\"\"", {"He said \"go\""}},
        {"\"open", {"open"}},      // an unclosed quote runs to the end
        {"a,b;c d", {"a,b;c d"}},  // only '#' separates
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitComboItems(QString::fromUtf8(c.value)), c.items) << c.value;
    }
}
