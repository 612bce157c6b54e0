// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/tcp_peer.h"

// A print server on loopback that reads one framed command per connection, remembers its
// JSON text as received and answers by the command's "cmd": the reply set for that
// command, or {"result":"1"}. A reply set to "" closes the connection without answering.
class RecordingDevice {
  public:
    RecordingDevice();
    ~RecordingDevice();

    int port() const { return peer_->port(); }
    // Bare JSON; framed when sent.
    void setReply(const std::string& cmd, const std::string& json);
    // While held, commands are taken in and recorded but not answered (for at most 10 s);
    // release() lets the held answers go.
    void hold();
    void release();

    // The JSON text of every command so far, in order; a packet whose header does not
    // match its text is recorded as "<bad packet>".
    std::vector<std::string> commands() const;
    size_t count() const;

  private:
    void serve(TcpPeer::Conn& conn);

    mutable std::mutex mutex_;
    std::map<std::string, std::string> replies_;
    std::vector<std::string> commands_;
    std::condition_variable released_;
    bool held_ = false;
    std::unique_ptr<TcpPeer> peer_;  // last: its thread ends before the rest goes
};
