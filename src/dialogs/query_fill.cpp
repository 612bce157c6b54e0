// SPDX-License-Identifier: Apache-2.0
#include "dialogs/query_fill.h"

#include <QPointer>

#include "common/reply_reader.h"
#include "common/sfunc.h"
#include "protocol/device_reply.h"

QString queryRefusedText(const QString& what, const std::string& error, const QString& language) {
    const QString why = QString::fromStdString(error);
    if (why.isEmpty()) {
        return Language_Value(QStringLiteral("main"), language, QStringLiteral("err_query_refused"),
                              QStringLiteral("The print server refused %1."))
            .arg(what);
    }
    return Language_Value(QStringLiteral("main"), language, QStringLiteral("err_query_refused_why"),
                          QStringLiteral("The print server refused %1: %2"))
        .arg(what, why);
}

bool runQueryFill(CommandContext& context, QObject* owner, const QString& what, QueryCommand query,
                  FillFromReply fill, std::function<void(FillResult)> after) {
    const QPointer<QObject> alive(owner);
    CommandContext* ctx = &context;
    const Way way = context.ctype();
    return context.runCommand(
        what,
        [query, way](DeviceSession& session, std::string& ret) {
            return (session.*query)(way, ret);
        },
        [alive, ctx, what, fill = std::move(fill),
         after = std::move(after)](const CommandOutcome& outcome) {
            if (!alive) return;  // closed before the device answered
            const auto ended = [&](FillResult result) {
                if (after) after(result);
            };
            if (outcome.reply.empty()) return ended(FillResult::NoAnswer);
            // A device that cannot answer the query says so with `result` 0; its `error`
            // tells more than "member missing" would.
            const DeviceReply judged = read_device_reply(outcome.reply, ctx->codePage());
            if (judged.refused()) {
                ctx->reportError(queryRefusedText(what, judged.error, ctx->language()));
                return ended(FillResult::Unreadable);
            }
            try {
                fill(outcome.reply);
            } catch (const ReplyError& error) {
                ctx->reportError(replyErrorText(error, what, ctx->language()));
                return ended(FillResult::Unreadable);
            }
            ended(FillResult::Filled);
        });
}
