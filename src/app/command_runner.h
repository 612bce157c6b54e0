#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <functional>
#include <string>

// What one command brought back.
struct CommandOutcome {
    bool ok = false;    // the command function's result
    std::string reply;  // reply text, 8-bit in the code page; empty when nothing came
    std::string error;  // why it failed or came back empty, in words for the user
};

// Runs device commands one at a time on a worker thread, so that the window never waits
// on a link. The result comes back to the GUI thread through a queued call; while a
// command runs, busy() is true and a second one is refused.
class CommandRunner : public QObject {
    Q_OBJECT
  public:
    // Runs on the worker thread; appends the reply to `ret` as the command functions do.
    using Command = std::function<bool(std::string& ret)>;
    // Runs on the GUI thread once the command has finished.
    using Done = std::function<void(const CommandOutcome&)>;

    explicit CommandRunner(QObject* parent = nullptr);
    // Stops, see stop().
    ~CommandRunner() override;

    // Waits for a command still running (its link waits are bounded) and ends the worker;
    // later run() calls are refused. Results not yet delivered are dropped.
    void stop();

    bool busy() const { return busy_; }

    // Starts `command` unless one is running (then false, nothing started). `done` runs
    // after busyChanged(false), so it may start the next command.
    bool run(const QString& what, Command command, Done done);

  signals:
    void busyChanged(bool busy);
    // Command `what` failed (`sent` false: the link could not be opened or the command
    // was refused) or brought no reply (`sent` true); `why` in the link's words.
    void failed(const QString& what, bool sent, const QString& why);

  private:
    void finish(const QString& what, const CommandOutcome& outcome, const Done& done);

    QThread thread_;
    QObject* worker_ = nullptr;  // lives on thread_; runs the commands
    bool busy_ = false;
    bool stopped_ = false;
};
