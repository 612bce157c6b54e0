// SPDX-License-Identifier: Apache-2.0
#include "web/store/audit_log.h"

#include <QDateTime>
#include <QJsonObject>
#include <QSqlQuery>
#include <QVariant>
#include <limits>

#include "web/store/database.h"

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

std::vector<AuditLog::Entry> AuditLog::page(int limit, qint64 before) const {
    std::vector<Entry> out;
    QSqlQuery q(db_.db());
    q.prepare(
        QStringLiteral("SELECT id, at, who, address, what, devices, outcome FROM audit"
                       " WHERE id < ? ORDER BY id DESC LIMIT ?"));
    q.addBindValue(before > 0 ? before : std::numeric_limits<qint64>::max());
    q.addBindValue(limit);
    if (!q.exec()) return out;
    while (q.next()) {
        out.push_back({q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toString(),
                       q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                       q.value(6).toString()});
    }
    return out;
}

QJsonArray AuditLog::latest(int limit, qint64 before) const {
    QJsonArray out;
    for (const Entry& e : page(limit, before)) {
        out.append(QJsonObject{
            {QStringLiteral("id"), e.id},
            {QStringLiteral("at"), timeText(e.at)},
            {QStringLiteral("who"), e.who},
            {QStringLiteral("address"), e.address},
            {QStringLiteral("what"), e.what},
            {QStringLiteral("devices"), e.devices},
            {QStringLiteral("outcome"), e.outcome},
        });
    }
    return out;
}

QString AuditLog::timeText(qint64 at) {
    return QDateTime::fromMSecsSinceEpoch(at, Qt::UTC).toString(Qt::ISODateWithMs);
}
