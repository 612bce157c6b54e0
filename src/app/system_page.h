#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class SystemPage;
}

// The system settings page (ts2): device name, print mode, restart period, receive
// time-out, eth0 MAC address and the USB port mapping. Its form is complete; reading and
// sending the settings are not built yet.
class SystemPage : public QWidget {
    Q_OBJECT
  public:
    explicit SystemPage(QWidget* parent = nullptr);
    ~SystemPage() override;

    // Shows btn_remote exactly when the remote-printing features are on.
    void setRemoteVisible(bool visible);
    // Fills the page from the device. Not built yet: does nothing.
    void set_system_page_value() {}

  private:
    std::unique_ptr<Ui::SystemPage> ui_;
};
