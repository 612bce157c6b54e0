// SPDX-License-Identifier: Apache-2.0
#include "links/local_networks.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace {

// The sockets parser's forms (decimal, octal, hexadecimal parts), as the address check.
bool parse(const std::string& text, uint32_t& out) {
    in_addr a{};
    if (inet_aton(text.c_str(), &a) == 0) return false;
    out = ntohl(a.s_addr);
    return true;
}

}  // namespace

std::vector<LocalNetwork> local_ipv4_networks() {
    std::vector<LocalNetwork> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
        LocalNetwork n;
        n.address = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        if (i->ifa_netmask)
            n.mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        out.push_back(n);
    }
    freeifaddrs(list);
    return out;
}

bool shares_local_network(const std::string& ip, const std::string& mask,
                          const std::vector<LocalNetwork>& locals) {
    uint32_t address = 0, netmask = 0;
    if (!parse(ip, address) || !parse(mask, netmask)) return false;
    for (const LocalNetwork& local : locals) {
        if ((local.address & netmask) == (address & netmask)) return true;
        if ((address & local.mask) == (local.address & local.mask)) return true;
    }
    return false;
}

bool change_cuts_off(const std::string& talkingTo, const std::string& interfaceAddress,
                     const std::string& ip, const std::string& mask,
                     const std::vector<LocalNetwork>& locals) {
    uint32_t now = 0, present = 0, next = 0;
    if (!parse(talkingTo, now) || !parse(interfaceAddress, present) || !parse(ip, next))
        return false;
    if (now != present || next == now) return false;
    return !shares_local_network(ip, mask, locals);
}
