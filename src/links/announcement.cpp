// SPDX-License-Identifier: Apache-2.0
#include "links/announcement.h"

#include "protocol/packet.h"

// Ties the header's literal 8 to the packet header size used below.
static_assert(kMaxAnnounceJsonSize == 8192 - kHeadSize);

bool parse_announcement(const uint8_t* data, size_t n, std::string& jsonstr) {
    if (check_packet(data, n, kAnnounceStart, kMaxAnnounceJsonSize) != PacketCheck::Complete)
        return false;
    // check_packet has confirmed the size stated in the header fits in `n`.
    jsonstr.assign(reinterpret_cast<const char*>(data + kHeadSize), read_head(data).size);
    return true;
}
