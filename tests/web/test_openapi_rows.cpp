// SPDX-License-Identifier: Apache-2.0
// The gateway's OpenAPI file against the operation rows: every job command is listed under
// x-commands with its least role and each argument in order, with its type, range, check
// and secrecy; nothing else is listed there.
#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include "fleet/command_catalogue.h"

namespace {

QString openapi() {
    QFile f(QStringLiteral(OPENAPI_PATH));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << OPENAPI_PATH;
    return QString::fromUtf8(f.readAll());
}

QString roleText(Role role) {
    switch (role) {
        case Role::Viewer:
            return QStringLiteral("viewer");
        case Role::Operator:
            return QStringLiteral("operator");
        case Role::Admin:
            return QStringLiteral("admin");
        case Role::None:
            break;
    }
    return QStringLiteral("none");
}

QString argText(const CommandRow& row, size_t i) {
    const ArgDef& a = row.args[i];
    QString t = QStringLiteral("{name: %1, type: ").arg(QLatin1String(a.field));
    switch (a.kind) {
        case ArgKind::Number:
            t += QStringLiteral("integer");
            if (a.ranged()) t += QStringLiteral(", minimum: %1, maximum: %2").arg(a.min).arg(a.max);
            break;
        case ArgKind::File:
            t += QStringLiteral("file");
            break;
        case ArgKind::Text:
        case ArgKind::Stdin:
            t += QStringLiteral("string");
            break;
    }
    if (a.check == ArgCheck::AddressUnlessDhcp) t += QStringLiteral(", format: ipv4, unless: dhcp");
    if (row.secretArg(i)) t += QStringLiteral(", secret: true");
    return t + u'}';
}

// The entry of `row` as the file writes it.
QString entryText(const CommandRow& row) {
    QString t = QStringLiteral("        - command: %1\n          role: %2\n")
                    .arg(QLatin1String(row.name), roleText(row.role));
    if (row.args.empty()) return t + QStringLiteral("          args: []\n");
    t += QStringLiteral("          args:\n");
    for (size_t i = 0; i < row.args.size(); ++i) {
        t += QStringLiteral("            - ") + argText(row, i) + u'\n';
    }
    return t;
}

// The commands POST /jobs takes: all but discover and export, which no job runs.
bool isJob(const CommandRow& row) {
    return row.runsOnMany() && row.kind != CommandKind::Export;
}

}  // namespace

TEST(WebOpenApi, ListsEveryJobWithItsRoleAndArguments) {
    const QString text = openapi();
    ASSERT_FALSE(text.isEmpty());
    int jobs = 0;
    for (const CommandRow& row : command_rows()) {
        if (!isJob(row)) continue;
        ++jobs;
        const QString entry = entryText(row);
        EXPECT_TRUE(text.contains(entry)) << "missing or different:\n" << entry.toStdString();
    }
    EXPECT_EQ(text.count(QStringLiteral("        - command: ")), jobs)
        << "x-commands lists a command the rows do not have";
}

TEST(WebOpenApi, TheBackupAndItsDownloadAreForTheBackupRole) {
    const QString text = openapi();
    const QString role = roleText(command_row(CommandId::Backup).role);
    EXPECT_TRUE(text.contains(QStringLiteral("`backup` (%1,").arg(role)));
    EXPECT_TRUE(
        text.contains(QStringLiteral("summary: The file a backup job wrote (%1).").arg(role)));
}
