// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>

class QHttpServerResponder;

// One response as the routes build it; the security headers are added on the way out.
struct Reply {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool api = true;  // API answers are never cached

    static Reply json(const QJsonObject& object, int status = 200);
    // {"error": message}
    static Reply error(int status, const QString& message);
};

// Writes `reply` with the headers every response carries (Content-Security-Policy and the
// rest); `tls` adds Strict-Transport-Security.
void send_reply(QHttpServerResponder& responder, const Reply& reply, bool tls);
