#pragma once

#include <QObject>
#include <QString>
#include <QThread>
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

  signals:
    void busyChanged(bool busy);
    // Command `what` has ended with `outcome` (failed, empty or answered).
    void finished(const QString& what, const CommandOutcome& outcome);

  private:
    void finish(const QString& what, const CommandOutcome& outcome, const Done& done);

    QThread thread_;
    QObject* worker_ = nullptr;  // lives on thread_; runs the commands
    bool busy_ = false;
    bool stopped_ = false;
};
