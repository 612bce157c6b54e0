// SPDX-License-Identifier: Apache-2.0
#include "web/route_table.h"

#include <QStringList>

#include "fleet/command_catalogue.h"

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
        {RouteId::AuditCsv, "GET", QStringLiteral("/api/v1/audit.csv"), Role::Admin},
        {RouteId::UsersList, "GET", QStringLiteral("/api/v1/users"), Role::Admin},
        {RouteId::UsersAdd, "POST", QStringLiteral("/api/v1/users"), Role::Admin},
        {RouteId::UsersRemove, "DELETE", QStringLiteral("/api/v1/users/*"), Role::Admin},
        // A job's command may need more: its operation row's least role.
        {RouteId::JobsStart, "POST", QStringLiteral("/api/v1/jobs"), Role::Viewer},
        {RouteId::JobGet, "GET", QStringLiteral("/api/v1/jobs/*"), Role::Viewer},
        {RouteId::JobStop, "POST", QStringLiteral("/api/v1/jobs/*/stop"), Role::Viewer},
        {RouteId::JobBackup, "GET", QStringLiteral("/api/v1/jobs/*/backup"),
         command_row(CommandId::Backup).role},
        // Files come in pieces (upload_routes.cpp); only those pieces exceed the JSON limit.
        {RouteId::UploadStart, "POST", QStringLiteral("/api/v1/uploads"), Role::Admin},
        {RouteId::UploadPiece, "PUT", QStringLiteral("/api/v1/uploads/*"), Role::Admin,
         kUploadPieceBytes},
        {RouteId::UploadCancel, "DELETE", QStringLiteral("/api/v1/uploads/*"), Role::Admin},
        {RouteId::DevicesAdd, "POST", QStringLiteral("/api/v1/devices"), Role::Operator},
        {RouteId::DevicesRemove, "DELETE", QStringLiteral("/api/v1/devices/*"), Role::Operator},
        // The survey's history; /metrics checks its own token (metrics_route.cpp).
        {RouteId::DeviceHistory, "GET", QStringLiteral("/api/v1/devices/*/history"), Role::Viewer},
        {RouteId::FleetHistory, "GET", QStringLiteral("/api/v1/fleet/history"), Role::Viewer},
        {RouteId::Metrics, "GET", QStringLiteral("/metrics"), Role::None},
    };
    return table;
}

namespace {

// `path` against `pattern`; each "*" takes one non-empty segment, the first into `tail`.
bool matches(const QString& pattern, const QString& path, QString& tail) {
    if (!pattern.contains(u'*')) return pattern == path;
    const QStringList want = pattern.split(u'/');
    const QStringList have = path.split(u'/');
    if (want.size() != have.size()) return false;
    QString first;
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (want[i] != QLatin1String("*")) {
            if (want[i] != have[i]) return false;
        } else if (have[i].isEmpty()) {
            return false;
        } else if (first.isNull()) {
            first = have[i];
        }
    }
    tail = first;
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

int body_limit(const QByteArray& method, const QByteArray& path, int jsonLimit) {
    const qsizetype query = path.indexOf('?');
    QString tail;
    bool known = false;
    const Route* r =
        find_route(method, QString::fromLatin1(query < 0 ? path : path.left(query)), tail, known);
    return r && r->rawBodyBytes > 0 ? r->rawBodyBytes : jsonLimit;
}

bool is_state_changing(const QByteArray& method) {
    return method != "GET" && method != "HEAD" && method != "OPTIONS";
}
