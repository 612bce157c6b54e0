// SPDX-License-Identifier: Apache-2.0
#include "web/routes/api_routes.h"

Reply live_route(Services&, RequestContext&) {
    return Reply::error(426, QStringLiteral("this route takes a WebSocket"));
}

QByteArray session_cookie(const QByteArray& token, bool tls) {
    QByteArray c = "ondra_session=" + token + "; HttpOnly; SameSite=Strict; Path=/";
    if (token.isEmpty()) c += "; Max-Age=0";
    if (tls) c += "; Secure";
    return c;
}
