// SPDX-License-Identifier: Apache-2.0
#include "device_addresses.h"

#include <arpa/inet.h>

#include <cstdint>

bool device_addresses(const std::string& first, int count, std::vector<std::string>& out,
                      std::string& error) {
    in_addr a{};
    if (inet_pton(AF_INET, first.c_str(), &a) != 1) {
        error = first + " is not an IPv4 address";
        return false;
    }
    out.clear();
    if (count == 1) {
        out.push_back(first);
        return true;
    }
    uint32_t host = ntohl(a.s_addr);
    if ((host >> 24) != 127) {
        error = "--count needs a loopback --listen address (127.x.y.z)";
        return false;
    }
    out.reserve(static_cast<size_t>(count));
    while (static_cast<int>(out.size()) < count) {
        if ((host >> 24) != 127) {
            error = "not enough loopback addresses after " + first;
            return false;
        }
        const uint32_t last = host & 0xFF;
        if (last != 0 && last != 255) {
            in_addr next{};
            next.s_addr = htonl(host);
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &next, text, sizeof text);
            out.emplace_back(text);
        }
        ++host;
    }
    return true;
}
