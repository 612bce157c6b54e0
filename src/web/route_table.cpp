// SPDX-License-Identifier: Apache-2.0
#include "web/route_table.h"

const std::vector<Route>& route_table() {
    static const std::vector<Route> table = {
        {RouteId::Login, "POST", QStringLiteral("/api/v1/login"), Role::None},
        {RouteId::Texts, "GET", QStringLiteral("/api/v1/texts"), Role::None},
        {RouteId::OpenApi, "GET", QStringLiteral("/api/v1/openapi.yaml"), Role::None},
        {RouteId::Logout, "POST", QStringLiteral("/api/v1/logout"), Role::Viewer},
        {RouteId::Session, "GET", QStringLiteral("/api/v1/session"), Role::Viewer},
        {RouteId::Password, "POST", QStringLiteral("/api/v1/password"), Role::Viewer},
        {RouteId::ApiToken, "POST", QStringLiteral("/api/v1/token"), Role::Viewer},
        {RouteId::Devices, "GET", QStringLiteral("/api/v1/devices"), Role::Viewer},
        {RouteId::Live, "GET", QStringLiteral("/api/v1/live"), Role::Viewer},
        {RouteId::Audit, "GET", QStringLiteral("/api/v1/audit"), Role::Admin},
        {RouteId::UsersList, "GET", QStringLiteral("/api/v1/users"), Role::Admin},
        {RouteId::UsersAdd, "POST", QStringLiteral("/api/v1/users"), Role::Admin},
        {RouteId::UsersRemove, "DELETE", QStringLiteral("/api/v1/users/*"), Role::Admin},
    };
    return table;
}

namespace {

// `path` against `pattern`; a trailing "/*" takes one non-empty segment.
bool matches(const QString& pattern, const QString& path, QString& tail) {
    if (!pattern.endsWith(QStringLiteral("/*"))) return pattern == path;
    const QString stem = pattern.chopped(1);
    if (!path.startsWith(stem)) return false;
    const QString rest = path.mid(stem.size());
    if (rest.isEmpty() || rest.contains(u'/')) return false;
    tail = rest;
    return true;
}

}  // namespace

const Route* find_route(const QByteArray& method, const QString& path, QString& tail,
                        bool& pathKnown) {
    pathKnown = false;
    for (const Route& r : route_table()) {
        QString t;
        if (!matches(r.path, path, t)) continue;
        pathKnown = true;
        if (r.method == method) {
            tail = t;
            return &r;
        }
    }
    return nullptr;
}

bool is_state_changing(const QByteArray& method) {
    return method != "GET" && method != "HEAD" && method != "OPTIONS";
}
