// SPDX-License-Identifier: Apache-2.0
#include "web/http/guarded_server.h"

#include <unistd.h>

#include <QSslSocket>
#include <QTimer>

#include "web/http/connection_guard.h"
#include "web/http/http_reply.h"

namespace {

// One key per peer, an IPv4 peer on an IPv6 socket counted as the IPv4 address.
QByteArray peerKey(const QHostAddress& a) {
    bool v4 = false;
    const quint32 ip4 = a.toIPv4Address(&v4);
    if (v4) return QByteArray::number(ip4);
    const Q_IPV6ADDR ip6 = a.toIPv6Address();
    return QByteArray(reinterpret_cast<const char*>(ip6.c), 16);
}

}  // namespace

GuardedServer::GuardedServer(const ConnectionLimits& limits, std::optional<QSslConfiguration> tls,
                             QObject* parent)
    : QTcpServer(parent), limits_(limits), tls_(std::move(tls)) {
    setMaxPendingConnections(limits_.maxConnections);
    // Accepting stops when the process runs out of file descriptors; it starts again once
    // some have been closed.
    connect(this, &QTcpServer::acceptError, this,
            [this] { QTimer::singleShot(200, this, [this] { resumeAccepting(); }); });
}

void GuardedServer::incomingConnection(qintptr descriptor) {
    QTcpSocket* socket = tls_ ? new QSslSocket(this) : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(static_cast<int>(descriptor));
        delete socket;
        return;
    }
    const QByteArray peer = peerKey(socket->peerAddress());
    if (perPeer_.value(peer) >= limits_.maxPerAddress ||
        (guards_.size() >= limits_.maxConnections && !makeRoom())) {
        turnAway(socket);
        return;
    }
    auto* guard = new ConnectionGuard(socket, this, limits_, tls_.has_value());
    add(guard, peer);
    // Until the HTTP server has it, nobody else deletes a socket that closes.
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    if (!tls_) {
        addPendingConnection(socket);
        return;
    }
    auto* ssl = static_cast<QSslSocket*>(socket);
    ssl->setSslConfiguration(*tls_);
    connect(ssl, &QSslSocket::encrypted, this, [this, ssl, guard] {
        guard->encrypted();
        addPendingConnection(ssl);
    });
    connect(ssl, &QAbstractSocket::errorOccurred, ssl, [ssl] {
        if (!ssl->isEncrypted()) {
            ssl->abort();
            ssl->deleteLater();
        }
    });
    ssl->startServerEncryption();
}

void GuardedServer::add(ConnectionGuard* guard, const QByteArray& peer) {
    guards_.append(guard);
    peerOf_.insert(guard, peer);
    ++perPeer_[peer];
}

void GuardedServer::remove(ConnectionGuard* guard) {
    guards_.removeOne(guard);
    const QByteArray peer = peerOf_.take(guard);
    if (--perPeer_[peer] <= 0) perPeer_.remove(peer);
}

bool GuardedServer::makeRoom() {
    using State = ConnectionGuard::State;
    // First a connection that holds nothing (idle, or silent since it opened), then one
    // still sending its request; never one being answered, closing or a WebSocket.
    for (bool partial : {false, true}) {
        for (ConnectionGuard* g : std::as_const(guards_)) {
            const State s = g->state();
            const bool empty = s == State::Idle || (s == State::Waiting && g->received() == 0) ||
                               s == State::Handshake;
            if (empty || (partial && s == State::Waiting)) {
                g->evict();
                return true;
            }
        }
    }
    return false;
}

void GuardedServer::turnAway(QTcpSocket* socket) {
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    if (!tls_) {
        Reply r = Reply::error(503, QStringLiteral("too many connections; try again shortly"));
        r.headers.append({QByteArray("Retry-After"), QByteArray("5")});
        socket->write(closing_reply(r, false));
        socket->disconnectFromHost();
    } else {
        socket->abort();
    }
    // Whatever the peer does, the socket goes within a second.
    QTimer::singleShot(1000, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}
