// SPDX-License-Identifier: Apache-2.0
#include "app/sent_report.h"

#include "common/code_page.h"
#include "common/sfunc.h"
#include "protocol/device_reply.h"
#include "ui/msgdlg.h"

QString sentText(const CommandOutcome& outcome, const CodePage& codePage, const QString& language) {
    const QString sent = Language_Msg(language, QStringLiteral("msg023"));
    const DeviceReply reply = read_device_reply(outcome.reply, codePage);
    if (!reply.refused()) return sent;
    const QString why = QString::fromStdString(reply.error).trimmed();
    const QString refusal =
        why.isEmpty()
            ? Language_Value(QStringLiteral("main"), language, QStringLiteral("err_refused"),
                             QStringLiteral("The print server refused the setting."))
            : Language_Value(QStringLiteral("main"), language, QStringLiteral("err_refused_why"),
                             QStringLiteral("The print server refused the setting: %1"))
                  .arg(why);
    return sent.isEmpty() ? refusal : sent + QStringLiteral("\n\n") + refusal;
}

void reportSent(const CommandOutcome& outcome, const CodePage& codePage, const QString& language,
                QWidget* parent) {
    if (outcome.failed()) return;
    // A refusal keeps "sent" but is no good news: the box warns.
    const MsgKind kind = read_device_reply(outcome.reply, codePage).refused()
                             ? MsgKind::Warning
                             : MsgKind::Information;
    MSGDLG(kind, QString(), sentText(outcome, codePage, language), parent);
}
