// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QJsonArray>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <vector>

#include "fleet/target_list.h"
#include "links/discovery_listener.h"

// The devices the gateway knows: those heard announcing (the core's discovery listener
// and its table) and those listed in a hosts file. Rows are JSON objects: address, name,
// way ("network", "mqtt"), lastHeard (ISO 8601 UTC, null when never heard). Changes are
// gathered and handed on in batches, at most one every kBatchMs.
class DeviceFeed : public QObject {
    Q_OBJECT
  public:
    static constexpr int kBatchMs = 250;

    explicit DeviceFeed(QObject* parent = nullptr);

    // Starts listening on the settings' discovery port; false with `error` set.
    bool start(int discoveryPort, int maxDevices, QString& error);
    void setListed(std::vector<FleetTarget> listed) { listed_ = std::move(listed); }
    int discoveryPort() const { return listener_.port(); }

    QJsonArray rows() const;

  signals:
    void changed(const QJsonArray& rows);

  private:
    QJsonObject heardRow(int row) const;
    void heard(quint32 address);
    void flush();

    DiscoveryListener listener_;
    std::vector<qint64> lastHeardMs_;  // by table row
    std::vector<FleetTarget> listed_;
    QSet<int> dirty_;
    QTimer batch_;
};
