// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include <string>

// The real mosquitto broker on 127.0.0.1 and a free port, for tests: no anonymous
// clients, one account (kUser / kPassword), every event logged to a file the test can
// read. Stopped (and its folder removed) on destruction.
class MosquittoBroker {
  public:
    static constexpr const char* kUser = "user";
    static constexpr const char* kPassword = "582917";

    MosquittoBroker() = default;
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Writes the configuration and password file, starts the broker and waits (at most
    // 10 s) until its ports accept connections. `withTls` adds a TLS listener whose
    // certificate (for 127.0.0.1) is signed by caFile(); otherCaFile() signed nothing.
    bool start(std::string& error, bool withTls = false);
    // Lines added to the configuration by the next start() (a bridge to another broker).
    void addConfig(const std::string& lines) { extraConfig_ += lines; }
    void stop();
    // Ends the broker and starts it again on the same ports, as a broker restarted by its
    // operator: every client connection ends, and nothing of them is kept.
    bool restart(std::string& error);
    int port() const { return port_; }
    int tlsPort() const { return tlsPort_; }
    std::string caFile() const { return dir_ + "/ca.crt"; }
    std::string otherCaFile() const { return dir_ + "/other-ca.crt"; }

    // The broker's log so far.
    std::string log() const;
    // Waits (at most timeoutMs) until the log from byte `from` on holds `text`.
    bool waitForLog(const std::string& text, size_t from = 0, int timeoutMs = 5000) const;

  private:
    // Starts the broker on the written configuration and waits until it listens.
    bool launch(std::string& error);
    void end();

    std::string dir_;
    std::string extraConfig_;
    int port_ = 0;
    int tlsPort_ = 0;
    pid_t pid_ = -1;
};
