// SPDX-License-Identifier: Apache-2.0
#include "links/mqtt_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "links/mqtt_client.h"

namespace {

constexpr uint64_t kWakeKey = UINT64_MAX;

}  // namespace

MqttLoop::~MqttLoop() {
    stop();
}

bool MqttLoop::start(std::string& error) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ < 0 || wake_ < 0) {
        error = std::string("cannot set up the MQTT clients: ") + std::strerror(errno);
        stop();
        return false;
    }
    epoll_event wakeEvent{};
    wakeEvent.events = EPOLLIN;
    wakeEvent.data.u64 = kWakeKey;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &wakeEvent);
    for (Entry& e : entries_) sync(e);
    thread_ = std::thread([this] { run(); });
    return true;
}

void MqttLoop::stop() {
    if (thread_.joinable()) {
        stopping_ = true;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(wake_, &one, sizeof one);
        thread_.join();
    }
    if (epoll_ >= 0) close(epoll_);
    if (wake_ >= 0) close(wake_);
    epoll_ = wake_ = -1;
}

void MqttLoop::sync(Entry& e) {
    const int fd = e.client->socket();
    if (fd != e.fd) {
        // libmosquitto closes a socket before it opens the next, and a closed socket leaves
        // epoll on its own: the old number may already belong to another client.
        e.fd = fd;
        e.writing = false;
        if (fd < 0) return;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = static_cast<uint64_t>(&e - entries_.data());
        epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
    }
    if (fd < 0) return;
    const bool want = e.client->wantsWrite();
    if (want == e.writing) return;
    epoll_event ev{};
    ev.events = EPOLLIN | (want ? EPOLLOUT : 0u);
    ev.data.u64 = static_cast<uint64_t>(&e - entries_.data());
    epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev);
    e.writing = want;
}

void MqttLoop::run() {
    std::vector<epoll_event> events(256);
    auto lastTick = std::chrono::steady_clock::now();
    while (!stopping_) {
        const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 250);
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u64 == kWakeKey) continue;
            Entry& e = entries_[events[i].data.u64];
            e.client->step(events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR),
                           events[i].events & EPOLLOUT);
            sync(e);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastTick < std::chrono::seconds(1)) continue;
        lastTick = now;
        for (Entry& e : entries_) {
            if (e.client->socket() < 0) e.fd = -1;  // its socket closed: the registration went
            e.client->tick();
            sync(e);
        }
    }
}
