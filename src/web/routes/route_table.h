// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "web/accounts/roles.h"

struct Reply;
struct RequestContext;
struct Services;

// The largest piece of an upload one request carries.
constexpr int kUploadPieceBytes = 1 << 20;

// What a route reads as its body before its handler runs.
enum class RouteBody {
    None,          // nothing (GET)
    OptionalJson,  // a JSON object when one is sent, else {}
    Json,          // a JSON object, required
    Raw,           // bytes, up to the route's rawBodyBytes; the handler reads them
};

using RouteHandler = Reply (*)(Services& s, RequestContext& c);

// One API route: the one place access is decided. Role::None marks a route open without
// an account (login, texts); a route that runs an operation takes that operation's least
// role from its row.
struct Route {
    QByteArray method;  // GET, POST, PUT, DELETE
    QString path;       // "/api/v1/users/*": "*" is one path segment
    Role minRole;
    RouteBody body;
    RouteHandler handler;
    int rawBodyBytes = 0;         // RouteBody::Raw: the most one request carries
    bool beforeAccounts = false;  // answered while no account exists yet
};

// The gateway's routes (route_table.cpp).
const std::vector<Route>& route_table();

// The route of `table` for `method` and `path`; nullptr when none matches. `tail` receives
// what the first "*" stood for. `pathKnown` tells whether some route has this path (405
// rather than 404). Matching lives apart from the table (route_match.cpp).
const Route* find_route(const std::vector<Route>& table, const QByteArray& method,
                        const QString& path, QString& tail, bool& pathKnown);

// The largest body a request for `method` and `path` (its query cut off) may carry:
// a raw-body route's own allowance, else `jsonLimit`.
int body_limit(const std::vector<Route>& table, const QByteArray& method, const QByteArray& path,
               int jsonLimit);

// Whether the method changes state, so that a cookie-borne request needs the CSRF token.
bool is_state_changing(const QByteArray& method);
