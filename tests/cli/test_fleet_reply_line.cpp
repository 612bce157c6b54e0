// SPDX-License-Identifier: Apache-2.0
// A device's reply as its fleet output line shows it. Plain replies are read without the
// general JSON reader; every line must hold the bytes that reader and the compact writer
// give, whichever way the reply went.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "cli/fleet_output.h"
#include "common/code_page.h"
#include "fleet/device_report.h"
#include "protocol/command_outcome.h"
#include "protocol/device_reply.h"

namespace {

// plain says whether reply_report kept replyCompact, that is, whether the reply was read without
// the general reader.
struct Case {
    const char* name;
    std::string reply;     // as the device sent it (UTF-8)
    bool plain;            // read without the general reader
    std::string expected;  // the output line
};

// GoogleTest calls this to print a parameter in failure messages, so a failing case shows its name
// instead of the raw reply bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The line of a reply read by the general reader only.
std::string general_line(DeviceReport r, const CodePage& codePage) {
    // The report is taken by value, so clearing these on the copy leaves the caller's report
    // whole. report_line then has only what the general reader gives to write the reply from.
    r.replyCompact.reset();
    r.replyObject.reset();
    return report_line(r, codePage);
}

const Case kCases[] = {
    {"sorted_as_sent", R"({"name":"PS-1","reboot":false,"recvtimeout":30})", true,
     R"({"target":"t","ok":true,"reply":{"name":"PS-1","reboot":false,"recvtimeout":30}})"},
    {"blanks_and_order",
     " {\t\"result\" : \"1\",\r\n \"eth0\":{\"mac\":\"x\",\"ip\":\"127.0.0.1\"},"
     " \"a\":[ 1 , -0 , null, true ,{ } ,[ ] ] }\r\n",
     true,
     R"({"target":"t","ok":true,"reply":{"a":[1,0,null,true,{},[]],"eth0":{"ip":"127.0.0.1","mac":"x"},"result":"1"}})"},
    {"keys_by_code_unit", R"({"b":1,"a":2,"B":3,"_":4,"a0":5,"":6,"~":7})", true,
     R"({"target":"t","ok":true,"reply":{"":6,"B":3,"_":4,"a":2,"a0":5,"b":1,"~":7}})"},
    {"escapes_written_as_qt_writes_them",
     R"({"s":"\/\"\\\b\f\n\r\t\u0041\u00e9\u6253\u0000\u001F\ud83d\udda8\ud800x\udc00\u007f"})",
     true,
     "{\"target\":\"t\",\"ok\":true,\"reply\":{\"s\":\"/"
     "\\\"\\\\\\b\\f\\n\\r\\tA\xC3\xA9\xE6\x89\x93"
     "\\u0000\\u001f\xF0\x9F\x96\xA8\\ud800x\\udc00\x7F\"}}"},
    {"integers_of_eighteen_digits", R"({"n":[999999999999999999,-999999999999999999,0,-0]})", true,
     R"({"target":"t","ok":true,"reply":{"n":[999999999999999999,-999999999999999999,0,0]}})"},
    {"refused_with_error", R"({"result":0,"error":"busy \u0041\n"})", true,
     R"({"target":"t","ok":false,"reply":{"error":"busy A\n","result":0},"error":"busy A\n"})"},
    {"refused_with_u_feff_first", R"({"result":0,"error":"\uFEFFbusy"})", true,
     "{\"target\":\"t\",\"ok\":false,\"reply\":{\"error\":\"\xEF\xBB\xBF"
     "busy\",\"result\":0},\"error\":\"\xEF\xBB\xBF"
     "busy\"}"},
    {"refused_by_escaped_zero", R"({"result":"\u0030","error":""})", true,
     R"({"target":"t","ok":false,"reply":{"error":"","result":"0"},"error":"the device refused the command"})"},
    {"minus_zero_refuses", R"({"result":-0})", true,
     R"({"target":"t","ok":false,"reply":{"result":0},"error":"the device refused the command"})"},
    {"zero_in_depth_does_not_refuse", R"({"o":{"result":0},"result":"00"})", true,
     R"({"target":"t","ok":true,"reply":{"o":{"result":0},"result":"00"}})"},
    {"no_result", R"({"x":1})", true, R"({"target":"t","ok":true,"reply":{"x":1}})"},
    // The general reader's cases.
    {"fractions_and_exponents", R"({"f":1.50,"e":1e2,"z":0.0})", false,
     R"({"target":"t","ok":true,"reply":{"e":100,"f":1.5,"z":0}})"},
    {"nineteen_digits", R"({"n":9223372036854775807})", false,
     R"({"target":"t","ok":true,"reply":{"n":9223372036854775807}})"},
    {"duplicate_keys", R"({"a":1,"o":{"b":1,"b":[2]},"a":{}})", false,
     R"({"target":"t","ok":true,"reply":{"a":{},"o":{"b":[2]}}})"},
    {"duplicate_result", R"({"result":0,"result":1})", false,
     R"({"target":"t","ok":true,"reply":{"result":1}})"},
    {"escaped_key", R"({"k\u0041":1,"\"":2})", false,
     R"({"target":"t","ok":true,"reply":{"\"":2,"kA":1}})"},
    {"utf8_text", "{\"name\":\"Dru\xC4\x8Dk\xC3\xA1rna\"}", false,
     "{\"target\":\"t\",\"ok\":true,\"reply\":{\"name\":\"Dru\xC4\x8Dk\xC3\xA1rna\"}}"},
    {"error_as_number", R"({"result":0,"error":12})", false,
     R"({"target":"t","ok":false,"reply":{"error":12,"result":0},"error":"12"})"},
    {"error_with_lone_surrogate", R"({"result":"0","error":"x\ud800"})", false,
     R"({"target":"t","ok":false,"reply":{"error":"x\ud800","result":"0"},"error":"x?"})"},
    {"trailing_comma", R"({"a":1,})", false,
     R"({"target":"t","ok":false,"reply_text":"{\"a\":1,}","error":"malformed reply: the text is not JSON"})"},
    {"bad_escape", R"({"a":"\x41"})", false,
     R"({"target":"t","ok":false,"reply_text":"{\"a\":\"\\x41\"}","error":"malformed reply: the text is not JSON"})"},
    {"array", R"([1])", false,
     R"({"target":"t","ok":false,"reply_text":"[1]","error":"malformed reply: the text is not JSON"})"},
    {"two_objects", R"({}{})", false,
     R"({"target":"t","ok":false,"reply_text":"{}{}","error":"malformed reply: the text is not JSON"})"},
    {"control_byte_in_string", "{\"a\":\"\t\"}", false,
     R"({"target":"t","ok":false,"reply_text":"{\"a\":\"\t\"}","error":"malformed reply: the text is not JSON"})"},
    {"number_out_of_range", R"({"a":1e400})", false,
     R"({"target":"t","ok":false,"reply_text":"{\"a\":1e400}","error":"malformed reply: the text is not JSON"})"},
};

// An empty fixture for the parameterised reply cases.
class FleetReplyLine : public testing::TestWithParam<Case> {};

// Both paths must give the very same bytes: the one reply_report chose and the one through the
// general reader.
TEST_P(FleetReplyLine, HoldsWhatTheGeneralReaderGives) {
    const Case& c = GetParam();
    CommandOutcome outcome;
    outcome.reply = c.reply;
    // A default CodePage, under which ASCII replies stay plain.
    const DeviceReport r = reply_report(outcome, CodePage{});
    EXPECT_EQ(r.replyCompact.has_value(), c.plain);
    // The target is set on a copy, so r stays as reply_report made it.
    DeviceReport named = r;
    named.target = "t";
    EXPECT_EQ(report_line(named, CodePage{}), c.expected);
    EXPECT_EQ(general_line(named, CodePage{}), c.expected) << "the general reader differs";
}

INSTANTIATE_TEST_SUITE_P(Cases, FleetReplyLine, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

// Targets and errors: printable ASCII as it stands, anything else escaped or replaced as
// the general writer does it.
TEST(FleetReplyLineTexts, TargetsAndErrorsAsJsonStrings) {
    // The report has a target and an error but no reply, so its line is target, ok false, then
    // error, both written as JSON strings. Quotes, backslash and tab are escaped, and 0x7F stays
    // raw. Valid UTF-8 and a leading U+FEFF are kept. The invalid byte 0xFF is replaced by three
    // bytes.
    struct {
        std::string text;
        std::string expected;  // as a JSON string
    } const cases[] = {
        {"127.0.0.1", R"("127.0.0.1")"},
        {"printer-1.example ~x", R"("printer-1.example ~x")"},
        {"q\"b\\", R"("q\"b\\")"},
        {"tab\there\x7F", "\"tab\\there\x7F\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
        {"\xEF\xBB\xBFx", "\"\xEF\xBB\xBFx\""},  // U+FEFF first is kept
    };
    for (const auto& c : cases) {
        DeviceReport r;
        r.target = c.text;
        r.error = c.text;
        EXPECT_EQ(report_line(r, CodePage{}),
                  R"({"target":)" + c.expected + R"(,"ok":false,"error":)" + c.expected + "}");
    }
}

// Nesting up to 64 levels is plain; deeper goes to the general reader, which gives the same.
TEST(FleetReplyLineDepth, DeepNestingGoesToTheGeneralReader) {
    // The reply is depth - 1 objects around "[]", so the array counts as a level. At 64 the plain
    // reader keeps it; at 65 it falls to the general reader, and both give the same line. The
    // blanks added around the reply are dropped.
    for (const int depth : {64, 65}) {
        std::string nested;
        for (int i = 1; i < depth; ++i) nested += R"({"a":)";
        nested += "[]";
        nested.append(static_cast<size_t>(depth - 1), '}');
        CommandOutcome outcome;
        outcome.reply = " " + nested + " ";
        DeviceReport r = reply_report(outcome, CodePage{});
        r.target = "t";
        EXPECT_EQ(r.replyCompact.has_value(), depth <= 64) << depth;
        const std::string expected = R"({"target":"t","ok":true,"reply":)" + nested + "}";
        EXPECT_EQ(report_line(r, CodePage{}), expected) << depth;
        EXPECT_EQ(general_line(r, CodePage{}), expected) << depth;
    }
}

// Nested deeper than the general reader reads, a reply is said to be that, not broken.
TEST(FleetReplyLineDepth, TooDeepForTheGeneralReaderIsSaidSo) {
    // 1024 objects around "{}" make 1025 levels, one over what the general reader reads.
    std::string nested;
    for (int i = 1; i < 1025; ++i) nested += R"({"a":)";
    nested += "{}";
    nested.append(1024, '}');
    CommandOutcome outcome;
    outcome.reply = nested;
    DeviceReport r = reply_report(outcome, CodePage{});
    r.target = "t";
    // The error names the nesting, not malformed text, and the line keeps the original text as
    // reply_text.
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error, "malformed reply: the text is nested too deeply (over 1024 levels)");
    const std::string line = report_line(r, CodePage{});
    // The reply's text, quoted, between these two.
    const std::string head = R"({"target":"t","ok":false,"reply_text":"{\"a\":{)";
    const std::string tail =
        R"x(}}","error":"malformed reply: the text is nested too deeply (over 1024 levels)"})x";
    EXPECT_EQ(line.substr(0, head.size()), head);
    // std::min guards the substr: a line shorter than tail compares whole and fails, instead of
    // throwing out_of_range.
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), tail.size())), tail);
}

// The reply is read in the device's code page: ASCII is the same in it, other bytes are
// converted and read by the general reader.
TEST(FleetReplyLineCodePage, OtherCodePagesReadAsTheirText) {
    CodePage cp1252;
    // ASSERT, since both cases need this code page.
    ASSERT_TRUE(CodePage::byName("CP1252", cp1252));
    struct {
        std::string reply;
        bool plain;
        std::string expected;
    } const cases[] = {
        {R"({"result":"0","error":"full"})", true,
         R"({"target":"t","ok":false,"reply":{"error":"full","result":"0"},"error":"full"})"},
        {"{\"result\":\"0\",\"error\":\"pln\xE9\"}", false,
         "{\"target\":\"t\",\"ok\":false,\"reply\":{\"error\":\"pln\xC3\xA9\",\"result\":\"0\"},"
         "\"error\":\"pln\xC3\xA9\"}"},
    };
    for (const auto& c : cases) {
        CommandOutcome outcome;
        outcome.reply = c.reply;
        DeviceReport r = reply_report(outcome, cp1252);
        r.target = "t";
        EXPECT_EQ(r.replyCompact.has_value(), c.plain) << c.reply;
        // The same code page must go to report_line and general_line as to reply_report, or the
        // converted text would differ.
        EXPECT_EQ(report_line(r, cp1252), c.expected);
        EXPECT_EQ(general_line(r, cp1252), c.expected);
    }
}

}  // namespace
