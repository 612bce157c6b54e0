// SPDX-License-Identifier: Apache-2.0
// Login, logout, the session, the own password and the own API token.
#include <QDateTime>
#include <QFuture>
#include <QJsonValue>
#include <QThreadPool>
#include <QtConcurrent>

#include "web/accounts/login_throttle.h"
#include "web/accounts/secrets.h"
#include "web/routes/api_routes.h"
#include "web/store/audit_log.h"

namespace {

QJsonObject whoAmI(const Account& a, const QByteArray& csrf) {
    QJsonObject o{{QStringLiteral("user"), a.name}, {QStringLiteral("role"), role_name(a.role)}};
    if (!csrf.isEmpty()) o.insert(QStringLiteral("csrf"), QString::fromLatin1(csrf));
    return o;
}

QString actor(const RequestContext& c) {
    return c.account ? c.account->name : QString();
}

QThreadPool& checkPool() {
    static QThreadPool pool;
    static const bool once = [] {
        pool.setMaxThreadCount(2);
        return true;
    }();
    Q_UNUSED(once);
    return pool;
}

// The rest of a login, on the event loop, once the password has been checked.
Reply finishLogin(Services& s, const std::optional<Account>& account, const QString& name,
                  const QString& address, const QByteArray& oldSession, const QString& userKey,
                  const QString& addrKey) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!account) {
        s.throttle.failed(userKey, now);
        s.throttle.failed(addrKey, now);
        s.throttle.countRefused();
        s.audit.record(Accounts::isValidName(name) ? name : QStringLiteral("?"), address,
                       QStringLiteral("login"), QString(), QStringLiteral("refused"));
        return Reply::error(401, QStringLiteral("wrong user name or password"));
    }
    s.throttle.succeeded(userKey);
    s.throttle.succeeded(addrKey);
    if (!oldSession.isEmpty()) s.sessions.close(oldSession);
    const auto opened = s.sessions.open(account->name);
    if (!opened) return Reply::error(500, QStringLiteral("the session could not be stored"));
    s.audit.record(account->name, address, QStringLiteral("login"), QString(),
                   QStringLiteral("ok"));
    Reply r = Reply::json(whoAmI(*account, opened->csrf));
    r.headers.append({"Set-Cookie", session_cookie(opened->token, s.tls)});
    return r;
}

}  // namespace

Reply login_route(Services& s, RequestContext& c) {
    const QJsonValue user = c.body.value(QStringLiteral("user"));
    const QJsonValue password = c.body.value(QStringLiteral("password"));
    if (!user.isString() || !password.isString()) {
        return Reply::error(400,
                            QStringLiteral("login needs \"user\" and \"password\" as strings"));
    }
    const QString name = user.toString();
    const QString userKey = QStringLiteral("user:") + name;
    const QString addrKey = QStringLiteral("addr:") + c.address;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 wait = std::max(s.throttle.waitMs(userKey, now), s.throttle.waitMs(addrKey, now));
    if (wait > 0) {
        Reply r = Reply::error(429, QStringLiteral("too many failed logins; try again later"));
        r.headers.append({"Retry-After", QByteArray::number((wait + 999) / 1000)});
        return r;
    }
    if (!s.throttle.beginCheck()) {
        Reply r = Reply::error(503, QStringLiteral("too many logins at once; try again"));
        r.headers.append({QByteArray("Retry-After"), QByteArray("1")});
        return r;
    }
    const auto stored = s.accounts.stored(name);
    const QByteArray hash = stored ? stored->hash : Accounts::decoyHash();
    const QByteArray secret = password.toString().toUtf8();
    // Argon2id takes tens of milliseconds and its memory: off the event loop, a few at a
    // time, so that a burst of logins keeps no other request waiting.
    QFuture<bool> verified = QtConcurrent::run(
        &checkPool(), [hash, secret] { return secrets::verify_password(hash, secret); });
    const std::optional<Account> account =
        stored ? std::optional<Account>(stored->account) : std::nullopt;
    const QString address = c.address;
    const QByteArray oldSession = c.sessionToken;
    return Reply::deferred(
        verified.then(s.home, [&s, name, account, address, oldSession, userKey, addrKey](bool ok) {
            s.throttle.endCheck();
            return finishLogin(s, ok ? account : std::nullopt, name, address, oldSession, userKey,
                               addrKey);
        }));
}

Reply logout_route(Services& s, RequestContext& c) {
    if (!c.sessionToken.isEmpty()) s.sessions.close(c.sessionToken);
    s.audit.record(actor(c), c.address, QStringLiteral("logout"), QString(), QStringLiteral("ok"));
    Reply r = Reply::json(QJsonObject{{QStringLiteral("ok"), true}});
    r.headers.append({"Set-Cookie", session_cookie({}, s.tls)});
    return r;
}

Reply session_route(Services&, RequestContext& c) {
    return Reply::json(whoAmI(*c.account, c.session ? c.session->csrf : QByteArray()));
}

Reply password_route(Services& s, RequestContext& c) {
    const QJsonValue old = c.body.value(QStringLiteral("old"));
    const QJsonValue now = c.body.value(QStringLiteral("new"));
    if (!old.isString() || !now.isString()) {
        return Reply::error(400, QStringLiteral("needs \"old\" and \"new\" as strings"));
    }
    const QByteArray fresh = now.toString().toUtf8();
    if (!Accounts::isValidPassword(fresh)) {
        return Reply::error(400, QStringLiteral("a password has 8 to 1024 bytes"));
    }
    if (!s.accounts.check(c.account->name, old.toString().toUtf8())) {
        s.audit.record(actor(c), c.address, QStringLiteral("password"), QString(),
                       QStringLiteral("refused"));
        return Reply::error(403, QStringLiteral("the old password is wrong"));
    }
    if (s.accounts.setPassword(c.account->name, fresh) != Accounts::Result::Ok) {
        return Reply::error(500, QStringLiteral("the password could not be stored"));
    }
    s.sessions.closeAll(c.account->name);
    s.audit.record(actor(c), c.address, QStringLiteral("password"), QString(),
                   QStringLiteral("ok"));
    Reply r = Reply::json(QJsonObject{{QStringLiteral("ok"), true}});
    r.headers.append({"Set-Cookie", session_cookie({}, s.tls)});
    return r;
}

Reply api_token_route(Services& s, RequestContext& c) {
    const QByteArray token = s.accounts.newApiToken(c.account->name);
    if (token.isEmpty()) return Reply::error(500, QStringLiteral("the token could not be stored"));
    s.audit.record(actor(c), c.address, QStringLiteral("api token"), QString(),
                   QStringLiteral("ok"));
    return Reply::json(QJsonObject{{QStringLiteral("token"), QString::fromLatin1(token)}});
}
