// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <string>

#include "common/code_page.h"
#include "links/device_refinder.h"
#include "protocol/connection_target.h"

class DiscoveryListener;

// Finding the print server again after it was told to change its address: what has been
// heard of it so far, for a front end to show. The device is told by the MACs of its last
// system information and by its announced name. Listening starts before the change is sent,
// as the device may announce itself from its new address before its reply arrives; there
// is something to show once the change has gone through.
class MovedDevice : public QObject {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds kWait{60000};
    enum class Heard { Nothing, NewAddress, NotBack, StillAtOld };

    explicit MovedDevice(DiscoveryListener& discovery, QObject* parent = nullptr);

    // The device at `address` gave its system information: how to know it again.
    void rememberIdentity(const DeviceIdentity& who, const std::string& address);
    // Starts listening for `target` (over the network only) to announce itself from another
    // address; a watch already running starts over.
    void expect(const ConnectionTarget& target, const CodePage& codePage);
    // The change reached the device: there is something to show. Otherwise the watch ends.
    void changeSent(bool sent);
    // Ends the watch; nothing to show (another device was chosen).
    void clear();
    // How long a watch lasts.
    void setWait(std::chrono::milliseconds wait) { wait_ = wait; }

    bool watching() const { return refinder_.watching(); }
    // Whether a front end shows the state now.
    bool shown() const { return shown_; }
    Heard heard() const { return heard_; }
    // Where the device was heard from (Heard::NewAddress).
    const QString& newAddress() const { return offered_; }
    const std::string& oldAddress() const { return refinder_.oldAddress(); }
    // The device's announced name, else its old address.
    QString deviceName() const;

  signals:
    // shown() or what has been heard changed.
    void changed();

  private:
    void onFound(const QString& address);
    void onNotBack(bool stillAtOldAddress);
    // Shows what has been heard so far, unless nothing is being listened for.
    void show();

    DiscoveryListener& discovery_;
    DeviceRefinder refinder_;
    std::chrono::milliseconds wait_ = kWait;
    DeviceIdentity lastInfo_;      // from the last system information ...
    std::string lastInfoAddress_;  // ... of the device at this address
    bool pending_ = false;         // the change is still on its way
    bool shown_ = false;
    Heard heard_ = Heard::Nothing;
    QString offered_;
};
