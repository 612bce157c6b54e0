// SPDX-License-Identifier: Apache-2.0
#include "fleet/restore_by_name.h"

#include <QString>
#include <map>
#include <string>

#include "protocol/device_reply.h"

void restore_by_name(FleetRun& run, const std::vector<FleetTarget>& targets,
                     const std::vector<BackupEntry>& entries, RestoreOptions options,
                     const FleetRunner::Sink& sink) {
    std::map<QString, const BackupEntry*> byName;
    for (const BackupEntry& e : entries) byName.emplace(e.name(), &e);

    std::vector<QString> names(targets.size());
    std::vector<std::string> errors(targets.size());
    const CodePage& codePage = run.codePage();
    run.run(targets, command_job(command_row(CommandId::Info), {}),
            [&](size_t i, const DeviceReport& r) {
                names[i] = read_device_reply(r.reply, codePage)
                               .object.value(QStringLiteral("name"))
                               .toString();
                errors[i] = r.ok() ? std::string() : r.error;
                if (r.ok() && names[i].isEmpty()) errors[i] = "the device reports no name";
            });
    std::map<QString, int> holders;
    for (size_t i = 0; i < targets.size(); ++i) {
        if (errors[i].empty()) ++holders[names[i]];
    }

    std::vector<FleetTarget> matched;
    std::vector<const BackupEntry*> entryOf;
    std::vector<size_t> indexOf;
    for (size_t i = 0; i < targets.size(); ++i) {
        DeviceReport r;
        r.target = targets[i].label();
        r.port = targets[i].port;
        const auto entry = byName.find(names[i]);
        if (!errors[i].empty()) {
            r.error = "asking its name: " + errors[i];
        } else if (entry == byName.end()) {
            r.error = "no entry for the name \"" + names[i].toStdString() + "\" in the backup";
        } else if (holders[names[i]] > 1) {
            r.error = std::to_string(holders[names[i]]) + " targets answer to the name \"" +
                      names[i].toStdString() + "\"; none of them was restored";
        } else {
            matched.push_back(targets[i]);
            entryOf.push_back(entry->second);
            indexOf.push_back(i);
            continue;
        }
        sink(i, r);
    }
    options.byName = true;
    run.run(matched, restore_job(std::move(entryOf), options, codePage),
            [&](size_t i, const DeviceReport& r) { sink(indexOf[i], r); });
}
