// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "web/roles.h"

// Every API route the gateway answers, with the least role that may use it: the one place
// access is decided. Role::None marks a route open without an account (login, texts).
// The largest piece of an upload one request carries.
constexpr int kUploadPieceBytes = 1 << 20;

enum class RouteId {
    Login,
    Logout,
    Session,
    Password,
    ApiToken,
    Devices,
    Live,
    Texts,
    OpenApi,
    Audit,
    AuditCsv,
    UsersList,
    UsersAdd,
    UsersRemove,
    JobsStart,
    JobGet,
    JobStop,
    UploadStart,
    UploadPiece,
    UploadCancel,
    JobBackup,
    DevicesAdd,
    DevicesRemove,
    DeviceHistory,
    FleetHistory,
    Metrics,
};

struct Route {
    RouteId id;
    QByteArray method;  // GET, POST, DELETE
    QString path;       // "/api/v1/users/*": "*" is one path segment
    Role minRole;
    // Takes a raw body of up to this many bytes instead of a JSON one; 0 for JSON routes.
    int rawBodyBytes = 0;
};

const std::vector<Route>& route_table();

// The route for `method` and `path`; nullptr when none matches. `tail` receives what the
// first "*" stood for. `pathKnown` tells whether some route has this path (405 rather than 404).
const Route* find_route(const QByteArray& method, const QString& path, QString& tail,
                        bool& pathKnown);

// The largest body a request for `method` and `path` (its query cut off) may carry:
// a raw-body route's own allowance, else `jsonLimit`.
int body_limit(const QByteArray& method, const QByteArray& path, int jsonLimit);

// Whether the method changes state, so that a cookie-borne request needs the CSRF token.
bool is_state_changing(const QByteArray& method);
