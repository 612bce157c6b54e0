// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QObject>
#include <QString>
#include <chrono>

class DeviceConnection;
class MovedDevice;
class QLabel;
class QStatusBar;
class QToolButton;
class QWidget;

// The status bar's part in finding the print server again after it was told to change its
// address (the connection's MovedDevice): a note while the window listens for it, the new
// address with a button that connects there once it is heard, or what to check when it does
// not come back.
class MovedDeviceNote : public QObject {
    Q_OBJECT
  public:
    MovedDeviceNote(DeviceConnection& connection, QStatusBar* bar);

    // Ends the watch and takes the note away (another device was chosen).
    void clear();
    // How long a watch lasts.
    void setWait(std::chrono::milliseconds wait);

    bool watching() const;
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

    void onButton();
    // Says what has been heard of the device so far, or hides the note.
    void render();
    // `text` in the bar, `whole` as its tool tip.
    void show(const QString& text, const QString& whole, Button button);
    // Puts as much of the note into the label as fits.
    void elide();
    QString ownText(const char* key, const char* fallback) const;

    DeviceConnection& connection_;
    MovedDevice& moved_;
    QString details_;  // what the button explains
    QString text_;     // the note, whole
    QWidget* box_ = nullptr;
    QLabel* label_ = nullptr;
    QToolButton* button_ = nullptr;
};
