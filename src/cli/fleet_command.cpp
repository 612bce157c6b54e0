// SPDX-License-Identifier: Apache-2.0
#include "cli/fleet_command.h"

#include <iostream>

#include "cli/cli_options.h"
#include "cli/command_catalogue.h"
#include "protocol/device_session.h"

bool make_command_job(const CliOptions& o, const CodePage& codePage, FleetRunner::Job& job,
                      std::string& error) {
    const CommandRow& row = *find_command(o.command);
    if (row.kind != CommandKind::Query && row.kind != CommandKind::SendOnly) {
        error = o.command + " does not run on many devices";
        return false;
    }
    std::vector<CommandArg> args;
    if (!read_arguments(row, o.args, codePage, args, error, std::cin)) return false;

    const CommandCall call = row.call;
    const Way way = o.way;
    const bool sendOnly = row.kind == CommandKind::SendOnly;
    job = [call, way, sendOnly, args](DeviceSession& d, const FleetTarget&) {
        const CommandOutcome outcome =
            d.run([&](DeviceSession& s, std::string& ret) { return call(s, way, ret, args); });
        if (!sendOnly) return reply_report(outcome, d.codePage());
        // A reboot is done once it is sent; the device need not answer.
        DeviceReport r;
        r.ok = !outcome.failed();
        if (!r.ok) r.error = outcome.reason;
        return r;
    };
    return true;
}
