// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class Database;

struct SessionInfo {
    QString user;
    QByteArray csrf;
};

// Browser sessions: a random token in the cookie, only its hash in the database, a CSRF
// token beside it. A session ends when idle for `idleSeconds`, `maxSeconds` after login,
// at logout, or when its user's password changes.
class Sessions {
  public:
    Sessions(Database& db, int idleSeconds, int maxSeconds)
        : db_(db), idleSeconds_(idleSeconds), maxSeconds_(maxSeconds) {}

    struct Opened {
        QByteArray token;
        QByteArray csrf;
    };
    std::optional<Opened> open(const QString& user);
    // The live session of `token`, its idle clock restarted when `touch`; nullopt when
    // unknown or over.
    std::optional<SessionInfo> use(const QByteArray& token, bool touch = true);
    void close(const QByteArray& token);
    void closeAll(const QString& user);

  private:
    Database& db_;
    int idleSeconds_;
    int maxSeconds_;
};
