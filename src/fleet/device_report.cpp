// SPDX-License-Identifier: Apache-2.0
#include "fleet/device_report.h"

#include <QVariant>

#include "common/code_page.h"
#include "common/compact_json.h"
#include "fleet/command_catalogue.h"
#include "protocol/command_outcome.h"
#include "protocol/device_reply.h"

namespace {

const char* const kRefused = "the device refused the command";

}  // namespace

DeviceReport reply_report(const CommandOutcome& outcome, const CodePage& codePage) {
    DeviceReport r;
    // A packet that is not sound, or a text that is no JSON object, is no answer: judged
    // as the single-device path judges it, so that garbage never counts as done.
    if (!outcome.framing.empty()) {
        r.reply = outcome.reply;
        r.verdict = Verdict::NotJson;
        r.error = "malformed reply: " + outcome.framing;
        return r;
    }
    if (!outcome.answered()) {
        r.verdict = outcome.failed() ? Verdict::Failed : Verdict::NoReply;
        r.error = outcome.reason.empty() ? "no reply" : outcome.reason;
        return r;
    }
    r.reply = outcome.reply;
    // Nearly every reply is a plain object in ASCII: its compact form and verdict come
    // without the general reader, judged by the same rules. The text is the one that
    // reader would be given, so a code page other than UTF-8 changes nothing.
    const std::string converted =
        codePage.isUtf8() ? std::string() : codePage.toUtf8(outcome.reply);
    if (auto plain = read_plain_json_object(codePage.isUtf8() ? outcome.reply : converted)) {
        r.replyCompact = std::move(plain->compact);
        r.verdict = plain->verdict != ReplyVerdict::Refused ? Verdict::Answered : Verdict::Refused;
        if (!r.ok()) {
            r.refusal = plain->error;
            r.error = plain->error.empty() ? kRefused : std::move(plain->error);
        }
        return r;
    }
    const DeviceReply judged = read_device_reply(outcome.reply, codePage);
    if (judged.verdict == ReplyVerdict::NotJson) {
        r.verdict = Verdict::NotJson;
        r.error = "malformed reply: " + judged.notJsonReason();
        return r;
    }
    r.replyObject = judged.object;
    r.verdict = judged.refused() ? Verdict::Refused : Verdict::Answered;
    if (!r.ok()) {
        r.refusal = judged.error;
        r.error = judged.error.empty() ? kRefused : judged.error;
    }
    return r;
}

DeviceReport sent_report(const CommandOutcome& outcome) {
    DeviceReport r;
    r.verdict = outcome.failed() ? Verdict::Failed : Verdict::Sent;
    if (!r.ok()) r.error = outcome.reason;
    return r;
}

DeviceReport command_report(const CommandRow& row, const CommandOutcome& outcome,
                            const CodePage& codePage) {
    if (row.done == DoneWhen::Sent) return sent_report(outcome);
    DeviceReport r = reply_report(outcome, codePage);
    if (row.done != DoneWhen::ResultOne || !r.ok()) return r;
    const DeviceReply judged = read_device_reply(outcome.reply, codePage);
    if (judged.resultOne) return r;
    r.verdict = Verdict::Refused;
    r.refusal = judged.object.value(QStringLiteral("error")).toVariant().toString().toStdString();
    r.error =
        r.refusal.empty() ? "the device did not take the values (its result is not 1)" : r.refusal;
    return r;
}
