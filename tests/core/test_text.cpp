#include <gtest/gtest.h>

#include "common/code_page.h"
#include "common/sfunc.h"
#include "protocol/command_text.h"

TEST(Text, IsLegalIP) {
    const struct {
        const char* ip;
        bool legal;
    } cases[] = {
        {"192.168.1.10", true},     {"0.0.0.0", true},
        {"010.0.0.1", true},  // octal
        {"0x7f.0.0.1", true},       {"192.168.1", false},
        {"1.2.3.4.5", false},       {"256.1.1.1", false},
        {"255.255.255.255", false}, {"", false},
        {"1.2.3.", false},          {"a.b.c.d", false},
        {"08.1.1.1", false},  // 8 is no octal digit
        {"1..2.3", false},          {" 1.2.3.4", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsLegalIP(QString::fromUtf8(c.ip)), c.legal) << c.ip;
}

TEST(Text, GetSubStrCountIgnoresCaseAndCountsOverlaps) {
    EXPECT_EQ(GetSubStrCount(".", "a.b.c"), 2);
    EXPECT_EQ(GetSubStrCount(".", "abc"), 0);
    EXPECT_EQ(GetSubStrCount("aa", "AAAA"), 3);
    EXPECT_EQ(GetSubStrCount("", "abc"), 0);
}

TEST(Text, ComboItemSplitting) {
    const struct {
        const char* value;
        QStringList items;
    } cases[] = {
        {"", {}},
        {"a#b", {"a", "b"}},
        {" a # b ", {" a ", " b "}},
        {"a#", {"a", ""}},
        {"#", {"", ""}},
        {"\"x#y\"#z", {"x#y", "z"}},
        {"\"say \"\"hi\"\"\"#b", {"say \"hi\"", "b"}},
        {"Off#1 day#2 days", {"Off", "1 day", "2 days"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitComboItems(QString::fromUtf8(c.value)), c.items) << c.value;
}

TEST(Text, JsonEscapingTouchesOnlyWhatJsonRequires) {
    EXPECT_EQ(json_escape("plain text 123"), "plain text 123");
    EXPECT_EQ(json_escape("a\"b\\c"), "a\\\"b\\\\c");
    EXPECT_EQ(json_escape("l1\r\nl2\t"), "l1\\r\\nl2\\t");
    EXPECT_EQ(json_escape(std::string("\x01", 1)), "\\u0001");
    EXPECT_EQ(json_escape("\xC5\xBE\xE9/"), "\xC5\xBE\xE9/") << "8-bit bytes and / unchanged";
}

TEST(Text, CodePageRoundTrip) {
    const CodePage utf8;
    EXPECT_EQ(utf8.fromUnicode(QString::fromUtf8("Dru\u017E")), "Dru\xC5\xBE");
    CodePage cp1252;
    ASSERT_TRUE(CodePage::byName("CP1252", cp1252));
    EXPECT_EQ(cp1252.fromUnicode(QString::fromUtf8("caf\u00E9")), "caf\xE9");
    EXPECT_EQ(cp1252.toUnicode("caf\xE9"), QString::fromUtf8("caf\u00E9"));
    EXPECT_EQ(cp1252.toUtf8("caf\xE9"), "caf\xC3\xA9");
    EXPECT_FALSE(CodePage::byName("NO-SUCH-CODEPAGE", cp1252));
    EXPECT_EQ(cp1252.name(), "CP1252") << "an unknown name leaves the code page as it was";
    EXPECT_EQ(utf8.toUnicode("caf\xE9"), QString::fromUtf8("caf\uFFFD"))
        << "each code page is its own: the CP1252 one changed nothing here";
}
