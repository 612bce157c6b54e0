// SPDX-License-Identifier: Apache-2.0
// The gateway's request decoding (web/http/request_decode), as the server runs it on what a
// client sends: the headers' form, the route, the query and the JSON body. The input is
// "METHOD TARGET\n", header lines "Name: value\n" up to an empty line, then the body.
// Whatever is accepted is checked again by rules written out here: a route's method and
// path are what was asked, header names are tokens, a body is exactly one JSON object as
// Qt's own reader reads it.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "web/http/request_decode.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

bool isError(const std::optional<DecodeError>& e, std::initializer_list<int> statuses) {
    if (!e) return false;
    require(!e->message.isEmpty());
    for (int s : statuses) {
        if (e->status == s) return true;
    }
    std::abort();
}

// Routes of every shape the gateway's table has: plain paths, one method or several on a
// path, a "*" at the end and a "*" inside; the handlers are not called here.
const std::vector<Route>& routes() {
    static const std::vector<Route> table = {
        {"POST", QStringLiteral("/api/v1/login"), Role::None, RouteBody::Json, nullptr},
        {"GET", QStringLiteral("/api/v1/devices"), Role::Viewer, RouteBody::None, nullptr},
        {"POST", QStringLiteral("/api/v1/devices"), Role::Operator, RouteBody::Json, nullptr},
        {"DELETE", QStringLiteral("/api/v1/devices/*"), Role::Operator, RouteBody::OptionalJson,
         nullptr},
        {"GET", QStringLiteral("/api/v1/devices/*/history"), Role::Viewer, RouteBody::None,
         nullptr},
        {"GET", QStringLiteral("/api/v1/jobs/*"), Role::Viewer, RouteBody::None, nullptr},
        {"POST", QStringLiteral("/api/v1/jobs/*/stop"), Role::Viewer, RouteBody::OptionalJson,
         nullptr},
        {"PUT", QStringLiteral("/api/v1/uploads/*"), Role::Admin, RouteBody::Raw, nullptr, 1 << 20},
        {"GET", QStringLiteral("/metrics"), Role::None, RouteBody::None, nullptr},
    };
    return table;
}

void checkRoute(const QByteArray& method, const QString& path) {
    const RouteMatch m = match_route(routes(), method, path);
    if (!m.route) {
        require(m.tail.isEmpty());
        return;
    }
    require(m.pathKnown && m.route->method == method);
    // Segment by segment: each "*" stands for one non-empty segment, the first is the tail.
    const QStringList want = m.route->path.split(u'/');
    const QStringList have = path.split(u'/');
    require(want.size() == have.size());
    bool tailSeen = false;
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (want[i] != QLatin1String("*")) {
            require(want[i] == have[i]);
        } else {
            require(!have[i].isEmpty());
            if (!tailSeen) require(have[i] == m.tail);
            tailSeen = true;
        }
    }
    if (!tailSeen) require(m.tail.isEmpty());
}

void checkHeaders(const HeaderList& headers) {
    if (isError(check_headers(headers), {400})) return;
    int lengths = 0;
    for (const auto& [name, value] : headers) {
        require(!name.isEmpty());
        for (char c : name)
            require(c > 0x20 && c < 0x7F && !QByteArray("\"(),/:;<=>?@[\\]{}").contains(c));
        for (char c : value) require(static_cast<unsigned char>(c) >= 0x20 || c == '\t');
        if (name.toLower() == "content-length") {
            ++lengths;
            bool ok = false;
            value.trimmed().toLongLong(&ok);
            require(ok && !value.trimmed().startsWith('-') && !value.trimmed().startsWith('+'));
        }
    }
    require(lengths <= 1);
}

void checkQuery(const QUrl& url) {
    QUrlQuery query;
    const QByteArray encoded = url.query(QUrl::FullyEncoded).toUtf8();
    if (isError(decode_query(encoded, query), {400, 414})) return;
    require(encoded.size() <= kMaxQueryBytes && query.queryItems().size() <= kMaxQueryItems);
}

void checkBody(const HeaderList& headers, const QByteArray& body) {
    for (bool required : {false, true}) {
        QJsonObject out;
        const auto e = decode_body(headers, body, 4096, required, out);
        if (isError(e, {400, 413, 415})) continue;
        if (body.isEmpty()) {
            require(!required && out.isEmpty());
            continue;
        }
        require(body.size() <= 4096);
        QJsonParseError why{};
        const QJsonDocument doc = QJsonDocument::fromJson(body, &why);
        require(why.error == QJsonParseError::NoError && doc.isObject() && doc.object() == out);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype lineEnd = input.indexOf('\n');
    const QByteArray requestLine = lineEnd < 0 ? input : input.left(lineEnd);
    const qsizetype space = requestLine.indexOf(' ');
    const QByteArray method = space < 0 ? requestLine : requestLine.left(space);
    const QByteArray target = space < 0 ? QByteArray("/") : requestLine.mid(space + 1);
    HeaderList headers;
    QByteArray body;
    qsizetype at = lineEnd < 0 ? input.size() : lineEnd + 1;
    while (at < input.size()) {
        qsizetype end = input.indexOf('\n', at);
        if (end < 0) end = input.size();
        const QByteArray line = input.mid(at, end - at);
        at = end + 1;
        if (line.isEmpty()) {
            body = input.mid(at);
            break;
        }
        const qsizetype colon = line.indexOf(':');
        headers.append({colon < 0 ? line : line.left(colon),
                        colon < 0 ? QByteArray() : line.mid(colon + 1).trimmed()});
    }
    const QUrl url = QUrl::fromEncoded(target);
    checkHeaders(headers);
    checkRoute(method, url.path(QUrl::FullyEncoded));
    checkQuery(url);
    checkBody(headers, body);
    return 0;
}
