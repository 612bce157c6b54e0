#include "protocol/update_reply.h"

#include <QJsonDocument>
#include <QJsonObject>

UpdateVerdict classify_update_reply(const std::string& reply, const CodePage& codePage) {
    if (reply.empty()) return UpdateVerdict::NoAnswer;
    const std::string utf8 = codePage.toUtf8(reply);
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(utf8.data(), static_cast<qsizetype>(utf8.size())));
    if (!doc.isObject()) return UpdateVerdict::NotJson;
    const QJsonValue result = doc.object().value(QStringLiteral("result"));
    if (result.isUndefined()) return UpdateVerdict::NotJson;
    const bool zero = (result.isString() && result.toString() == QStringLiteral("0")) ||
                      (result.isDouble() && result.toDouble() == 0.0);
    return zero ? UpdateVerdict::Refused : UpdateVerdict::Accepted;
}
