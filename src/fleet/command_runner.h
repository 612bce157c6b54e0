// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>

#include "protocol/command_outcome.h"

// Runs device commands one at a time on a worker thread, so that the window never waits
// on a link. The outcome comes back to the GUI thread through a queued call; while a
// command runs, busy() is true and a second one is refused.
class CommandRunner : public QObject {
    Q_OBJECT
  public:
    // Runs on the worker thread and says how the command went.
    using Work = std::function<CommandOutcome()>;
    // Runs on the GUI thread once the command has finished.
    using Done = std::function<void(const CommandOutcome&)>;

    explicit CommandRunner(QObject* parent = nullptr);
    // Stops, see stop().
    ~CommandRunner() override;

    // Waits for a command still running (its link waits are bounded) and ends the worker;
    // later run() calls are refused. Outcomes not yet delivered are dropped.
    void stop();

    bool busy() const { return busy_; }

    // Starts `work` unless a command is running (then false, nothing started). `done` runs
    // after busyChanged(false) and finished(), so it may start the next command.
    bool run(const QString& what, Work work, Done done);

    // Long work tells how far it is, from the worker thread: the latest figures reach the
    // GUI thread as progress(), at most every 40 ms and always the last one (done == total);
    // reports in between are merged.
    void reportProgress(qint64 done, qint64 total);
    // Set by stop(): long work (a wait for a device) ends early when it sees it.
    bool stopRequested() const { return stopRequested_.load(); }

  signals:
    void busyChanged(bool busy);
    // Command `what` has ended with `outcome` (failed, empty or answered).
    void finished(const QString& what, const CommandOutcome& outcome);
    // How far the running command is; arrives before its finished().
    void progress(qint64 done, qint64 total);

  private:
    void finish(const QString& what, const CommandOutcome& outcome, const Done& done);

    QThread thread_;
    QObject* worker_ = nullptr;  // lives on thread_; runs the commands
    bool busy_ = false;
    bool stopped_ = false;
    std::atomic<bool> stopRequested_{false};
    std::atomic<qint64> progressDone_{0};
    std::atomic<qint64> progressTotal_{0};
    std::atomic<bool> progressQueued_{false};  // a progress() call is on its way
    std::atomic<qint64> progressPostedAt_{0};  // steady clock, ms
    std::atomic<unsigned> progressCalls_{0};   // the clock is read on every eighth
    static constexpr qint64 kProgressIntervalMs = 40;
};
