// SPDX-License-Identifier: Apache-2.0
#include "fleet/secret_fields.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cctype>
#include <string>

bool is_secret_field(std::string_view key) {
    // A dotted field ("mqtt.appkey") is judged by its last part.
    if (const size_t dot = key.rfind('.'); dot != std::string_view::npos) key = key.substr(dot + 1);
    std::string k(key);
    std::transform(k.begin(), k.end(), k.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return k == "appkey" || k == "psk" || k == "pwd" || k.find("password") != std::string::npos;
}

QJsonValue masked_secrets(const QJsonValue& value) {
    if (value.isObject()) {
        QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (is_secret_field(it.key().toStdString()) && it.value().isString()) {
                // An empty value stays empty: that nothing is set is no secret.
                if (!it.value().toString().isEmpty()) *it = QString::fromLatin1(kMaskedSecret);
            } else if (it.value().isObject() || it.value().isArray()) {
                *it = masked_secrets(it.value());
            }
        }
        return o;
    }
    if (value.isArray()) {
        QJsonArray a = value.toArray();
        for (qsizetype i = 0; i < a.size(); ++i) a[i] = masked_secrets(a[i]);
        return a;
    }
    return value;
}
