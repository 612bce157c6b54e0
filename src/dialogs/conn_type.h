// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>

#include "dialogs/connection_dialog.h"

namespace Ui {
class conn_type;
}

// "Connect type": the operator chooses USB or the network. Opens with USB selected
// whatever the current way; the MQTT choice is part of the form but never shown, and
// enabled only when the remote-printing features are on. "Apply" records the choice as
// ctype (USB, network or MQTT) and closes; any other way of closing (Escape included)
// changes nothing, and the connection flow goes on with the way it had.
class Tconn_type : public ConnectionDialog {
    Q_OBJECT
  public:
    explicit Tconn_type(ConnectionContext& ctx, QWidget* parent = nullptr);
    ~Tconn_type() override;

  private slots:
    void btn1Click();

  private:
    std::unique_ptr<Ui::conn_type> ui_;
};
