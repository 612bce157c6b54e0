// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "cli/cli_options.h"

// Runs one parsed command; returns the exit status.
int run_cli(const CliOptions& options);
