// SPDX-License-Identifier: Apache-2.0
// The compact writer of fleet output lines: the bytes Qt's own writer gives, which the
// output has always used, for the values device replies hold.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <string>

#include "cli/fleet_json.h"

namespace {

// One table row. Its name becomes the suffix of the test's name through the lambda given to
// INSTANTIATE_TEST_SUITE_P, so each name must be unique and made only of letters, digits and
// underscores.
struct Case {
    const char* name;
    const char* input;     // JSON text as a device might send it
    const char* expected;  // what the output line holds
};

const Case kCases[] = {
    {"members_sorted", R"({"b":1,"a":"x","c":true})", R"({"a":"x","b":1,"c":true})"},
    {"empty_object", R"({})", R"({})"},
    {"nested", R"({"o":{"z":[],"y":{}},"l":[1,[2,{"k":null}],false]})",
     R"({"l":[1,[2,{"k":null}],false],"o":{"y":{},"z":[]}})"},
    {"whole_numbers_in_full", R"({"a":1000000,"b":-0,"c":9007199254740993,"d":0})",
     R"({"a":1000000,"b":0,"c":9007199254740993,"d":0})"},
    {"fractions_shortest", R"({"a":0.1,"b":1.5e300,"c":-2.50,"d":1e2,"e":1E-7,"f":123456789.125})",
     R"({"a":0.1,"b":1.5e+300,"c":-2.5,"d":100,"e":1e-07,"f":123456789.125})"},
    {"escapes", R"({"s":"q\" b\\ \/ \b\f\n\r\t \u0001\u001f \u007f"})",
     "{\"s\":\"q\\\" b\\\\ / \\b\\f\\n\\r\\t \\u0001\\u001f \x7f\"}"},
    {"utf8_kept", R"({"name":"Dru\u010dk\u00e1rna \u6253\u5370 \ud83d\udda8 é"})",
     "{\"name\":\"Dru\xC4\x8Dk\xC3\xA1rna \xE6\x89\x93\xE5\x8D\xB0 \xF0\x9F\x96\xA8 \xC3\xA9\"}"},
    {"lone_surrogates_escaped", R"({"a":"x\ud800y","b":"\udc00","c":"\ud83d"})",
     R"({"a":"x\ud800y","b":"\udc00","c":"\ud83d"})"},
    {"escaped_key", R"({"k\"e\ny":1})", R"({"k\"e\ny":1})"},
    {"duplicate_key_last_wins", R"({"a":1,"a":2})", R"({"a":2})"},
};

// An empty fixture; it exists only so TEST_P can take a Case as its parameter.
class FleetJson : public testing::TestWithParam<Case> {};

TEST_P(FleetJson, WritesWhatQtsWriterWrites) {
    const Case& c = GetParam();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(c.input), &error);
    // ASSERT rather than EXPECT: an input Qt cannot parse would leave nothing to compare, so the
    // case stops here.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << c.input;
    std::string ours;
    // ours starts empty, so after the append it holds only this value's text.
    append_compact_json(ours, QJsonValue(doc.object()));
    EXPECT_EQ(ours, c.expected);
    EXPECT_EQ(ours, doc.toJson(QJsonDocument::Compact).toStdString()) << "Qt's own writer differs";
}

INSTANTIATE_TEST_SUITE_P(Cases, FleetJson, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

// Values that are not a whole document. 1 << 60 must print as all 19 digits of
// 1152921504606846976, while 1e21 prints in exponent form as "1e+21".
TEST(FleetJsonValues, NumbersAndArraysOnTheirOwn) {
    const QJsonValue values[] = {QJsonValue(3), QJsonValue(2.5), QJsonValue(qint64(1) << 60),
                                 QJsonValue(1e21), QJsonArray{1, "a", QJsonObject{{"b", 0.25}}}};
    const char* expected[] = {"3", "2.5", "1152921504606846976", "1e+21", R"([1,"a",{"b":0.25}])"};
    for (size_t i = 0; i < std::size(values); ++i) {
        std::string ours;
        append_compact_json(ours, values[i]);
        EXPECT_EQ(ours, expected[i]) << i;
    }
}

}  // namespace
