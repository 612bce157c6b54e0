// SPDX-License-Identifier: Apache-2.0
#include "fleet/moved_device.h"

#include "links/discovery_listener.h"

MovedDevice::MovedDevice(DiscoveryListener& discovery, QObject* parent)
    : QObject(parent), discovery_(discovery), refinder_(discovery) {
    connect(&refinder_, &DeviceRefinder::found, this, &MovedDevice::onFound);
    connect(&refinder_, &DeviceRefinder::notBack, this, &MovedDevice::onNotBack);
}

void MovedDevice::rememberIdentity(const DeviceIdentity& who, const std::string& address) {
    lastInfo_ = who;
    lastInfoAddress_ = address;
}

QString MovedDevice::deviceName() const {
    const QString name = refinder_.identity().name;
    return name.isEmpty() ? QString::fromStdString(refinder_.oldAddress()) : name;
}

void MovedDevice::expect(const ConnectionTarget& target, const CodePage& codePage) {
    clear();
    if (target.way != Way::Net) return;
    DeviceIdentity who;
    if (lastInfoAddress_ == target.address) who = lastInfo_;
    // Announcements are compared with the name the device announced, where it was heard.
    const int row = discovery_.table().find(target.address);
    if (row >= 0) who.name = discovery_.table().rows()[static_cast<size_t>(row)].name;
    refinder_.setCodePage(codePage);
    pending_ = refinder_.start(target.address, who, wait_);
}

void MovedDevice::changeSent(bool sent) {
    if (!pending_) return;
    pending_ = false;
    if (sent)
        show();
    else
        clear();
}

void MovedDevice::clear() {
    refinder_.stop();
    pending_ = false;
    heard_ = Heard::Nothing;
    offered_.clear();
    shown_ = false;
    emit changed();
}

void MovedDevice::onFound(const QString& address) {
    heard_ = Heard::NewAddress;
    offered_ = address;
    if (!pending_) show();
}

void MovedDevice::onNotBack(bool stillAtOldAddress) {
    heard_ = stillAtOldAddress ? Heard::StillAtOld : Heard::NotBack;
    if (!pending_) show();
}

void MovedDevice::show() {
    if (heard_ == Heard::Nothing && !refinder_.watching()) return;
    shown_ = true;
    emit changed();
}
