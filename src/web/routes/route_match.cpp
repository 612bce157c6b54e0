// SPDX-License-Identifier: Apache-2.0
// Matching a request against a table of routes, apart from the gateway's table itself: the
// fuzz target matches against a table of its own, without the handlers.
#include <QStringList>

#include "web/routes/route_table.h"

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

const Route* find_route(const std::vector<Route>& table, const QByteArray& method,
                        const QString& path, QString& tail, bool& pathKnown) {
    pathKnown = false;
    for (const Route& r : table) {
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

int body_limit(const std::vector<Route>& table, const QByteArray& method, const QByteArray& path,
               int jsonLimit) {
    const qsizetype query = path.indexOf('?');
    QString tail;
    bool known = false;
    const Route* r = find_route(
        table, method, QString::fromLatin1(query < 0 ? path : path.left(query)), tail, known);
    return r && r->rawBodyBytes > 0 ? r->rawBodyBytes : jsonLimit;
}

bool is_state_changing(const QByteArray& method) {
    return method != "GET" && method != "HEAD" && method != "OPTIONS";
}
