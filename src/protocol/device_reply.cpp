// SPDX-License-Identifier: Apache-2.0
#include "protocol/device_reply.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QVariant>

namespace {

bool isZero(const QJsonValue& result) {
    return (result.isString() && result.toString() == QStringLiteral("0")) ||
           (result.isDouble() && result.toDouble() == 0.0);
}

}  // namespace

DeviceReply read_device_reply(const std::string& reply, const CodePage& codePage) {
    DeviceReply r;
    if (reply.empty()) return r;
    // Through QString: a byte that is not valid in the code page becomes U+FFFD instead of
    // making the whole reply unreadable.
    const QJsonDocument doc = QJsonDocument::fromJson(codePage.toUnicode(reply).toUtf8());
    if (!doc.isObject()) {
        r.verdict = ReplyVerdict::NotJson;
        return r;
    }
    r.object = doc.object();
    const QJsonValue result = r.object.value(QStringLiteral("result"));
    if (result.isUndefined()) {
        r.verdict = ReplyVerdict::NoResult;
    } else if (isZero(result)) {
        r.verdict = ReplyVerdict::Refused;
        // A number or a boolean in its text form; an object or array says nothing readable.
        r.error = r.object.value(QStringLiteral("error")).toVariant().toString().toStdString();
    } else {
        r.verdict = ReplyVerdict::Accepted;
    }
    return r;
}

UpdateVerdict classify_update_reply(const std::string& reply, const CodePage& codePage) {
    switch (read_device_reply(reply, codePage).verdict) {
        case ReplyVerdict::NoAnswer:
            return UpdateVerdict::NoAnswer;
        case ReplyVerdict::NotJson:
        case ReplyVerdict::NoResult:
            return UpdateVerdict::NotJson;
        case ReplyVerdict::Refused:
            return UpdateVerdict::Refused;
        case ReplyVerdict::Accepted:
            break;
    }
    return UpdateVerdict::Accepted;
}
