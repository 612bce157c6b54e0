// SPDX-License-Identifier: Apache-2.0
// Finding a device again at a new address from its announcements; whether a new fixed
// address cuts this computer off from the device.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>

#include "links/device_refinder.h"
#include "links/discovery_listener.h"
#include "links/local_networks.h"
#include "protocol/packet.h"
#include "support/tcp_peer.h"
#include "support/wire_bytes.h"

using namespace std::chrono_literals;

namespace {

class RefinderTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(listener_.start(0, QStringLiteral("127.0.0.1"))); }

    // One announcement with `json` from `from`, and waits until the listener has it.
    void announce(const std::string& json, const std::string& from) {
        QSignalSpy heard(&listener_, &DiscoveryListener::announced);
        ASSERT_TRUE(sendUdp(wire_packet(kAnnounceStart, json), listener_.port(), from));
        ASSERT_TRUE(heard.wait(3000)) << json << " from " << from;
    }

    DiscoveryListener listener_;
    DeviceRefinder refinder_{listener_};
};

const DeviceIdentity kDesk{QStringLiteral("Desk"), {QStringLiteral("02:0D:00:00:00:01")}};

}  // namespace

TEST(DeviceIdentity, FromSystemInformation) {
    const DeviceIdentity who = identity_from_system_info(
        R"({"name":"Desk","eth0":{"ip":"10.0.0.2","mac":"02-0d-00-00-00-01"},)"
        R"("wlan":{"ip":"","mac":""},"4g":{"ip":"","mac":"02:0D:00:00:00:03"}})",
        CodePage());
    EXPECT_EQ(who.name, QStringLiteral("Desk"));
    EXPECT_EQ(who.macs, (QStringList{"02:0D:00:00:00:01", "02:0D:00:00:00:03"}));
    EXPECT_TRUE(identity_from_system_info("not json", CodePage()).empty());
}

TEST(DeviceIdentity, MacForms) {
    const struct {
        const char* text;
        const char* normal;
    } cases[] = {
        {"02:0d:00:aa:bb:01", "02:0D:00:AA:BB:01"},
        {"02-0D-00-AA-BB-01", "02:0D:00:AA:BB:01"},
        {"020D00AABB01", ""},
        {"02:0D:00:AA:BB", ""},
        {"02:0D:00:AA:BB:0G", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normal_mac(QLatin1String(c.text)), QLatin1String(c.normal)) << c.text;
}

// The device is known by its MAC: announcements of other MACs, and its own from the old
// address, do not count; its MAC from a new address does, in any spelling.
TEST_F(RefinderTest, SameMacFromANewAddressIsTheDevice) {
    QSignalSpy found(&refinder_, &DeviceRefinder::found);
    ASSERT_TRUE(refinder_.start("127.0.0.1", kDesk, 30s));
    announce(R"({"name":"Desk","mac":"02:0D:00:00:00:01"})", "127.0.0.1");
    announce(R"({"name":"Desk","mac":"02:0D:00:00:00:09"})", "127.0.0.21");
    announce(R"({"name":"Other","mac":"02-0d-00-00-00-01"})", "127.0.0.22");
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0][0].toString(), QStringLiteral("127.0.0.22"));
    EXPECT_FALSE(refinder_.watching());
}

// Without a MAC in the announcement the name tells, unless another device was already
// heard with that name before the change.
TEST_F(RefinderTest, WithoutMacTheNameTellsExceptFromAnAddressThatHadItBefore) {
    announce(R"({"name":"Desk"})", "127.0.0.31");  // a namesake, heard before
    QSignalSpy found(&refinder_, &DeviceRefinder::found);
    ASSERT_TRUE(refinder_.start("127.0.0.1", kDesk, 30s));
    announce(R"({"name":"Desk"})", "127.0.0.31");
    announce(R"({"name":"Desktop"})", "127.0.0.32");
    announce(R"({"name":"Desk"})", "127.0.0.33");
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0][0].toString(), QStringLiteral("127.0.0.33"));
}

// Known by name only (no system information): an announcement with a MAC is taken by name.
TEST_F(RefinderTest, KnownByNameOnlyTakesAnnouncementsWithAMacByName) {
    QSignalSpy found(&refinder_, &DeviceRefinder::found);
    ASSERT_TRUE(refinder_.start("127.0.0.1", DeviceIdentity{QStringLiteral("Desk"), {}}, 30s));
    announce(R"({"name":"Desk","mac":"02:0D:00:00:00:05"})", "127.0.0.41");
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0][0].toString(), QStringLiteral("127.0.0.41"));
    EXPECT_FALSE(refinder_.start("127.0.0.1", DeviceIdentity{}, 30s)) << "nothing to tell it by";
}

TEST_F(RefinderTest, NotBackWithinTheWait) {
    QSignalSpy notBack(&refinder_, &DeviceRefinder::notBack);
    QSignalSpy found(&refinder_, &DeviceRefinder::found);
    ASSERT_TRUE(refinder_.start("127.0.0.1", kDesk, 300ms));
    ASSERT_TRUE(notBack.wait(5000));
    EXPECT_FALSE(notBack[0][0].toBool()) << "not heard at all";
    EXPECT_FALSE(refinder_.watching());
    announce(R"({"name":"Desk","mac":"02:0D:00:00:00:01"})", "127.0.0.51");
    EXPECT_TRUE(found.isEmpty()) << "the watch has ended";
}

// Heard only from its old address, on into the second half of the wait: it is still there.
TEST_F(RefinderTest, StillAtTheOldAddress) {
    QSignalSpy notBack(&refinder_, &DeviceRefinder::notBack);
    QSignalSpy found(&refinder_, &DeviceRefinder::found);
    ASSERT_TRUE(refinder_.start("127.0.0.1", kDesk, 1s));
    QTimer repeat;
    QObject::connect(&repeat, &QTimer::timeout, [&] {
        sendUdp(wire_packet(kAnnounceStart, R"({"name":"Desk"})"), listener_.port(), "127.0.0.1");
    });
    repeat.start(100);
    ASSERT_TRUE(notBack.wait(5000));
    EXPECT_TRUE(notBack[0][0].toBool());
    EXPECT_TRUE(found.isEmpty());
}

TEST(LocalNetworks, ChangeCutsOff) {
    // Host byte order: 127.0.0.1/8 and 192.168.7.20/24.
    const std::vector<LocalNetwork> locals = {{0x7F000001, 0xFF000000}, {0xC0A80714, 0xFFFFFF00}};
    const struct {
        const char *talkingTo, *present, *ip, *mask;
        bool cutsOff;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", "192.0.2.10", "255.255.255.0", true},
        {"127.0.0.1", "127.0.0.1", "127.0.0.9", "255.0.0.0", false},  // loopback network
        {"127.0.0.1", "127.0.0.1", "192.168.7.99", "255.255.255.0", false},
        {"127.0.0.1", "127.0.0.1", "192.168.7.99", "255.255.255.255", false},  // in ours
        {"127.0.0.1", "127.0.0.1", "127.0.0.1", "255.255.255.0", false},       // the same address
        {"127.0.0.1", "127.0.0.1", "0177.0.0.01", "255.0.0.0", false},         // octal, the same
        {"127.0.0.1", "127.0.0.5", "192.0.2.10", "255.255.255.0", false},      // another interface
        {"127.0.0.1", "", "192.0.2.10", "255.255.255.0", false},               // never read
        {"127.0.0.1", "127.0.0.1", "192.0.2.10", "0.0.0.0", false},            // everything local
    };
    for (const auto& c : cases) {
        EXPECT_EQ(change_cuts_off(c.talkingTo, c.present, c.ip, c.mask, locals), c.cutsOff)
            << c.present << " -> " << c.ip << "/" << c.mask;
    }
    EXPECT_FALSE(local_ipv4_networks().empty()) << "loopback at least";
}
