// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "app/stale_values.h"

class PageContext;

namespace Ui {
class InfoPage;
}

// The information page (ts1): what the print server reports about itself, read with
// get_system_info, and the "Refresh" and "Connect..." buttons.
class InfoPage : public QWidget {
    Q_OBJECT
  public:
    explicit InfoPage(PageContext& context, QWidget* parent = nullptr);
    ~InfoPage() override;

    // Sends get_system_info over the current way and fills the page from the reply. An
    // empty reply leaves the page as it was; a reply that cannot be read fills up to the
    // member at fault and reports it in one error box. Either failure marks the values as
    // not current (greyed, lbl_stale shown) until a fill succeeds. Callers look at isready.
    void set_info_page_value();
    // "Refresh": fills the page when a device is chosen (isready DeviceChosen).
    void btn_RefreshClick();

    // Clicks as the operator would (nothing happens while the button is disabled).
    void clickRefresh();
    void clickConnect();

    // The window turned to another device: the page shows nothing read from the old one,
    // and a fill of the old one still under way is dropped.
    void forgetDevice() { stale_.forget(); }

    // Whether the values shown come from the last fill, which succeeded.
    bool valuesCurrent() const { return stale_.current(); }

    // Fills the controls from a reply in page order (name, versions, run time, the three
    // interfaces, the four USB ports, then the product id); throws ReplyError at the first
    // member it cannot read, leaving the later controls as they were.
    void fill(const std::string& reply);

  signals:
    // "Connect..." was clicked; the main window runs the connection flow.
    void connectClicked();

  private:
    PageContext& context_;
    std::unique_ptr<Ui::InfoPage> ui_;
    StaleValues stale_;
};
