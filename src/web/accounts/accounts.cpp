// SPDX-License-Identifier: Apache-2.0
#include "web/accounts/accounts.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QVariant>

#include "web/accounts/secrets.h"
#include "web/store/database.h"

namespace {

Account fromQuery(const QSqlQuery& q) {
    Account a;
    a.name = q.value(0).toString();
    parse_role(q.value(1).toString(), a.role);
    a.hasApiToken = !q.value(2).toString().isEmpty();
    return a;
}

}  // namespace

bool Accounts::isValidName(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    return re.match(name).hasMatch();
}

bool Accounts::isValidPassword(const QByteArray& password) {
    return password.size() >= 8 && password.size() <= 1024;
}

Accounts::Result Accounts::add(const QString& name, Role role, const QByteArray& password) {
    if (find(name)) return Result::Exists;
    const QByteArray hash = secrets::hash_password(password);
    if (hash.isEmpty()) return Result::Failed;
    QSqlQuery q(db_.db());
    q.prepare(QStringLiteral("INSERT INTO users (name, role, hash, created) VALUES (?, ?, ?, ?)"));
    q.addBindValue(name);
    q.addBindValue(role_name(role));
    q.addBindValue(QString::fromLatin1(hash));
    q.addBindValue(QDateTime::currentSecsSinceEpoch());
    return q.exec() ? Result::Ok : Result::Failed;
}

Accounts::Result Accounts::setPassword(const QString& name, const QByteArray& password) {
    if (!find(name)) return Result::Missing;
    const QByteArray hash = secrets::hash_password(password);
    if (hash.isEmpty()) return Result::Failed;
    QSqlQuery q(db_.db());
    q.prepare(QStringLiteral("UPDATE users SET hash = ? WHERE name = ?"));
    q.addBindValue(QString::fromLatin1(hash));
    q.addBindValue(name);
    return q.exec() ? Result::Ok : Result::Failed;
}

Accounts::Result Accounts::setRole(const QString& name, Role role) {
    if (!find(name)) return Result::Missing;
    QSqlQuery q(db_.db());
    q.prepare(QStringLiteral("UPDATE users SET role = ? WHERE name = ?"));
    q.addBindValue(role_name(role));
    q.addBindValue(name);
    return q.exec() ? Result::Ok : Result::Failed;
}

Accounts::Result Accounts::remove(const QString& name) {
    if (!find(name)) return Result::Missing;
    QSqlQuery q(db_.db());
    q.prepare(QStringLiteral("DELETE FROM users WHERE name = ?"));
    q.addBindValue(name);
    return q.exec() ? Result::Ok : Result::Failed;
}

std::optional<Account> Accounts::find(const QString& name) const {
    QSqlQuery q(db_.db());
    q.prepare(QStringLiteral("SELECT name, role, token_hash FROM users WHERE name = ?"));
    q.addBindValue(name);
    if (!q.exec() || !q.next()) return std::nullopt;
    return fromQuery(q);
}

std::vector<Account> Accounts::list() const {
    std::vector<Account> out;
    QSqlQuery q(db_.db());
    if (!q.exec(QStringLiteral("SELECT name, role, token_hash FROM users ORDER BY name")))
        return out;
    while (q.next()) out.push_back(fromQuery(q));
    return out;
}

bool Accounts::empty() const {
    QSqlQuery q(db_.db());
    return !q.exec(QStringLiteral("SELECT 1 FROM users LIMIT 1")) || !q.next();
}

const QByteArray& Accounts::decoyHash() {
    static const QByteArray decoy = secrets::hash_password("decoy password");
    return decoy;
}

std::optional<Accounts::Stored> Accounts::stored(const QString& name) const {
    QSqlQuery q(db_.db());
    q.prepare(QStringLiteral("SELECT name, role, token_hash, hash FROM users WHERE name = ?"));
    q.addBindValue(name);
    if (!q.exec() || !q.next()) return std::nullopt;
    return Stored{fromQuery(q), q.value(3).toString().toLatin1()};
}

std::optional<Account> Accounts::check(const QString& name, const QByteArray& password) const {
    const auto s = stored(name);
    // The same work as for a real account, so that timing tells no names apart.
    if (!s) {
        secrets::verify_password(decoyHash(), password);
        return std::nullopt;
    }
    if (!secrets::verify_password(s->hash, password)) return std::nullopt;
    return s->account;
}

QByteArray Accounts::newApiToken(const QString& name) {
    const QByteArray token = secrets::new_token();
    QSqlQuery q(db_.db());
    q.prepare(QStringLiteral("UPDATE users SET token_hash = ? WHERE name = ?"));
    q.addBindValue(QString::fromLatin1(secrets::token_hash(token)));
    q.addBindValue(name);
    if (!q.exec() || q.numRowsAffected() != 1) return {};
    return token;
}

std::optional<Account> Accounts::byApiToken(const QByteArray& token) const {
    QSqlQuery q(db_.db());
    q.prepare(QStringLiteral("SELECT name, role, token_hash FROM users WHERE token_hash = ?"));
    q.addBindValue(QString::fromLatin1(secrets::token_hash(token)));
    if (!q.exec() || !q.next()) return std::nullopt;
    return fromQuery(q);
}
