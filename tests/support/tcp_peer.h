// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A TCP peer on 127.0.0.1 and a free port for tests. Each accepted connection runs the
// handler on the peer's thread; the handler reads and answers byte for byte.
class TcpPeer {
  public:
    class Conn {
      public:
        explicit Conn(int fd) : fd_(fd) {}
        // Exactly n bytes, or fewer if the other side closed or the wait ran out.
        std::string read(size_t n, int timeoutMs = 3000);
        // Everything until the other side closes (or the wait runs out).
        std::string readToEnd(int timeoutMs = 3000);
        void send(const std::string& bytes);
        // Whether the other side has closed within the wait (no more bytes came).
        bool waitClosed(int timeoutMs = 3000);
        void close();
        int fd() const { return fd_; }

      private:
        int fd_;
    };
    using Handler = std::function<void(Conn&)>;

    explicit TcpPeer(Handler handler);
    ~TcpPeer();
    int port() const { return port_; }
    int connections() const { return connections_.load(); }

  private:
    void run();
    int listenFd_ = -1;
    int port_ = 0;
    Handler handler_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// A loopback TCP port that nothing listens on (bound, then released).
int unusedTcpPort();
// A free UDP port on loopback.
int freeUdpPort();

// Sends one UDP datagram from `fromAddress` (a 127.x.y.z address) to 127.0.0.1:port.
bool sendUdp(const std::string& bytes, int port, const std::string& fromAddress = "127.0.0.1");

// Bytes from a hex text such as "55 AA 19 00".
std::string hexBytes(const std::string& hex);

// A framed packet as a person reads it when a comparison fails: the header's start mark,
// size and crc, then the text (with any bytes beyond the announced size).
std::string decodedPacket(const std::string& bytes);
