// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "fleet/fleet_runner.h"
#include "common/code_page.h"
#include "protocol/command_outcome.h"

struct CliOptions;

// The plain commands (info, network, scan, set-*, send, reboot) as the job every device
// of a fleet gets: arguments are checked and converted to the device code page once, up
// front. False with `error` when an argument is bad; nothing has been sent then.
bool make_command_job(const CliOptions& options, const CodePage& codePage, FleetRunner::Job& job,
                      std::string& error);

// The report of a command that should have brought a reply: ok with the reply, or the
// reason there was none.
DeviceReport reply_report(const CommandOutcome& outcome);
