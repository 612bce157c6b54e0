// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <vector>

#include "fleet/target_list.h"

// The devices an operator added by hand, kept in the state folder so that they outlive a
// restart: addresses in the hosts file format (added-hosts), MQTT device numbers one a
// line (added-mqtt).
class AddedDevices {
  public:
    explicit AddedDevices(QString stateDir) : dir_(std::move(stateDir)) {}

    // Reads both files; a missing file is an empty list. False with `error` set.
    bool load(QString& error);
    const std::vector<FleetTarget>& list() const { return list_; }

    // False with `error` set when the file cannot be written (nothing changes then).
    bool add(const FleetTarget& target, QString& error);
    // False when `target` is not in the list, or the file cannot be written (`error`).
    bool remove(const FleetTarget& target, int defaultPort, QString& error);
    bool contains(const FleetTarget& target, int defaultPort) const;

  private:
    bool save(const std::vector<FleetTarget>& list, QString& error) const;

    QString dir_;
    std::vector<FleetTarget> list_;
};

// Whether two targets name the same device; a network address without a port stands for
// `defaultPort`.
bool same_target(const FleetTarget& a, const FleetTarget& b, int defaultPort);
