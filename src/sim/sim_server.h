// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "announce_schedule.h"
#include "announcer.h"
#include "sim_connection.h"
#include "sim_device.h"
#include "sim_options.h"

// The network side of every simulated device in one epoll loop on one thread: a TCP
// listener per device address, the sockets of the connections (each one's state is a
// SimConnection), the timers, the announcements (when: AnnounceSchedule) and reboots.
class SimServer {
  public:
    SimServer(const SimOptions& options, std::vector<std::unique_ptr<SimDevice>>& devices);
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Binds every listener (choosing a free port for --port 0), the announcement socket and
    // the signal and wake-up descriptors. False with `error` when something cannot be had.
    bool open(std::string& error);
    int port() const { return port_; }
    // Runs until SIGINT or SIGTERM (which the caller has blocked in every thread).
    void run();
    // Thread-safe: reboots a device from another thread (the MQTT side).
    void requestReboot(int index);
    // Thread-safe: moves a device to another address from another thread (the MQTT side).
    void requestMove(int index, const std::string& address);

  private:
    using Ms = int64_t;

    struct Conn {
        Conn(uint64_t id, int fd, int device, SimConnection machine)
            : id(id), fd(fd), device(device), machine(std::move(machine)) {}
        uint64_t id;
        int fd;
        int device;
        SimConnection machine;
        bool writeShut = false;
        Ms timerAt = -1;  // time of the one timer entry this connection has, -1 none
        uint64_t timerSeq = 0;
        uint32_t interest = 0x001;  // EPOLLIN
    };

    struct Timer {
        Ms at;
        enum class Kind { Conn, RebootEnd, Announce } kind;
        uint64_t id;
        uint64_t seq;
        bool operator>(const Timer& o) const { return at > o.at; }
    };

    static Ms now();
    bool openListener(int device, int port, int& fd, std::string& error);
    bool watch(int fd, uint64_t tag, uint32_t events);

    void acceptAll(int device);
    void onConnEvent(uint64_t id, uint32_t events);
    void readFrom(Conn& c);
    // Does what the connection's state asks of its socket: send, shut, close, wait.
    void settle(Conn& c);
    void setDeadline(Conn& c, Ms at);
    void setInterest(Conn& c, uint32_t events);
    void closeConn(uint64_t id);

    void beginReboot(int device);
    void endReboot(int device);
    void takeRebootRequests();
    // Listens on `address` instead (same port) and announces from it; a device that
    // cannot have it stays where it is.
    void moveDevice(int device, const std::string& address);
    // Moves asked for since the last call (from this thread or another).
    void applyMoves();

    void announceDue();
    void announce(int device);

    void runTimers();

    const SimOptions options_;
    const ConnectionRules rules_;
    std::vector<std::unique_ptr<SimDevice>>& devices_;
    std::vector<int> listeners_;  // fd per device, -1 while rebooting
    int port_ = 0;
    int epoll_ = -1;
    int signalFd_ = -1;
    int wakeFd_ = -1;
    int spareFd_ = -1;  // given up to accept (and drop) a connection when out of descriptors
    Announcer announcer_;
    AnnounceSchedule schedule_;
    std::vector<size_t> due_;  // devices due to announce, reused
    uint64_t announceDrops_ = 0;

    uint64_t nextConnId_ = 1;
    std::unordered_map<uint64_t, Conn> conns_;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;

    std::mutex rebootMutex_;
    std::vector<int> rebootRequests_;
    std::vector<std::pair<int, std::string>> moveRequests_;
};
