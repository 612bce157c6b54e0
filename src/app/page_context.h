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
};
