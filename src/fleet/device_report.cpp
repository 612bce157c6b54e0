// SPDX-License-Identifier: Apache-2.0
#include "fleet/device_report.h"

#include "protocol/command_outcome.h"
#include "protocol/device_reply.h"

DeviceReport reply_report(const CommandOutcome& outcome, const CodePage& codePage) {
    DeviceReport r;
    if (!outcome.answered()) {
        r.error = outcome.reason.empty() ? "no reply" : outcome.reason;
        return r;
    }
    r.reply = outcome.reply;
    const DeviceReply judged = read_device_reply(outcome.reply, codePage);
    r.ok = !judged.refused();
    if (!r.ok) r.error = judged.error.empty() ? "the device refused the command" : judged.error;
    return r;
}
