// SPDX-License-Identifier: Apache-2.0
// The fast announcement scan and the strict JSON reader side by side: wherever the scan
// settles a payload itself, the reader must come to the same end (the same name, or no
// device). The payload may fill a whole datagram (8184 bytes of text).
#include <QJsonObject>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/strict_json.h"
#include "common/utf8_text.h"
#include "links/json_name_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* text = reinterpret_cast<const char*>(data);
    std::string name;
    const NameScan scan = scan_json_name(text, size, name);
    if (scan == NameScan::Unsure) return 0;
    QJsonObject object;
    const bool read = parse_json_object(std::string(text, size), object);
    const QJsonValue v = read ? object.value(QStringLiteral("name")) : QJsonValue();
    if (scan == NameScan::Name) {
        if (!v.isString() || v.toString() != text_from_utf8(name)) std::abort();
    } else if (v.isString() || v.isDouble() || v.isBool()) {
        std::abort();  // NoName while the reader finds a name
    }
    return 0;
}
