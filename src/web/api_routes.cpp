// SPDX-License-Identifier: Apache-2.0
#include "web/api_routes.h"

Reply run_route(RouteId id, Services& s, RequestContext& c) {
    switch (id) {
        case RouteId::Login:
            return login_route(s, c);
        case RouteId::Logout:
            return logout_route(s, c);
        case RouteId::Session:
            return session_route(s, c);
        case RouteId::Password:
            return password_route(s, c);
        case RouteId::ApiToken:
            return api_token_route(s, c);
        case RouteId::Devices:
            return devices_route(s, c);
        case RouteId::Texts:
            return texts_route(s, c);
        case RouteId::OpenApi:
            return openapi_route(s, c);
        case RouteId::Audit:
            return audit_route(s, c);
        case RouteId::AuditCsv:
            return audit_csv_route(s, c);
        case RouteId::UsersList:
            return users_list_route(s, c);
        case RouteId::UsersAdd:
            return users_add_route(s, c);
        case RouteId::UsersRemove:
            return users_remove_route(s, c);
        case RouteId::JobsStart:
            return jobs_start_route(s, c);
        case RouteId::JobGet:
            return job_get_route(s, c);
        case RouteId::JobStop:
            return job_stop_route(s, c);
        case RouteId::UploadStart:
            return upload_start_route(s, c);
        case RouteId::UploadPiece:
            return upload_piece_route(s, c);
        case RouteId::UploadCancel:
            return upload_cancel_route(s, c);
        case RouteId::JobBackup:
            return job_backup_route(s, c);
        case RouteId::DevicesAdd:
            return devices_add_route(s, c);
        case RouteId::DevicesRemove:
            return devices_remove_route(s, c);
        case RouteId::DeviceHistory:
            return device_history_route(s, c);
        case RouteId::FleetHistory:
            return fleet_history_route(s, c);
        case RouteId::Metrics:
            return metrics_route(s, c);
        case RouteId::Live:
            // Reached only without the upgrade headers.
            return Reply::error(426, QStringLiteral("this route takes a WebSocket"));
    }
    return Reply::error(404, QStringLiteral("not found"));
}

QByteArray session_cookie(const QByteArray& token, bool tls) {
    QByteArray c = "ondra_session=" + token + "; HttpOnly; SameSite=Strict; Path=/";
    if (token.isEmpty()) c += "; Max-Age=0";
    if (tls) c += "; Secure";
    return c;
}
