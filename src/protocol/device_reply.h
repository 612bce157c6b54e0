// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QJsonObject>
#include <string>

#include "common/code_page.h"
#include "common/reply_verdict.h"
#include "common/strict_json.h"

// A device's reply as read in one place for every front end: its verdict
// (common/reply_verdict.h) and what it holds.
struct DeviceReply {
    ReplyVerdict verdict = ReplyVerdict::NoAnswer;
    QJsonObject object;  // the members, when the reply is a JSON object
    std::string error;   // when refused: the reply's `error` member as UTF-8 (may be empty)
    JsonFault fault = JsonFault::None;  // when NotJson: why
    // `result` is exactly 1 (the text "1" or the number 1): how a device that says 1 when
    // it took a command (set_remote) accepts it.
    bool resultOne = false;

    // When NotJson: what is wrong with the text, as a malformed reply is reported.
    std::string notJsonReason() const;

    bool isObject() const {
        return verdict != ReplyVerdict::NoAnswer && verdict != ReplyVerdict::NotJson;
    }
    bool refused() const { return verdict == ReplyVerdict::Refused; }
};

// Decodes `reply` (8-bit text in `codePage`) and judges it.
DeviceReply read_device_reply(const std::string& reply, const CodePage& codePage = {});

// How a device answered a firmware announcement or transfer: `result` equal to 0 refuses;
// any other `result` accepts. No answer, or one that is not a JSON object with `result`,
// leaves the outcome unknown, and the file must not be sent.
enum class UpdateVerdict { Accepted, Refused, NoAnswer, NotJson };

UpdateVerdict classify_update_reply(const std::string& reply, const CodePage& codePage = {});
