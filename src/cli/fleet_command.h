// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "common/code_page.h"
#include "fleet/fleet_runner.h"

struct CliOptions;

// A plain command of the catalogue (info, network, scan, set-*, send, reboot) as the job
// every device of a fleet gets: its arguments are read once, up front (a "-" secret from
// stdin once, the same value for every device). False with `error` when an argument is
// bad; nothing has been sent then.
bool make_command_job(const CliOptions& options, const CodePage& codePage, FleetRunner::Job& job,
                      std::string& error);
