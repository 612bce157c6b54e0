// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "dialogs/command_context.h"

// How a fill from a device query ended.
enum class FillResult {
    Filled,      // the reply was read whole
    NoAnswer,    // nothing came back: the controls are as they were
    Unreadable,  // refused, or a member could not be read: reported once
};

// Fills controls from the reply to `reply` (8-bit text); throws ReplyError at the first
// member it cannot read.
using FillFromReply = std::function<void(const std::string& reply)>;

// A query command of the session: get_system_info, get_network_info, get_wlan_ap.
using QueryCommand = bool (DeviceSession::*)(Way way, std::string& ret);

// The one way a page or dialog reads the device into its controls: runs `query` (named
// `what`) over the context's way; no answer leaves the controls as they were (the main
// window says why); a refusal (`result` 0) or a reply that `fill` cannot read goes to the
// top-level error report, once, naming the query. `after` hears how it ended. Nothing runs
// once `owner` is gone. False when another command is still running: nothing started.
bool runQueryFill(CommandContext& context, QObject* owner, const QString& what, QueryCommand query,
                  FillFromReply fill, std::function<void(FillResult)> after = {});

// The text of that report for a reply to `what` whose `result` is 0, with the device's
// `error` (UTF-8, may be empty).
QString queryRefusedText(const QString& what, const std::string& error, const QString& language);
