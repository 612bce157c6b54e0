// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "web/roles.h"

// Every API route the gateway answers, with the least role that may use it: the one place
// access is decided. Role::None marks a route open without an account (login, texts).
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
    UsersList,
    UsersAdd,
    UsersRemove,
    JobsStart,
    JobGet,
    JobStop,
    DevicesAdd,
    DevicesRemove,
};

struct Route {
    RouteId id;
    QByteArray method;  // GET, POST, DELETE
    QString path;       // "/api/v1/users/*": "*" is one path segment
    Role minRole;
};

const std::vector<Route>& route_table();

// The route for `method` and `path`; nullptr when none matches. `tail` receives what the
// first "*" stood for. `pathKnown` tells whether some route has this path (405 rather than 404).
const Route* find_route(const QByteArray& method, const QString& path, QString& tail,
                        bool& pathKnown);

// Whether the method changes state, so that a cookie-borne request needs the CSRF token.
bool is_state_changing(const QByteArray& method);
