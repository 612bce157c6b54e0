// SPDX-License-Identifier: Apache-2.0
#include "protocol/device_reply.h"

#include <QJsonValue>
#include <QVariant>

#include "common/strict_json.h"

namespace {

bool isZero(const QJsonValue& result) {
    return (result.isString() && result.toString() == QStringLiteral("0")) ||
           (result.isDouble() && result.toDouble() == 0.0);
}

}  // namespace

DeviceReply read_device_reply(const std::string& reply, const CodePage& codePage) {
    DeviceReply r;
    if (reply.empty()) return r;
    // The strict check is the one judgement of "is it JSON"; a byte that is not valid in the
    // code page is read as U+FFFD (or '?') there instead of making the whole reply unreadable.
    if (!parse_json_object(codePage.toUtf8(reply), r.object, &r.fault)) {
        r.verdict = ReplyVerdict::NotJson;
        return r;
    }
    const QJsonValue result = r.object.value(QStringLiteral("result"));
    if (result.isUndefined()) {
        r.verdict = ReplyVerdict::NoResult;
    } else if (isZero(result)) {
        r.verdict = ReplyVerdict::Refused;
        // A number or a boolean in its text form; an object or array says nothing readable.
        r.error = r.object.value(QStringLiteral("error")).toVariant().toString().toStdString();
    } else {
        r.verdict = ReplyVerdict::Accepted;
        r.resultOne = (result.isString() && result.toString() == QStringLiteral("1")) ||
                      (result.isDouble() && result.toDouble() == 1.0);
    }
    return r;
}

std::string DeviceReply::notJsonReason() const {
    return json_fault_reason(fault);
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
