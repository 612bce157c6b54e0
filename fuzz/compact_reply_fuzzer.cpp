// SPDX-License-Identifier: Apache-2.0
// A reply text read by the plain fast reader and by the general reader: whenever the fast
// reader takes the text, the general reader must read it as a JSON object too, its compact
// writer must give the very same bytes, and the verdict and the device's error must agree.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/fleet_json.h"
#include "common/compact_json.h"
#include "protocol/device_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto plain = read_plain_json_object(text);
    if (!plain) return 0;
    const DeviceReply general = read_device_reply(text);
    if (!general.isObject()) std::abort();
    std::string compact;
    append_compact_json(compact, QJsonValue(general.object));
    if (compact != plain->compact) std::abort();
    if (plain->verdict != general.verdict) std::abort();
    if (general.refused() && plain->error != general.error) std::abort();
    // The error the fast reader gives is the member's text, also when nothing was refused.
    const QJsonValue error = general.object.value(QStringLiteral("error"));
    if (plain->error != (error.isString() ? error.toString().toStdString() : std::string()))
        std::abort();
    return 0;
}
