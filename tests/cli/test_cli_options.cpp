// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli_options.h"
#include "fleet/command_catalogue.h"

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

// Options may follow the command; "--" ends them; "help" and --version answer at once.
TEST(CliOptions, OptionsAfterTheCommandHelpAndVersion) {
    std::string error;
    CliOptions after;
    ASSERT_TRUE(parse({"info", "--host", "127.0.0.1", "--port", "5100"}, after, error)) << error;
    EXPECT_EQ(after.command, "info");
    EXPECT_EQ(after.host, "127.0.0.1");
    EXPECT_EQ(after.port, 5100);
    EXPECT_TRUE(after.args.empty());

    CliOptions mixed;
    ASSERT_TRUE(parse({"--host", "h", "set-name", "Desk", "--timeout", "250"}, mixed, error))
        << error;
    EXPECT_EQ(mixed.args, std::vector<std::string>{"Desk"});
    EXPECT_EQ(mixed.timeoutMs, 250);

    CliOptions discover;
    ASSERT_TRUE(
        parse({"discover", "--json", "--config", "c.ini", "--seconds", "2"}, discover, error))
        << error;
    EXPECT_TRUE(discover.json);
    EXPECT_EQ(discover.config, "c.ini");
    EXPECT_EQ(discover.seconds, 2);

    CliOptions dashed;
    ASSERT_TRUE(parse({"--host", "h", "set-name", "--", "--odd"}, dashed, error)) << error;
    EXPECT_EQ(dashed.args, std::vector<std::string>{"--odd"});

    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"help"}, {"--host", "h", "help"}, {"info", "-h"}}) {
        CliOptions help;
        ASSERT_TRUE(parse(args, help, error)) << error;
        EXPECT_TRUE(help.help) << args[0];
    }
    CliOptions version;
    ASSERT_TRUE(parse({"info", "--version"}, version, error)) << error;
    EXPECT_TRUE(version.version);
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
        {"--host", "h", "set-name", "--odd"},  // an option nobody knows, after the command
        {"discover", "--frequency", "2"},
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

TEST(CliOptions, DiscoverSecondsTakeFractions) {
    const struct {
        const char* seconds;
        bool ok;
        double value;
    } cases[] = {{"1.5", true, 1.5}, {"0.25", true, 0.25}, {"86400", true, 86400},
                 {"0", false, 0},    {"0.0", false, 0},    {"86400.5", false, 0},
                 {"-1", false, 0},   {"1e3", false, 0},    {"x", false, 0}};
    for (const auto& c : cases) {
        CliOptions o;
        std::string error;
        EXPECT_EQ(parse({"discover", "--seconds", c.seconds}, o, error), c.ok) << c.seconds;
        if (c.ok) {
            EXPECT_EQ(o.seconds, c.value) << c.seconds;
        } else {
            EXPECT_EQ(error, "--seconds must be a positive number") << c.seconds;
        }
    }
}

TEST(CliOptions, BrokerIsHostWithOptionalPort) {
    const struct {
        const char* broker;
        bool ok;
    } cases[] = {{"127.0.0.1", true}, {"127.0.0.1:1883", true}, {"[::1]:1883", true},
                 {"[::1]", true},     {"host:0", false},        {"host:x", false},
                 {"::1:1883", false}, {":1883", false}};
    for (const auto& c : cases) {
        CliOptions o;
        std::string error;
        EXPECT_EQ(
            parse({"--way", "mqtt", "--device-no", "D", "--broker", c.broker, "info"}, o, error),
            c.ok)
            << c.broker << ": " << error;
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

// The catalogue reads each argument by its kind, once per run: numbers before anything
// is read from stdin, a secret "-" as one line of stdin, text in the device code page.
TEST(CommandCatalogue, ArgumentsAreReadByTheirKind) {
    const CommandRow* wlan = find_command("set-wlan");
    ASSERT_NE(wlan, nullptr);
    std::vector<CommandArg> out;
    std::string error;
    std::string rest;

    std::istringstream in("pass word\r\nnext line\n");
    ASSERT_TRUE(read_arguments(*wlan, {"home", "-", "1", "ip", "mask", "gw", "dns"}, CodePage(),
                               out, error, in))
        << error;
    EXPECT_EQ(out[1].text, "pass word");
    EXPECT_EQ(out[2].number, 1);
    EXPECT_EQ(out[6].text, "dns");
    std::getline(in, rest);
    EXPECT_EQ(rest, "next line") << "one line for one secret";

    std::istringstream untouched("secret\n");
    EXPECT_FALSE(read_arguments(*wlan, {"home", "-", "x", "", "", "", ""}, CodePage(), out, error,
                                untouched));
    EXPECT_EQ(error, "\"x\" is not a whole number");
    std::getline(untouched, rest);
    EXPECT_EQ(rest, "secret") << "a bad number stops the run before stdin is read";

    CodePage cp1252;
    ASSERT_TRUE(CodePage::byName("CP1252", cp1252));
    std::istringstream none;
    ASSERT_TRUE(
        read_arguments(*find_command("set-name"), {"Caf\xC3\xA9"}, cp1252, out, error, none));
    EXPECT_EQ(out[0].text, "Caf\xE9");
    ASSERT_TRUE(read_arguments(*find_command("set-name"), {"-"}, CodePage(), out, error, none));
    EXPECT_EQ(out[0].text, "-") << "only a secret reads stdin";
    EXPECT_EQ(find_command("update")->args.size(), 1u);
    EXPECT_EQ(find_command("nonsense"), nullptr);
}

// The usage names every command ondractl runs on one device with the arguments its
// operation row takes, and each range the row holds.
TEST(CliUsage, CommandsArgumentsAndRangesComeFromTheRows) {
    const std::string usage = cli_usage();
    for (const CommandRow& row : command_rows()) {
        if (!row.onCommandLine() || row.alwaysFleet()) {
            EXPECT_EQ(usage.find("\n  " + std::string(row.name) + " "), std::string::npos)
                << row.name;
            continue;
        }
        std::string line = "\n  " + std::string(row.name);
        for (const ArgDef& a : row.args) line += " " + std::string(a.usage);
        EXPECT_NE(usage.find(line), std::string::npos) << line;
        // Long words are broken across lines; their start stands as written.
        EXPECT_NE(usage.find(std::string(row.words).substr(0, 30)), std::string::npos) << row.name;
    }
    EXPECT_NE(usage.find("N from 0 to 1"), std::string::npos);
    EXPECT_NE(usage.find("P0 to P3 from 0 to 65535"), std::string::npos);
}
