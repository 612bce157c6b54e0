// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "net_fixture.h"

namespace {

// A device that answers every command with its own name and remembers what it was sent.
struct NamedDevice {
    explicit NamedDevice(std::string name)
        : name(std::move(name)), peer([this](TcpPeer::Conn& c) { serve(c); }) {}

    void serve(TcpPeer::Conn& c) {
        const std::string head = c.read(8);
        if (head.size() < 8) return;
        const std::string text = c.read(read_head(head.data()).size);
        {
            std::lock_guard l(m);
            received.push_back(text);
        }
        c.send(reply("{\"name\":\"" + name + "\"}"));
    }

    std::string name;
    std::mutex m;
    std::vector<std::string> received;
    TcpPeer peer;  // last: its thread ends before the rest goes
};

struct Session {
    explicit Session(int port) {
        NetLink::Config c;
        c.host = "127.0.0.1";
        c.port = port;
        c.readTimeoutMs = 3000;
        links.net.setConfig(c);
    }
    LinkSet links;
    DeviceSession session{links};
};

}  // namespace

TEST(Sessions, TwoSessionsOnTwoThreadsTalkToTwoDevicesWithoutTouchingEachOther) {
    NamedDevice left("left"), right("right");
    Session a(left.peer.port()), b(right.peer.port());
    constexpr int kRounds = 50;

    // Each thread renames its own device and reads the answer back, over and over.
    const auto talk = [](DeviceSession& s, const std::string& expect, std::string& fault) {
        for (int i = 0; i < kRounds && fault.empty(); ++i) {
            std::string ret;
            const bool ok =
                (i % 2 == 0) ? s.get_system_info(Way::Net, ret)
                             : s.set_system_name(Way::Net, ret, expect + "-" + std::to_string(i));
            if (!ok || ret != "{\"name\":\"" + expect + "\"}" ||
                s.outcome().status != CommandStatus::Ok || s.outcome().reply != ret) {
                fault =
                    "round " + std::to_string(i) + ": got \"" + ret + "\", " + s.outcome().reason;
            }
        }
    };
    std::string faultA, faultB;
    std::thread ta(talk, std::ref(a.session), "left", std::ref(faultA));
    std::thread tb(talk, std::ref(b.session), "right", std::ref(faultB));
    ta.join();
    tb.join();
    EXPECT_EQ(faultA, "");
    EXPECT_EQ(faultB, "");

    // Every command a device received came from its own session.
    for (NamedDevice* d : {&left, &right}) {
        std::lock_guard l(d->m);
        ASSERT_EQ(d->received.size(), static_cast<size_t>(kRounds)) << d->name;
        for (size_t i = 1; i < d->received.size(); i += 2) {
            EXPECT_EQ(d->received[i], "{\"cmd\":\"set_system_name\",\"name\":\"" + d->name + "-" +
                                          std::to_string(i) + "\"}");
        }
    }
}

TEST(Sessions, OneSessionsFailureIsNotAnothersOutcome) {
    NamedDevice up("up");
    Session good(up.peer.port()), bad(unusedTcpPort());
    std::string r1, r2;
    EXPECT_FALSE(bad.session.get_system_info(Way::Net, r1));
    EXPECT_TRUE(good.session.get_system_info(Way::Net, r2));
    EXPECT_EQ(bad.session.outcome().status, CommandStatus::LinkNotOpened);
    EXPECT_EQ(good.session.outcome().status, CommandStatus::Ok);
    EXPECT_EQ(good.session.outcome().reason, "");
}
