// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QStringList>

#include "common/settings.h"
#include "dialogs/command_context.h"
#include "fleet/command_runner.h"
#include "links/linked_session.h"

// The main window as a dialog that sends commands sees it: a command runner and a session
// on the device at 127.0.0.1:`port` over the network. Error reports are collected instead
// of shown.
class CommandHost : public CommandContext {
  public:
    explicit CommandHost(int port, int readTimeoutMs = 3000)
        : session_(settingsFor(port, readTimeoutMs),
                   ConnectionTarget{Way::Net, "127.0.0.1", 0, {}}) {}
    ~CommandHost() override { runner.stop(); }

    Way ctype() const override { return Way::Net; }
    QString language() const override { return lang; }
    const CodePage& codePage() const override { return codePage_; }
    bool runCommand(const QString& what, DeviceSession::Command command, Done done) override {
        DeviceSession& session = session_.session();
        return runner.run(
            what, [&session, command = std::move(command)] { return session.run(command); },
            std::move(done));
    }
    void reportError(const QString& text) override { errors << text; }

    QString lang = QStringLiteral("ENG");
    QStringList errors;
    CommandRunner runner;

  private:
    static Settings settingsFor(int port, int readTimeoutMs) {
        Settings s;
        s.port = port;
        s.readTimeoutMs = readTimeoutMs;
        return s;
    }

    CodePage codePage_;
    LinkedSession session_;
};
