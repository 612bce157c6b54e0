// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QJsonValue>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/code_page.h"
#include "fleet/device_report.h"

// `report` as one JSON object on one line (no line end): target (and port, when the list
// gave one), ok, skipped, reply (the reply as an object when it is one, else
// "reply_text"), error, then what the job found out (software_before, software_after,
// restored, dry_run and commands, name).
std::string report_line(const DeviceReport& report, const CodePage& codePage);

// The output of a fleet run: one line per device on stdout in completion order, a
// progress bar on stderr when it is a terminal, and the summary. Safe to call from the
// worker threads.
class FleetOutput {
  public:
    // `done` names what an ok device is ("answered", "updated" ...); `listFailed` puts
    // every failed device with its reason into the summary.
    FleetOutput(CodePage codePage, size_t total, std::string done, bool listFailed);
    FleetOutput(const FleetOutput&) = delete;
    FleetOutput& operator=(const FleetOutput&) = delete;

    void report(const DeviceReport& report);
    // Writes the summary ("998 answered, 2 failed") to stderr; the exit status: 0 when
    // every device was ok, 1 otherwise.
    int finish();

    // Devices that were ok so far.
    size_t succeeded() const;

  private:
    // Adds `report` to the tallies; with mutex_ held.
    void count(const DeviceReport& report);
    void drawProgress(bool force);
    void clearProgress();

    const CodePage codePage_;
    const size_t total_;
    const std::string doneWord_;
    const bool listFailed_;
    const bool progress_;      // stderr is a terminal
    const bool sameTerminal_;  // stdout is one too: clear the bar before each line

    mutable std::mutex mutex_;
    size_t ok_ = 0;
    size_t failed_ = 0;
    size_t skipped_ = 0;
    std::vector<std::string> failures_;
    std::chrono::steady_clock::time_point lastDraw_{};
    bool barShown_ = false;
    std::string pending_;              // lines finished while another worker was writing
    bool writing_ = false;             // a worker is writing pending_ out
    std::condition_variable drained_;  // the writer took pending_
};
