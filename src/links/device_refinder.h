// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <string>
#include <vector>

#include "common/code_page.h"

class DiscoveryListener;

// What tells one print server from another in its announcements: the MAC addresses of its
// interfaces, as its system information gives them, and its name.
struct DeviceIdentity {
    QString name;
    QStringList macs;  // normalised: upper case, ':' between the bytes

    bool empty() const { return name.isEmpty() && macs.isEmpty(); }
};

// "00-11-22-33-44-aa" -> "00:11:22:33:44:AA"; empty for anything that is no MAC address.
QString normal_mac(const QString& text);

// The name and the MACs of eth0, wlan and 4g from a system information reply (8-bit text
// in `codePage`). What the reply lacks stays empty.
DeviceIdentity identity_from_system_info(const std::string& reply, const CodePage& codePage);

// Finds a print server again after it was told to change its address: listens to the
// announcements for the same device speaking from another address. The same device is the
// one whose announcement carries one of its MACs; an announcement without a MAC is taken by
// its name, unless that name was already heard from that address before the change (another
// device of the same name).
class DeviceRefinder : public QObject {
    Q_OBJECT
  public:
    explicit DeviceRefinder(DiscoveryListener& discovery, QObject* parent = nullptr);

    void setCodePage(const CodePage& codePage) { codePage_ = codePage; }

    // Starts listening for `who`, until now at `oldAddress`, for at most `wait`; a watch
    // already running is replaced. False (nothing started) when `who` is empty.
    bool start(const std::string& oldAddress, const DeviceIdentity& who,
               std::chrono::milliseconds wait);
    void stop();
    bool watching() const { return watching_; }
    const DeviceIdentity& identity() const { return who_; }
    const std::string& oldAddress() const { return oldAddress_; }

  signals:
    // The device announced itself from `address`; the watch has ended.
    void found(const QString& address);
    // The wait ran out without the device at a new address. `stillAtOldAddress`: it was
    // heard from its old address in the second half of the wait.
    void notBack(bool stillAtOldAddress);

  private:
    void onAnnouncement(quint32 address, const std::string& jsonstr);
    void onTimeout();

    DiscoveryListener& discovery_;
    CodePage codePage_;
    QTimer timer_;
    QElapsedTimer clock_;
    bool watching_ = false;
    std::string oldAddress_;
    DeviceIdentity who_;
    std::vector<std::string> sameNameBefore_;  // other addresses that announced the name
    qint64 lastHeardAtOld_ = -1;               // ms after the start, -1 never
    qint64 waitMs_ = 0;
};
