// SPDX-License-Identifier: Apache-2.0
// A device's text as every front end reads and writes it: parse_target() and
// target_string(), for each of the rules the front ends use.
#include <gtest/gtest.h>

#include <string>

#include "fleet/target_list.h"

namespace {

struct TextCase {
    const char* text;
    const TargetRule* rule;
    bool ok;
    ConnectionTarget target;  // what a good text names
};

const TargetRule* const gateway = &kGatewayTargets;
const TargetRule* const connect = &kConnectTargets;
const TargetRule* const hosts = &kHostListTargets;

const TextCase kCases[] = {
    // Good: each way, with and without a port, under each rule that takes it.
    {"127.0.0.1", gateway, true, {Way::Net, "127.0.0.1", 0, {}}},
    {"127.0.0.1:5001", gateway, true, {Way::Net, "127.0.0.1", 5001, {}}},
    {"usb", gateway, true, {Way::Usb, {}, 0, {}}},
    {"mqtt:PS-0001", gateway, true, {Way::Mqtt, {}, 0, "PS-0001"}},
    {"mqtt:site/floor 2", gateway, true, {Way::Mqtt, {}, 0, "site/floor 2"}},
    {"127.0.0.1:65535", connect, true, {Way::Net, "127.0.0.1", 65535, {}}},
    {"printer-7.local:1", connect, true, {Way::Net, "printer-7.local", 1, {}}},
    {"[::1]:5000", connect, true, {Way::Net, "::1", 5000, {}}},
    {"usb", connect, true, {Way::Usb, {}, 0, {}}},
    {"mqtt:PS-0001", connect, true, {Way::Mqtt, {}, 0, "PS-0001"}},
    {"printer-7.local", hosts, true, {Way::Net, "printer-7.local", 0, {}}},
    {"127.0.0.9:9100", hosts, true, {Way::Net, "127.0.0.9", 9100, {}}},
    // A host list names hosts only: "usb" there is a host of that name.
    {"usb", hosts, true, {Way::Net, "usb", 0, {}}},
    // Bad.
    {"", gateway, false, {}},
    {"mqtt", gateway, false, {}},
    {"mqtt:", gateway, false, {}},
    {"mqtt:a+b", gateway, false, {}},
    {"mqtt:#", connect, false, {}},
    {"mqtt:a/b", connect, false, {}},
    {"mqtt:a b", connect, false, {}},
    {"printer-7.local", gateway, false, {}},
    {"127.0.0.256", gateway, false, {}},
    {"127.0.0.1:0", gateway, false, {}},
    {"127.0.0.1:65536", connect, false, {}},
    {"127.0.0.1:", hosts, false, {}},
    {"127.0.0.1:+80", gateway, false, {}},
    {"[::1]:5000", gateway, false, {}},
    {"[::1", connect, false, {}},
    {":5000", connect, false, {}},
    {"host name", connect, false, {}},
    {"010.0.0.1", hosts, false, {}},
    {"mqtt:PS-0001", hosts, false, {}},
};

}  // namespace

TEST(TargetText, ReadsEachFormAndWritesItBack) {
    for (const TextCase& c : kCases) {
        const ConnectionTarget before{Way::Usb, "before", 7, "before"};
        ConnectionTarget target = before;
        std::string why;
        const bool ok = parse_target(c.text, *c.rule, target, why);
        ASSERT_EQ(ok, c.ok) << "'" << c.text << "': " << why;
        if (!ok) {
            EXPECT_FALSE(why.empty()) << c.text;
            EXPECT_EQ(target, before) << c.text;
            continue;
        }
        EXPECT_EQ(target, c.target) << c.text;
        // The text written is the one read, and it reads back as the same device.
        EXPECT_EQ(target_string(target), c.text);
        ConnectionTarget again;
        ASSERT_TRUE(parse_target(target_string(target), *c.rule, again, why)) << c.text;
        EXPECT_EQ(again, target) << c.text;
    }
}

TEST(TargetText, TheWayIsStatedNotInferred) {
    // A network target without an address is still a network target, and prints as one.
    EXPECT_EQ(target_string(ConnectionTarget{Way::Net, {}, 0, {}}), "");
    EXPECT_EQ(target_string(ConnectionTarget{Way::Usb, "127.0.0.1", 5001, "x"}), "usb");
    EXPECT_EQ(target_string(ConnectionTarget{Way::Mqtt, "127.0.0.1", 5001, "D-1"}), "mqtt:D-1");
    EXPECT_EQ(target_string(ConnectionTarget{Way::Net, "::1", 5000, {}}), "[::1]:5000");
}
