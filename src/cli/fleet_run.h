// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "cli/cli_options.h"

// Runs a command on many devices (a target list, backup or restore); the exit status:
// 0 every device was served, 1 some failed, 2 usage error or bad target line (nothing
// sent), 3 the broker or the discovery port could not be reached (nothing sent), 128 + the
// signal's number for a rollout stopped by SIGINT or SIGTERM.
int run_fleet(const CliOptions& options);
