// SPDX-License-Identifier: Apache-2.0
#include "fleet/device_report.h"

#include "protocol/command_outcome.h"
#include "protocol/device_reply.h"

DeviceReport reply_report(const CommandOutcome& outcome, const CodePage& codePage) {
    DeviceReport r;
    // A packet that is not sound, or a text that is no JSON object, is no answer: judged
    // as the single-device path judges it, so that garbage never counts as done.
    if (!outcome.framing.empty()) {
        r.reply = outcome.reply;
        r.error = "malformed reply: " + outcome.framing;
        return r;
    }
    if (!outcome.answered()) {
        r.error = outcome.reason.empty() ? "no reply" : outcome.reason;
        return r;
    }
    r.reply = outcome.reply;
    const DeviceReply judged = read_device_reply(outcome.reply, codePage);
    if (judged.verdict == ReplyVerdict::NotJson) {
        r.error = "malformed reply: the text is not JSON";
        return r;
    }
    r.replyObject = judged.object;
    r.ok = !judged.refused();
    if (!r.ok) r.error = judged.error.empty() ? "the device refused the command" : judged.error;
    return r;
}
