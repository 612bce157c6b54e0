// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "links/link_set.h"
#include "protocol/device_session.h"
#include "support/tcp_peer.h"

// A device session whose network link points at a TcpPeer on loopback.
class NetFixture : public ::testing::Test {
  protected:
    // The test keeps the peer in a local declared after whatever its handler captures, so
    // that the peer (and its thread) is gone before those are.
    [[nodiscard]] std::unique_ptr<TcpPeer> startPeer(TcpPeer::Handler handler,
                                                     int readTimeoutMs = 2000) {
        auto peer = std::make_unique<TcpPeer>(std::move(handler));
        pointAt(peer->port(), readTimeoutMs);
        return peer;
    }

    void pointAt(int port, int readTimeoutMs = 2000) {
        NetLink::Config c;
        c.host = "127.0.0.1";
        c.port = port;
        c.readTimeoutMs = readTimeoutMs;
        c.connectTimeoutMs = 2000;
        links.net.setConfig(c);
    }

    LinkSet links;
    DeviceSession session{links};
};

// A packet as the device frames it: start bytes 55 AA, little-endian size and byte sum,
// then the text. Written here, apart from the product's framing, so that a fault there
// cannot hide in both.
inline std::string testPacket(const std::string& json) {
    uint32_t sum = 0;
    for (unsigned char c : json) sum += c;
    const auto size = static_cast<uint32_t>(json.size());
    std::string p;
    p += '\x55';
    p += '\xAA';
    p += static_cast<char>(size & 0xFF);
    p += static_cast<char>((size >> 8) & 0xFF);
    for (int i = 0; i < 4; ++i) p += static_cast<char>((sum >> (8 * i)) & 0xFF);
    return p + json;
}

// A framed reply holding `json`.
inline std::string reply(const std::string& json) {
    return testPacket(json);
}
