// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <netinet/in.h>

#include <string>

// Sends discovery datagrams for many devices through one UDP socket, each from its own
// device's address (chosen per datagram with IP_PKTINFO), so that a listener sees one
// sender per device without a socket per device.
class Announcer {
  public:
    Announcer() = default;
    ~Announcer();
    Announcer(const Announcer&) = delete;
    Announcer& operator=(const Announcer&) = delete;

    // `host` is an IPv4 address or a name; false with `error` when it cannot be used.
    bool open(const std::string& host, int port, std::string& error);
    // One datagram from `fromAddress` (dotted IPv4; 0.0.0.0 lets the system choose).
    // False when the system did not take it (for example a full send buffer).
    bool send(const std::string& fromAddress, const std::string& datagram);

  private:
    int fd_ = -1;
    sockaddr_in target_{};
};
