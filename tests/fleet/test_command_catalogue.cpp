// SPDX-License-Identifier: Apache-2.0
// The command catalogue's facts, which every front end decides by instead of by names:
// whether a command runs on many devices, how many at once, when a device is done and
// what the summary calls it; and the settings rows restore plans are built from.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <set>
#include <sstream>
#include <string>

#include "fleet/command_catalogue.h"
#include "fleet/fleet_jobs.h"
#include "fleet/restore_plan.h"
#include "fleet/secret_fields.h"
#include "protocol/device_reply.h"

TEST(CommandCatalogue, EachCommandsFacts) {
    using K = CommandKind;
    using D = DoneWhen;
    struct Case {
        const char* name;
        K kind;
        bool many;
        bool alwaysFleet;
        int jobs;
        D done;
        const char* word;
        const char* dryWord;
        const char* setting;
        Role role;  // whatever reads or writes the app keys is for admins
    };
    constexpr Role V = Role::Viewer, O = Role::Operator, A = Role::Admin;
    const Case cases[] = {
        {"discover", K::Discover, false, false, 64, D::Reply, "answered", "answered", "", V},
        {"info", K::Query, true, false, 64, D::Reply, "answered", "answered", "", V},
        {"network", K::Query, true, false, 64, D::Reply, "answered", "answered", "", V},
        {"scan", K::Query, true, false, 64, D::Reply, "answered", "answered", "", V},
        {"set-name", K::Query, true, false, 64, D::Reply, "answered", "answered", "name", O},
        {"set-printmode", K::Query, true, false, 64, D::Reply, "answered", "answered", "printmode",
         O},
        {"set-reboot", K::Query, true, false, 64, D::Reply, "answered", "answered", "reboot", O},
        {"set-recvtimeout", K::Query, true, false, 64, D::Reply, "answered", "answered",
         "recvtimeout", O},
        {"set-mac", K::Query, true, false, 64, D::Reply, "answered", "answered", "mac", O},
        {"set-usb-ports", K::Query, true, false, 64, D::Reply, "answered", "answered", "usb ports",
         O},
        {"set-eth0", K::Query, true, false, 64, D::Reply, "answered", "answered", "eth0", O},
        {"set-wlan", K::Query, true, false, 64, D::Reply, "answered", "answered", "wlan", O},
        {"set-remote", K::Query, true, false, 64, D::ResultOne, "answered", "answered",
         "remote parameters", A},
        {"update", K::Update, true, false, 4, D::Reply, "updated", "updated", "", A},
        {"reboot", K::SendOnly, true, false, 64, D::Sent, "sent", "sent", "", O},
        {"send", K::Query, true, false, 64, D::Reply, "answered", "answered", "", A},
        {"backup", K::Backup, true, true, 64, D::Reply, "backed up", "backed up", "", A},
        {"restore", K::Restore, true, true, 64, D::Reply, "restored", "planned", "", A},
        {"details", K::Query, true, false, 64, D::Reply, "answered", "answered", "", V},
        {"settings", K::Settings, true, false, 64, D::Reply, "set", "set", "", O},
        {"export", K::Export, true, false, 64, D::Reply, "answered", "answered", "", V},
    };
    ASSERT_EQ(command_rows().size(), std::size(cases)) << "a row without a case here";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandRow* row = find_command(c.name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->kind, c.kind);
        EXPECT_EQ(row->runsOnMany(), c.many);
        EXPECT_EQ(row->alwaysFleet(), c.alwaysFleet);
        EXPECT_EQ(row->defaultJobs(), c.jobs);
        EXPECT_EQ(row->done, c.done);
        EXPECT_STREQ(row->doneWord(), c.word);
        EXPECT_STREQ(row->doneWord(true), c.dryWord);
        EXPECT_STREQ(row->setting, c.setting);
        EXPECT_EQ(row->role, c.role);
        // A row with a session call is one the fleet's command job can run.
        EXPECT_EQ(row->call != nullptr, c.kind == K::Query || c.kind == K::SendOnly);
        // The identifier leads back to the same row.
        EXPECT_EQ(&command_row(row->id), row);
    }
}

// Arguments come from any front end (a browser's JSON too): too few or too many are
// refused before anything is read or sent, never read past.
TEST(CommandCatalogue, ArgumentsOfTheWrongNumberAreRefused) {
    const CommandRow* printmode = find_command("set-printmode");
    ASSERT_NE(printmode, nullptr);
    std::istringstream in;
    std::vector<CommandArg> out;
    const struct {
        std::vector<std::string> given;
        const char* error;
    } cases[] = {
        {{}, "set-printmode takes 1 argument, got 0"},
        {{"1", "2"}, "set-printmode takes 1 argument, got 2"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(read_arguments(*printmode, c.given, CodePage{}, out, error, in));
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    EXPECT_TRUE(read_arguments(*printmode, {"1"}, CodePage{}, out, error, in)) << error;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].number, 1);
}

// A restore plan's steps are the catalogue's settings rows: each step names its row's
// setting, in the order they go out, and the remote parameters need result 1.
TEST(CommandCatalogue, RestoreStepsAreSettingsRows) {
    BackupEntry e;
    e.target.address = "127.0.0.1";
    e.system = QJsonObject{
        {"name", "Desk"},
        {"printmode", 1},
        {"reboot", "2"},
        {"recvtimeout", 30},
        {"usb0", QJsonObject{{"port", 9100}}},
        {"usb1", QJsonObject{{"port", 9101}}},
        {"usb2", QJsonObject{{"port", 9102}}},
        {"usb3", QJsonObject{{"port", 9103}}},
        {"mqtt", QJsonObject{{"appid", "a"}, {"appkey", "k"}, {"dvsno", "d"}, {"server_url", "u"}}},
        {"veltra", QJsonObject{{"appid", ""}, {"appkey", ""}, {"dvsno", ""}, {"server_url", ""}}},
        {"eth0", QJsonObject{{"mac", "02:00:00:00:00:01"}}},
    };
    e.network = QJsonObject{{"eth0", QJsonObject{{"dhcp", 1},
                                                 {"ip", "127.0.0.1"},
                                                 {"mask", "255.0.0.0"},
                                                 {"gateway", "127.0.0.1"},
                                                 {"dns", "127.0.0.1"}}}};
    std::vector<RestoreStep> steps;
    std::string error;
    ASSERT_TRUE(restore_steps(e, true, CodePage{}, steps, error)) << error;
    const CommandId expected[] = {CommandId::SetName,     CommandId::SetPrintmode,
                                  CommandId::SetReboot,   CommandId::SetRecvtimeout,
                                  CommandId::SetUsbPorts, CommandId::SetRemote,
                                  CommandId::SetMac,      CommandId::SetEth0};
    ASSERT_EQ(steps.size(), std::size(expected));
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].row, &command_row(expected[i])) << i;
        EXPECT_EQ(steps[i].what(), steps[i].row->setting) << i;
        EXPECT_EQ(steps[i].args.size(), steps[i].row->args.size()) << i;
    }
    EXPECT_EQ(steps[2].args[0].number, 2) << "a number given as text";

    // The Devices page's "Set..." takes the same rows.
    DeviceSettingsChange change;
    change.reboot = 5;
    change.recvtimeout = 7;
    const std::vector<RestoreStep> set = settings_steps(change);
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[0].row, &command_row(CommandId::SetReboot));
    EXPECT_EQ(set[0].args[0].number, 5);
    EXPECT_EQ(set[1].row, &command_row(CommandId::SetRecvtimeout));
    EXPECT_EQ(set[1].args[0].number, 7);
}

// What "accepted with result 1" means, as restore and the remote dialog judge it: exactly
// the text "1" or the number 1.
TEST(DeviceReplyResultOne, OnlyTheTextOrNumberOne) {
    const struct {
        const char* reply;
        bool one;
    } cases[] = {
        {R"({"result":"1"})", true},   {R"({"result":1})", true},
        {R"({"result":1.0})", true},   {R"({"result":"01"})", false},
        {R"({"result":" 1"})", false}, {R"({"result":2})", false},
        {R"({"result":true})", false}, {R"({"result":"0"})", false},
        {R"({"name":"x"})", false},    {"1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_device_reply(c.reply).resultOne, c.one) << c.reply;
    }
}

// Every sender holds values to the operation's rows before anything goes out: ranges of
// numbers, and fixed addressing checked as the window checks it.
TEST(CommandCatalogue, ValuesOutsideTheRowsAreRefusedWithTheRange) {
    const struct {
        const char* command;
        std::vector<std::string> given;
        const char* error;  // nullptr: taken
        const char* field;
        const char* textKey;
    } cases[] = {
        {"set-printmode", {"1"}, nullptr, "", ""},
        {"set-printmode", {"5"}, "printmode must be a whole number from 0 to 1", "printmode", ""},
        {"set-printmode", {"-1"}, "printmode must be a whole number from 0 to 1", "printmode", ""},
        {"set-reboot", {"7"}, nullptr, "", ""},
        {"set-reboot", {"8"}, "reboot must be a whole number from 0 to 7", "reboot", ""},
        {"set-recvtimeout",
         {"-5"},
         "recvtimeout must be a whole number from 0 to 2147483647",
         "recvtimeout",
         ""},
        {"set-usb-ports",
         {"9100", "9101", "9102", "65536"},
         "port3 must be a whole number from 0 to 65535",
         "port3",
         ""},
        {"set-eth0", {"2", "", "", "", ""}, "dhcp must be a whole number from 0 to 1", "dhcp", ""},
        {"set-eth0", {"1", "", "", "", ""}, nullptr, "", ""},  // DHCP: addresses not used
        {"set-eth0",
         {"0", "127.0.0.9", "255.255.255.0", "127.0.0.1", "127.0.0.53"},
         nullptr,
         "",
         ""},
        {"set-eth0",
         {"0", "300.1.1.1", "255.255.255.0", "127.0.0.1", "127.0.0.53"},
         "The IP address is not a legal IPv4 address.",
         "ip",
         "msg001"},
        {"set-wlan",
         {"AP", "pw", "0", "127.0.0.9", "1.2.3", "127.0.0.1", "127.0.0.53"},
         "The netmask is not legal.",
         "netmask",
         "msg002"},
        {"set-wlan",
         {"AP", "pw", "0", "127.0.0.9", "255.0.0.0", "127.0.0.1", ""},
         "The DNS address is not legal.",
         "dns",
         "msg004"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.given.at(0));
        std::istringstream in;
        std::vector<CommandArg> out;
        std::string error;
        std::optional<ArgProblem> problem;
        const bool ok =
            read_arguments(*find_command(c.command), c.given, CodePage{}, out, error, in, &problem);
        EXPECT_EQ(ok, c.error == nullptr) << error;
        if (!c.error) continue;
        EXPECT_EQ(error, c.error);
        ASSERT_TRUE(problem.has_value());
        EXPECT_EQ(problem->field, c.field);
        EXPECT_EQ(problem->textKey, c.textKey);
    }
}

// One rule of what is secret, for commands, replies, dry runs and the audit log.
TEST(CommandCatalogue, SecretsAreTheKeysAndPasswords) {
    for (const char* key : {"appkey", "mqtt.appkey", "password", "wifi_password", "psk", "PWD"})
        EXPECT_TRUE(is_secret_field(key)) << key;
    for (const char* key : {"appid", "dvsno", "server_url", "name", "mac", "ssid"})
        EXPECT_FALSE(is_secret_field(key)) << key;
    const CommandRow& remote = command_row(CommandId::SetRemote);
    std::vector<bool> secret;
    for (size_t i = 0; i < remote.args.size(); ++i) secret.push_back(remote.secretArg(i));
    EXPECT_EQ(secret, (std::vector<bool>{false, true, false, false, false, true, false, false}));
    EXPECT_TRUE(command_row(CommandId::SetWlan).secretArg(1));
    const QJsonValue masked = masked_secrets(
        QJsonObject{{"mqtt", QJsonObject{{"appid", "a"}, {"appkey", "k"}}}, {"password", ""}});
    EXPECT_EQ(masked["mqtt"]["appkey"], "***");
    EXPECT_EQ(masked["mqtt"]["appid"], "a");
    EXPECT_EQ(masked["password"], "") << "an empty value says nothing";
}
