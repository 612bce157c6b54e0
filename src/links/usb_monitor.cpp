// SPDX-License-Identifier: Apache-2.0
#include "links/usb_monitor.h"

#include <libudev.h>

#include <QSocketNotifier>
#include <QTimer>

namespace {
constexpr int kPollIntervalMs = 1000;
}

UsbMonitor::UsbMonitor(QObject* parent) : QObject(parent) {}

UsbMonitor::~UsbMonitor() {
    stop();
}

bool UsbMonitor::start(Mode mode) {
    stop();
    bool events = false;
    if (mode != Mode::Poll) {
        udev_ = udev_new();
        bool daemonRuns = mode == Mode::Events;
        if (udev_ && mode == Mode::Auto) {
            udev_queue* queue = udev_queue_new(udev_);
            daemonRuns = queue && udev_queue_get_udev_is_active(queue) != 0;
            udev_queue_unref(queue);
        }
        // Listening starts before the first search, so that no change falls in between.
        events = daemonRuns && startEvents();
        if (!events && mode == Mode::Events) {
            stop();
            return false;
        }
    }
    if (!events) {
        stop();
        timer_ = std::make_unique<QTimer>();
        timer_->setInterval(kPollIntervalMs);
        connect(timer_.get(), &QTimer::timeout, this, &UsbMonitor::refresh);
        timer_->start();
    }
    refresh();
    return true;
}

bool UsbMonitor::startEvents() {
    if (!udev_) return false;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (!monitor_) return false;
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usbmisc", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        return false;
    }
    notifier_ =
        std::make_unique<QSocketNotifier>(udev_monitor_get_fd(monitor_), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &UsbMonitor::drainEvents);
    return true;
}

void UsbMonitor::stop() {
    notifier_.reset();
    timer_.reset();
    if (monitor_) udev_monitor_unref(monitor_);
    monitor_ = nullptr;
    if (udev_) udev_unref(udev_);
    udev_ = nullptr;
}

void UsbMonitor::drainEvents() {
    // Several events may wait (a hub with devices); one search answers them all.
    while (udev_device* dev = udev_monitor_receive_device(monitor_)) udev_device_unref(dev);
    refresh();
}

void UsbMonitor::refresh() {
    const TUSB before = USB;
    FindPrinter(USB);
    const bool changed = USB.isFindPrint != before.isFindPrint ||
                         (USB.isFindPrint && USB.PrintAddr != before.PrintAddr);
    if (changed) emit presenceChanged(USB.isFindPrint, QString::fromStdString(USB.PrintAddr));
}
