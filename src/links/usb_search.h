// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

// The print server on a USB cable is a USB printer-class device (vendor 0525, product a4a8).
// The kernel's usblp driver gives it a character device /dev/usb/lpN in the usbmisc
// subsystem; that node is what the link opens.

// USB link state: which ids to look for and what the last search found.
struct TUSB {
    std::string VID = "0525";  // compared exactly, as sysfs writes it (lower-case hex)
    std::string PID = "a4a8";
    bool isFindPrint = false;  // a matching device was present at the last search
    std::string PrintAddr;     // its device node; kept when the device goes away
};

// One usbmisc device and the ids of the USB device it belongs to.
struct UsbDeviceEntry {
    std::string path;  // device node, e.g. /dev/usb/lp0
    std::string vendorId;
    std::string productId;
};

class TUSBHelper {
  public:
    // Appends every present usbmisc device that has a node, in udev's enumeration order.
    // False when udev could not be asked (the list is then unchanged).
    bool SearchDevice(std::vector<UsbDeviceEntry>& vDevicePaths);
};

// Searches once and updates USB.isFindPrint and USB.PrintAddr: the first device in
// enumeration order whose ids equal VID and PID wins. PrintAddr is left as it was when
// no device matches.
void FindPrinter(TUSB& USB);

// Whether a USB device with these ids is attached at all, with or without a usbmisc node
// (tells "not attached" from "attached, but no printer driver has claimed it").
bool UsbDeviceAttached(const std::string& vid, const std::string& pid);
