#include "protocol/update_reply.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "common/code_page.h"

UpdateVerdict classify_update_reply(const std::string& reply) {
    const QJsonDocument doc = QJsonDocument::fromJson(codepage::toUnicode(reply).toUtf8());
    if (!doc.isObject()) return UpdateVerdict::NoAnswer;
    const QJsonValue result = doc.object().value(QStringLiteral("result"));
    if (result.isUndefined()) return UpdateVerdict::NoAnswer;
    const bool zero = (result.isString() && result.toString() == QStringLiteral("0")) ||
                      (result.isDouble() && result.toDouble() == 0.0);
    return zero ? UpdateVerdict::Refused : UpdateVerdict::Accepted;
}
