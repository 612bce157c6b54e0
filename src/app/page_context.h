#pragma once

#include <QString>

#include "app/command_runner.h"
#include "common/code_page.h"
#include "common/settings.h"
#include "protocol/device_session.h"

// What a page of the main window may use of it: the connection state, the command
// runner, the status bar panels the pages write and the top-level error report.
class PageContext {
  public:
    virtual ~PageContext() = default;

    virtual int ctype() const = 0;    // the way every command takes
    virtual int isready() const = 0;  // pages and buttons act only when it is 1
    virtual QString language() const = 0;
    // The code page of all command and reply text.
    virtual const CodePage& codePage() const = 0;

    // Runs one command off the GUI thread on the session of the chosen device; false when
    // another command is still running (nothing started).
    virtual bool runCommand(const QString& what, DeviceSession::Command command,
                            CommandRunner::Done done) = 0;

    // Like runCommand, for work that judges its own outcome (waiting for a device to answer
    // again): the window shows no error box and no note for it.
    virtual bool runQuietCommand(const QString& what, DeviceSession::Command command,
                                 CommandRunner::Done done) = 0;
    // The runner of the commands: progress and the stop request, for long work.
    virtual CommandRunner& runner() = 0;
    virtual const Settings& settings() const = 0;
    // The note in the status bar, until the next command.
    virtual void setStatusNote(const QString& text) = 0;

    // Status bar panel 3: "ProductID:" and the device number.
    virtual void setProductId(const QString& text) = 0;

    // The application's top-level error report: one error box with `text`.
    virtual void reportError(const QString& text) = 0;
};
