#include "links/announcement.h"

#include "protocol/packet.h"

bool parse_announcement(const uint8_t* data, size_t n, std::string& jsonstr) {
    if (n < static_cast<size_t>(kHeadSize)) return false;
    const THead head = read_head(data);
    if (head.start != kAnnounceStart) return false;
    if (static_cast<size_t>(kHeadSize) + head.size > n) return false;
    if (static_cast<uint32_t>(get_crc(data + kHeadSize, head.size)) != head.crc) return false;
    jsonstr.assign(reinterpret_cast<const char*>(data + kHeadSize), head.size);
    return true;
}
