#include <gtest/gtest.h>

#include "cli/cli_options.h"

namespace {

bool parse(std::vector<std::string> args, CliOptions& o, std::string& error) {
    return parse_cli(args, o, error);
}

}  // namespace

TEST(CliOptions, Accepted) {
    CliOptions o;
    std::string error;
    ASSERT_TRUE(parse({"--way", "net", "--host", "127.0.0.1", "--port", "5100", "--timeout", "250",
                       "set-usb-ports", "9100", "9101", "9102", "9103"},
                      o, error))
        << error;
    EXPECT_EQ(o.way, Way::Net);
    EXPECT_EQ(o.port, 5100);
    EXPECT_EQ(o.timeoutMs, 250);
    EXPECT_EQ(o.args.size(), 4u);

    CliOptions d;
    ASSERT_TRUE(parse({"discover", "--seconds", "2", "--listen-port", "6001", "--json"}, d, error));
    EXPECT_EQ(d.seconds, 2);
    EXPECT_EQ(d.listenPort, 6001);
    EXPECT_TRUE(d.json);

    CliOptions neg;
    ASSERT_TRUE(parse({"--host", "h", "set-recvtimeout", "-5"}, neg, error)) << error;
    EXPECT_EQ(neg.args[0], "-5");
}

TEST(CliOptions, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"info"},                                    // no host for net
        {"--way", "serial", "--host", "h", "info"},  // unknown way
        {"--host", "h", "frobnicate"},
        {"--host", "h", "set-name"},  // missing argument
        {"--host", "h", "set-usb-ports", "1", "2", "3"},
        {"--host", "h", "--port", "70000", "info"},
        {"--host", "h", "--timeout", "0", "info"},
        {"--way", "mqtt", "info"},  // no device number
        {"--host", "h", "--bogus", "info"},
        {"discover", "--seconds", "x"},
        {"--host"},
    };
    for (const auto& args : cases) {
        CliOptions o;
        std::string error;
        std::string line;
        for (const auto& a : args) line += a + ' ';
        EXPECT_FALSE(parse(args, o, error)) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
}

TEST(CliOptions, WholeNumbersOnly) {
    const struct {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {{"0", true, 0},           {"-5", true, -5},  {"2147483647", true, 2147483647},
                 {"2147483648", false, 0}, {"12a", false, 0}, {"", false, 0},
                 {"-", false, 0},          {" 1", false, 0},  {"+1", false, 0}};
    for (const auto& c : cases) {
        int32_t v = 0;
        EXPECT_EQ(parse_int32(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(CliOptions, UpdateVerify) {
    CliOptions plain, verify, seconds;
    std::string error;
    ASSERT_TRUE(parse({"--host", "h", "update", "fw.bin"}, plain, error)) << error;
    EXPECT_FALSE(plain.verify);
    ASSERT_TRUE(parse({"--host", "h", "update", "fw.bin", "--verify"}, verify, error)) << error;
    EXPECT_TRUE(verify.verify);
    EXPECT_FALSE(verify.verifySeconds);
    ASSERT_TRUE(
        parse({"--host", "h", "update", "--verify-seconds", "30", "fw.bin"}, seconds, error))
        << error;
    EXPECT_TRUE(seconds.verify);
    EXPECT_EQ(seconds.verifySeconds, 30);
    EXPECT_EQ(seconds.args, std::vector<std::string>{"fw.bin"});

    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--host", "h", "update", "fw.bin", "--verify-seconds", "0"},
          {"--host", "h", "update", "fw.bin", "--verify-seconds", "soon"},
          {"--host", "h", "update", "fw.bin", "--verify-seconds"},
          {"--host", "h", "update", "fw.bin", "--verfy"},
          {"--host", "h", "info", "--verify"}}) {
        CliOptions o;
        EXPECT_FALSE(parse(bad, o, error)) << bad.back();
    }
}
