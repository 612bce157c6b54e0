// SPDX-License-Identifier: Apache-2.0
// The fast announcement scan and the JSON reader side by side: wherever the scan settles
// a payload itself, the reader must come to the same end (the same name, or no device).
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "links/json_name_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* text = reinterpret_cast<const char*>(data);
    std::string name;
    const NameScan scan = scan_json_name(text, size, name);
    if (scan == NameScan::Unsure) return 0;
    QJsonParseError err{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(text, static_cast<qsizetype>(size)), &err);
    const bool read = err.error == QJsonParseError::NoError && doc.isObject();
    const QJsonValue v = read ? doc.object().value(QStringLiteral("name")) : QJsonValue();
    if (scan == NameScan::Name) {
        if (!v.isString() || v.toString() != QString::fromUtf8(name.data(), name.size()))
            std::abort();
    } else if (v.isString() || v.isDouble() || v.isBool()) {
        std::abort();  // NoName while the reader finds a name
    }
    return 0;
}
