// SPDX-License-Identifier: Apache-2.0
// Whole numbers as typed and as device replies carry them.

#include <gtest/gtest.h>

#include "common/decimal_int.h"
#include "common/reply_reader.h"

TEST(DecimalInt32, SignDigitsAndTheThirtyTwoBitRange) {
    struct Case {
        const char16_t* text;
        bool ok;
        int32_t value;
    };
    const Case cases[] = {
        {u"30", true, 30},
        {u"-5", true, -5},
        {u"+9100", true, 9100},
        {u"007", true, 7},
        {u"2147483647", true, INT32_MAX},
        {u"-2147483648", true, INT32_MIN},
        {u"2147483648", false, 0},
        {u"-2147483649", false, 0},
        {u"99999999999999999999999", false, 0},
        {u"", false, 0},
        {u"-", false, 0},
        {u"+", false, 0},
        {u"3O", false, 0},  // letter O
        {u" 30", false, 0},
        {u"30 ", false, 0},
        {u"0x10", false, 0},
        {u"1.0", false, 0},
        {u"\u0663", false, 0},  // a digit of another script
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        int32_t value = 12345;
        EXPECT_EQ(parseDecimalInt32(text, value), c.ok) << text.toStdString();
        EXPECT_EQ(value, c.ok ? c.value : 12345) << text.toStdString();
    }
}

TEST(ReplyReaderInteger, NumberOrDigitTextElseWrongTypeNamingTheMember) {
    const ReplyReader r(R"({"a": 1, "b": "1", "c": -7, "d": 1.5, "e": "x", "f": true,
                            "g": 3000000000, "h": {"i": "42"}, "j": null, "k": " 1"})",
                        CodePage());
    EXPECT_EQ(r.integer({"a"}), 1);
    EXPECT_EQ(r.integer({"b"}), 1);
    EXPECT_EQ(r.integer({"c"}), -7);
    EXPECT_EQ(r.integer({"h", "i"}), 42);
    for (const char* bad : {"d", "e", "f", "g", "j", "k"}) {
        try {
            r.integer({QString::fromLatin1(bad)});
            ADD_FAILURE() << bad << " read as an integer";
        } catch (const ReplyError& error) {
            EXPECT_EQ(error.kind, ReplyError::Kind::WrongType) << bad;
            EXPECT_EQ(error.member, QString::fromLatin1(bad));
        }
    }
    try {
        r.integer({"h", "missing"});
        ADD_FAILURE() << "a missing member read as an integer";
    } catch (const ReplyError& error) {
        EXPECT_EQ(error.kind, ReplyError::Kind::Missing);
        EXPECT_EQ(error.member, QStringLiteral("h.missing"));
    }
}
