// SPDX-License-Identifier: Apache-2.0
// Hosts files and device-number files: either a clear error naming a line or targets that
// are each usable and named once. A host taken as an IPv4 address is one the system's own
// address reader reads the same way (no octal or short forms that would reach another
// device than the one the list shows).
#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fleet/target_list.h"

namespace {

void check_hosts(const std::string& text) {
    std::istringstream in(text);
    std::vector<FleetTarget> targets;
    std::string error;
    if (!read_host_list(in, "hosts", targets, error)) {
        if (error.rfind("hosts:", 0) != 0) std::abort();
        return;
    }
    std::set<std::pair<std::string, int>> seen;
    for (const FleetTarget& t : targets) {
        if (!is_host_text(t.address) || t.port < 0 || t.port > 65535 || !t.deviceNo.empty() ||
            t.way != Way::Net)
            std::abort();
        if (!seen.insert({t.address, t.port}).second) std::abort();
        // Whatever the resolver takes for an address must be the plain dotted form.
        in_addr a{};
        in_addr b{};
        if (inet_aton(t.address.c_str(), &a) != 0 && inet_pton(AF_INET, t.address.c_str(), &b) != 1)
            std::abort();
    }
}

void check_device_numbers(const std::string& text) {
    std::istringstream in(text);
    std::vector<FleetTarget> targets;
    std::string error;
    if (!read_device_no_list(in, "numbers", targets, error)) {
        if (error.rfind("numbers:", 0) != 0) std::abort();
        return;
    }
    std::set<std::string> seen;
    for (const FleetTarget& t : targets) {
        if (!is_device_no_text(t.deviceNo) || !seen.insert(t.deviceNo).second) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    check_hosts(text);
    check_device_numbers(text);
    return 0;
}
