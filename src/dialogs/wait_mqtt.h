// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QTimer>
#include <memory>

#include "dialogs/connection_dialog.h"

namespace Ui {
class wait_mqtt;
}

// "Wait MQTT connect": the operator types the print server's MQTT client id. "Apply"
// makes it the device text (status-bar panel 1), sets isready to 1 and closes; ctype
// stays as it is. The progress bar only shows that the dialog waits.
class Twait_mqtt : public ConnectionDialog {
    Q_OBJECT
  public:
    explicit Twait_mqtt(ConnectionContext& ctx, QWidget* parent = nullptr);
    ~Twait_mqtt() override;

  private slots:
    void tmr1Timer();
    void btn1Click();

  private:
    void started() override { tmr1.start(); }

    std::unique_ptr<Ui::wait_mqtt> ui_;
    QTimer tmr1;
};
