#include "protocol/update_reply.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject replyObject(const std::string& reply, const CodePage& codePage, bool& isObject) {
    const std::string utf8 = codePage.toUtf8(reply);
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(utf8.data(), static_cast<qsizetype>(utf8.size())));
    isObject = doc.isObject();
    return doc.object();
}

bool isZero(const QJsonValue& result) {
    return (result.isString() && result.toString() == QStringLiteral("0")) ||
           (result.isDouble() && result.toDouble() == 0.0);
}

}  // namespace

UpdateVerdict classify_update_reply(const std::string& reply, const CodePage& codePage) {
    if (reply.empty()) return UpdateVerdict::NoAnswer;
    bool isObject = false;
    const QJsonObject object = replyObject(reply, codePage, isObject);
    if (!isObject) return UpdateVerdict::NotJson;
    const QJsonValue result = object.value(QStringLiteral("result"));
    if (result.isUndefined()) return UpdateVerdict::NotJson;
    return isZero(result) ? UpdateVerdict::Refused : UpdateVerdict::Accepted;
}

bool reply_refused(const std::string& reply, std::string& error, const CodePage& codePage) {
    error.clear();
    bool isObject = false;
    const QJsonObject object = replyObject(reply, codePage, isObject);
    if (!isObject || !isZero(object.value(QStringLiteral("result")))) return false;
    // A number or a boolean in its text form; an object or array says nothing readable.
    error = object.value(QStringLiteral("error")).toVariant().toString().toStdString();
    return true;
}
