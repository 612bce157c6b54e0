// SPDX-License-Identifier: Apache-2.0
#include "web/audit_log.h"

#include <QDateTime>
#include <QJsonObject>
#include <QSqlQuery>
#include <QVariant>

#include "web/database.h"

namespace {

// A null QString binds as SQL NULL, which the NOT NULL columns refuse.
QString notNull(const QString& text) {
    return text.isNull() ? QStringLiteral("") : text;
}

}  // namespace

void AuditLog::record(const QString& who, const QString& address, const QString& what,
                      const QString& devices, const QString& outcome) {
    QSqlQuery q(db_.db());
    q.prepare(QStringLiteral(
        "INSERT INTO audit (at, who, address, what, devices, outcome) VALUES (?, ?, ?, ?, ?, ?)"));
    q.addBindValue(QDateTime::currentMSecsSinceEpoch());
    q.addBindValue(notNull(who));
    q.addBindValue(notNull(address));
    q.addBindValue(notNull(what));
    q.addBindValue(notNull(devices));
    q.addBindValue(notNull(outcome));
    q.exec();
}

QJsonArray AuditLog::latest(int limit) const {
    QJsonArray out;
    QSqlQuery q(db_.db());
    q.prepare(QStringLiteral(
        "SELECT at, who, address, what, devices, outcome FROM audit ORDER BY id DESC LIMIT ?"));
    q.addBindValue(limit);
    if (!q.exec()) return out;
    while (q.next()) {
        out.append(QJsonObject{
            {QStringLiteral("at"), QDateTime::fromMSecsSinceEpoch(q.value(0).toLongLong(), Qt::UTC)
                                       .toString(Qt::ISODateWithMs)},
            {QStringLiteral("who"), q.value(1).toString()},
            {QStringLiteral("address"), q.value(2).toString()},
            {QStringLiteral("what"), q.value(3).toString()},
            {QStringLiteral("devices"), q.value(4).toString()},
            {QStringLiteral("outcome"), q.value(5).toString()},
        });
    }
    return out;
}
