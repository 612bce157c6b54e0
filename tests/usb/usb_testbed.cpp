// SPDX-License-Identifier: Apache-2.0
#include "usb_testbed.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>
#include <vector>

#include "protocol/packet.h"

namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

bool underUmockdev() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "libumockdev-preload") != nullptr;
}

UsbTestbed::UsbTestbed() : bed_(umockdev_testbed_new()) {}

UsbTestbed::~UsbTestbed() {
    g_object_unref(bed_);
}

bool UsbTestbed::load(const std::string& name) {
    const std::string path = std::string(USB_TEST_DATA_DIR) + "/" + name;
    GError* error = nullptr;
    if (umockdev_testbed_add_from_file(bed_, path.c_str(), &error)) return true;
    std::cerr << "cannot load " << path << ": " << (error ? error->message : "?") << "\n";
    if (error) g_error_free(error);
    return false;
}

void UsbTestbed::uevent(const std::string& syspath, const std::string& action) {
    umockdev_testbed_uevent(bed_, syspath.c_str(), action.c_str());
}

void UsbTestbed::unplug(const std::string& syspath) {
    namespace fs = std::filesystem;
    const std::string root = rootDir();
    std::vector<std::string> devices{syspath};
    for (const auto& e : fs::recursive_directory_iterator(root + syspath)) {
        if (e.is_directory() && !e.is_symlink() && fs::exists(e.path() / "uevent")) {
            devices.push_back(e.path().string().substr(root.size()));
        }
    }
    std::sort(devices.begin(), devices.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& d : devices) umockdev_testbed_remove_device(bed_, d.c_str());
}

int UsbTestbed::deviceFd(const std::string& node) {
    return umockdev_testbed_get_dev_fd(bed_, node.c_str());
}

std::string UsbTestbed::rootDir() const {
    gchar* dir = umockdev_testbed_get_root_dir(bed_);
    std::string s = dir ? dir : "";
    g_free(dir);
    return s;
}

FakePrintServer::FakePrintServer(int fd) : fd_(fd) {
    if (fd_ >= 0) fcntl(fd_, F_SETFD, fcntl(fd_, F_GETFD) | FD_CLOEXEC);
}

std::string FakePrintServer::read(size_t n, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string out;
    char buf[8192];
    while (out.size() < n) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, msLeft(deadline)) <= 0) break;
        const ssize_t got =
            (p.revents & POLLIN) ? ::read(fd_, buf, std::min(sizeof buf, n - out.size())) : -1;
        if (got > 0) {
            out.append(buf, static_cast<size_t>(got));
            continue;
        }
        // The terminal reports a hang-up while the program has the node closed (before it
        // opens it, between two commands): wait for the next open.
        if (msLeft(deadline) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return out;
}

std::string FakePrintServer::readPacket(int timeoutMs) {
    std::string packet = read(kHeadSize, timeoutMs);
    if (packet.size() < static_cast<size_t>(kHeadSize)) return packet;
    return packet + read(read_head(packet.data()).size, timeoutMs);
}

std::string FakePrintServer::readAvailable(int timeoutMs) {
    return read(static_cast<size_t>(-1) / 2, timeoutMs);
}

void FakePrintServer::send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void FakePrintServer::hangUp() {
    // Replace our end by /dev/null: the terminal's other side sees the hang-up, and the
    // descriptor number stays valid for the test bed, which closes it at the end.
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    dup2(null, fd_);
    close(null);
}

void asOrdinaryUser(const std::function<void()>& fn) {
    const bool root = geteuid() == 0;
    if (root) {
        setfsgid(65534);
        setfsuid(65534);  // also drops the capability to override access checks
    }
    fn();
    if (root) {
        setfsuid(0);
        setfsgid(0);
    }
}
