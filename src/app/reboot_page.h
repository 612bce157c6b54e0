// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QWidget>
#include <memory>

class PageContext;

namespace Ui {
class RebootPage;
}

// The reboot page (ts5): restarts the print server over whichever way it is reached.
class RebootPage : public QWidget {
    Q_OBJECT
  public:
    explicit RebootPage(PageContext& context, QWidget* parent = nullptr);
    ~RebootPage() override;

    // "Reboot": confirm, send system_reboot, say that the command has been sent.
    void btn6Click();

  private:
    PageContext& context_;
    std::unique_ptr<Ui::RebootPage> ui_;
};
