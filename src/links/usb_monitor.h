// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "links/usb_search.h"

class QSocketNotifier;
class QTimer;
struct udev;
struct udev_monitor;

// Watches whether the USB print server is attached. Lives on the thread that owns it and
// is driven by that thread's event loop: it follows udev's hot-plug events, so an idle
// program does no work and a device shows at once; where no udev daemon runs (a container,
// a minimal system) it searches once a second instead. Reports only changes.
class UsbMonitor : public QObject {
    Q_OBJECT
  public:
    enum class Mode {
        Auto,    // events when the udev daemon runs, otherwise the poll
        Events,  // udev events only
        Poll,    // a search once a second
    };

    explicit UsbMonitor(QObject* parent = nullptr);
    ~UsbMonitor() override;

    // Searches at once (emitting presenceChanged from inside start() when a device is
    // there), then follows changes. False only when neither events nor the poll can run.
    bool start(Mode mode = Mode::Auto);
    void stop();
    bool usesEvents() const { return notifier_ != nullptr; }

    // isFindPrint and PrintAddr of the last search (PrintAddr kept after an unplug).
    const TUSB& state() const { return USB; }

    // Searches now and reports a change; the events and the timer call this.
    void refresh();

  signals:
    // The device came (present, its node), went (false, the node it had), or moved to
    // another node while present.
    void presenceChanged(bool present, QString node);

  private:
    bool startEvents();
    void drainEvents();

    TUSB USB;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QTimer> timer_;
};
