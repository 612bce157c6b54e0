// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "common/settings.h"

struct CliOptions;

// The settings file (--config, or the window's) with the command line's overrides:
// --timeout, --port and --broker (HOST, HOST:PORT or [IPv6]:PORT). One device and many
// alike start from here. A code page the file names but nobody knows is said and UTF-8
// used.
Settings load_cli_settings(const CliOptions& options);
