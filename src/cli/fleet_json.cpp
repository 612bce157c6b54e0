// SPDX-License-Identifier: Apache-2.0
#include "cli/fleet_json.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QString>
#include <QVariant>
#include <cmath>

#include "common/compact_json.h"

namespace {

void appendString(std::string& out, const QString& s) {
    append_json_string(out, std::u16string_view(reinterpret_cast<const char16_t*>(s.constData()),
                                                static_cast<size_t>(s.size())));
}

void appendNumber(std::string& out, const QJsonValue& v) {
    // Qt keeps whole numbers read from JSON as integers and writes them in full; other
    // numbers in their shortest form, and what is not finite as null.
    const QVariant variant = v.toVariant();
    if (variant.typeId() == QMetaType::LongLong) {
        out += std::to_string(variant.toLongLong());
        return;
    }
    const double d = v.toDouble();
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest).toStdString();
}

}  // namespace

void append_compact_json(std::string& out, const QJsonValue& v) {
    switch (v.type()) {
        case QJsonValue::Bool:
            out += v.toBool() ? "true" : "false";
            return;
        case QJsonValue::Double:
            appendNumber(out, v);
            return;
        case QJsonValue::String:
            appendString(out, v.toString());
            return;
        case QJsonValue::Array: {
            out += '[';
            bool first = true;
            for (const QJsonValue& item : v.toArray()) {
                if (!first) out += ',';
                first = false;
                append_compact_json(out, item);
            }
            out += ']';
            return;
        }
        case QJsonValue::Object: {
            out += '{';
            const QJsonObject object = v.toObject();
            for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
                if (it != object.constBegin()) out += ',';
                appendString(out, it.key());
                out += ':';
                append_compact_json(out, it.value());
            }
            out += '}';
            return;
        }
        default:
            out += "null";
    }
}
