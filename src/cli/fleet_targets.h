// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "common/settings.h"
#include "fleet/target_list.h"

// The devices a fleet run serves: from --hosts or --device-nos (a file or stdin), from
// --all (every device heard within S seconds whose name passes --match and --match-re),
// or the one --host or --device-no. Returns 0 with `targets` filled, or the exit status
// after saying why on stderr: 2 for a list that cannot be read or holds a bad line, 1
// when --all heard no device that matches.
int gather_targets(const CliOptions& options, const Settings& settings,
                   std::vector<FleetTarget>& targets);
