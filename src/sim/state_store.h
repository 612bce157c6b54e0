// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <mutex>
#include <string>
#include <vector>

#include "device_state.h"

// The state file: one JSON object {"version":1,"devices":[...]} holding every device in
// index order. Each write goes to a temporary file beside it that is then renamed over it,
// so a crash mid-write leaves the old file whole. Thread-safe.
class StateStore {
  public:
    enum class Load { Missing, Loaded, Corrupt, Unreadable };

    explicit StateStore(std::string path) : path_(std::move(path)) {}

    // Overlays the devices found in the file on `states` (pre-filled with defaults).
    // Corrupt: the file is moved aside to a free "FILE.bad" name (said in `message`) and
    // `states` stay as they were. Unreadable: the file is left alone; the caller should stop.
    // Devices beyond states.size() are kept and written back unchanged. A device whose
    // stored values would make a reply longer than a packet keeps its defaults (said in
    // `message`). FILE.tmp.<pid> files of writers that are gone are removed first.
    Load load(std::vector<DeviceState>& states, std::string& message);

    // Records one device's new state and rewrites the file; false (and `error`) on failure.
    bool update(int index, const DeviceState& state, std::string& error);
    // Writes every device.
    bool saveAll(const std::vector<DeviceState>& states, std::string& error);

    const std::string& path() const { return path_; }

  private:
    bool writeLocked(std::string& error);

    const std::string path_;
    std::mutex mutex_;
    std::vector<QByteArray> devices_;  // compact JSON of each device
};
