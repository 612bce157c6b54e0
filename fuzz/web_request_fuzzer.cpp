// SPDX-License-Identifier: Apache-2.0
// The gateway's request decoding (web/request_decode), as the server runs it on what a
// client sends: the headers' form, the route, the query and the JSON body. The input is
// "METHOD TARGET\n", header lines "Name: value\n" up to an empty line, then the body.
// Whatever is accepted is checked again by rules written out here: a route's method and
// path are what was asked, header names are tokens, a body is exactly one JSON object as
// Qt's own reader reads it.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <cstdint>
#include <cstdlib>

#include "web/request_decode.h"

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

void checkRoute(const QByteArray& method, const QString& path) {
    const RouteMatch m = match_route(method, path);
    if (!m.route) {
        require(m.tail.isEmpty());
        return;
    }
    require(m.pathKnown && m.route->method == method);
    const QString& pattern = m.route->path;
    if (pattern.endsWith(QLatin1String("/*"))) {
        require(!m.tail.isEmpty() && !m.tail.contains(u'/'));
        require(path == pattern.chopped(1) + m.tail);
    } else {
        require(m.tail.isEmpty() && path == pattern);
    }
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
