// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include "web/http/request_decode.h"
#include "web/services.h"

// The value of cookie `name` in the Cookie headers, or empty.
QByteArray cookie_value(const HeaderList& headers, const QByteArray& name);

// Who sent a request: "Authorization: Bearer TOKEN" (an API token), else the session
// cookie (whose idle clock `touch` restarts).
struct Identity {
    std::optional<Account> account;
    QByteArray sessionToken;  // set when the cookie carried the request
    std::optional<SessionInfo> session;
};
Identity identify(Services& s, const HeaderList& headers, bool touch = true);
