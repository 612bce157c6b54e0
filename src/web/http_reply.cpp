// SPDX-License-Identifier: Apache-2.0
#include "web/http_reply.h"

#include <QHttpServerResponder>
#include <QJsonDocument>

Reply Reply::json(const QJsonObject& object, int status) {
    Reply r;
    r.status = status;
    r.contentType = "application/json";
    r.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return r;
}

Reply Reply::error(int status, const QString& message) {
    return json(QJsonObject{{QStringLiteral("error"), message}}, status);
}

void send_reply(QHttpServerResponder& responder, const Reply& reply, bool tls) {
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    responder.writeHeader("Content-Security-Policy",
                          "default-src 'self'; script-src 'self'; style-src 'self'; "
                          "img-src 'self'; connect-src 'self'; object-src 'none'; "
                          "base-uri 'none'; form-action 'self'; frame-ancestors 'none'");
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    responder.writeHeader("Referrer-Policy", "no-referrer");
    responder.writeHeader("X-Frame-Options", "DENY");
    responder.writeHeader("Cross-Origin-Opener-Policy", "same-origin");
    responder.writeHeader("Cache-Control", reply.api ? "no-store" : "no-cache");
    if (tls) responder.writeHeader("Strict-Transport-Security", "max-age=31536000");
    if (!reply.contentType.isEmpty()) responder.writeHeader("Content-Type", reply.contentType);
    for (const auto& h : reply.headers) responder.writeHeader(h.first, h.second);
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    responder.writeBody(reply.body);
}
