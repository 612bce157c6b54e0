// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/code_page.h"
#include "common/csv_text.h"
#include "common/json_number.h"
#include "common/parse.h"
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

// Matching ignores case and restarts one character after each hit, so "aa" is found in "AAAA" at
// offsets 0, 1 and 2, giving 3; an empty pattern counts 0 rather than matching everywhere.
TEST(Text, GetSubStrCountIgnoresCaseAndCountsOverlaps) {
    EXPECT_EQ(GetSubStrCount(".", "a.b.c"), 2);
    EXPECT_EQ(GetSubStrCount(".", "abc"), 0);
    EXPECT_EQ(GetSubStrCount("aa", "AAAA"), 3);
    EXPECT_EQ(GetSubStrCount("", "abc"), 0);
}

// '#' separates items and spaces around it stay, a trailing '#' adds an empty last item, and empty
// text gives no items at all; double quotes keep a '#' inside one item, and a doubled quote within
// them stands for a single quote.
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

// A default CodePage encodes as UTF-8, so ž becomes C5 BE; under CP1252 é is the single byte E9,
// and toUtf8 turns that byte straight into C3 A9.
TEST(Text, CodePageRoundTrip) {
    const CodePage utf8;
    EXPECT_EQ(utf8.fromUnicode(QString::fromUtf8("Dru\u017E")), "Dru\xC5\xBE");
    CodePage cp1252;
    ASSERT_TRUE(CodePage::byName("CP1252", cp1252));
    EXPECT_EQ(cp1252.fromUnicode(QString::fromUtf8("caf\u00E9")), "caf\xE9");
    EXPECT_EQ(cp1252.toUnicode("caf\xE9"), QString::fromUtf8("caf\u00E9"));
    EXPECT_EQ(cp1252.toUtf8("caf\xE9"), "caf\xC3\xA9");
    // byName reports an unknown name by returning false and keeps the object it was given; the
    // last check shows the default page reads a lone E9 as U+FFFD, since it is not valid UTF-8.
    EXPECT_FALSE(CodePage::byName("NO-SUCH-CODEPAGE", cp1252));
    EXPECT_EQ(cp1252.name(), "CP1252") << "an unknown name leaves the code page as it was";
    EXPECT_EQ(utf8.toUnicode("caf\xE9"), QString::fromUtf8("caf\uFFFD"))
        << "each code page is its own: the CP1252 one changed nothing here";
}

// Whole values print as plain digits, with -0.0 printed as "0"; other values use the shortest
// text, with a two-digit exponent such as e-07; json_whole_number only gives an integer when it
// fits int64, so -2^63 is accepted while 2^63 and 1e19 are not.
TEST(JsonNumber, WholeNumbersAsDigitsOthersAsShortestText) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* text;
        bool whole;  // json_whole_number gives it back
    } cases[] = {
        {0.0, "0", true},
        {-0.0, "0", true},
        {12.0, "12", true},
        {-7.0, "-7", true},
        {1.5, "1.5", false},
        {0.1, "0.1", false},
        {-2.5e-7, "-2.5e-07", false},
        {9007199254740992.0, "9007199254740992", true},          // 2^53
        {-9223372036854775808.0, "-9223372036854775808", true},  // -2^63, the lowest int64
        {9223372036854775808.0, "9223372036854775808", false},   // 2^63, past int64
        {1e19, "1e+19", false},
        {1e300, "1e+300", false},
        {-1e300, "-1e+300", false},
        {inf, "inf", false},
        {-inf, "-inf", false},
        {std::nan(""), "nan", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_number_text(c.value), c.text) << c.text;
        const auto whole = json_whole_number(c.value);
        EXPECT_EQ(whole.has_value(), c.whole) << c.text;
        if (whole) {
            // Converting the integer back to double must give the input exactly, so a whole value
            // is never rounded on its way to int64.
            EXPECT_EQ(static_cast<double>(*whole), c.value) << c.text;
        }
    }
}

// Only an optional '-' followed by decimal digits is accepted, leading zeros included ("007" gives
// 7); a '+', spaces, hex, a fraction or an exponent fail, and so does a value out of range, so
// 2147483648 passes only the 64-bit parser.
TEST(Parse, WholeNumbersOnly) {
    const struct {
        const char* text;
        bool ok32;
        bool ok64;
        int64_t value;
    } cases[] = {
        {"0", true, true, 0},
        {"-0", true, true, 0},
        {"-5", true, true, -5},
        {"007", true, true, 7},
        {"2147483647", true, true, 2147483647},
        {"-2147483648", true, true, -2147483648LL},
        {"2147483648", false, true, 2147483648LL},
        {"9223372036854775807", false, true, INT64_MAX},
        {"9223372036854775808", false, false, 0},
        {"12a", false, false, 0},
        {"1.0", false, false, 0},
        {"1e3", false, false, 0},
        {"", false, false, 0},
        {"-", false, false, 0},
        {"--1", false, false, 0},
        {" 1", false, false, 0},
        {"1 ", false, false, 0},
        {"+1", false, false, 0},
        {"0x10", false, false, 0},
    };
    for (const auto& c : cases) {
        // 99 cannot be the result of any failing case, so finding it afterwards proves a failed
        // parse left the output alone.
        int32_t v32 = 99;
        EXPECT_EQ(parse_int32(c.text, v32), c.ok32) << c.text;
        EXPECT_EQ(v32, c.ok32 ? c.value : 99) << c.text;
        int64_t v64 = 99;
        EXPECT_EQ(parse_int64(c.text, v64), c.ok64) << c.text;
        EXPECT_EQ(v64, c.ok64 ? c.value : 99) << c.text;
    }
}

// A fraction needs digits on both sides of the point, so ".5" and "1." fail; signs, exponents,
// "inf" and a comma as the point are refused, and -1 left in the output shows a failure wrote
// nothing.
TEST(Parse, SecondsWithOptionalFraction) {
    const struct {
        const char* text;
        bool ok;
        double seconds;
    } cases[] = {
        {"3", true, 3.0},         {"1.5", true, 1.5}, {"0.25", true, 0.25}, {"0", true, 0.0},
        {"86400", true, 86400.0}, {".5", false, 0},   {"1.", false, 0},     {"-1", false, 0},
        {"+1", false, 0},         {"1e3", false, 0},  {"inf", false, 0},    {"1.2.3", false, 0},
        {"", false, 0},           {" 1", false, 0},   {"1,5", false, 0},
    };
    for (const auto& c : cases) {
        double s = -1;
        EXPECT_EQ(parse_seconds(c.text, s), c.ok) << c.text;
        EXPECT_EQ(s, c.ok ? c.seconds : -1) << c.text;
    }
}

// Under Required the text must carry ":port"; under Optional a missing port leaves the caller's
// value (7 here). An IPv6 host must be bracketed and comes back without its brackets, the port
// must be 1 to 65535, and a ']' may only be followed by ':' or the end.
TEST(Parse, HostAndPort) {
    const struct {
        const char* text;
        PortRule rule;
        bool ok;
        const char* host;
        int port;  // 7 when the text names none
    } cases[] = {
        {"127.0.0.1:5001", PortRule::Required, true, "127.0.0.1", 5001},
        {"localhost:1", PortRule::Required, true, "localhost", 1},
        {"[::1]:65535", PortRule::Required, true, "::1", 65535},
        {"broker", PortRule::Optional, true, "broker", 7},
        {"[fe80::1]", PortRule::Optional, true, "fe80::1", 7},
        {"broker:1883", PortRule::Optional, true, "broker", 1883},
        {"broker", PortRule::Required, false, "", 0},
        {"[::1]", PortRule::Required, false, "", 0},
        {"::1:5000", PortRule::Optional, false, "", 0},  // IPv6 needs its brackets
        {"host:0", PortRule::Required, false, "", 0},
        {"host:65536", PortRule::Required, false, "", 0},
        {"host:-1", PortRule::Required, false, "", 0},
        {"host:", PortRule::Optional, false, "", 0},
        {"host:80x", PortRule::Required, false, "", 0},
        {":5000", PortRule::Required, false, "", 0},
        {"", PortRule::Optional, false, "", 0},
        {"[]:5000", PortRule::Required, false, "", 0},
        {"[::1]5000", PortRule::Required, false, "", 0},
        {"[::1:5000", PortRule::Required, false, "", 0},
    };
    for (const auto& c : cases) {
        std::string host = "unset";
        int port = 7;
        EXPECT_EQ(parse_host_port(c.text, host, port, c.rule), c.ok) << c.text;
        EXPECT_EQ(host, c.ok ? c.host : "unset") << c.text;
        EXPECT_EQ(port, c.ok ? c.port : 7) << c.text;
        // What names a peer in messages reads back as the same host and port.
        if (c.ok && port != 7) {
            std::string again;
            int againPort = 0;
            EXPECT_TRUE(parse_host_port(host_port_text(host, port), again, againPort)) << c.text;
            EXPECT_EQ(std::make_pair(again, againPort), std::make_pair(host, port)) << c.text;
        }
    }
}

// RFC 4180 quoting, and the cells a spreadsheet would run as formulas put behind an
// apostrophe; a field that only holds such a character later is left alone.
TEST(Text, CsvCellsQuoteAndDisarmFormulas) {
    // csv_field quotes a text holding a comma, quote, LF or CR and doubles its quotes, while a
    // leading tab alone causes no quoting; csv_cell puts the apostrophe inside the quotes, so
    // "\rx" becomes "'\rx" wrapped in quotes.
    const struct {
        const char* text;
        const char* field;  // csv_field()
        const char* cell;   // csv_cell()
    } cases[] = {
        {"plain", "plain", "plain"},
        {"", "", ""},
        {"a,b", "\"a,b\"", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\"", "\"two\nlines\""},
        {"=HYPERLINK(\"http://x/\",\"y\")", "\"=HYPERLINK(\"\"http://x/\"\",\"\"y\"\")\"",
         "\"'=HYPERLINK(\"\"http://x/\"\",\"\"y\"\")\""},
        {"=1+1", "=1+1", "'=1+1"},
        {"+1", "+1", "'+1"},
        {"-2-3", "-2-3", "'-2-3"},
        {"@SUM(A1)", "@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "\tx", "'\tx"},
        {"\rx", "\"\rx\"", "\"'\rx\""},
        {"a=1", "a=1", "a=1"},
        {"B\xc3\xbcro", "B\xc3\xbcro", "B\xc3\xbcro"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(csv_field(text), QString::fromUtf8(c.field)) << c.text;
        EXPECT_EQ(csv_cell(text), QString::fromUtf8(c.cell)) << c.text;
    }
    // A record joins its cells with commas, writes them as UTF-8 (ü becomes C3 BC) and ends in
    // CRLF; each cell is disarmed as csv_cell does, and a null QString gives an empty last field,
    // hence ",\r\n".
    EXPECT_EQ(csv_record({QStringLiteral("B\u00fcro, 1"), QStringLiteral("=x"), QString()}),
              QByteArray("\"B\xc3\xbcro, 1\",'=x,\r\n"));
}
