// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QHash>
#include <QList>
#include <QSslConfiguration>
#include <QTcpServer>
#include <optional>

#include "web/http/connection_limits.h"

class ConnectionGuard;

// The listening socket the HTTP server is bound to: it caps the connections (in all and
// per peer address), sets up TLS before a socket is handed on, and gives every socket a
// ConnectionGuard. At the cap, the oldest connection that holds no request in progress
// makes room, so that idle connections cannot lock others out.
class GuardedServer : public QTcpServer {
    Q_OBJECT
  public:
    GuardedServer(const ConnectionLimits& limits, std::optional<QSslConfiguration> tls,
                  QObject* parent = nullptr);

  protected:
    void incomingConnection(qintptr descriptor) override;

  private:
    friend class ConnectionGuard;
    void add(ConnectionGuard* guard, const QByteArray& peer);
    void remove(ConnectionGuard* guard);
    bool makeRoom();
    void turnAway(QTcpSocket* socket);

    ConnectionLimits limits_;
    std::optional<QSslConfiguration> tls_;
    QList<ConnectionGuard*> guards_;  // oldest first
    QHash<ConnectionGuard*, QByteArray> peerOf_;
    QHash<QByteArray, int> perPeer_;
};
