// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <functional>

#include "fleet/is_ready.h"
#include "protocol/connection_target.h"

class DeviceTable;
class QObject;
class QWidget;

// What the connection dialogs read and write of the main window's state. The main window
// implements it; tests can implement it without a main window.
class ConnectionContext {
  public:
    virtual ~ConnectionContext() = default;

    virtual QString language() const = 0;  // "ENG" or "CHS"
    virtual bool remote() const = 0;       // remote-printing features switched on

    virtual Way ctype() const = 0;
    virtual void setCtype(Way ctype) = 0;
    virtual IsReady isready() const = 0;
    virtual void setIsready(IsReady isready) = 0;

    // Status-bar panel 1: the chosen device's address (network) or device number (MQTT).
    virtual QString deviceText() const = 0;
    virtual void setDeviceText(const QString& text) = 0;

    virtual bool usbPresent() const = 0;             // a USB print server is attached
    virtual const DeviceTable& devices() const = 0;  // print servers heard on the network

    // Optional: runs `onChange` on the GUI thread whenever usbPresent() may have changed,
    // for as long as `receiver` lives, so that a dialog reacts at once instead of at its
    // next timer tick. The default gives no such notice; the dialogs then poll.
    virtual void watchUsbPresence(QObject* receiver, std::function<void()> onChange) {
        (void)receiver;
        (void)onChange;
    }

    // The window the dialogs centre over.
    virtual QWidget* window() = 0;
};
