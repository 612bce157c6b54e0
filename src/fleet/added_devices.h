// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <vector>

#include "fleet/target_list.h"

// The devices an operator added by hand, kept in one file so that they outlive a restart:
// the window's `devices.txt` beside config.ini and the gateway's in its state folder, in
// one format, one device a line:
//
//   # a comment
//   net 127.0.0.5
//   net printers.example:5001
//   mqtt 0A1B2C
//
// A gateway state folder from before this file holds `added-hosts` (ADDRESS[:PORT] a line)
// and `added-mqtt` (a device number a line): `legacyDir` names where to find them, read
// when the file itself does not exist yet, so that nothing added there is lost; the first
// save writes the file.
class AddedDevices {
  public:
    explicit AddedDevices(QString path, QString legacyDir = {})
        : path_(std::move(path)), legacyDir_(std::move(legacyDir)) {}

    // Reads the file (a missing one is an empty list). A line that names no device is
    // skipped and reported: false with `error` naming the first ("FILE:LINE: why"); the
    // good lines are kept either way.
    bool load(QString& error);
    const std::vector<FleetTarget>& list() const { return list_; }
    const QString& path() const { return path_; }

    // False with `error` set when the file cannot be written (nothing changes then).
    bool add(const FleetTarget& target, QString& error);
    // False when `target` is not in the list, or the file cannot be written (`error`).
    bool remove(const FleetTarget& target, int defaultPort, QString& error);
    // Replaces the whole list; false with `error` when the file cannot be written.
    bool replace(std::vector<FleetTarget> list, QString& error);
    bool contains(const FleetTarget& target, int defaultPort) const;

  private:
    bool save(const std::vector<FleetTarget>& list, QString& error) const;
    bool loadLegacy(QString& error);

    QString path_;
    QString legacyDir_;
    std::vector<FleetTarget> list_;
};

// Whether two targets name the same device; a network address without a port stands for
// `defaultPort`.
bool same_target(const FleetTarget& a, const FleetTarget& b, int defaultPort);
