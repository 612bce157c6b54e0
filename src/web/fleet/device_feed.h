// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <vector>

#include "fleet/target_list.h"
#include "links/discovery_listener.h"

class AddedDevices;

// The devices the gateway knows: those heard announcing (the core's discovery listener
// and its table), those listed in a hosts file and those an operator added. Rows are JSON
// objects: address, target (the text a job names it by, as target_string() writes it), name,
// way ("network", "mqtt", "added" for an address added), lastHeard (ISO 8601 UTC, null when
// never heard). Changes are gathered and handed on in batches, at most one
// every kBatchMs. A device announcing again with nothing else changed is handed on at most once
// every kHeardRefreshMs: with thousands announcing every second, each would otherwise cost
// every client a row a second for a time that moved by one second.
class DeviceFeed : public QObject {
    Q_OBJECT
  public:
    static constexpr int kBatchMs = 250;
    static constexpr qint64 kHeardRefreshMs = 5000;

    explicit DeviceFeed(QObject* parent = nullptr);

    // Starts listening on the settings' discovery port; false with `error` set.
    bool start(int discoveryPort, int maxDevices, QString& error);
    void setListed(std::vector<FleetTarget> listed) { listed_ = std::move(listed); }
    // Added devices are listed too; call addedChanged() after each change of `added`.
    void setAdded(const AddedDevices* added) { added_ = added; }
    void addedChanged();
    int discoveryPort() const { return listener_.port(); }

    QJsonArray rows() const;
    // Whether anybody takes the batches: without a live client none is built (a client
    // that comes gets the whole table first).
    void setWatched(bool watched) { watched_ = watched; }

    // Whether `target` is a device of the table (or "usb"): jobs go nowhere else, so that
    // nobody can have the gateway probe hosts of their choosing. A network address without
    // a port stands for `defaultPort`.
    bool knows(const FleetTarget& target, int defaultPort) const;
    // Whether `address` (no port) has been heard announcing.
    bool isHeard(const std::string& address) const;
    // The device heard at `address` told its MAC (normalised): a device known by its MAC
    // is one row, at the address it was heard from last, wherever it announced before.
    void learnMac(const QString& address, const QString& mac);

  signals:
    void changed(const QJsonArray& rows);
    // Rows went away: the whole table, to replace what a client holds.
    void replaced(const QJsonArray& rows);

  private:
    QJsonObject heardRow(int row) const;
    // The MAC the device of a heard row goes by: announced, else learnt; empty if neither.
    QString macOf(int row) const;
    // Whether the device of a heard row has been heard since from another address.
    bool movedAway(int row) const;
    int rowOf(quint32 address);
    void heard(quint32 address);
    void markDirty(int row);
    void flush();

    DiscoveryListener listener_;
    QHash<quint32, int> rowByAddress_;  // spares a text look-up per announcement
    std::vector<qint64> lastHeardMs_;   // by table row
    std::vector<qint64> lastSentMs_;    // by table row: lastHeardMs_ when last handed on
    QHash<int, QString> learntMac_;     // by table row
    QHash<QString, int> latestByMac_;   // the row each MAC was heard from last
    std::vector<FleetTarget> listed_;
    const AddedDevices* added_ = nullptr;
    QSet<int> dirty_;
    bool watched_ = true;
    QTimer batch_;
};
