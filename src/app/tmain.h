// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "fleet/command_runner.h"
#include "app/page_context.h"
#include "app/status_bar.h"
#include "common/settings.h"
#include "dialogs/connection_context.h"
#include "links/discovery_listener.h"
#include "links/linked_session.h"
#include "links/usb_monitor.h"

class ClickLabel;
class InfoPage;
class MovedDeviceNote;
class SystemPage;
class NetworkPage;
class UpdatePage;
class RebootPage;
class DevicesPage;

namespace Ui {
class Tmain;
}

// The main window: top bar with the navigation, five pages, the status bar. It owns the
// connection state, the links, discovery and the USB presence monitor; the pages and the
// connection dialogs reach it through PageContext and ConnectionContext.
class Tmain : public QMainWindow, public ConnectionContext, public PageContext {
    Q_OBJECT
  public:
    static constexpr int kPanelUsb = StatusBar::kPanelUsb;
    static constexpr int kPanelDevice = StatusBar::kPanelDevice;
    static constexpr int kPanelStatus = StatusBar::kPanelStatus;
    static constexpr int kPanelProduct = StatusBar::kPanelProduct;
    static constexpr int kPanelPlatform = StatusBar::kPanelPlatform;
    static constexpr int kPanelSpare = StatusBar::kPanelSpare;
    static constexpr int kPanelCount = StatusBar::kPanelCount;

    explicit Tmain(QWidget* parent = nullptr);
    ~Tmain() override;

    // ConnectionContext
    QString language() const override { return language_; }
    bool remote() const override { return settings_.remote; }
    Way ctype() const override { return target_.way; }
    void setCtype(Way ctype) override;
    IsReady isready() const override { return isready_; }
    void setIsready(IsReady isready) override { isready_ = isready; }
    QString deviceText() const override;
    void setDeviceText(const QString& text) override;
    bool usbPresent() const override { return usbPresent_; }
    const DeviceTable& devices() const override { return discovery_.table(); }
    void watchUsbPresence(QObject* receiver, std::function<void()> onChange) override;
    QWidget* window() override { return this; }

    // PageContext
    const CodePage& codePage() const override { return codePage_; }
    bool runCommand(const QString& what, DeviceSession::Command command,
                    CommandRunner::Done done) override;
    bool runQuietCommand(const QString& what, DeviceSession::Command command,
                         CommandRunner::Done done) override;
    CommandRunner& runner() override { return runner_; }
    void setStatusNote(const QString& text) override;
    void setProductId(const QString& text) override;
    void reportError(const QString& text) override;
    void expectNewAddress() override;
    void addressChangeSent(bool sent) override;

    QString panelText(int panel) const { return statusBar_->panelText(panel); }
    const StatusBar& statusBar() const { return *statusBar_; }
    const Settings& settings() const override { return settings_; }
    // The device the commands go to.
    const ConnectionTarget& target() const override { return target_; }
    const CommandRunner& commands() const { return runner_; }
    // Finding the device again after its address changed.
    MovedDeviceNote& movedDevice() { return *movedDevice_; }
    // The note right of the panels: why discovery is off or the last command failed, in
    // short sentences; its tool tip adds the links' own words.
    QString noticeText() const;
    QString noticeToolTip() const;

    // Connects to `target` without the connection dialog and fills the Home page, as the
    // flow's end does (`ondra --connect`).
    void connectTo(const ConnectionTarget& target);

    // Handlers under their given names.
    void btn_connectClick();
    // While a command runs, the page asked for is shown once it has finished.
    void pnl_homeClick() { requestPage(kHome); }
    void pnl_systemClick() { requestPage(kSystem); }
    void pnl_networkClick() { requestPage(kNetwork); }
    void pnl_updateClick() { requestPage(kUpdate); }
    void pnl_rebootClick() { requestPage(kReboot); }
    void pnl_devicesClick() { requestPage(kDevices); }
    void lbl42Click() { switchLanguage(QStringLiteral("CHS")); }
    void lbl43Click() { switchLanguage(QStringLiteral("ENG")); }
    void tmr2Timer();
    void Panel1Resize();
    void pnl2Resize();

  signals:
    // A page became the shown one (after its show handler ran).
    void pageShown(int index);

  protected:
    // Asks first while firmware is being sent.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // A note of the status bar, kept as its message key so that a language switch can show
    // it anew: `fallback` when the file lacks the key, %1 filled with `arg`; `details` are
    // the links' own words, for the tool tip.
    struct Note {
        QString key;
        QString fallback;
        QString arg;
        QString details;
    };
    // A page of the stack, in navigation order: its panel in the top bar and, for a page
    // that shows the device's values, the fill its show handler runs.
    struct Page {
        QWidget* widget;
        ClickLabel* navigation;
        std::function<void()> fill;
    };
    enum PageIndex { kHome, kSystem, kNetwork, kUpdate, kReboot, kDevices };

    // The constructor's steps, in order.
    void paintFrame();
    void addPages();
    void addPage(QWidget* page, ClickLabel* navigation, std::function<void()> fill = {});
    void connectLanguageLabels();
    static QString statusKeyFor(Way way);
    void addStatusBar();
    void loadSettings();
    void applyLanguage();
    void watchCommands();
    void startAutoConnect();
    void startDiscovery();
    void addDevicesPage();
    // A device chosen on the Devices page: the window's device from now on, as after the
    // connection flow.
    void useDevice(const ConnectionTarget& target);
    void chooseDevice(const ConnectionTarget& target);
    void startUsbMonitor();
    void requestPage(int index);
    void showPage(int index);
    void pageShow(int index);
    // A page's show handler: recolour the navigation, then fill a page that shows the
    // device's values when a device is chosen (the Devices page lists whatever isready is).
    void showHandler(int index);
    void recolourNavigation(int index);
    void switchLanguage(const QString& code);
    void setPanelText(int panel, const QString& text);
    void updateNotice();
    // Panel 2 and the note in the current language; the language labels offer the other.
    void showLanguageTexts();
    void onBusyChanged(bool busy);
    void onCommandFinished(const QString& what, const CommandOutcome& outcome);
    // The device that changed its address was heard at `address`: talk to it there.
    void connectToMovedDevice(const QString& address);
    // Text of an extra message key of the main window, `fallback` when the file lacks it.
    QString messageText(const QString& key, const QString& fallback) const;

    std::unique_ptr<Ui::Tmain> ui_;
    Settings settings_;
    QString language_;
    CodePage codePage_;
    ConnectionTarget target_{Way::Usb, {}, 0, {}};
    IsReady isready_ = IsReady::NeverConnected;
    bool usbPresent_ = false;
    bool flowRunning_ = false;  // the connection flow's dialogs are open
    bool busyCursor_ = false;
    bool shownOnce_ = false;
    bool quietRun_ = false;            // the running command reports for itself
    QList<Note> systemNotes_;          // lasting notes: discovery or USB watch not running
    std::optional<Note> commandNote_;  // why the last command failed; cleared by a success
    QString statusKey_;                // message key of panel 2's connection status text
    int pendingPage_ = -1;             // page asked for while a command ran

    LinkedSession session_;
    CommandRunner runner_;
    DiscoveryListener discovery_;
    UsbMonitor usb_;

    QTimer tmr2_;  // a child named "tmr2": the one automatic "Connect..." press
    StatusBar* statusBar_ = nullptr;
    MovedDeviceNote* movedDevice_ = nullptr;
    QList<Page> pages_;

    InfoPage* infoPage_ = nullptr;
    SystemPage* systemPage_ = nullptr;
    NetworkPage* networkPage_ = nullptr;
    UpdatePage* updatePage_ = nullptr;
    RebootPage* rebootPage_ = nullptr;
    DevicesPage* devicesPage_ = nullptr;
};
