// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What became of one device in a fleet run.
struct DeviceReport {
    std::string target;  // address or device number
    int port = 0;        // the port the target list gave, if any
    bool ok = false;
    bool skipped = false;  // never started (--stop-after)
    std::string error;     // why it failed
    std::string reply;     // the device's reply text (code page bytes), if it is to be shown
    // `reply` already read as a JSON object (by reply_report), so that the output need not
    // parse it a second time; unset: the output reads `reply` itself.
    std::optional<QJsonObject> replyObject;
    std::vector<std::pair<std::string, QJsonValue>> extra;  // further members, in order
};

struct CommandOutcome;
class CodePage;

// The report of a command that should have brought a reply: ok with the reply; not ok
// with the reason when none came, with "malformed reply: ..." when the packet is not sound
// or its text is no JSON object, or with the device's own `error` when it refused
// (`result` 0), the reply still shown.
DeviceReport reply_report(const CommandOutcome& outcome, const CodePage& codePage);
