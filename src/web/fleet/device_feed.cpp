// SPDX-License-Identifier: Apache-2.0
#include "web/fleet/device_feed.h"

#include <arpa/inet.h>

#include <QDateTime>
#include <QJsonObject>
#include <algorithm>

#include "fleet/added_devices.h"

namespace {

QJsonValue timeText(qint64 ms) {
    if (ms == 0) return QJsonValue::Null;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODate);
}

}  // namespace

DeviceFeed::DeviceFeed(QObject* parent) : QObject(parent) {
    batch_.setSingleShot(true);
    batch_.setInterval(kBatchMs);
    connect(&batch_, &QTimer::timeout, this, &DeviceFeed::flush);
    connect(&listener_, &DiscoveryListener::announced, this,
            [this](quint32 address, const std::string&) { heard(address); });
    // A new name goes out with the next batch, whenever the device was last handed on.
    connect(&listener_, &DiscoveryListener::deviceRenamed, this, &DeviceFeed::markDirty);
}

bool DeviceFeed::start(int discoveryPort, int maxDevices, QString& error) {
    listener_.setMaxDevices(maxDevices);
    if (!listener_.start(discoveryPort)) {
        error = listener_.errorString();
        return false;
    }
    return true;
}

int DeviceFeed::rowOf(quint32 address) {
    const auto known = rowByAddress_.constFind(address);
    if (known != rowByAddress_.cend()) return known.value();
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = address;
    if (!inet_ntop(AF_INET, &a, text, sizeof text)) return -1;
    const int row = listener_.table().find(text);
    // Rows are never removed, so an address keeps its row.
    if (row >= 0) rowByAddress_.insert(address, row);
    return row;
}

void DeviceFeed::heard(quint32 address) {
    const int row = rowOf(address);
    if (row < 0) return;  // not listed: the table is full, or the payload had no name
    const auto at = static_cast<size_t>(row);
    if (at >= lastHeardMs_.size()) {
        lastHeardMs_.resize(at + 1);
        lastSentMs_.resize(at + 1);
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    lastHeardMs_[at] = now;
    // A MAC heard from another address than before: the device moved, and its old row goes.
    const QString mac = macOf(row);
    if (!mac.isEmpty()) {
        const int before = latestByMac_.value(mac, -1);
        if (before != row) latestByMac_.insert(mac, row);
        if (before >= 0 && before != row) {
            emit replaced(rows());
            lastSentMs_[at] = now;
            return;
        }
    }
    if (now - lastSentMs_[at] >= kHeardRefreshMs) markDirty(row);
}

QString DeviceFeed::macOf(int row) const {
    const DeviceRow& r = listener_.table().rows()[static_cast<size_t>(row)];
    return r.mac.isEmpty() ? learntMac_.value(row) : r.mac;
}

bool DeviceFeed::movedAway(int row) const {
    const QString mac = macOf(row);
    return !mac.isEmpty() && latestByMac_.value(mac, row) != row;
}

void DeviceFeed::learnMac(const QString& address, const QString& mac) {
    if (mac.isEmpty()) return;
    const int row = listener_.table().find(address.toStdString());
    if (row < 0 || learntMac_.value(row) == mac) return;
    learntMac_.insert(row, mac);
    if (!listener_.table().rows()[static_cast<size_t>(row)].mac.isEmpty()) return;
    // The row it answered at is where it is now.
    const int before = latestByMac_.value(mac, -1);
    latestByMac_.insert(mac, row);
    if (before >= 0 && before != row) emit replaced(rows());
}

void DeviceFeed::markDirty(int row) {
    if (!watched_) return;
    dirty_.insert(row);
    if (!batch_.isActive()) batch_.start();
}

QJsonObject DeviceFeed::heardRow(int row) const {
    const DeviceRow& r = listener_.table().rows()[static_cast<size_t>(row)];
    const qint64 ms =
        static_cast<size_t>(row) < lastHeardMs_.size() ? lastHeardMs_[static_cast<size_t>(row)] : 0;
    const QString address = QString::fromStdString(r.address);
    return QJsonObject{{QStringLiteral("address"), address},
                       {QStringLiteral("target"), address},
                       {QStringLiteral("name"), r.name},
                       {QStringLiteral("way"), QStringLiteral("network")},
                       {QStringLiteral("lastHeard"), timeText(ms)}};
}

QJsonArray DeviceFeed::rows() const {
    QJsonArray out;
    const DeviceTable& table = listener_.table();
    for (size_t i = 0; i < table.size(); ++i) {
        if (!movedAway(static_cast<int>(i))) out.append(heardRow(static_cast<int>(i)));
    }
    const auto listRows = [&](const std::vector<FleetTarget>& list, const QString& netWay) {
        for (const FleetTarget& t : list) {
            if (t.way == Way::Net && t.port == 0 && table.find(t.address) >= 0) continue;
            const bool mqtt = t.way == Way::Mqtt;
            // The table names a device number without "mqtt:": its way says so.
            const QString address = QString::fromStdString(mqtt ? t.deviceNo : target_string(t));
            out.append(
                QJsonObject{{QStringLiteral("address"), address},
                            {QStringLiteral("target"), QString::fromStdString(target_string(t))},
                            {QStringLiteral("name"), QString()},
                            {QStringLiteral("way"), mqtt ? QStringLiteral("mqtt") : netWay},
                            {QStringLiteral("lastHeard"), QJsonValue::Null}});
        }
    };
    listRows(listed_, QStringLiteral("network"));
    if (added_) listRows(added_->list(), QStringLiteral("added"));
    return out;
}

bool DeviceFeed::isHeard(const std::string& address) const {
    return listener_.table().find(address) >= 0;
}

bool DeviceFeed::knows(const FleetTarget& target, int defaultPort) const {
    if (target.way == Way::Usb) return true;
    const int port = target.port ? target.port : defaultPort;
    if (target.way == Way::Net && port == defaultPort && isHeard(target.address)) return true;
    const auto in = [&](const std::vector<FleetTarget>& list) {
        return std::any_of(list.begin(), list.end(), [&](const FleetTarget& t) {
            return same_target(t, target, defaultPort);
        });
    };
    return in(listed_) || (added_ && in(added_->list()));
}

void DeviceFeed::addedChanged() {
    emit replaced(rows());
}

void DeviceFeed::flush() {
    if (dirty_.isEmpty()) return;
    QJsonArray batch;
    for (int row : std::as_const(dirty_)) {
        if (movedAway(row)) continue;
        batch.append(heardRow(row));
        const auto at = static_cast<size_t>(row);
        if (at < lastSentMs_.size()) lastSentMs_[at] = lastHeardMs_[at];
    }
    dirty_.clear();
    emit changed(batch);
}
