// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QObject>
#include <QWidget>

#include "dialogs/connection_context.h"
#include "links/device_table.h"

// Tells the dialogs that USB presence may have changed, as the main window's poll does.
class UsbNotice : public QObject {
    Q_OBJECT
  signals:
    void changed();
};

// The main window's state as the dialogs see it, without a main window.
class FakeContext : public ConnectionContext {
  public:
    QString lang = QStringLiteral("ENG");
    bool remoteOn = false;
    Way way = Way::Usb;
    IsReady ready = IsReady::FlowRunning;
    QString device = QStringLiteral("old device");
    bool usb = false;
    DeviceTable ownTable;
    const DeviceTable* table = &ownTable;
    UsbNotice* notice = nullptr;  // set to offer presence notices
    QWidget* win = nullptr;

    QString language() const override { return lang; }
    bool remote() const override { return remoteOn; }
    Way ctype() const override { return way; }
    void setCtype(Way ctype) override { way = ctype; }
    IsReady isready() const override { return ready; }
    void setIsready(IsReady isready) override { ready = isready; }
    QString deviceText() const override { return device; }
    void setDeviceText(const QString& text) override { device = text; }
    bool usbPresent() const override { return usb; }
    const DeviceTable& devices() const override { return *table; }
    void watchUsbPresence(QObject* receiver, std::function<void()> onChange) override {
        if (notice) QObject::connect(notice, &UsbNotice::changed, receiver, std::move(onChange));
    }
    QWidget* window() override { return win; }
};
