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
    };
    const Case cases[] = {
        {"discover", K::Discover, false, false, 64, D::Reply, "answered", "answered", ""},
        {"info", K::Query, true, false, 64, D::Reply, "answered", "answered", ""},
        {"network", K::Query, true, false, 64, D::Reply, "answered", "answered", ""},
        {"scan", K::Query, true, false, 64, D::Reply, "answered", "answered", ""},
        {"set-name", K::Query, true, false, 64, D::Reply, "answered", "answered", "name"},
        {"set-printmode", K::Query, true, false, 64, D::Reply, "answered", "answered", "printmode"},
        {"set-reboot", K::Query, true, false, 64, D::Reply, "answered", "answered", "reboot"},
        {"set-recvtimeout", K::Query, true, false, 64, D::Reply, "answered", "answered",
         "recvtimeout"},
        {"set-mac", K::Query, true, false, 64, D::Reply, "answered", "answered", "mac"},
        {"set-usb-ports", K::Query, true, false, 64, D::Reply, "answered", "answered", "usb ports"},
        {"set-eth0", K::Query, true, false, 64, D::Reply, "answered", "answered", "eth0"},
        {"set-wlan", K::Query, true, false, 64, D::Reply, "answered", "answered", "wlan"},
        {"set-remote", K::Query, true, false, 64, D::ResultOne, "answered", "answered",
         "remote parameters"},
        {"update", K::Update, true, false, 4, D::Reply, "updated", "updated", ""},
        {"reboot", K::SendOnly, true, false, 64, D::Sent, "sent", "sent", ""},
        {"send", K::Query, true, false, 64, D::Reply, "answered", "answered", ""},
        {"backup", K::Backup, true, true, 64, D::Reply, "backed up", "backed up", ""},
        {"restore", K::Restore, true, true, 64, D::Reply, "restored", "planned", ""},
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
