#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "announcer.h"
#include "command_reader.h"
#include "sim_device.h"
#include "sim_options.h"

// The network side of every simulated device in one epoll loop on one thread: a TCP
// listener per device address (one command per connection), the announcements of all
// devices spread over each period, reboots, and the fault modes.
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

    // What happens once a connection's last reply bytes are out.
    enum class Finally { Finish, Close, Hold, ReceiveFirmware, Reboot };

    struct Delivery {
        std::string bytes;
        Ms at = 0;
    };

    struct Conn {
        uint64_t id = 0;
        int fd = -1;
        int device = 0;
        enum class Phase {
            Command,
            Firmware,
            Waiting,
            Writing,
            Draining,
            Holding
        } phase = Phase::Command;
        CommandReader reader;
        std::string leftover;  // bytes that came after the command in the same receive
        SimDevice::FirmwareOffer offer;
        FirmwareReceiver firmware;
        std::deque<Delivery> deliveries;
        std::string out;
        size_t outPos = 0;
        Finally finally = Finally::Finish;
        Ms deadline = 0;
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
    void onReadable(Conn& c);
    void onCommand(Conn& c);
    void respond(Conn& c, const std::string& reply, Finally finally);
    void startNextDelivery(Conn& c);
    void writeOut(Conn& c);
    void runFinally(Conn& c);
    void feedFirmware(Conn& c, const char* data, size_t n);
    void setDeadline(Conn& c, Ms at);
    void setInterest(Conn& c, uint32_t events);
    void closeConn(uint64_t id);
    void onConnTimer(Conn& c);

    void beginReboot(int device);
    void endReboot(int device);
    void takeRebootRequests();
    // Listens on `address` instead (same port) and announces from it; a device that
    // cannot have it stays where it is.
    void moveDevice(int device, const std::string& address);

    void announceDue();
    void announce(int device);

    void runTimers();

    const SimOptions options_;
    std::vector<std::unique_ptr<SimDevice>>& devices_;
    std::vector<int> listeners_;  // fd per device, -1 while rebooting
    int port_ = 0;
    int epoll_ = -1;
    int signalFd_ = -1;
    int wakeFd_ = -1;
    int spareFd_ = -1;  // given up to accept (and drop) a connection when out of descriptors
    Announcer announcer_;

    uint64_t nextConnId_ = 1;
    std::unordered_map<uint64_t, Conn> conns_;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;

    // Announcements: device `annCursor_` is next in the round that began at `annRoundStart_`.
    double annRoundStart_ = 0;
    size_t annCursor_ = 0;
    bool annRepeat_ = true;
    uint64_t announceDrops_ = 0;

    std::mutex rebootMutex_;
    std::vector<int> rebootRequests_;
    std::vector<std::pair<int, std::string>> moveRequests_;
};
