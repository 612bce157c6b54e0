#pragma once

#include <QHostInfo>
#include <QTimer>
#include <memory>

#include "dialogs/connection_dialog.h"
#include "dialogs/new_device_addresses.h"

namespace Ui {
class wait_net;
}

// "Find a print server on the network": lists the print servers heard on the network in
// the editable box cbb_device_ip. Every 100 ms (tmr1Timer) each newly heard address is
// appended once, the first entry selected and the list opened. "Apply" makes the box's
// text, chosen or typed, the device text (status-bar panel 1), sets ctype and isready to
// 1 and closes; closing otherwise changes nothing. The bottom line shows the PC's own
// IPv4 addresses.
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
    NewDeviceAddresses newAddresses_;
};
