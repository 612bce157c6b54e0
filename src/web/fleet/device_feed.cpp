// SPDX-License-Identifier: Apache-2.0
#include "web/fleet/device_feed.h"

#include <QDateTime>
#include <QJsonObject>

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
    replace_.setSingleShot(true);
    replace_.setInterval(0);
    connect(&replace_, &QTimer::timeout, this, &DeviceFeed::replaceNow);

    directory_.setTickInterval(kBatchMs);
    directory_.follow(listener_);
    connect(&directory_, &DeviceDirectory::appended, this, [this](int first, int last) {
        lastSentMs_.resize(static_cast<size_t>(last) + 1, 0);
        for (int i = first; i <= last; ++i) markDirty(i);
    });
    connect(&directory_, &DeviceDirectory::removed, this, [this](int i) {
        lastSentMs_.erase(lastSentMs_.begin() + i);
        replaceSoon();
    });
    connect(&directory_, &DeviceDirectory::entryMoved, this, &DeviceFeed::replaceSoon);
    // A new name goes out with the next batch, whenever the device was last handed on.
    connect(&directory_, &DeviceDirectory::entryChanged, this, &DeviceFeed::markDirty);
    connect(&directory_, &DeviceDirectory::heardAgain, this, [this](const QList<int>& entries) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (int i : entries)
            if (now - lastSentMs_[static_cast<size_t>(i)] >= kHeardRefreshMs) markDirty(i);
    });
}

bool DeviceFeed::start(int discoveryPort, int maxDevices, QString& error) {
    listener_.setMaxDevices(maxDevices);
    if (!listener_.start(discoveryPort)) {
        error = listener_.errorString();
        return false;
    }
    return true;
}

void DeviceFeed::setAdded(const AddedDevices* added) {
    added_ = added;
    directory_.setAdded(added_ ? added_->list() : std::vector<FleetTarget>{});
}

void DeviceFeed::addedChanged() {
    setAdded(added_);
    replaceNow();
}

void DeviceFeed::learnMac(const QString& address, const QString& mac) {
    if (mac.isEmpty()) return;
    const int i = directory_.find(ConnectionTarget{Way::Net, address.toStdString(), 0, {}});
    if (i < 0 || i >= directory_.count() || !directory_.entry(i).heard()) return;
    if (directory_.entry(i).mac == mac) return;
    directory_.learnt(i, {}, mac, {}, {});
}

void DeviceFeed::markDirty(int i) {
    if (!watched_) return;
    dirty_.insert(i);
    if (!batch_.isActive()) batch_.start();
}

QJsonObject DeviceFeed::row(int i) const {
    const DirectoryEntry& e = directory_.entry(i);
    const bool mqtt = e.way == Way::Mqtt;
    const QString target = QString::fromStdString(target_string(e.connectionTarget()));
    QString way = QStringLiteral("network");
    if (mqtt)
        way = QStringLiteral("mqtt");
    else if (e.added() && !e.heard() && !e.listed())
        way = QStringLiteral("added");
    // The table names a device number without "mqtt:": its way says so.
    return QJsonObject{{QStringLiteral("address"), mqtt ? e.address : target},
                       {QStringLiteral("target"), target},
                       {QStringLiteral("name"), e.name},
                       {QStringLiteral("way"), way},
                       {QStringLiteral("lastHeard"), timeText(e.lastHeardMs)}};
}

QJsonArray DeviceFeed::rows() const {
    // Those heard first, in the order heard; then those listed or added.
    QJsonArray out;
    for (bool heard : {true, false})
        for (int i = 0; i < directory_.count(); ++i)
            if (directory_.entry(i).heard() == heard) out.append(row(i));
    return out;
}

bool DeviceFeed::isHeard(const std::string& address) const {
    const int i = directory_.find(ConnectionTarget{Way::Net, address, 0, {}});
    return i >= 0 && directory_.entry(i).heard();
}

bool DeviceFeed::knows(const FleetTarget& target, int defaultPort) const {
    return target.way == Way::Usb || directory_.findDevice(target, defaultPort) >= 0;
}

void DeviceFeed::replaceSoon() {
    if (!replace_.isActive()) replace_.start();
}

void DeviceFeed::replaceNow() {
    replace_.stop();
    dirty_.clear();
    emit replaced(rows());
}

void DeviceFeed::flush() {
    if (dirty_.isEmpty()) return;
    QJsonArray batch;
    for (int i : std::as_const(dirty_)) {
        if (i >= directory_.count()) continue;
        batch.append(row(i));
        lastSentMs_[static_cast<size_t>(i)] = directory_.entry(i).lastHeardMs;
    }
    dirty_.clear();
    if (!batch.isEmpty()) emit changed(batch);
}
