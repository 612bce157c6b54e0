// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QJsonArray>
#include <QString>

class Database;

// Who did what, when, from where, to which devices, and how it ended.
class AuditLog {
  public:
    explicit AuditLog(Database& db) : db_(db) {}
    void record(const QString& who, const QString& address, const QString& what,
                const QString& devices, const QString& outcome);
    // The latest `limit` entries, newest first, as JSON objects.
    QJsonArray latest(int limit) const;

  private:
    Database& db_;
};
