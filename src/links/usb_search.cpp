// SPDX-License-Identifier: Apache-2.0
#include "links/usb_search.h"

#include <libudev.h>

#include <memory>

namespace {

struct UdevUnref {
    void operator()(udev* p) const { udev_unref(p); }
    void operator()(udev_enumerate* p) const { udev_enumerate_unref(p); }
    void operator()(udev_device* p) const { udev_device_unref(p); }
};
using UdevPtr = std::unique_ptr<udev, UdevUnref>;
using EnumeratePtr = std::unique_ptr<udev_enumerate, UdevUnref>;
using DevicePtr = std::unique_ptr<udev_device, UdevUnref>;

std::string sysattr(udev_device* dev, const char* name) {
    const char* v = udev_device_get_sysattr_value(dev, name);
    return v ? v : "";
}

// Syspaths of the present devices of one subsystem, in enumeration order.
bool scan(udev* u, const char* subsystem, std::vector<std::string>& syspaths) {
    EnumeratePtr en(udev_enumerate_new(u));
    if (!en) return false;
    if (udev_enumerate_add_match_subsystem(en.get(), subsystem) < 0) return false;
    if (udev_enumerate_scan_devices(en.get()) < 0) return false;
    udev_list_entry* item = nullptr;
    udev_list_entry_foreach(item, udev_enumerate_get_list_entry(en.get())) {
        syspaths.emplace_back(udev_list_entry_get_name(item));
    }
    return true;
}

}  // namespace

bool TUSBHelper::SearchDevice(std::vector<UsbDeviceEntry>& vDevicePaths) {
    UdevPtr u(udev_new());
    if (!u) return false;
    std::vector<std::string> syspaths;
    if (!scan(u.get(), "usbmisc", syspaths)) return false;
    for (const std::string& syspath : syspaths) {
        DevicePtr dev(udev_device_new_from_syspath(u.get(), syspath.c_str()));
        if (!dev) continue;  // unplugged since the scan
        const char* node = udev_device_get_devnode(dev.get());
        // The parent belongs to `dev` and is released with it.
        udev_device* usb =
            udev_device_get_parent_with_subsystem_devtype(dev.get(), "usb", "usb_device");
        if (!node || !usb) continue;
        vDevicePaths.push_back({node, sysattr(usb, "idVendor"), sysattr(usb, "idProduct")});
    }
    return true;
}

void FindPrinter(TUSB& USB) {
    std::vector<UsbDeviceEntry> devices;
    TUSBHelper().SearchDevice(devices);
    USB.isFindPrint = false;
    for (const UsbDeviceEntry& d : devices) {
        if (d.vendorId == USB.VID && d.productId == USB.PID) {
            USB.PrintAddr = d.path;
            USB.isFindPrint = true;
            break;
        }
    }
}

bool UsbDeviceAttached(const std::string& vid, const std::string& pid) {
    UdevPtr u(udev_new());
    std::vector<std::string> syspaths;
    if (!u || !scan(u.get(), "usb", syspaths)) return false;
    for (const std::string& syspath : syspaths) {
        DevicePtr dev(udev_device_new_from_syspath(u.get(), syspath.c_str()));
        if (!dev) continue;
        const char* type = udev_device_get_devtype(dev.get());
        if (!type || std::string(type) != "usb_device") continue;
        if (sysattr(dev.get(), "idVendor") == vid && sysattr(dev.get(), "idProduct") == pid) {
            return true;
        }
    }
    return false;
}
