// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>
#include <optional>

#include "web/routes/route_table.h"

// What the gateway takes from a request before a route sees it, in one place that the
// server and the fuzz target share: the headers' form, the route, the query and the JSON
// body. Nothing here needs a socket or a session.

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// The value of header `name` (case-insensitive), or empty.
QByteArray header_value(const HeaderList& headers, const QByteArray& name);

struct DecodeError {
    int status;
    QString message;
};

// Header names are tokens, values hold no control characters (but tab), Content-Length
// is one decimal number and never comes with Transfer-Encoding (a request read two ways
// by two servers on its path is how requests are smuggled).
std::optional<DecodeError> check_headers(const HeaderList& headers);

struct RouteMatch {
    const Route* route = nullptr;  // none: 404, or 405 where pathKnown
    QString tail;                  // what the route's "*" stood for
    bool pathKnown = false;
};
RouteMatch match_route(const std::vector<Route>& table, const QByteArray& method,
                       const QString& path);

// The query as percent-encoded UTF-8 pairs, at most kMaxQueryItems of them.
constexpr int kMaxQueryItems = 16;
constexpr int kMaxQueryBytes = 2048;
std::optional<DecodeError> decode_query(const QByteArray& encodedQuery, QUrlQuery& out);

// The body as one JSON object: within `maxBytes`, declared as application/json, UTF-8,
// strict JSON. An empty body reads as {} where `required` is false.
std::optional<DecodeError> decode_body(const HeaderList& headers, const QByteArray& body,
                                       int maxBytes, bool required, QJsonObject& out);
