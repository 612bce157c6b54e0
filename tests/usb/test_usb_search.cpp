// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <vector>

#include "links/usb_search.h"
#include "usb_testbed.h"

namespace {

class UsbSearch : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!underUmockdev()) GTEST_SKIP() << "needs the umockdev preload (umockdev-wrapper)";
    }
    UsbTestbed bed;
};

struct SearchCase {
    const char* name;
    std::vector<const char*> devices;  // recorded devices loaded in turn
    bool found;
    const char* node;
};

void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << c.name;
}

class UsbSearchCases : public UsbSearch, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(UsbSearchCases, FindsTheFirstMatchingNode) {
    for (const char* d : GetParam().devices) ASSERT_TRUE(bed.load(d));
    TUSB usb;
    FindPrinter(usb);
    EXPECT_EQ(usb.isFindPrint, GetParam().found);
    EXPECT_EQ(usb.PrintAddr, GetParam().node);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, UsbSearchCases,
    ::testing::Values(
        SearchCase{"NothingAttached", {}, false, ""},
        SearchCase{"OneServer", {"print_server.umockdev"}, true, "/dev/usb/lp0"},
        SearchCase{"BesideAnotherPrinter",
                   {"other_printer.umockdev", "print_server.umockdev"},
                   true,
                   "/dev/usb/lp0"},
        // 1-1 (lp1) comes before 1-2 (lp0) in enumeration order.
        SearchCase{"TwoServersFirstWins", {"two_print_servers.umockdev"}, true, "/dev/usb/lp1"},
        SearchCase{"UpperCaseIdDoesNotMatch", {"upper_case_id.umockdev"}, false, ""},
        SearchCase{"AnotherMakersPrinter", {"other_printer.umockdev"}, false, ""},
        SearchCase{"NoPrinterDriverBound", {"unclaimed.umockdev"}, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbSearch, ListsEveryUsbmiscNodeInEnumerationOrderWithItsIds) {
    ASSERT_TRUE(bed.load("two_print_servers.umockdev"));
    ASSERT_TRUE(bed.load("other_printer.umockdev"));
    std::vector<UsbDeviceEntry> devices;
    ASSERT_TRUE(TUSBHelper().SearchDevice(devices));
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].path, "/dev/usb/lp1");
    EXPECT_EQ(devices[1].path, "/dev/usb/lp0");
    EXPECT_EQ(devices[2].path, "/dev/usb/lp2");
    EXPECT_EQ(devices[2].vendorId, "04b8");
    EXPECT_EQ(devices[2].productId, "0005");
    EXPECT_EQ(devices[0].vendorId, "0525");
    EXPECT_EQ(devices[0].productId, "a4a8");
}

TEST_F(UsbSearch, KeepsTheNodeWhenTheDeviceGoesAndTakesTheNewOneWhenItComes) {
    ASSERT_TRUE(bed.load("print_server.umockdev"));
    TUSB usb;
    FindPrinter(usb);
    ASSERT_TRUE(usb.isFindPrint);

    bed.unplug(kServerSyspath);
    FindPrinter(usb);
    EXPECT_FALSE(usb.isFindPrint);
    EXPECT_EQ(usb.PrintAddr, "/dev/usb/lp0");

    ASSERT_TRUE(bed.load("print_server_port4.umockdev"));
    FindPrinter(usb);
    EXPECT_TRUE(usb.isFindPrint);
    EXPECT_EQ(usb.PrintAddr, "/dev/usb/lp3");
}

TEST_F(UsbSearch, TellsAnUnclaimedDeviceFromNoDevice) {
    EXPECT_FALSE(UsbDeviceAttached("0525", "a4a8"));
    ASSERT_TRUE(bed.load("unclaimed.umockdev"));
    EXPECT_TRUE(UsbDeviceAttached("0525", "a4a8"));
    EXPECT_FALSE(UsbDeviceAttached("0525", "A4A8"));
}

}  // namespace
