// SPDX-License-Identifier: Apache-2.0
// A reply as a link hands it over: the framing check must agree with the header rules
// read straight from the bytes, and the reply's judgement (protocol/device_reply) and the
// field reader (common/reply_reader) must agree on what is JSON. Whatever the text, reading
// members ends in a value or a ReplyError, never in a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/reply_reader.h"
#include "common/strict_json.h"
#include "protocol/device_reply.h"
#include "protocol/packet.h"

namespace {

// The framing rules, written out again here from the header layout.
PacketCheck expected_check(const uint8_t* d, size_t n) {
    if (n < 8) return PacketCheck::NeedMore;
    if (d[0] != 0x55 || d[1] != 0xAA) return PacketCheck::BadStart;
    const size_t size = d[2] | (d[3] << 8);
    if (size > 4088) return PacketCheck::TooLong;
    if (n < 8 + size) return PacketCheck::NeedMore;
    uint32_t sum = 0;
    for (size_t i = 0; i < size; ++i) sum += d[8 + i];
    const uint32_t crc = d[4] | (d[5] << 8) | (d[6] << 16) | (static_cast<uint32_t>(d[7]) << 24);
    return sum == crc ? PacketCheck::Complete : PacketCheck::BadCrc;
}

void read_members(const ReplyReader& r) {
    for (const QString& name : {QStringLiteral("result"), QStringLiteral("name")}) {
        try {
            r.text({name});
        } catch (const ReplyError&) {
        }
        try {
            r.integer({name});
        } catch (const ReplyError&) {
        }
    }
    try {
        r.text({QStringLiteral("eth0"), QStringLiteral("ip")});
    } catch (const ReplyError&) {
    }
    try {
        for (const ReplyReader& ap : r.objects({QStringLiteral("ap")})) read_members(ap);
    } catch (const ReplyError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (check_packet(data, size, kCommandStart) != expected_check(data, size)) std::abort();

    // The text as the exchange hands it on: what follows the header, or the whole input
    // (MQTT replies have no header).
    const std::string text(reinterpret_cast<const char*>(data), size);
    const DeviceReply reply = read_device_reply(text);
    bool fieldReader = true;
    try {
        read_members(ReplyReader(text, CodePage{}));
    } catch (const ReplyError& e) {
        if (e.kind != ReplyError::Kind::NotAnObject) std::abort();
        fieldReader = false;
    }
    const bool judged =
        reply.verdict != ReplyVerdict::NotJson && reply.verdict != ReplyVerdict::NoAnswer;
    if (!text.empty() && judged != fieldReader) std::abort();
    // What passes for JSON is JSON as written.
    if (fieldReader && !is_strict_json(text.data(), text.size())) std::abort();
    return 0;
}
