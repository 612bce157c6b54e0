// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <string>

typedef struct _UMockdevTestbed UMockdevTestbed;

// A umockdev test bed for this process: the sysfs tree, udev properties and /dev nodes
// that libudev and open() see. Needs the umockdev preload (the tests run under it).
class UsbTestbed {
  public:
    UsbTestbed();
    ~UsbTestbed();
    UsbTestbed(const UsbTestbed&) = delete;
    UsbTestbed& operator=(const UsbTestbed&) = delete;

    // Adds the recorded devices of a file in tests/usb/data (e.g. "print_server.umockdev");
    // false with the reason logged when it does not load.
    bool load(const std::string& name);
    void uevent(const std::string& syspath, const std::string& action);
    // Removes a device and every device below it, deepest first (the cable is pulled).
    void unplug(const std::string& syspath);
    // The device's end of a node (/dev/usb/lp0): what the program writes comes out here.
    int deviceFd(const std::string& node);
    std::string rootDir() const;

  private:
    UMockdevTestbed* bed_;
};

// Whether this process runs under the umockdev preload.
bool underUmockdev();

// Sysfs paths of the nodes in the recorded devices.
inline const std::string kLp0Syspath =
    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/usbmisc/lp0";
inline const std::string kServerSyspath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1";

// The print server's side of the cable: reads what the link wrote, answers, hangs up.
class FakePrintServer {
  public:
    // Keeps `fd` out of child processes, so that a hang-up really closes the cable.
    explicit FakePrintServer(int fd);
    // Exactly n bytes, or fewer when the wait runs out.
    std::string read(size_t n, int timeoutMs = 5000);
    // One framed command: its header and as many text bytes as the header announces.
    std::string readPacket(int timeoutMs = 5000);
    // Whatever arrives within the wait (for "nothing more was written").
    std::string readAvailable(int timeoutMs);
    void send(const std::string& bytes);
    // The cable is pulled: the link's end sees a hang-up.
    void hangUp();

  private:
    int fd_;
};

// Runs `fn` with file-system access checked as an ordinary user (uid/gid 65534) when the
// test runs as root, whose access would otherwise never be refused.
void asOrdinaryUser(const std::function<void()>& fn);
