// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QTimer>
#include <memory>

#include "dialogs/connection_dialog.h"

namespace Ui {
class wait_usb;
}

// "Waiting for usb connect": waits for a USB print server. Every 50 ms (tmr1Timer) the
// progress bar moves on and the dialog looks whether a device is present; when one is,
// isready becomes 1 and the dialog closes (at the first tick if one is already attached).
// When the context reports presence changes, a new device closes it at once. Closed by
// the operator, it leaves isready as it was.
class Twait_usb : public ConnectionDialog {
    Q_OBJECT
  public:
    explicit Twait_usb(ConnectionContext& ctx, QWidget* parent = nullptr);
    ~Twait_usb() override;

  private slots:
    void tmr1Timer();

  private:
    void started() override;
    void checkPresent();

    std::unique_ptr<Ui::wait_usb> ui_;
    QTimer tmr1;
};
