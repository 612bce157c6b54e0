// SPDX-License-Identifier: Apache-2.0
#include "sim_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "sim_log.h"

namespace {

// The top byte of an epoll tag says what the rest names.
enum Tag : uint64_t { kListener = 1, kConn = 2, kSignal = 3, kWake = 4 };
// The tag kind sits in the top 8 bits and the value in the low 56. Connection ids and device
// indices must stay below 2^56, or they would spill into the kind byte.
constexpr int kTagShift = 56;
constexpr uint64_t kValueMask = (uint64_t{1} << kTagShift) - 1;
// For example, tag(kConn, 7) is (2 << 56) | 7, and run() splits it back into kind 2 and value 7.
uint64_t tag(Tag t, uint64_t value) {
    return (uint64_t{t} << kTagShift) | value;
}

constexpr size_t kReadChunk = 65536;
constexpr int64_t kRetryMs = 1000;      // listener that could not be reopened after a reboot
constexpr int64_t kAnnounceTickMs = 2;  // announcements due within a tick go out together
constexpr int kListenBacklog = 256;
// Rounds of binding every device with --port 0 before open() gives up.
constexpr int kPortAttempts = 50;

// One set of connection rules is built once and handed to every SimConnection.
ConnectionRules rulesOf(const SimOptions& o) {
    ConnectionRules r;
    r.idleMs = o.idleMs;
    r.fault = o.fault;
    r.timing = {o.slowMs, o.splitMs};
    return r;
}

}  // namespace

// Holds `devices` by reference, so the vector must outlive the server. Every listener is -1 until
// open() binds it.
SimServer::SimServer(const SimOptions& options, std::vector<std::unique_ptr<SimDevice>>& devices)
    : options_(options),
      rules_(rulesOf(options)),
      devices_(devices),
      listeners_(devices.size(), -1),
      schedule_(devices.size(), options.announceEvery) {}

// Any descriptor that was never opened is still -1 and is skipped.
SimServer::~SimServer() {
    for (auto& [id, c] : conns_) close(c.fd);
    for (int fd : listeners_) {
        if (fd >= 0) close(fd);
    }
    for (int fd : {epoll_, signalFd_, wakeFd_, spareFd_}) {
        if (fd >= 0) close(fd);
    }
}

// Uses the steady clock, so timers are not moved by changes to the wall clock.
SimServer::Ms SimServer::now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// On failure `fd` is -1, and errno is restored to the bind or listen error. This lets open() test
// for EADDRINUSE after the call.
bool SimServer::openListener(int device, int port, int& fd, std::string& error) {
    const std::string address = devices_[device]->address();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("cannot open a TCP socket: ") + std::strerror(errno);
        return false;
    }
    const int one = 1;
    // Lets a port be bound again after a reboot or move while earlier connections on it are still
    // in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(fd, kListenBacklog) != 0) {
        const int err = errno;
        close(fd);
        fd = -1;
        errno = err;
        error =
            "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(err);
        return false;
    }
    return true;
}

// The tag comes back in data.u64 with each event, and run() dispatches on it.
bool SimServer::watch(int fd, uint64_t t, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = t;
    return epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) == 0;
}

// Works in this order: file limit, spare descriptor, epoll, listeners, announcer, then the signal
// and wake-up descriptors. The first failure returns false.
bool SimServer::open(std::string& error) {
    // A listener per device, connections and a few more; raise the soft limit as needed.
    const rlim_t need = static_cast<rlim_t>(devices_.size()) + 1024;
    rlimit lim{};
    // For example, 100 devices need 1124 descriptors. The soft limit is raised to 65536, capped at
    // the hard limit, then read back to see what actually took effect.
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < need) {
        lim.rlim_cur = std::min(lim.rlim_max, std::max(need, rlim_t{65536}));
        setrlimit(RLIMIT_NOFILE, &lim);
        getrlimit(RLIMIT_NOFILE, &lim);
    }
    if (lim.rlim_cur < need) {
        error = std::to_string(devices_.size()) + " devices need about " + std::to_string(need) +
                " open files; the limit is " + std::to_string(lim.rlim_cur);
        return false;
    }

    // Held in reserve so acceptAll can free one descriptor when the process runs out.
    spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) {
        error = std::string("epoll: ") + std::strerror(errno);
        return false;
    }

    // All devices share one port; with --port 0 the first device's free port is tried on
    // the others, and everything starts over when one of them has it taken.
    for (int attempt = 0;; ++attempt) {
        // For example, --port 0 with three devices: the kernel gives device 0 port P, and devices
        // 1 and 2 try P as well. If device 2 gets EADDRINUSE, all listeners are closed and a new
        // round starts, up to 50 rounds. With a fixed port, any failure ends open() at once.
        int port = options_.port;
        bool ok = true;
        int err = 0;
        for (size_t i = 0; i < devices_.size(); ++i) {
            if (!openListener(static_cast<int>(i), port, listeners_[i], error)) {
                err = errno;
                ok = false;
                break;
            }
            if (port == 0) {
                sockaddr_in a{};
                socklen_t len = sizeof a;
                getsockname(listeners_[i], reinterpret_cast<sockaddr*>(&a), &len);
                port = ntohs(a.sin_port);
            }
        }
        if (ok) {
            port_ = port;
            break;
        }
        for (int& fd : listeners_) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
        if (options_.port != 0 || err != EADDRINUSE || attempt + 1 >= kPortAttempts) return false;
    }
    // Listeners are watched only once the whole set is bound, so a failed round never leaves a
    // stale epoll entry.
    for (size_t i = 0; i < listeners_.size(); ++i) watch(listeners_[i], tag(kListener, i), EPOLLIN);

    if (!announcer_.open(options_.announceHost, options_.announcePort, error)) return false;

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // A signalfd reports only signals that are blocked. The header says the caller blocks these in
    // every thread.
    signalFd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (signalFd_ < 0 || wakeFd_ < 0) {
        error = std::string("signalfd/eventfd: ") + std::strerror(errno);
        return false;
    }
    watch(signalFd_, tag(kSignal, 0), EPOLLIN);
    watch(wakeFd_, tag(kWake, 0), EPOLLIN);
    return true;
}

// Each turn fires the timers that are due, then sleeps in epoll_wait until the next timer (at most
// 60 s), then dispatches by tag.
void SimServer::run() {
    schedule_.start(static_cast<double>(now()));
    announceDue();  // the first device at once, the rest spread over the first period

    epoll_event events[256];
    bool stop = false;
    while (!stop) {
        runTimers();
        int timeout = -1;
        if (!timers_.empty()) {
            // A timer that is already past gives 0, and the 60 s cap keeps the value within an
            // int.
            timeout = static_cast<int>(std::clamp<Ms>(timers_.top().at - now(), 0, 60000));
        }
        const int n = epoll_wait(epoll_, events, 256, timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            sim_log_error(std::string("epoll_wait: ") + std::strerror(errno));
            return;
        }
        for (int i = 0; i < n; ++i) {
            const uint64_t t = events[i].data.u64;
            const uint64_t value = t & kValueMask;
            switch (t >> kTagShift) {
                case kListener:
                    acceptAll(static_cast<int>(value));
                    break;
                case kConn:
                    onConnEvent(value, events[i].events);
                    break;
                case kSignal: {
                    signalfd_siginfo info{};
                    // Drains every pending signal so the descriptor stops being readable. The rest
                    // of this batch of events is still handled before the loop ends.
                    while (read(signalFd_, &info, sizeof info) == sizeof info) {
                    }
                    stop = true;
                    break;
                }
                case kWake:
                    takeRebootRequests();
                    break;
            }
        }
    }
    if (announceDrops_ > 0) {
        sim_log_error(std::to_string(announceDrops_) + " announcements could not be sent");
    }
}

// Accepts until EAGAIN, so one wake-up takes every waiting connection. The loop condition stops it
// if the device's listener is closed.
void SimServer::acceptAll(int device) {
    while (listeners_[device] >= 0) {
        const int fd = accept4(listeners_[device], nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if ((errno == EMFILE || errno == ENFILE) && spareFd_ >= 0) {
                // Out of descriptors: take the waiting connection with the spare one and
                // close it, rather than leave it to wake the loop again and again.
                sim_log_error("too many open connections; dropping one");
                close(spareFd_);
                const int dropped = accept4(listeners_[device], nullptr, nullptr, SOCK_CLOEXEC);
                if (dropped >= 0) close(dropped);
                spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                sim_log_error(devices_[device]->address() + ": accept: " + std::strerror(errno));
            }
            return;
        }
        const int one = 1;
        // Turns off Nagle delay so that small framed replies go out at once.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const uint64_t id = nextConnId_++;
        // Ids are never reused. So a late timer entry or epoll event for a closed connection finds
        // nothing in conns_.
        Conn& c =
            conns_.try_emplace(id, id, fd, device, SimConnection(*devices_[device], rules_, now()))
                .first->second;
        watch(fd, tag(kConn, id), EPOLLIN);
        setDeadline(c, c.machine.deadline());
    }
}

// Does one action per event: an error closes the connection, EPOLLOUT sends only while output is
// waiting, and anything else reads. On a hangup, recv returns 0 and that empty read is passed to
// the machine.
void SimServer::onConnEvent(uint64_t id, uint32_t events) {
    const auto it = conns_.find(id);
    if (it == conns_.end()) return;
    Conn& c = it->second;
    if (events & EPOLLERR) {
        closeConn(id);
    } else if ((events & EPOLLOUT) && !c.machine.output().empty()) {
        settle(c);
    } else if (events & (EPOLLIN | EPOLLHUP)) {
        readFrom(c);
    }
}

void SimServer::readFrom(Conn& c) {
    // Static, so one buffer is shared by every connection; this relies on the loop's single
    // thread.
    static char buf[kReadChunk];
    const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) closeConn(c.id);
        return;
    }
    c.machine.received(buf, static_cast<size_t>(n), now());
    // A command that moved the device takes effect before its reply goes out, so the
    // device answers at the new address as soon as the reply has come.
    applyMoves();
    settle(c);
}

// Sends as much as the socket takes, then acts on the phase, then sets epoll interest and the
// deadline. After Closed, `c` is gone and nothing below may touch it.
void SimServer::settle(Conn& c) {
    for (auto out = c.machine.output(); !out.empty(); out = c.machine.output()) {
        const ssize_t n = send(c.fd, out.data(), out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            c.machine.sent(static_cast<size_t>(n), now());
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            closeConn(c.id);
            return;
        }
    }
    switch (c.machine.phase()) {
        case SimConnection::Phase::Closed: {
            // The device and the reboot flag are read before closeConn, because closeConn erases
            // the Conn that `c` refers to.
            const int device = c.device;
            const bool reboot = c.machine.rebootsDevice();
            closeConn(c.id);
            if (reboot) beginReboot(device);
            return;
        }
        case SimConnection::Phase::Draining:
            // The write side is shut only once; writeShut remembers that it was done.
            if (!c.writeShut) shutdown(c.fd, SHUT_WR);
            c.writeShut = true;
            break;
        default:
            break;
    }
    // Waiting output asks for writability only. Otherwise the socket is watched for reads if the
    // machine wants them, or else for nothing, in which case epoll still reports errors and
    // hangups.
    uint32_t interest = 0;
    if (!c.machine.output().empty()) {
        interest = EPOLLOUT;
    } else if (c.machine.wantsRead()) {
        interest = EPOLLIN;
    }
    setInterest(c, interest);
    setDeadline(c, c.machine.deadline());
}

// A new entry is pushed only for an earlier deadline. For example, with timerAt 1000 and a new
// deadline of 800, an entry at 800 is pushed with a new sequence number. The entry at 1000 is then
// skipped in runTimers because its sequence no longer matches. A later deadline such as 1200
// pushes nothing: the 1000 entry fires, sees the deadline still ahead, and arms again.
void SimServer::setDeadline(Conn& c, Ms at) {
    // One timer entry per connection; a later deadline is picked up when it fires.
    if (c.timerAt < 0 || at < c.timerAt) {
        c.timerAt = at;
        timers_.push({at, Timer::Kind::Conn, c.id, ++c.timerSeq});
    }
}

// Skips the system call when the interest has not changed.
void SimServer::setInterest(Conn& c, uint32_t events) {
    if (c.interest == events) return;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = tag(kConn, c.id);
    epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &ev);
    c.interest = events;
}

// After this, every reference to the erased Conn is invalid.
void SimServer::closeConn(uint64_t id) {
    const auto it = conns_.find(id);
    if (it == conns_.end()) return;
    close(it->second.fd);  // also leaves the epoll set
    conns_.erase(it);
}

// Does nothing if the device is already down. Closing the listener makes new connection attempts
// fail. Ids are gathered first because closeConn erases from conns_, which the loop is iterating.
void SimServer::beginReboot(int device) {
    SimDevice& d = *devices_[device];
    if (d.isDown()) return;
    d.setDown(true);
    sim_log_verbose(d.address() + " rebooting");
    if (listeners_[device] >= 0) {
        close(listeners_[device]);
        listeners_[device] = -1;
    }
    std::vector<uint64_t> doomed;
    for (const auto& [id, c] : conns_) {
        if (c.device == device) doomed.push_back(id);
    }
    for (uint64_t id : doomed) closeConn(id);
    // For example, 5.0 seconds becomes 5000 ms.
    const auto downMs = static_cast<Ms>(std::llround(options_.rebootSeconds * 1000));
    timers_.push({now() + downMs, Timer::Kind::RebootEnd, static_cast<uint64_t>(device), 0});
}

// If the listener cannot be reopened, this retries every second. The device stays down until then,
// so announce() sends nothing for it.
void SimServer::endReboot(int device) {
    SimDevice& d = *devices_[device];
    std::string error;
    if (!openListener(device, port_, listeners_[device], error)) {
        sim_log_error(error + "; trying again in 1 s");
        timers_.push({now() + kRetryMs, Timer::Kind::RebootEnd, static_cast<uint64_t>(device), 0});
        return;
    }
    watch(listeners_[device], tag(kListener, static_cast<uint64_t>(device)), EPOLLIN);
    d.setDown(false);
    sim_log_verbose(d.address() + " up again");
    announce(device);
}

// Called from another thread: the request is queued under the mutex, and the eventfd write wakes
// epoll_wait. Several writes add to one counter, so they may share a single wake-up.
void SimServer::requestReboot(int index) {
    {
        std::lock_guard lock(rebootMutex_);
        rebootRequests_.push_back(index);
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
}

// Uses the same mutex and wake-up as reboot requests.
void SimServer::requestMove(int index, const std::string& address) {
    {
        std::lock_guard lock(rebootMutex_);
        moveRequests_.emplace_back(index, address);
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
}

// One read resets the eventfd counter. Moves are applied before reboots, so a device that is both
// moved and rebooted comes back at its new address.
void SimServer::takeRebootRequests() {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(wakeFd_, &count, sizeof count);
    std::vector<int> requests;
    {
        std::lock_guard lock(rebootMutex_);
        requests.swap(rebootRequests_);
    }
    applyMoves();
    for (int device : requests) {
        if (device >= 0 && static_cast<size_t>(device) < devices_.size()) beginReboot(device);
    }
}

// The queue is swapped out under the lock and the socket work is done outside it, so the other
// thread is never blocked by it. An index out of range is ignored.
void SimServer::applyMoves() {
    std::vector<std::pair<int, std::string>> moves;
    {
        std::lock_guard lock(rebootMutex_);
        moves.swap(moveRequests_);
    }
    for (const auto& [device, address] : moves) {
        if (device >= 0 && static_cast<size_t>(device) < devices_.size())
            moveDevice(device, address);
    }
}

// The address is set first because openListener reads it from the device. The new listener is
// opened before the old one is closed, so a failure leaves the device listening where it was.
void SimServer::moveDevice(int device, const std::string& address) {
    SimDevice& d = *devices_[device];
    const std::string old = d.address();
    d.setAddress(address);
    // A rebooting device comes up at its new address (endReboot opens the listener).
    if (d.isDown()) return;
    int fd = -1;
    std::string error;
    if (!openListener(device, port_, fd, error)) {
        d.setAddress(old);
        sim_log_error(error + "; the device stays at " + old);
        return;
    }
    if (listeners_[device] >= 0) close(listeners_[device]);  // also leaves the epoll set
    listeners_[device] = fd;
    watch(fd, tag(kListener, static_cast<uint64_t>(device)), EPOLLIN);
    sim_log_verbose(old + " moved to " + address);
    announce(device);
}

// schedule_.take fills due_ and returns the next due time, or a negative value when no further
// rounds come.
void SimServer::announceDue() {
    due_.clear();
    const double next = schedule_.take(static_cast<double>(now()), due_);
    for (size_t device : due_) announce(static_cast<int>(device));
    if (next < 0) return;  // only the round at start-up
    // Arms at least one tick ahead, so a due time that is already past cannot make the loop spin.
    const Ms at = std::max(static_cast<Ms>(std::ceil(next)), now() + kAnnounceTickMs);
    timers_.push({at, Timer::Kind::Announce, 0, 0});
}

// Only the first failed send is logged, using errno as send left it; later failures are only
// counted.
void SimServer::announce(int device) {
    SimDevice& d = *devices_[device];
    if (d.isDown()) return;
    if (!announcer_.send(d.address(), d.announcement(options_.announceMac)) &&
        announceDrops_++ == 0) {
        sim_log_error(std::string("an announcement could not be sent: ") + std::strerror(errno) +
                      " (further ones are counted quietly)");
    }
}

// Uses one time for the whole pass. Timers pushed during the pass that are already due at that
// time also run in the same pass.
void SimServer::runTimers() {
    const Ms t = now();
    while (!timers_.empty() && timers_.top().at <= t) {
        const Timer timer = timers_.top();
        timers_.pop();
        switch (timer.kind) {
            case Timer::Kind::Conn: {
                const auto it = conns_.find(timer.id);
                // A closed connection, or an entry superseded by an earlier deadline, is ignored.
                if (it == conns_.end() || it->second.timerSeq != timer.seq) break;
                Conn& c = it->second;
                c.timerAt = -1;
                // The machine's deadline moved later since this entry was pushed, so the timer is
                // armed again instead of firing.
                if (c.machine.deadline() > t) {
                    setDeadline(c, c.machine.deadline());
                } else {
                    c.machine.expired(t);
                    settle(c);
                }
                break;
            }
            case Timer::Kind::RebootEnd:
                endReboot(static_cast<int>(timer.id));
                break;
            case Timer::Kind::Announce:
                announceDue();
                break;
        }
    }
}
