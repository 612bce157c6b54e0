// SPDX-License-Identifier: Apache-2.0
#include "cli/fleet_json.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QString>
#include <QVariant>
#include <cmath>

namespace {

char hexDigit(unsigned v) {
    return static_cast<char>(v < 10 ? '0' + v : 'a' + v - 10);
}

void appendEscape(std::string& out, char16_t u) {
    out += "\\u";
    out += hexDigit(u >> 12 & 0xF);
    out += hexDigit(u >> 8 & 0xF);
    out += hexDigit(u >> 4 & 0xF);
    out += hexDigit(u & 0xF);
}

// A string literal: control characters, quote and backslash escaped, the rest as UTF-8; a
// surrogate without its partner as \u escape.
void appendString(std::string& out, const QString& s) {
    out += '"';
    const char16_t* p = reinterpret_cast<const char16_t*>(s.constData());
    const char16_t* const end = p + s.size();
    while (p != end) {
        const char16_t u = *p++;
        if (u < 0x80) {
            if (u >= 0x20 && u != '"' && u != '\\') {
                out += static_cast<char>(u);
                continue;
            }
            out += '\\';
            switch (u) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '\b':
                    out += 'b';
                    break;
                case '\f':
                    out += 'f';
                    break;
                case '\n':
                    out += 'n';
                    break;
                case '\r':
                    out += 'r';
                    break;
                case '\t':
                    out += 't';
                    break;
                default:
                    out += "u00";
                    out += hexDigit(u >> 4);
                    out += hexDigit(u & 0xF);
            }
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | u >> 6);
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0xD800 || u > 0xDFFF) {
            out += static_cast<char>(0xE0 | u >> 12);
            out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0xDC00 && p != end && *p >= 0xDC00 && *p <= 0xDFFF) {
            const char32_t c =
                0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (*p++ - 0xDC00);
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            appendEscape(out, u);
        }
    }
    out += '"';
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
