#pragma once

#include <QString>

#include "app/command_runner.h"
#include "dialogs/command_context.h"

// What a page of the main window may use of it: besides what any window that sends
// commands needs (CommandContext: the way, the language, the code page, the command runner
// and the top-level error report), the connection state and the status bar panels the
// pages write.
class PageContext : public CommandContext {
  public:
    virtual int isready() const = 0;  // pages and buttons act only when it is 1

    // Status bar panel 3: "ProductID:" and the device number.
    virtual void setProductId(const QString& text) = 0;

    // The device the commands go to.
    virtual const ConnectionTarget& target() const = 0;
    // A change that may give the device another address is about to be sent over the
    // network: listen for it to announce itself from a new one, to offer connecting there.
    virtual void expectNewAddress() = 0;
    // Whether that change reached the device (sent and not refused); if not, the listening
    // ends.
    virtual void addressChangeSent(bool sent) = 0;
};
