// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QJsonValue>
#include <string>

// Appends `value` as compact JSON, byte for byte as QJsonDocument::toJson(Compact) writes
// it (members in the object's order, the same escapes and number forms), straight into
// `out`: a sweep writes one reply a device, and Qt's writer costs more than the parse.
void append_compact_json(std::string& out, const QJsonValue& value);
