#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class NetworkPage;
}

// The network settings page (ts3): eth0 and Wi-Fi addressing and the access point scan.
// Its form is complete; reading and sending the settings are not built yet.
class NetworkPage : public QWidget {
    Q_OBJECT
  public:
    explicit NetworkPage(QWidget* parent = nullptr);
    ~NetworkPage() override;

    // Fills the page from the device. Not built yet: does nothing.
    void set_network_page_value() {}

  private:
    std::unique_ptr<Ui::NetworkPage> ui_;
};
