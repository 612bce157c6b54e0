// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QHostInfo>
#include <QTimer>
#include <memory>

#include "dialogs/connection_dialog.h"

class DeviceListBox;

namespace Ui {
class wait_net;
}

// "Find a print server on the network": lists the print servers heard on the network in
// the editable box cbb_device_ip, each address with the device's name beside it; typing
// into the box lists the devices whose address or name holds the typed text. The language
// file's entry for the box is its greyed prompt, not an item. Every 100 ms (tmr1Timer)
// each newly heard device is appended once, and unless the operator is at work in the box
// (has typed into it or has a list open) the first entry is selected and the list opened.
// "Apply" makes the box's text, chosen or typed, the device text (status-bar panel 1),
// sets ctype and isready to 1 and closes; it is off while the box is empty. Closing
// otherwise changes nothing. The bottom line shows the PC's own IPv4 addresses.
class Twait_net : public ConnectionDialog {
    Q_OBJECT
  public:
    explicit Twait_net(ConnectionContext& ctx, QWidget* parent = nullptr);
    ~Twait_net() override;

    // The PC's IPv4 addresses in the resolver's order, joined by ", "; " " when the host
    // name does not resolve. Blocks while the resolver works.
    static QString LocalIP();
    // The same text from a finished look-up of the host name.
    static QString LocalIPText(const QHostInfo& info);

  private slots:
    void tmr1Timer();
    void btn1Click();

  private:
    void started() override { tmr1.start(); }

    std::unique_ptr<Ui::wait_net> ui_;
    QTimer tmr1;
    DeviceListBox* devices_ = nullptr;
};
