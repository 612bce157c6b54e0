// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <string>

#include "links/device_refinder.h"

class CommandRunner;
class DiscoveryListener;
class PageContext;
class QLabel;
class QStatusBar;
class QToolButton;
class QWidget;

// The status bar's part in finding the print server again after it was told to change its
// address: a note while the window listens for it, the new address with a button that
// connects there once it is heard, or what to check when it does not come back. The device
// is told by the MACs of its last system information and by its announced name. Listening
// starts before the change is sent, as the device may announce itself from its new address
// before its reply arrives; the note shows once the change has gone through.
class MovedDeviceNote : public QObject {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds kWait{60000};

    MovedDeviceNote(PageContext& context, CommandRunner& runner, DiscoveryListener& discovery,
                    QStatusBar* bar);

    // Starts listening for the device the window talks to over the network to announce
    // itself from another address; a watch already running starts over.
    void expect();
    // The change reached the device: the note shows. Otherwise the watch ends.
    void changeSent(bool sent);
    // Ends the watch and takes the note away (another device was chosen).
    void clear();
    // How long a watch lasts.
    void setWait(std::chrono::milliseconds wait) { wait_ = wait; }

    bool watching() const { return refinder_.watching(); }
    // What the note says; empty when there is none.
    QString text() const;
    // Connects to the device at the address it was heard from, or, when it did not come
    // back, shows what to check; hidden otherwise.
    QToolButton* button() const { return button_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  signals:
    // The operator chose to talk to the device at `address`.
    void connectRequested(const QString& address);

  private:
    enum class Button { None, Connect, Details };
    enum class Heard { Nothing, NewAddress, NotBack, StillAtOld };

    void onFound(const QString& address);
    void onNotBack(bool stillAtOldAddress);
    void onButton();
    // Says what has been heard of the device so far.
    void render();
    // `text` in the bar, `whole` as its tool tip.
    void show(const QString& text, const QString& whole, Button button);
    // Puts as much of the note into the label as fits.
    void elide();
    QString deviceName() const;
    QString ownText(const char* key, const char* fallback) const;

    PageContext& context_;
    DiscoveryListener& discovery_;
    DeviceRefinder refinder_;
    std::chrono::milliseconds wait_ = kWait;
    DeviceIdentity lastInfo_;      // from the last system information ...
    std::string lastInfoAddress_;  // ... of the device at this address
    bool pending_ = false;         // the change is still on its way
    Heard heard_ = Heard::Nothing;
    QString offered_;  // the address the button connects to ...
    QString details_;  // ... or what it explains
    QString text_;     // the note, whole
    QWidget* box_ = nullptr;
    QLabel* label_ = nullptr;
    QToolButton* button_ = nullptr;
};
