// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <functional>

#include "common/code_page.h"
#include "protocol/command_outcome.h"
#include "protocol/connection_target.h"
#include "protocol/device_session.h"

// What a window that sends device commands needs of the main window: the way, the
// language, the code page, the command runner and the top-level error report. The main
// window implements it (through PageContext); tests can implement it with a runner of
// their own.
class CommandContext {
  public:
    // Runs on the GUI thread once the command has finished.
    using Done = std::function<void(const CommandOutcome&)>;

    virtual ~CommandContext() = default;

    virtual Way ctype() const = 0;  // the way every command takes
    virtual QString language() const = 0;
    // The code page of all command and reply text.
    virtual const CodePage& codePage() const = 0;

    // Runs one command off the GUI thread on the session of the chosen device; false when
    // another command is still running (nothing started). A link that failed is reported
    // by the main window; `done` sees every outcome.
    virtual bool runCommand(const QString& what, DeviceSession::Command command, Done done) = 0;

    // The application's top-level error report: one error box with `text`.
    virtual void reportError(const QString& text) = 0;
};
