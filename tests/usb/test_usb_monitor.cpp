// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <vector>

#include "links/usb_monitor.h"
#include "usb_testbed.h"

namespace {

struct Change {
    bool present;
    QString node;
    bool operator==(const Change& o) const { return present == o.present && node == o.node; }
};

void PrintTo(const Change& c, std::ostream* os) {
    *os << (c.present ? "present " : "gone ") << c.node.toStdString();
}

// Runs the event loop until `done` holds or the wait ends.
bool runUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    if (done()) return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    check.start(20);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Lets the event loop run for a while (to see that nothing happens).
void runFor(int ms) {
    runUntil([] { return false; }, ms);
}

class UsbMonitorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!underUmockdev()) GTEST_SKIP() << "needs the umockdev preload (umockdev-wrapper)";
        QObject::connect(&monitor, &UsbMonitor::presenceChanged,
                         [this](bool present, const QString& node) {
                             changes.push_back({present, node});
                         });
    }

    UsbTestbed bed;
    UsbMonitor monitor;
    std::vector<Change> changes;
};

TEST_F(UsbMonitorTest, FollowsHotPlugEventsAndReportsEachChangeOnce) {
    ASSERT_TRUE(monitor.start(UsbMonitor::Mode::Events));
    ASSERT_TRUE(monitor.usesEvents());
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(monitor.state().isFindPrint);

    ASSERT_TRUE(bed.load("print_server.umockdev"));
    bed.uevent(kLp0Syspath, "add");
    ASSERT_TRUE(runUntil([&] { return !changes.empty(); }));
    EXPECT_EQ(changes, (std::vector<Change>{{true, "/dev/usb/lp0"}}));
    EXPECT_TRUE(monitor.state().isFindPrint);

    // An event that changes nothing is not reported.
    bed.uevent(kLp0Syspath, "change");
    runFor(300);
    EXPECT_EQ(changes.size(), 1u);

    bed.uevent(kLp0Syspath, "remove");
    bed.unplug(kServerSyspath);
    ASSERT_TRUE(runUntil([&] { return changes.size() >= 2; }));
    runFor(300);
    EXPECT_EQ(changes, (std::vector<Change>{{true, "/dev/usb/lp0"}, {false, "/dev/usb/lp0"}}));
    EXPECT_FALSE(monitor.state().isFindPrint);
    EXPECT_EQ(monitor.state().PrintAddr, "/dev/usb/lp0");
}

TEST_F(UsbMonitorTest, PollReportsADevicePresentAtStartAndItsRemovalWithoutEvents) {
    ASSERT_TRUE(bed.load("print_server.umockdev"));
    ASSERT_TRUE(monitor.start(UsbMonitor::Mode::Poll));
    EXPECT_FALSE(monitor.usesEvents());
    EXPECT_EQ(changes, (std::vector<Change>{{true, "/dev/usb/lp0"}}))
        << "reported from inside start()";

    bed.unplug(kServerSyspath);  // no event: the poll has to notice
    ASSERT_TRUE(runUntil([&] { return changes.size() >= 2; }));
    EXPECT_EQ(changes.back(), (Change{false, "/dev/usb/lp0"}));

    ASSERT_TRUE(bed.load("print_server_port4.umockdev"));
    ASSERT_TRUE(runUntil([&] { return changes.size() >= 3; }));
    EXPECT_EQ(changes.back(), (Change{true, "/dev/usb/lp3"}));
    EXPECT_EQ(changes.size(), 3u);
}

TEST_F(UsbMonitorTest, StopEndsTheReports) {
    ASSERT_TRUE(monitor.start(UsbMonitor::Mode::Poll));
    monitor.stop();
    ASSERT_TRUE(bed.load("print_server.umockdev"));
    runFor(1500);
    EXPECT_TRUE(changes.empty());
}

}  // namespace
