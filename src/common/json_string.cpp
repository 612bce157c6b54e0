// SPDX-License-Identifier: Apache-2.0
#include "common/json_string.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

std::string json_string(const std::string& utf8) {
    // QJsonDocument escapes as JSON requires and replaces invalid UTF-8.
    const QByteArray a = QJsonDocument(QJsonArray{QString::fromUtf8(
                                           utf8.data(), static_cast<qsizetype>(utf8.size()))})
                             .toJson(QJsonDocument::Compact);
    return a.mid(1, a.size() - 2).toStdString();
}
