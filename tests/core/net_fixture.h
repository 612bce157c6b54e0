#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "links/link_set.h"
#include "protocol/compacket.h"
#include "support/tcp_peer.h"

// Installs a LinkSet whose network link points at a TcpPeer on loopback.
class NetFixture : public ::testing::Test {
  protected:
    void TearDown() override { set_links(nullptr); }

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
        set_links(&links);
    }

    LinkSet links;
};

// A framed reply holding `json`.
inline std::string reply(const std::string& json) {
    return frame_packet(0xAA55, json);
}
